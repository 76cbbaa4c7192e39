#include "png_file.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace png_file {

SaveResult save(const QImage &image, const QString &path)
{
    SaveResult result;
    const auto fail = [&result](int error, const QString &detail) {
        result.error = error;
        result.detail = detail;
        return result;
    };

    // The same bytes that QSaveFile opens: the path comes from a dialog, not from a listing.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail(EISDIR, QString());
        result.kept_file = true; // from here on, only a commit replaces it
    }

    // In memory first: the PNG writer does not notice when its device fails to take the bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image))
        return fail(EINVAL, writer.errorString());
    buffer.close();

    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errno, file.errorString());
    // Unbuffered, so that write() reports what reached the file: a short count or an error.
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        const int error = errno;
        const QString detail = file.errorString();
        file.cancelWriting(); // commit() would move the cut-off file over the old one
        return fail(error, detail);
    }
    // QSaveFile ignores a failing sync; a write that the disk turns down late shows here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        file.cancelWriting();
        return fail(error, QString());
    }
    errno = 0;
    if (!file.commit())
        return fail(errno, file.errorString());
    result.saved = true;
    result.kept_file = false;
    return result;
}

SaveResult save(const QPixmap &pixmap, const QString &path)
{
    return save(pixmap.toImage(), path);
}

} // namespace png_file
