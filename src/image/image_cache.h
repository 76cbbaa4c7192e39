#ifndef PELLAVO_IMAGE_CACHE_H
#define PELLAVO_IMAGE_CACHE_H

#include "regular_file.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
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
// The grid asks for its pictures as they come into view instead: show_set() names the set in
// display order, request() has the pool make the ones near the view, nearest first, and
// picture() hands over what is made without ever waiting.
//
// One bound, in bytes, covers everything held, each pixel buffer counted once. Over it the
// decoded originals go first, those farthest from the view first, then the pictures of files
// no longer asked for, then those of the set farthest from the view: the grid reads them again
// from the file when they come near. Originals outside the part near the view go at once.
class ImageCache
{
public:
    // 160 MiB, or a quarter of the machine's memory where that is less; PELLAVO_IMAGE_CACHE_MB
    // in the environment sets another, in MiB.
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

    // Marks wanted as the current set, in display order, its pictures made for box. Starts
    // nothing, and forgets what request() had queued.
    void show_set(const QList<Wanted> &wanted, const QSize &box);

    // Has the pool make these pictures of the current set, the first first, in place of those
    // asked for before and not yet begun; the ones held are skipped. ready runs on this thread
    // for each as it is made.
    void request(const QStringList &paths);
    std::function<void(const QString &path)> ready;

    // The picture of the current set at path, fitted, or stretched to fill the box: held and
    // made from the file as it is now, or a null pixmap when the file is missing, not a regular
    // file or no image. None while it has still to be made. Never decodes or waits.
    std::optional<QPixmap> picture(const QString &path, bool stretched);

    // Places first to last of the current set are near the view: the originals of all others
    // go at once, and their pictures first when over the bound.
    void set_near(int first, int last);

    // Work request() has begun or queued.
    int requested() const { return int(queue.size() + running.size()); }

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
    std::optional<Job> job_for(const QString &path, const QSize &box, bool stretched,
                               const regular_file::Status &status) const;
    void start_requested();
    void finished(const QString &path, const std::shared_ptr<Handoff> &handoff, const QSize &box);
    qint64 distance(const Entry &entry) const;
    Entry &store(const QString &path, const Made &made, const QSize &box);
    void count(Entry &entry);
    void erase(const QString &path);
    // Lets go of what the bound asks, never of spared.
    void trim(const QString &spared = QString());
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

    QSize set_box;                      // of show_set()
    QHash<QString, bool> set_stretched; // the current set, and whether each is stretched
    QHash<QString, qint64> set_ranks;   // and each one's place in it
    QStringList queue;                  // asked for by request(), not yet begun
    QHash<QString, QSize> running;      // begun, and for which box
    qint64 near_first = 0;
    qint64 near_last = unranked;
    QObject receiver; // where the pool hands back what it made
};

#endif // PELLAVO_IMAGE_CACHE_H
