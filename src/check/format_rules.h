#ifndef PELLAVO_FORMAT_RULES_H
#define PELLAVO_FORMAT_RULES_H

#include "findings.h"

class QByteArray;
namespace png_facts {
struct Facts;
}
namespace regular_file {
struct Contents;
}

// The file and its header: readable, a PNG, still or animated as the kind wants, its size in
// pixels and in bytes, and whether it decodes at all.
namespace set_check {

// Past this a file is not read at all: it is a thousand times over the file-size limit anyway.
inline constexpr qint64 read_limit = qint64(64) * 1024 * 1024;

// unreadable, file-size; false when there are no bytes to look at.
bool check_read(Findings &findings, const QString &path, const regular_file::Contents &contents);
// not-png, animated, not-animated; false when the bytes are not a PNG with a header.
bool check_format(Findings &findings, const QString &path, const png_facts::Facts &facts, Role role);
// main-size, tab-size, width, height, long-side, even.
void check_size(Findings &findings, const QString &path, const png_facts::Facts &facts, Role role);
// undecodable: the PNG's pixels could not be had.
void report_undecodable(Findings &findings, const QString &path, const png_facts::Facts &facts);

} // namespace set_check

#endif // PELLAVO_FORMAT_RULES_H
