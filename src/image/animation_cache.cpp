#include "animation_cache.h"

#include "apng.h"
#include "png_facts.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// No animated sticker comes near this; a larger file is shown as a still, like a damaged one.
static constexpr qint64 max_file_bytes = qint64(64) * 1024 * 1024;
// Decoding threads at most: the decoder gains little past this, and the machine has other work.
static constexpr unsigned max_workers = 8;

static qint64 pixmap_bytes(const QPixmap &pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

AnimationCache::AnimationCache(qint64 max_bytes)
    : max_bytes(max_bytes)
{}

AnimationCache::Decoded AnimationCache::read(const QString &path)
{
    Decoded result;
    const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return result;
    result.readable = true;
    result.identity = contents.identity;
    // A still is told by its chunks alone: the still images' cache decodes it already.
    if (!png_facts::read(contents.bytes).animated)
        return result;
    result.decoded = true;
    const apng::Animation animation = apng::decode(contents.bytes);
    if (!animation.ok() || animation.frames.size() < 2)
        return result;
    result.animated = true;
    result.plays = animation.plays;
    for (const apng::Frame &frame : animation.frames) {
        result.frames.append(frame.image);
        result.delays_ms.append(std::max(min_delay_ms, frame.delay_ms()));
    }
    result.bytes = animation.frame_bytes();
    return result;
}

bool AnimationCache::must_decode(const QString &path, const regular_file::Identity &identity,
                                 const QSize &box, Fit fit) const
{
    const auto it = entries.constFind(path);
    if (it == entries.constEnd() || it->identity != identity)
        return true;
    // Its decoded frames were let go of, and another box needs them.
    const bool rescale = it->box != box || it->fit != fit || it->scaled.isEmpty();
    return it->animated && rescale && it->decoded.isEmpty();
}

AnimationCache::Iterator AnimationCache::store(const QString &path, Decoded decoded)
{
    auto old = entries.find(path);
    if (decoded.decoded)
        ++decode_count;
    if (!decoded.readable) {
        if (old != entries.end())
            forget(old);
        return entries.end();
    }
    Entry entry;
    entry.identity = decoded.identity;
    entry.animated = decoded.animated;
    entry.decoded = std::move(decoded.frames);
    entry.delays_ms = std::move(decoded.delays_ms);
    entry.plays = decoded.plays;
    entry.decoded_bytes = decoded.bytes;
    // The same file read again to scale it anew plays on where it was.
    const bool same = old != entries.end() && old->animated && old->identity == entry.identity;
    entry.serial = same ? old->serial : next_serial++;
    entry.last_use = ++clock;
    if (old != entries.end())
        forget(old);
    total_bytes += entry.decoded_bytes;
    return entries.insert(path, std::move(entry));
}

void AnimationCache::prepare(const QStringList &paths, const QSize &box, Fit fit)
{
    struct Job
    {
        QString path;
        bool decode = false; // else scaled anew from the decoded frames kept
        Decoded decoded;
        QList<QImage> scaled;
    };
    std::vector<Job> jobs;
    for (const QString &path : QSet<QString>(paths.begin(), paths.end())) {
        const regular_file::Status status = regular_file::identify(path);
        if (!status.ok())
            continue;
        const auto it = entries.constFind(path);
        Job job;
        job.path = path;
        if (must_decode(path, status.identity, box, fit)) {
            job.decode = true;
        } else if (!it->animated || (it->box == box && it->fit == fit && !it->scaled.isEmpty())) {
            continue;
        } else {
            job.decoded.frames = it->decoded;
        }
        jobs.push_back(std::move(job));
    }
    if (jobs.size() < 2)
        return; // a single file is done as well by its lookup

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            Job &job = jobs[i];
            if (job.decode)
                job.decoded = read(job.path);
            job.scaled = scaled_frames(job.decoded.frames, box, fit);
        }
    };
    const unsigned workers = std::min({unsigned(jobs.size()), max_workers,
                                       std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();

    last_box = box;
    last_fit = fit;
    for (Job &job : jobs) {
        Iterator it = job.decode ? store(job.path, std::move(job.decoded)) : entries.find(job.path);
        if (it == entries.end() || !it->animated)
            continue;
        it->last_use = ++clock;
        total_bytes -= it->scaled_bytes;
        set_scaled(*it, job.scaled, box, fit);
        total_bytes += it->scaled_bytes;
    }
    evict_beyond_bound();
}

QList<QImage> AnimationCache::scaled_frames(const QList<QImage> &frames, const QSize &box, Fit fit)
{
    QList<QImage> scaled;
    QHash<qint64, qsizetype> first_of;
    for (const QImage &frame : frames) {
        if (const auto it = first_of.constFind(frame.cacheKey()); it != first_of.constEnd()) {
            scaled.append(scaled[*it]);
            continue;
        }
        QImage shown = frame.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Stretched from the fitted picture, as the tiles stretch a still.
        if (fit == Fit::Stretched)
            shown = shown.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        first_of.insert(frame.cacheKey(), scaled.size());
        scaled.append(std::move(shown));
    }
    return scaled;
}

// Frames that repeat an earlier one share its pixels, and so do their pixmaps.
void AnimationCache::set_scaled(Entry &entry, const QList<QImage> &scaled, const QSize &box, Fit fit)
{
    entry.scaled.clear();
    entry.scaled_bytes = 0;
    QHash<qint64, qsizetype> first_of;
    for (const QImage &image : scaled) {
        if (const auto it = first_of.constFind(image.cacheKey()); it != first_of.constEnd()) {
            entry.scaled.append(entry.scaled[*it]);
            continue;
        }
        first_of.insert(image.cacheKey(), entry.scaled.size());
        entry.scaled.append(QPixmap::fromImage(image));
        entry.scaled_bytes += pixmap_bytes(entry.scaled.last());
    }
    entry.box = box;
    entry.fit = fit;
}

AnimationCache::Clip AnimationCache::clip_of(const Entry &entry) const
{
    Clip clip;
    if (!entry.animated)
        return clip;
    clip.serial = entry.serial;
    clip.frames = entry.scaled;
    clip.delays_ms = entry.delays_ms;
    clip.plays = entry.plays;
    return clip;
}

AnimationCache::Clip AnimationCache::clip(const QString &path, const QSize &box, Fit fit)
{
    auto it = entries.find(path);
    const regular_file::Status status = regular_file::identify(path);
    if (!status.ok()) {
        if (it != entries.end())
            forget(it);
        return Clip();
    }
    if (must_decode(path, status.identity, box, fit)) {
        it = store(path, read(path));
        if (it == entries.end())
            return Clip();
    }
    it->last_use = ++clock;
    if (!it->animated)
        return Clip();

    last_box = box;
    last_fit = fit;
    if (it->box != box || it->fit != fit || it->scaled.isEmpty()) {
        total_bytes -= it->scaled_bytes;
        set_scaled(*it, scaled_frames(it->decoded, box, fit), box, fit);
        total_bytes += it->scaled_bytes;
    }
    // Taken before the bound is enforced, which may let go of this very entry.
    const Clip clip = clip_of(*it);
    evict_beyond_bound();
    return clip;
}

void AnimationCache::forget(Iterator it)
{
    total_bytes -= it->decoded_bytes + it->scaled_bytes;
    entries.erase(it);
}

void AnimationCache::keep_only(const QStringList &paths)
{
    const QSet<QString> kept(paths.begin(), paths.end());
    for (auto it = entries.begin(); it != entries.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            total_bytes -= it->decoded_bytes + it->scaled_bytes;
            it = entries.erase(it);
        }
    }
}

void AnimationCache::evict_beyond_bound()
{
    // done: among the files scaled for the box last asked for, whose decoded frames have done
    // their work for now.
    auto least_recent = [this](bool with_decoded, bool done) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (with_decoded && it->decoded.isEmpty())
                continue;
            if (done && (it->box != last_box || it->fit != last_fit || it->scaled.isEmpty()))
                continue;
            if (oldest == entries.end() || it->last_use < oldest->last_use)
                oldest = it;
        }
        return oldest;
    };
    for (const bool done : {true, false}) {
        while (total_bytes > max_bytes) {
            const auto it = least_recent(true, done);
            if (it == entries.end())
                break;
            total_bytes -= it->decoded_bytes;
            it->decoded.clear();
            it->decoded_bytes = 0;
        }
    }
    while (total_bytes > max_bytes && !entries.isEmpty())
        forget(least_recent(false, false));
}
