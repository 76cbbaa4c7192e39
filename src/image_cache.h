#ifndef PELLAVO_IMAGE_CACHE_H
#define PELLAVO_IMAGE_CACHE_H

#include "regular_file.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// Decoded stickers and their form fitted to the current box, so that a rebuild decodes only the
// files that changed on disk. Every lookup checks the file's identity on disk first.
// The bound counts the decoded images: the fitted and stretched forms are the very pixmaps that
// the grid's labels show (shared with them), and the stretched ones go when the gallery is shown.
class ImageCache
{
public:
    explicit ImageCache(qint64 max_decoded_bytes = qint64(256) * 1024 * 1024);

    // The image at path fitted into box (aspect ratio kept, smooth), or a null pixmap when the
    // file is missing, not a regular file (a FIFO, a device, a folder) or no image: the same
    // pixels as decoding the file now would give.
    QPixmap scaled(const QString &path, const QSize &box);

    // The fitted image stretched to fill box, as a label with scaled contents paints it. Called
    // right after scaled() for the same path and box, it trusts that lookup.
    QPixmap stretched(const QString &path, const QSize &box);

    // Lets go of the stretched forms, while no tile shows them.
    void drop_stretched();

    // Forgets every file not in paths.
    void keep_only(const QStringList &paths);

    qint64 decoded_bytes() const { return total_bytes; }
    int size() const { return int(entries.size()); }

    // The image in the regular file at path, read without ever blocking; null for anything else.
    // identity receives that of the bytes decoded.
    static QImage decode(const QString &path, regular_file::Identity *identity = nullptr);

    // The decoded image held for path while the file on disk is still the one it came from; a
    // null pixmap otherwise. Never decodes: the pre-flight check takes the grid's pixels here.
    QPixmap decoded(const QString &path) const;

private:
    struct Entry
    {
        regular_file::Identity identity;
        QPixmap decoded; // null when it alone would exceed the bound
        QSize box;
        QPixmap fitted;
        QPixmap stretched; // made on first use, for the same box
        qint64 bytes = 0;
        quint64 last_use = 0;
    };

    void evict_beyond_bound();

    QHash<QString, Entry> entries;
    qint64 max_bytes;
    qint64 total_bytes = 0;
    quint64 clock = 0;
};

#endif // PELLAVO_IMAGE_CACHE_H
