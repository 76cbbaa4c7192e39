#ifndef PELLAVO_NATIVE_NAME_H
#define PELLAVO_NATIVE_NAME_H

#include <QByteArray>
#include <QString>

// File names are bytes on Linux, and sets unpacked from archives made elsewhere often hold names
// that are not UTF-8. Qt's own conversion turns such bytes into U+FFFD, after which the file can
// no longer be opened. Here each byte of an invalid sequence becomes a lone surrogate
// U+DC80..U+DCFF instead, so a path survives the trip through QString exactly.
namespace native_name {

QString decode(const QByteArray &bytes);
QByteArray encode(const QString &path);

// The path as a person can read it: every escaped byte shown as U+FFFD.
QString readable(const QString &path);

// The path on one line of a terminal, every name told apart: a byte that is not UTF-8 as \xff,
// a control character as \n, \r, \t or \x1b, one that can break or reorder a line (U+0085,
// U+2028, U+202E, ...) as \u2028, and the backslash itself as \\.
QString escaped(const QString &path);

} // namespace native_name

#endif // PELLAVO_NATIVE_NAME_H
