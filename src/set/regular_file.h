#ifndef PELLAVO_REGULAR_FILE_H
#define PELLAVO_REGULAR_FILE_H

#include <QByteArray>
#include <QString>

struct stat;

// Reading a file named by a set without ever blocking: a FIFO, a device or a link to a pipe is
// refused on the opened descriptor itself, so a swap between a check and the open cannot block.
namespace regular_file {

// Device, inode, size, and modification and status-change times to the nanosecond: a file
// rewritten, replaced or touched never matches its old identity.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtime_sec = 0, mtime_nsec = 0;
    qint64 ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const Identity &other) const;
    bool operator!=(const Identity &other) const { return !(*this == other); }
};

struct Status
{
    Identity identity;
    int error = 0; // errno of the failing step; EINVAL for something not a regular file
    bool ok() const { return error == 0; }
};

struct Contents
{
    QByteArray bytes;
    Identity identity; // of the descriptor the bytes came from
    int error = 0;     // errno of the failing step; EINVAL for something not a regular file, EFBIG
                       // for a file over the limit
    bool ok() const { return error == 0; }
};

// The first and the last bytes of a file, from one opened descriptor.
struct Ends
{
    QByteArray head;
    QByteArray tail;   // the whole file when it is no longer than the two together
    Identity identity; // of the descriptor the bytes came from
    int error = 0;     // errno of the failing step; EINVAL for something not a regular file
    bool ok() const { return error == 0; }
};

// The identity that stat() gives, of a file or a folder.
Identity identity_of(const struct stat &info);

// The identity of the regular file at path (a native_name path, links followed), without
// opening it.
Status identify(const QString &path);

// The whole file at path (a native_name path), at most max_bytes long.
Contents read(const QString &path, qint64 max_bytes);

// The first head_bytes and the last tail_bytes of the file at path (a native_name path), as long
// as it was when opened; whatever its size, no more than that is read.
Ends read_ends(const QString &path, qint64 head_bytes, qint64 tail_bytes);

} // namespace regular_file

#endif // PELLAVO_REGULAR_FILE_H
