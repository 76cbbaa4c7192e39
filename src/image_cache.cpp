#include "image_cache.h"

#include <QFile>
#include <QImageReader>
#include <QSet>

#include <sys/stat.h>

bool ImageCache::Identity::operator==(const Identity &other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec
           && ctime_sec == other.ctime_sec && ctime_nsec == other.ctime_nsec;
}

ImageCache::ImageCache(qint64 max_decoded_bytes)
    : max_bytes(max_decoded_bytes)
{}

bool ImageCache::identify(const QString &path, Identity &identity)
{
    struct stat info;
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.mtime_sec = info.st_mtim.tv_sec;
    identity.mtime_nsec = info.st_mtim.tv_nsec;
    identity.ctime_sec = info.st_ctim.tv_sec;
    identity.ctime_nsec = info.st_ctim.tv_nsec;
    return true;
}

static QPixmap fit(const QPixmap &pixmap, const QSize &box)
{
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap ImageCache::scaled(const QString &path, const QSize &box)
{
    Identity identity;
    if (!identify(path, identity)) {
        if (auto it = entries.find(path); it != entries.end()) {
            total_bytes -= it->bytes;
            entries.erase(it);
        }
        return QPixmap();
    }

    auto it = entries.find(path);
    if (it != entries.end() && it->identity == identity) {
        it->last_use = ++clock;
        if (it->box != box) {
            // A zoom change only rescales, unless the decoded image was too large to keep.
            const QPixmap decoded = it->decoded.isNull()
                                            ? QPixmap::fromImage(QImageReader(path).read())
                                            : it->decoded;
            it->box = box;
            it->fitted = fit(decoded, box);
            it->stretched = QPixmap();
        }
        return it->fitted;
    }

    // QImageReader rather than QPixmap(path): QPixmap's own cache goes by whole seconds.
    const QPixmap decoded = QPixmap::fromImage(QImageReader(path).read());
    Entry entry;
    entry.identity = identity;
    entry.box = box;
    entry.fitted = fit(decoded, box);
    entry.last_use = ++clock;
    const qint64 bytes = qint64(decoded.width()) * decoded.height() * decoded.depth() / 8;
    if (bytes <= max_bytes) {
        entry.decoded = decoded;
        entry.bytes = bytes;
    }
    if (it != entries.end())
        total_bytes -= it->bytes;
    total_bytes += entry.bytes;
    entries.insert(path, entry);
    evict_beyond_bound();
    return entry.fitted;
}

QPixmap ImageCache::stretched(const QString &path, const QSize &box)
{
    // Right after scaled() for this box the entry is current: no second look at the file.
    auto it = entries.find(path);
    if (it == entries.end() || it->box != box) {
        const QPixmap fitted = scaled(path, box);
        it = entries.find(path);
        if (it == entries.end())
            return fitted;
    }
    if (it->fitted.isNull())
        return it->fitted;
    if (it->stretched.isNull()) {
        it->stretched = QPixmap::fromImage(
                it->fitted.toImage().scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return it->stretched;
}

void ImageCache::drop_stretched()
{
    for (Entry &entry : entries)
        entry.stretched = QPixmap();
}

void ImageCache::keep_only(const QStringList &paths)
{
    const QSet<QString> kept(paths.begin(), paths.end());
    for (auto it = entries.begin(); it != entries.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            total_bytes -= it->bytes;
            it = entries.erase(it);
        }
    }
}

void ImageCache::evict_beyond_bound()
{
    while (total_bytes > max_bytes && !entries.isEmpty()) {
        auto oldest = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->last_use < oldest->last_use)
                oldest = it;
        }
        total_bytes -= oldest->bytes;
        entries.erase(oldest);
    }
}
