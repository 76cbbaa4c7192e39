#ifndef PELLAVO_REGULAR_FILE_H
#define PELLAVO_REGULAR_FILE_H

#include <QByteArray>
#include <QString>

#include <optional>

// Reading a file named by a set without ever blocking: a FIFO, a device or a link to a pipe is
// refused on the opened descriptor itself, so a swap between a check and the open cannot block.
namespace regular_file {

struct Contents
{
    QByteArray bytes;
    int error = 0; // errno of the failing step; EINVAL for something not a regular file, EFBIG
                   // for a file over the limit
    bool ok() const { return error == 0; }
};

// The whole file at path (a native_name path), at most max_bytes long.
Contents read(const QString &path, qint64 max_bytes);

} // namespace regular_file

#endif // PELLAVO_REGULAR_FILE_H
