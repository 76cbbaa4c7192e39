/*
 * Turns a path and a box into ready pixmaps, keeping the work of earlier calls. clip() checks the
 * file's identity, decodes a new or changed file, scales for the box asked for, copies the result
 * out and only then enforces the memory bound. Stills and damaged files get entries too, so they
 * are not examined again until they change. total_bytes must equal the sum of decoded_bytes and
 * scaled_bytes over the entries, so code that changes either count or drops an entry adjusts it in
 * the same step.
 */
#include "animation_cache.h"

#include "apng.h"
#include "png_facts.h"

#include <QSet>

#include <algorithm>

// No animated sticker comes near this; a larger file is shown as a still, like a damaged one.
static constexpr qint64 max_file_bytes = qint64(64) * 1024 * 1024;

// Widened before multiplying, so the product is formed in 64 bits. 200 x 100 at depth 32 gives
// 80000 bytes.
static qint64 pixmap_bytes(const QPixmap &pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

AnimationCache::AnimationCache(qint64 max_bytes)
    : max_bytes(max_bytes)
{}

// False means only that the file could not be read. A still, a damaged animation or one of a
// single frame returns true with animated left false, which clip() stores as "nothing to play".
bool AnimationCache::decode(const QString &path, Entry &entry)
{
    const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return false;
    // Taken from the read that delivered the bytes, so it describes what was decoded even if the
    // file changed after clip() identified it.
    entry.identity = contents.identity;
    // A still is told by its chunks alone: the still images' cache decodes it already.
    if (!png_facts::read(contents.bytes).animated)
        return true;
    ++decode_count;
    const apng::Animation animation = apng::decode(contents.bytes);
    if (!animation.ok() || animation.frames.size() < 2)
        return true;
    entry.animated = true;
    entry.plays = animation.plays;
    for (const apng::Frame &frame : animation.frames) {
        entry.decoded.append(frame.image);
        entry.delays_ms.append(std::max(min_delay_ms, frame.delay_ms()));
    }
    entry.decoded_bytes = animation.frame_bytes();
    return true;
}

// Needs the decoded frames and leaves total_bytes to the caller, which takes off the old
// scaled_bytes before the call and adds the new ones after it.
void AnimationCache::scale(Entry &entry, const QSize &box, Fit fit)
{
    entry.scaled.clear();
    entry.scaled_bytes = 0;
    // Frames that repeat the one before share its pixels, and so do their scaled forms.
    QHash<qint64, qsizetype> first_of;
    // For frames A, A, B the second finds A's index 0 and reuses that pixmap. Three entries are
    // listed, so they still line up with delays_ms, but the bytes of two are counted.
    for (const QImage &frame : std::as_const(entry.decoded)) {
        if (const auto it = first_of.constFind(frame.cacheKey()); it != first_of.constEnd()) {
            entry.scaled.append(entry.scaled[*it]);
            continue;
        }
        QImage shown = frame.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Stretched from the fitted picture, as the tiles stretch a still.
        if (fit == Fit::Stretched)
            shown = shown.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        first_of.insert(frame.cacheKey(), entry.scaled.size());
        entry.scaled.append(QPixmap::fromImage(std::move(shown)));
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
    const regular_file::Status status = regular_file::identify(path);
    auto it = entries.find(path);
    if (!status.ok()) {
        if (it != entries.end())
            forget(it);
        return Clip();
    }

    if (it == entries.end() || it->identity != status.identity) {
        if (it != entries.end())
            forget(it);
        Entry entry;
        entry.identity = status.identity;
        // Nothing is stored for a failed read, so the next call tries again.
        if (!decode(path, entry))
            return Clip();
        entry.serial = next_serial++;
        total_bytes += entry.decoded_bytes;
        it = entries.insert(path, std::move(entry));
    }
    // A counter, not a time: the entry with the smallest value was used longest ago.
    it->last_use = ++clock;
    if (!it->animated)
        return Clip();

    if (it->box != box || it->fit != fit || it->scaled.isEmpty()) {
        if (it->decoded.isEmpty()) {
            // Let go of to keep within the bound: read again, the same file or a new one.
            Entry fresh;
            if (!decode(path, fresh) || !fresh.animated) {
                forget(it);
                return Clip();
            }
            // The same file decoded again yields the same frames and keeps its serial; a changed
            // one must get a new serial.
            fresh.serial = fresh.identity == it->identity ? it->serial : next_serial++;
            fresh.last_use = it->last_use;
            // The old counts are taken off before the assignment overwrites them. The fresh entry
            // has no scaled frames yet, so only its decoded bytes are added back.
            total_bytes -= it->decoded_bytes + it->scaled_bytes;
            *it = std::move(fresh);
            total_bytes += it->decoded_bytes;
        }
        total_bytes -= it->scaled_bytes;
        scale(*it, box, fit);
        total_bytes += it->scaled_bytes;
    }
    // Taken before the bound is enforced, which may let go of this very entry.
    const Clip clip = clip_of(*it);
    evict_beyond_bound();
    return clip;
}

// The iterator is invalid afterwards, so callers must not use it again.
void AnimationCache::forget(QHash<QString, Entry>::iterator it)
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
    auto least_recent = [this](bool with_decoded) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (with_decoded && it->decoded.isEmpty())
                continue;
            if (oldest == entries.end() || it->last_use < oldest->last_use)
                oldest = it;
        }
        return oldest;
    };
    // With a bound of 100, an older entry of 40 decoded and 20 scaled and a newer one of 30 and 20
    // make 110. Dropping the older one's decoded frames leaves 70, and both keep their scaled
    // frames.
    while (total_bytes > max_bytes) {
        const auto it = least_recent(true);
        // No entry has decoded frames left; without this exit the loop could not end.
        if (it == entries.end())
            break;
        total_bytes -= it->decoded_bytes;
        it->decoded.clear();
        it->decoded_bytes = 0;
    }
    while (total_bytes > max_bytes && !entries.isEmpty())
        forget(least_recent(false));
}
