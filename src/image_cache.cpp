#include "image_cache.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

// No sticker file comes near this; a larger one is shown as the empty cell, like a damaged one.
static constexpr qint64 max_file_bytes = qint64(256) * 1024 * 1024;

ImageCache::ImageCache(qint64 max_decoded_bytes)
    : max_bytes(max_decoded_bytes)
{}

QImage ImageCache::decode(const QString &path, regular_file::Identity *identity)
{
    const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return QImage();
    if (identity)
        *identity = contents.identity;
    // Decoded from memory, so the reader never opens the name itself; its allocation limit
    // applies all the same. QImageReader rather than QPixmap(path): QPixmap's own cache goes
    // by whole seconds.
    QBuffer buffer;
    buffer.setData(contents.bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

static QPixmap fit(const QPixmap &pixmap, const QSize &box)
{
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap ImageCache::scaled(const QString &path, const QSize &box)
{
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok()) {
        if (auto it = entries.find(path); it != entries.end()) {
            total_bytes -= it->bytes;
            entries.erase(it);
        }
        return QPixmap();
    }

    auto it = entries.find(path);
    if (it != entries.end() && it->identity == status.identity) {
        it->last_use = ++clock;
        if (it->box != box) {
            // A zoom change only rescales, unless the decoded image was too large to keep.
            const QPixmap decoded = it->decoded.isNull() ? QPixmap::fromImage(decode(path))
                                                         : it->decoded;
            it->box = box;
            it->fitted = fit(decoded, box);
            it->stretched = QPixmap();
        }
        return it->fitted;
    }

    Entry entry;
    entry.identity = status.identity;
    // The identity of the bytes read: a change since the look above is caught next time.
    const QPixmap decoded = QPixmap::fromImage(decode(path, &entry.identity));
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

// For the pre-flight check: what the grid decoded, only while it is still what is on disk.
QPixmap ImageCache::decoded(const QString &path) const
{
    const auto it = entries.constFind(path);
    if (it == entries.cend() || it->decoded.isNull())
        return QPixmap();
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok() || status.identity != it->identity)
        return QPixmap();
    return it->decoded;
}
