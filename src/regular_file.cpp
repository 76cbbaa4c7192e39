/*
 * Reads a whole file into memory through a raw descriptor, with the type and size checks made on
 * that open descriptor rather than on the path. The first size comes from fstat, but the loop
 * trusts only what the reads return. Every failure leaves an errno in the result and no bytes.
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

// Closes the descriptor on every return path; a failed open leaves a negative value, which is
// skipped.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Contents read(const QString &path, qint64 max_bytes)
{
    Contents contents;
    Descriptor file;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    file.fd = ::open(native_name::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    if (info.st_size > max_bytes) {
        contents.error = EFBIG;
        return contents;
    }
    // The size may change while reading; read to the end, but never past the limit.
    contents.bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        if (filled == contents.bytes.size()) {
            if (contents.bytes.size() >= max_bytes) {
                char extra;
                if (::read(file.fd, &extra, 1) > 0) { // it grew past the limit meanwhile
                    contents.error = EFBIG;
                    contents.bytes.clear();
                    return contents;
                }
                break;
            }
            // A full buffer does not prove the end of the file, so it grows for another read. With
            // 5000 bytes and a higher limit, it grows to 14096, the next read gives 0, and the
            // truncate below restores 5000. The added 4096 lets a reported size of 0 grow too.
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

} // namespace regular_file
