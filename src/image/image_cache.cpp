#include "image_cache.h"

#include "apng.h"
#include "colour_key.h"
#include "png_data.h"
#include "png_facts.h"

#include <QBuffer>
#include <QImageReader>
#include <QRgba64>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>
#include <unistd.h>

// No sticker file comes near this; a larger one is shown as the empty cell, like a damaged one.
static constexpr qint64 max_file_bytes = qint64(256) * 1024 * 1024;

// A pool of its own: Qt's smooth scaling, format conversion and painting split large jobs over
// the global pool and wait for them, so a painting of the window would otherwise wait behind
// every sticker queued.
Q_GLOBAL_STATIC(QThreadPool, image_pool)

namespace {

// Whether QPixmap::fromImage() would find pixels that are not opaque, by its own rules: an
// indexed image by its colour table, the 16-bit formats by their full alpha.
bool has_alpha_pixels(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8: {
        const QList<QRgb> table = image.colorTable();
        return std::any_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) != 255; });
    }
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x].alpha() != 65535)
                    return true;
            }
        }
        return false;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 255)
                    return true;
            }
        }
        return false;
    default:
        return has_alpha_pixels(image.convertToFormat(QImage::Format_ARGB32));
    }
}

// The image as QPixmap::fromImage() would hold it, made without a pixmap so that any thread can.
QImage as_pixmap(QImage image, const ImageCache::PixmapFormats &formats)
{
    if (image.isNull())
        return image;
    QImage::Format format;
    if (image.depth() == 1)
        format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                         : QImage::Format_RGB32;
    else if (!image.hasAlphaChannel() || !has_alpha_pixels(image))
        format = formats.opaque;
    else
        format = formats.alpha;
    if (format == QImage::Format_RGB32
        && (image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied)) {
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    return std::move(image).convertToFormat(format);
}

// QPixmap::scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation) of a pixmap holding image.
QImage fit(const QImage &image, const QSize &box, const ImageCache::PixmapFormats &formats)
{
    if (image.isNull() || box.isEmpty())
        return QImage();
    QSize size = image.size();
    size.scale(box, Qt::KeepAspectRatio);
    if (size.expandedTo(QSize(1, 1)) == image.size())
        return image;
    return as_pixmap(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation), formats);
}

// QPixmap::fromImage(fitted.toImage().scaled(box, Qt::IgnoreAspectRatio,
// Qt::SmoothTransformation)): the fitted picture as a label with scaled contents paints it.
QImage stretch(const QImage &fitted, const QSize &box, const ImageCache::PixmapFormats &formats)
{
    if (fitted.isNull() || box.isEmpty())
        return QImage();
    if (fitted.size() == box)
        return as_pixmap(fitted, formats); // which may find an indexed image's pixels opaque
    return as_pixmap(fitted.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), formats);
}

qint64 pixmap_bytes(const QPixmap &pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

QPixmap to_pixmap(const QImage &image)
{
    // Already in the pixmap's format: no second look at the pixels.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image, Qt::NoFormatConversion);
}

} // namespace

qint64 ImageCache::default_bound()
{
    const qint64 mib = 1024 * 1024;
    bool given = false;
    const qint64 asked = qEnvironmentVariableIntValue("PELLAVO_IMAGE_CACHE_MB", &given);
    if (given && asked > 0)
        return asked * mib;
    // The pictures near the view are what the grid needs; the rest is a head start for a
    // scroll or a zoom step, read again from the file when let go.
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    return std::min(memory / 4, 160 * mib);
}

QThreadPool *ImageCache::pool()
{
    return image_pool();
}

ImageCache::ImageCache(qint64 max_bytes)
    : cancelled(std::make_shared<std::atomic_bool>(false))
    , reads(std::make_shared<std::atomic_int>(0))
    , bound(max_bytes)
{}

ImageCache::~ImageCache()
{
    cancel_prepared();
    // The pool outlives the cache, but its jobs scale with Qt's own helpers, which must not
    // be torn down under them at exit.
    for (QFuture<void> &future : in_flight)
        future.waitForFinished();
}

