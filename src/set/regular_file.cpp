/*
 * Reads regular files whole or only at their two ends, and takes the identity by which a later
 * change can be noticed. Both readers go the same way: identify() checks the path by stat(), the
 * file is opened non-blocking, and fstat() checks the opened node again before a byte is read.
 * Failures come back as an errno value in the result, and the descriptor is closed on every way
 * out.
 */
#include "regular_file.h"

#include "native_name.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regular_file {

namespace {

struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to size bytes at offset; fewer only at the end of the file.
int read_at(int fd, qint64 offset, qint64 size, QByteArray &bytes)
{
    // Sized in full first, then cut to what arrived. pread() may return less than asked, so the
    // loop goes on from filled until the buffer is full or the file ends.
    bytes.resize(qsizetype(size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, size_t(bytes.size() - filled),
                                    off_t(offset + filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return errno;
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return 0;
}

} // namespace

Identity identity_of(const struct stat &info)
{
    Identity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.mtime_sec = info.st_mtim.tv_sec;
    identity.mtime_nsec = info.st_mtim.tv_nsec;
    identity.ctime_sec = info.st_ctim.tv_sec;
    identity.ctime_nsec = info.st_ctim.tv_nsec;
    return identity;
}

// Both times count: utimensat() can set the modification time back to an old value, but doing so
// itself updates the status-change time.
bool Identity::operator==(const Identity &other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec
           && ctime_sec == other.ctime_sec && ctime_nsec == other.ctime_nsec;
}

// Follows links, as stat() does. On an error the identity keeps its zero defaults, so check ok()
// before using it.
Status identify(const QString &path)
{
    Status status;
    struct stat info;
    if (::stat(native_name::encode(path).constData(), &info) != 0)
        status.error = errno;
    else if (!S_ISREG(info.st_mode))
        status.error = EINVAL;
    else
        status.identity = identity_of(info);
    return status;
}

Contents read(const QString &path, qint64 max_bytes)
{
    Contents contents;
    // A device is never even opened: opening one can do things of its own.
    if (const Status status = identify(path); !status.ok()) {
        contents.error = status.error;
        return contents;
    }
    Descriptor file;
    // Non-blocking, so that a FIFO swapped in since the check opens at once instead of waiting
    // for a writer; no terminal becomes the controlling one.
    file.fd = ::open(native_name::encode(path).constData(),
                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        contents.error = errno;
        return contents;
    }
    struct stat info;
    if (::fstat(file.fd, &info) != 0) {
        contents.error = errno;
        return contents;
    }
    if (!S_ISREG(info.st_mode)) {
        contents.error = EINVAL;
        return contents;
    }
    // Taken from the descriptor, not from identify(), so that it belongs to the node being read
    // even if the path was given to another file in between.
    contents.identity = identity_of(info);
    if (info.st_size > max_bytes) {
        contents.error = EFBIG;
        return contents;
    }
    // The size may change while reading; read to the end, but never past the limit.
    contents.bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    // The buffer grows whenever it is full, because only a read() of 0 proves the end. With 10000
    // bytes and a higher limit, the first pass fills the buffer, it grows to at most 24096, the
    // next read gives 0, and the result is cut back to 10000. A reported size of 0 starts with
    // 4096.
    for (;;) {
        if (filled == contents.bytes.size()) {
            // At the limit the buffer may not grow, so one byte is read aside: it tells a file of
            // exactly max_bytes from a longer one.
            if (contents.bytes.size() >= max_bytes) {
                char extra;
                if (::read(file.fd, &extra, 1) > 0) { // it grew past the limit meanwhile
                    contents.error = EFBIG;
                    contents.bytes.clear();
                    return contents;
                }
                break;
            }
            contents.bytes.resize(
                    qsizetype(std::min<qint64>(max_bytes, contents.bytes.size() * 2 + 4096)));
        }
        const ssize_t got = ::read(file.fd, contents.bytes.data() + filled,
                                   size_t(contents.bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            contents.error = errno;
            contents.bytes.clear();
            return contents;
        }
        if (got == 0)
            break;
        filled += got;
    }
    contents.bytes.truncate(filled);
    return contents;
}

Ends read_ends(const QString &path, qint64 head_bytes, qint64 tail_bytes)
{
    Ends ends;
    if (const Status status = identify(path); !status.ok()) {
        ends.error = status.error;
        return ends;
    }
    Descriptor file;
    file.fd = ::open(native_name::encode(path).constData(),
                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        ends.error = errno;
        return ends;
    }
    struct stat info;
    if (::fstat(file.fd, &info) != 0) {
        ends.error = errno;
        return ends;
    }
    if (!S_ISREG(info.st_mode)) {
        ends.error = EINVAL;
        return ends;
    }
    ends.identity = identity_of(info);
    const qint64 size = info.st_size;
    // The two ends would meet or overlap, so the file is read once and head is copied from it.
    // With 10 head and 20 tail bytes, a file of 25 gives a tail of all 25 and a head of the first
    // 10; one of 100 is read at 0 and at 80.
    if (size <= head_bytes + tail_bytes) {
        ends.error = read_at(file.fd, 0, size, ends.tail);
        ends.head = ends.tail.left(qsizetype(head_bytes));
        return ends;
    }
    if ((ends.error = read_at(file.fd, 0, head_bytes, ends.head)) == 0)
        ends.error = read_at(file.fd, size - tail_bytes, tail_bytes, ends.tail);
    return ends;
}

} // namespace regular_file
