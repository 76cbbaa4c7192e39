#ifndef PELLAVO_IMAGE_CACHE_H
#define PELLAVO_IMAGE_CACHE_H

#include "regular_file.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

// Decoded stickers and their forms fitted to the current box (and stretched to fill it, for the
// tiles), so that a rebuild decodes only the files that changed on disk. Every lookup checks the
// file's identity on disk first. prepare() has the thread pool decode and scale what a rebuild
// will ask for; the pixmaps themselves are made on the GUI thread, by the lookups.
//
// One bound, in bytes, covers everything held, each pixel buffer counted once. Over it the
// decoded originals go first, those of the pictures shown last first, then the pictures of files
// no longer asked for. The pictures of the latest rebuild stay: the grid shows them anyway, so
// letting go of them would free nothing and cost a decode at the next rebuild.
class ImageCache
{
public:
    // A quarter of the machine's memory, between 256 MiB and 4 GiB; PELLAVO_IMAGE_CACHE_MB in
    // the environment sets another, in MiB.
    static qint64 default_bound();

    // The threads that decode and scale, as many as the machine has cores unless set otherwise.
    static QThreadPool *pool();

    explicit ImageCache(qint64 max_bytes = default_bound());
    ~ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    // One picture a rebuild will show: fitted into the box, and for a tile also stretched to it.
    struct Wanted
    {
        QString path;
        bool stretched = false;
    };

    // Has the thread pool make, for the coming rebuild, every wanted picture at box that is not
    // held or whose file changed, and marks the wanted ones as the current set, in display
    // order. Returns at once; scaled() and stretched() then wait for their own picture only.
    void prepare(const QList<Wanted> &wanted, const QSize &box);

    // Drops the work prepare() started that nobody has asked for yet.
    void cancel_prepared();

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

    // The decoded image held for path, as a pixmap holds it (premultiplied, or RGB32 when
    // opaque), while the file is still the one decoded; a null image otherwise. Never decodes.
    QImage decoded_image(const QString &path) const;

    // The decoded originals held, whether or not a fitted picture shares one.
    qint64 decoded_bytes() const { return total_decoded; }
    // Everything held, each buffer once: what the bound limits.
    qint64 held_bytes() const { return total_bytes; }
    qint64 max_bytes() const { return bound; }
    int size() const { return int(entries.size()); }
    // How many files have been read and decoded so far.
    int decode_count() const { return *reads; }

    // The image in the regular file at path, read without ever blocking; null for anything else.
    // identity receives that of the bytes decoded.
    static QImage decode(const QString &path, regular_file::Identity *identity = nullptr);
    // A file's bytes decoded as the grid decodes them.
    static QImage decode_bytes(const QByteArray &bytes);

    // What QPixmap::fromImage() turns images into on this screen; found on the GUI thread.
    struct PixmapFormats
    {
        QImage::Format opaque = QImage::Format_RGB32;
        QImage::Format alpha = QImage::Format_ARGB32_Premultiplied;
    };

    // The work for one file: decode it unless the original is given, fit that into box unless
    // the fitted picture is given, stretch that when asked.
    struct Job
    {
        QString path;
        QImage original;                 // as a pixmap holds it
        QImage fitted;                   // for box
        regular_file::Identity identity; // of the original given
        QSize box;
        bool stretched = false;
    };

    // The pictures made for one file, as images in the pixmap's own format.
    struct Made
    {
        bool done = false;               // false when cancelled before it began
        bool read = false;               // decoded from the file, not from the original held
        regular_file::Identity identity; // of the bytes read, or of the original used
        QImage decoded;                  // when read
        QImage fitted;
        QImage stretched; // when asked for
    };

    // Does the job, on any thread: pixel for pixel what the pixmap calls give on the GUI thread.
    static Made make(const Job &job, const PixmapFormats &formats);

    // decoded_image() as a pixmap: the pre-flight check takes the grid's pixels here.
    QPixmap decoded(const QString &path) const;

private:
    struct Entry
    {
        regular_file::Identity identity;
        QImage decoded; // null once let go over the bound, or when the file is no image
        QSize box;
        QPixmap fitted;
        QPixmap stretched; // made on first use, for the same box
        bool fitted_is_decoded = false;
        bool stretched_is_fitted = false;
        qint64 bytes = 0;
        qint64 rank = 0; // place in the current set; unranked when not in it
    };

    // The pool's own locks are futexes inside Qt, which ThreadSanitizer cannot see: this mutex
    // marks, where it can, that a job's inputs are written before it runs and its pictures
    // before they are taken.
    struct Handoff
    {
        std::mutex mutex;
        Made made;
    };

    struct Pending
    {
        QFuture<void> future;
        std::shared_ptr<Handoff> handoff;
        QSize box;
        bool stretched = false;
    };

    static constexpr qint64 unranked = std::numeric_limits<qint64>::max();

    Made run(const Job &job);
    Entry &store(const QString &path, const Made &made, const QSize &box);
    void count(Entry &entry);
    void erase(const QString &path);
    void trim();
    const PixmapFormats &formats();

    QHash<QString, Entry> entries;
    QHash<QString, Pending> pending;
    QList<QFuture<void>> in_flight; // waited for before the cache goes
    std::shared_ptr<std::atomic_bool> cancelled;
    std::shared_ptr<std::atomic_int> reads;
    std::optional<PixmapFormats> pixmap_formats;
    qint64 bound;
    qint64 total_bytes = 0;
    qint64 total_decoded = 0;
    qint64 next_rank = 0;
    qint64 trimmed_at = 0; // what was held when trim() last could not get under the bound
};

#endif // PELLAVO_IMAGE_CACHE_H