QImage ImageCache::decode(const QString &path, regular_file::Identity *identity)
{
    const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return QImage();
    if (identity)
        *identity = contents.identity;
    return decode_bytes(contents.bytes);
}

QImage ImageCache::decode_bytes(const QByteArray &bytes)
{
    // An APNG-aware viewer shows the animation's first frame, never a default image outside
    // it: so do the grid and the check.
    if (png_facts::read(bytes).default_image_apart())
        return apng::first_frame(bytes);
    // Decoded from memory, so the reader never opens the name itself; its allocation limit
    // applies all the same. QImageReader rather than QPixmap(path): QPixmap's own cache goes
    // by whole seconds.
    QBuffer buffer;
    const std::optional<QByteArray> rewritten = colour_key::rewrite(bytes);
    const QByteArray &readable = rewritten ? *rewritten : bytes;
    const std::optional<QByteArray> trimmed = png_data::without_excess(readable);
    buffer.setData(trimmed ? *trimmed : readable);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

ImageCache::Made ImageCache::make(const Job &job, const PixmapFormats &formats)
{
    Made made;
    made.done = true;
    QImage original = job.original;
    if (original.isNull() && job.fitted.isNull()) {
        made.read = true;
        original = as_pixmap(decode(job.path, &made.identity), formats);
        made.decoded = original;
    } else {
        made.identity = job.identity;
    }
    made.fitted = job.fitted.isNull() ? fit(original, job.box, formats) : job.fitted;
    if (job.stretched)
        made.stretched = stretch(made.fitted, job.box, formats);
    return made;
}

const ImageCache::PixmapFormats &ImageCache::formats()
{
    if (!pixmap_formats) {
        PixmapFormats found;
        QImage opaque(1, 1, QImage::Format_RGB32);
        opaque.fill(Qt::black);
        found.opaque = QPixmap::fromImage(opaque).toImage().format();
        QImage clear(1, 1, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        found.alpha = QPixmap::fromImage(clear).toImage().format();
        pixmap_formats = found;
    }
    return *pixmap_formats;
}

ImageCache::Made ImageCache::run(const Job &job)
{
    Made made = make(job, formats());
    if (made.read)
        ++*reads;
    return made;
}

std::optional<ImageCache::Job> ImageCache::job_for(const QString &path, const QSize &box,
                                                   bool stretched,
                                                   const regular_file::Status &status) const
{
    Job job;
    job.path = path;
    job.box = box;
    job.stretched = stretched;
    const auto it = entries.constFind(path);
    if (it != entries.constEnd() && it->identity == status.identity) {
        if (it->fitted.isNull() && it->decoded.isNull() && it->box == box)
            return std::nullopt; // no image, and nothing changed
        if (it->box == box) {
            if (!stretched || !it->stretched.isNull() || it->fitted.isNull())
                return std::nullopt;
            job.fitted = it->fitted.toImage();
        } else {
            job.original = it->decoded; // null when let go: read again
        }
        job.identity = it->identity;
    }
    return job;
}

void ImageCache::prepare(const QList<Wanted> &wanted, const QSize &box)
{
    cancel_prepared();
    in_flight.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    cancelled = std::make_shared<std::atomic_bool>(false);
    for (Entry &entry : entries)
        entry.rank = unranked;
    next_rank = 0;
    trimmed_at = 0;
    near_first = 0;
    near_last = unranked;
    set_ranks.clear();
    const PixmapFormats &pixel_formats = formats();
    for (const Wanted &want : wanted) {
        const auto it = entries.find(want.path);
        if (it != entries.end())
            it->rank = next_rank;
        ++next_rank;

        const regular_file::Status status = regular_file::identify(want.path);
        if (!status.ok())
            continue; // the lookup gives the empty cell
        const std::optional<Job> job = job_for(want.path, box, want.stretched, status);
        if (!job)
            continue;
        const std::shared_ptr<std::atomic_bool> flag = cancelled;
        const std::shared_ptr<std::atomic_int> counter = reads;
        const auto handoff = std::make_shared<Handoff>();
        handoff->mutex.lock(); // what the job is given is written by now
        handoff->mutex.unlock();
        QFuture<void> future = QtConcurrent::run(image_pool(), [job = *job, pixel_formats, flag,
                                                                counter, handoff] {
            const std::lock_guard<std::mutex> lock(handoff->mutex);
            if (*flag)
                return;
            handoff->made = make(job, pixel_formats);
            if (handoff->made.read)
                ++*counter;
        });
        in_flight.append(future);
        pending.insert(want.path, Pending{future, handoff, box, want.stretched});
    }
}

void ImageCache::show_set(const QList<Wanted> &wanted, const QSize &box)
{
    cancel_prepared();
    in_flight.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    queue.clear();
    for (Entry &entry : entries)
        entry.rank = unranked;
    next_rank = 0;
    trimmed_at = 0;
    near_first = 0;
    near_last = unranked;
    set_box = box;
    set_stretched.clear();
    set_stretched.reserve(wanted.size());
    set_ranks.clear();
    set_ranks.reserve(wanted.size());
    for (const Wanted &want : wanted) {
        set_stretched.insert(want.path, want.stretched);
        set_ranks.insert(want.path, next_rank);
        const auto it = entries.find(want.path);
        if (it != entries.end())
            it->rank = next_rank;
        ++next_rank;
    }
}

void ImageCache::request(const QStringList &paths)
{
    queue.clear();
    for (const QString &path : paths) {
        if (set_stretched.contains(path) && !running.contains(path))
            queue.append(path);
    }
    start_requested();
}

// Keeps every thread of the pool busy with the first of the queue, and no more: what is still
// queued can be dropped when the view moves on.
void ImageCache::start_requested()
{
    const PixmapFormats &pixel_formats = formats();
    while (!queue.isEmpty() && running.size() < std::max(1, image_pool()->maxThreadCount())) {
        const QString path = queue.takeFirst();
        const regular_file::Status status = regular_file::identify(path);
        if (!status.ok())
            continue; // picture() gives the empty cell
        const std::optional<Job> job = job_for(path, set_box, set_stretched.value(path), status);
        if (!job)
            continue;
        const std::shared_ptr<std::atomic_int> counter = reads;
        const auto handoff = std::make_shared<Handoff>();
        handoff->mutex.lock(); // what the job is given is written by now
        handoff->mutex.unlock();
        QObject *to = &receiver;
        const QSize box = set_box;
        running.insert(path, box);
        QFuture<void> future = QtConcurrent::run(image_pool(), [job = *job, pixel_formats, counter,
                                                                handoff, to, box, this] {
            {
                const std::lock_guard<std::mutex> lock(handoff->mutex);
                handoff->made = make(job, pixel_formats);
                if (handoff->made.read)
                    ++*counter;
            }
            // The cache waits for its jobs before it goes, so the receiver is there.
            QMetaObject::invokeMethod(
                    to, [this, path = job.path, handoff, box] { finished(path, handoff, box); },
                    Qt::QueuedConnection);
        });
        in_flight.append(future);
    }
}

void ImageCache::finished(const QString &path, const std::shared_ptr<Handoff> &handoff,
                          const QSize &box)
{
    running.remove(path);
    in_flight.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    Made made;
    {
        const std::lock_guard<std::mutex> lock(handoff->mutex);
        made = std::move(handoff->made);
    }
    // Made for another zoom, or for a set no longer shown: of no use now.
    if (box == set_box && set_stretched.contains(path))
        store(path, made, box);
    start_requested();
    if (ready)
        ready(path);
}

std::optional<QPixmap> ImageCache::picture(const QString &path, bool stretched)
{
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok()) {
        erase(path);
        return QPixmap();
    }
    const auto it = entries.find(path);
    if (it == entries.end() || it->identity != status.identity || it->box != set_box)
        return std::nullopt;
    if (it->fitted.isNull())
        return it->decoded.isNull() ? std::optional<QPixmap>(QPixmap()) : std::nullopt;
    if (!stretched)
        return it->fitted;
    if (it->stretched.isNull())
        return std::nullopt;
    return it->stretched;
}

void ImageCache::set_near(int first, int last)
{
    near_first = first;
    near_last = last;
    for (Entry &entry : entries) {
        if (!entry.decoded.isNull() && distance(entry) > 0) {
            total_decoded -= entry.decoded.sizeInBytes();
            entry.decoded = QImage();
            entry.fitted_is_decoded = false;
            count(entry);
        }
    }
    trimmed_at = 0;
    trim();
}

// How far the entry is from the part near the view, in places; 0 inside it.
qint64 ImageCache::distance(const Entry &entry) const
{
    if (entry.rank == unranked)
        return unranked;
    if (entry.rank < near_first)
        return near_first - entry.rank;
    if (near_last != unranked && entry.rank > near_last)
        return entry.rank - near_last;
    return 0;
}

void ImageCache::cancel_prepared()
{
    *cancelled = true;
    pending.clear();
}

QPixmap ImageCache::scaled(const QString &path, const QSize &box)
{
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok()) {
        erase(path);
        return QPixmap();
    }

    if (const auto job = pending.constFind(path); job != pending.constEnd()) {
        Pending waiting = *job;
        pending.erase(job);
        if (waiting.box == box) {
            // Runs it right here when no thread has begun it yet.
            waiting.future.waitForFinished();
            const std::lock_guard<std::mutex> lock(waiting.handoff->mutex);
            const Made made = std::move(waiting.handoff->made);
            // Made from the file as it is now, or from the original of the file as it is now.
            if (made.done && made.identity == status.identity)
                return store(path, made, box).fitted;
        }
    }

    const auto it = entries.find(path);
    if (it != entries.end() && it->identity == status.identity) {
        if (it->rank == unranked)
            it->rank = next_rank++;
        if (it->box == box)
            return it->fitted;
        // A zoom change only rescales, unless the original was let go.
        Job job;
        job.path = path;
        job.original = it->decoded;
        job.identity = it->identity;
        job.box = box;
        return store(path, run(job), box).fitted;
    }

    Job job;
    job.path = path;
    job.box = box;
    return store(path, run(job), box).fitted;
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
        const QImage fitted = it->fitted.toImage();
        const QImage image = stretch(fitted, box, formats());
        it->stretched_is_fitted = image.constBits() == fitted.constBits();
        it->stretched = it->stretched_is_fitted ? it->fitted : to_pixmap(image);
        count(*it);
        trim(path);
        it = entries.find(path); // trim() never lets go of this one, but the hash may move
    }
    return it->stretched;
}

