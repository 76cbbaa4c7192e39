#ifndef PELLAVO_FILE_FIXTURES_H
#define PELLAVO_FILE_FIXTURES_H

// Small file fixtures for the tests of the widget-free units. Paths are native_name paths, so a
// fixture can carry a name that is not UTF-8.

#include "native_name.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <unistd.h>

namespace file_fixtures {

inline QByteArray read_bytes(const QString &path)
{
    const int fd = ::open(native_name::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            bytes.append(chunk, got);
    }
    ::close(fd);
    return bytes;
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(native_name::encode(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

inline QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An opaque one-colour PNG; the colour makes every file's bytes distinct.
inline bool write_png(const QString &path, int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return write_bytes(path, png_bytes(image));
}

// Removes path and everything below it by the names' bytes: QDir cannot remove a name that is
// not UTF-8. Links are removed, never followed.
inline bool remove_tree(const QString &path)
{
    const auto remove_one = [](const char *name, const struct stat *, int, struct FTW *) {
        return ::remove(name);
    };
    return ::nftw(native_name::encode(path).constData(), remove_one, 16, FTW_DEPTH | FTW_PHYS)
           == 0;
}

} // namespace file_fixtures

#endif // PELLAVO_FILE_FIXTURES_H