ImageCache::Entry &ImageCache::store(const QString &path, const Made &made, const QSize &box)
{
    auto it = entries.find(path);
    if (it == entries.end()) {
        it = entries.insert(path, Entry());
        it->rank = set_ranks.value(path, next_rank++);
    }
    Entry &entry = *it;
    if (entry.rank == unranked) // asked for, so part of the current set
        entry.rank = set_ranks.value(path, next_rank++);
    if (made.read) {
        if (!entry.decoded.isNull())
            total_decoded -= entry.decoded.sizeInBytes();
        entry.identity = made.identity;
        entry.decoded = made.decoded;
        if (!entry.decoded.isNull())
            total_decoded += entry.decoded.sizeInBytes();
    }
    entry.box = box;
    entry.fitted_is_decoded = !made.fitted.isNull() && !entry.decoded.isNull()
                              && made.fitted.constBits() == entry.decoded.constBits();
    entry.fitted = to_pixmap(made.fitted);
    entry.stretched_is_fitted = !made.stretched.isNull()
                                && made.stretched.constBits() == made.fitted.constBits();
    entry.stretched = entry.stretched_is_fitted ? entry.fitted : to_pixmap(made.stretched);
    count(entry);
    trim(path);
    return *entries.find(path);
}

// Brings the entry's share of the totals up to date.
void ImageCache::count(Entry &entry)
{
    qint64 bytes = pixmap_bytes(entry.fitted);
    if (!entry.decoded.isNull() && !entry.fitted_is_decoded)
        bytes += entry.decoded.sizeInBytes();
    if (!entry.stretched.isNull() && !entry.stretched_is_fitted)
        bytes += pixmap_bytes(entry.stretched);
    total_bytes += bytes - entry.bytes;
    entry.bytes = bytes;
}

void ImageCache::erase(const QString &path)
{
    pending.remove(path);
    const auto it = entries.find(path);
    if (it == entries.end())
        return;
    total_bytes -= it->bytes;
    if (!it->decoded.isNull())
        total_decoded -= it->decoded.sizeInBytes();
    entries.erase(it);
}

void ImageCache::drop_stretched()
{
    for (Entry &entry : entries) {
        entry.stretched = QPixmap();
        entry.stretched_is_fitted = false;
        count(entry);
    }
}

void ImageCache::keep_only(const QStringList &paths)
{
    const QSet<QString> kept(paths.begin(), paths.end());
    QStringList gone;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!kept.contains(it.key()))
            gone.append(it.key());
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!kept.contains(it.key()))
            gone.append(it.key());
    }
    for (const QString &path : std::as_const(gone))
        erase(path);
    trimmed_at = 0;
}

QImage ImageCache::decoded_image(const QString &path) const
{
    const auto it = entries.constFind(path);
    if (it == entries.constEnd() || it->decoded.isNull())
        return QImage();
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok() || status.identity != it->identity)
        return QImage();
    return it->decoded;
}

void ImageCache::trim(const QString &spared)
{
    // Nothing was left to let go at the last try: wait until more has come in.
    if (total_bytes <= bound || total_bytes < trimmed_at + bound / 16)
        return;

    // The decoded originals first, those farthest from the view (or shown last) first; a little
    // more than needed, so that this runs only now and then.
    QList<Entry *> originals;
    for (Entry &entry : entries) {
        if (!entry.decoded.isNull() && !entry.fitted_is_decoded)
            originals.append(&entry);
    }
    const auto farther = [this](const Entry *a, const Entry *b) {
        const qint64 da = distance(*a);
        const qint64 db = distance(*b);
        return da != db ? da > db : a->rank > b->rank;
    };
    std::sort(originals.begin(), originals.end(), farther);
    const qint64 target = bound - bound / 16;
    for (Entry *entry : std::as_const(originals)) {
        if (total_bytes <= target)
            break;
        total_decoded -= entry->decoded.sizeInBytes();
        entry->decoded = QImage();
        count(*entry);
    }

    // Then the files not in the current set.
    for (auto it = entries.begin(); it != entries.end() && total_bytes > bound;) {
        if (it->rank == unranked) {
            total_bytes -= it->bytes;
            if (!it->decoded.isNull())
                total_decoded -= it->decoded.sizeInBytes();
            it = entries.erase(it);
        } else {
            ++it;
        }
    }

    // Then the pictures of the set farthest from the view; those near it are shown.
    if (total_bytes > bound && near_last != unranked) {
        QList<QString> far;
        QList<qint64> far_distance;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (distance(*it) > 0 && it.key() != spared) {
                far.append(it.key());
                far_distance.append(distance(*it));
            }
        }
        QList<int> order(far.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return far_distance[a] > far_distance[b]; });
        for (const int i : std::as_const(order)) {
            if (total_bytes <= target)
                break;
            erase(far[i]);
        }
    }
    trimmed_at = total_bytes > bound ? total_bytes : 0;
}

QPixmap ImageCache::decoded(const QString &path) const
{
    return to_pixmap(decoded_image(path));
}
