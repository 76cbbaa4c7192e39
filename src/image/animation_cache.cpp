#include "animation_cache.h"

#include "apng.h"
#include "png_facts.h"

#include <QImageReader>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

// No animated sticker comes near this; a larger file is shown as a still, like a damaged one.
static constexpr qint64 max_file_bytes = qint64(64) * 1024 * 1024;
// Decoding threads at most: the decoder gains little past this, and the machine has other work.
static constexpr int max_workers = 8;
static constexpr qint64 bytes_per_pixel = 4;

qint64 AnimationCache::default_bound()
{
    bool given = false;
    const qint64 asked = qEnvironmentVariableIntValue("PELLAVO_ANIMATION_MB", &given);
    return (given && asked > 0 ? asked : 512) * 1024 * 1024;
}

QThreadPool *AnimationCache::pool()
{
    static QThreadPool *threads = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, max_workers));
        return made;
    }();
    return threads;
}

AnimationCache::AnimationCache(qint64 max_bytes, QObject *parent)
    : QObject(parent)
    , bound(max_bytes)
    , cancelled(std::make_shared<std::atomic_bool>(false))
{}

AnimationCache::~AnimationCache()
{
    cancelled->store(true);
    for (QFuture<void> &future : in_flight)
        future.waitForFinished();
}

// The frames kept at step: every step-th and the last.
int AnimationCache::kept_count(int frames, int step)
{
    return frames <= 0 ? 0 : (frames - 1) / step + 1 + ((frames - 1) % step != 0);
}

QList<int> AnimationCache::kept_indices(int frames, int step)
{
    QList<int> kept;
    if (frames <= 0)
        return kept;
    for (int i = 0; i < frames; i += step)
        kept.append(i);
    if (kept.last() != frames - 1)
        kept.append(frames - 1);
    return kept;
}

AnimationCache::Facts AnimationCache::facts_of(const QByteArray &bytes)
{
    const png_facts::Facts facts = png_facts::read(bytes);
    // What the decoder would refuse is planned as a still.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 frame_bytes = qint64(facts.width) * facts.height * bytes_per_pixel;
    Facts result;
    result.animated = facts.is_png() && facts.animated && facts.frames >= 2
                      && facts.frames <= quint32(apng::max_frames)
                      && (limit <= 0 || frame_bytes * facts.frames <= limit);
    result.frames = result.animated ? int(facts.frames) : 0;
    result.canvas = QSize(facts.width, facts.height);
    return result;
}

AnimationCache::Made AnimationCache::probe(const QString &path)
{
    Made made;
    const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return made;
    made.readable = true;
    made.identity = contents.identity;
    made.facts = facts_of(contents.bytes);
    return made;
}

AnimationCache::Made AnimationCache::decode(const QString &path, int step, const QSize &box, Fit fit)
{
    Made made;
    regular_file::Contents contents = regular_file::read(path, max_file_bytes);
    if (!contents.ok())
        return made;
    made.readable = true;
    made.identity = contents.identity;
    made.facts = facts_of(contents.bytes);
    if (!made.facts.animated)
        return made;
    made.decoded = true;
    apng::Animation animation = apng::decode(contents.bytes, step);
    contents.bytes.clear();
    if (!animation.ok() || animation.frames.size() < 2) {
        made.facts.animated = false;
        return made;
    }
    made.facts.frames = int(animation.frames.size());
    made.plays = animation.plays;
    for (apng::Frame &frame : animation.frames) {
        made.delays_ms.append(std::max(min_delay_ms, frame.delay_ms()));
        if (!frame.image.isNull())
            made.kept.append(std::move(frame.image));
    }
    animation.frames.clear();
    made.scaled = scaled_frames(made.kept, box, fit);
    return made;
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

void AnimationCache::cancel(Entry &entry)
{
    if (entry.job_stale)
        entry.job_stale->store(true);
    entry.job_stale.reset();
    entry.job = 0;
}

// Hundreds of megabytes take the GUI thread a while to hand back: a worker does it.
void AnimationCache::let_go(QList<QImage> &frames)
{
    if (frames.isEmpty())
        return;
    auto doomed = std::make_shared<QList<QImage>>(std::move(frames));
    frames = QList<QImage>();
    // Through QtConcurrent like every job, so that the sanitizers see the same hand-over.
    (void) QtConcurrent::run(QThreadPool::globalInstance(), [doomed] { doomed->clear(); });
}

void AnimationCache::drop_frames(Entry &entry)
{
    entry.step = 0;
    let_go(entry.decoded);
    let_go_scaled(entry);
}

// The pixmaps share the images' pixels: they go first, so that the images take the pixels along.
void AnimationCache::let_go_scaled(Entry &entry)
{
    entry.shown.clear();
    let_go(entry.scaled);
}

void AnimationCache::set_scaled(Entry &entry, QList<QImage> scaled)
{
    let_go_scaled(entry);
    entry.scaled = std::move(scaled);
    // Made once: a picture shown again is the same pixmap. Without NoFormatConversion Qt 6.4
    // copies an opaque frame into a format of its own, doubling what the frames hold.
    for (const QImage &image : std::as_const(entry.scaled))
        entry.shown.append(QPixmap::fromImage(image, Qt::NoFormatConversion));
}

void AnimationCache::request(const QList<Wanted> &wanted)
{
    wanted_now.clear();
    wanted_order.clear();
    for (const Wanted &one : wanted) {
        if (wanted_now.contains(one.path))
            continue;
        wanted_now.insert(one.path, Plan{one.box, one.fit, 0});
        wanted_order.append(one.path);
    }
    for (auto it = entries.begin(); it != entries.end();) {
        if (wanted_now.contains(it.key())) {
            ++it;
        } else {
            cancel(*it);
            it = entries.erase(it);
        }
    }
    for (const QString &path : std::as_const(wanted_order)) {
        Entry &entry = entries[path];
        const regular_file::Status status = regular_file::identify(path);
        if (status.ok() && status.identity == entry.identity
            && (entry.probed || (entry.job && entry.job_kind == Entry::Job::Probe)))
            continue;
        // New, changed, or gone: nothing held for it is true any more.
        cancel(entry);
        drop_frames(entry);
        entry.serial = 0;
        entry.identity = status.identity;
        entry.probed = !status.ok();
        entry.facts = Facts();
        if (!entry.probed)
            start(path, entry, Entry::Job::Probe, Plan());
    }
    plan();
}

void AnimationCache::plan()
{
    struct Candidate
    {
        QString path;
        Entry *entry;
        Plan plan;
        qint64 frame_bytes;
        qint64 scaled_bytes;
    };
    QList<Candidate> candidates;
    for (const QString &path : std::as_const(wanted_order)) {
        Entry &entry = entries[path];
        if (!entry.probed)
            return; // planned once every file's facts are in
        if (!entry.facts.animated)
            continue;
        const Plan wanted = wanted_now.value(path);
        const QSize canvas = entry.facts.canvas;
        const QSize shown = wanted.fit == Fit::Stretched
                                    ? wanted.box
                                    : canvas.scaled(wanted.box, Qt::KeepAspectRatio);
        candidates.append({path, &entry, wanted,
                           qint64(canvas.width()) * canvas.height() * bytes_per_pixel,
                           qint64(shown.width()) * shown.height() * bytes_per_pixel});
    }

    // The step a file gets when no file keeps more than cap frames, and what it then costs: its
    // frames decoded and scaled, and the canvas it is decoded on, counted whether or not that is
    // under way, so that the same set at the same box always gets the same plan. Frames held
    // are never decoded again: the step only grows from theirs, to a subset of them.
    auto step_for = [](const Candidate &c, int cap) {
        int step = std::max(1, c.entry->step);
        while (kept_count(c.entry->facts.frames, step) > cap)
            step *= 2;
        return step;
    };
    auto cost = [](const Candidate &c, int step) {
        const qint64 kept = kept_count(c.entry->facts.frames, step);
        return kept * (c.frame_bytes + c.scaled_bytes) + c.frame_bytes;
    };
    auto total = [&](int cap) {
        qint64 sum = 0;
        for (const Candidate &c : std::as_const(candidates))
            sum += cost(c, step_for(c, cap));
        return sum;
    };
    int most = 2;
    for (const Candidate &c : std::as_const(candidates))
        most = std::max(most, c.entry->facts.frames);
    int cap = most;
    if (total(cap) > bound) {
        int low = 2, high = most; // total(high) is over the bound
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            (total(middle) <= bound ? low : high) = middle;
        }
        cap = low;
    }

    limits_ = Limits();
    limits_.animated = int(candidates.size());
    qint64 left = bound;
    for (Candidate &c : candidates) {
        const int step = step_for(c, cap);
        const qint64 bytes = cost(c, step);
        // Beyond the bound even at two frames a file, the files past it stay still.
        if (bytes <= left) {
            left -= bytes;
            c.plan.step = step;
            if (kept_count(c.entry->facts.frames, step) < c.entry->facts.frames)
                limits_.reduced += 1;
        } else {
            limits_.still += 1;
        }
    }
    for (const QString &path : std::as_const(wanted_order)) {
        Entry &entry = entries[path];
        if (!entry.facts.animated) {
            cancel(entry);
            drop_frames(entry);
        }
    }
    for (const Candidate &c : std::as_const(candidates))
        apply(c.path, *c.entry, c.plan);
    emit planned();
}

void AnimationCache::apply(const QString &path, Entry &entry, const Plan &plan)
{
    if (plan.step == 0) {
        cancel(entry);
        drop_frames(entry);
        return;
    }
    const bool held = entry.step > 0 && plan.step % entry.step == 0;
    if (!held) {
        if (entry.job && entry.job_kind == Entry::Job::Decode && entry.job_step == plan.step
            && entry.job_box == plan.box && entry.job_fit == plan.fit)
            return;
        cancel(entry);
        drop_frames(entry);
        start(path, entry, Entry::Job::Decode, plan);
        return;
    }
    if (plan.step != entry.step) {
        // Fewer frames: a subset of those held, scaled ones included.
        const QList<int> before = kept_indices(entry.facts.frames, entry.step);
        const QList<int> after = kept_indices(entry.facts.frames, plan.step);
        QList<QImage> decoded;
        QList<QImage> scaled;
        for (const int index : after) {
            const qsizetype at = before.indexOf(index);
            decoded.append(entry.decoded.value(at));
            if (!entry.scaled.isEmpty())
                scaled.append(entry.scaled.value(at));
        }
        let_go(entry.decoded);
        entry.decoded = decoded;
        set_scaled(entry, scaled);
        entry.step = plan.step;
    }
    if (!entry.scaled.isEmpty() && entry.box == plan.box && entry.fit == plan.fit) {
        cancel(entry);
        return;
    }
    let_go_scaled(entry); // for another box: they go before the new ones come
    if (entry.job && entry.job_kind == Entry::Job::Scale && entry.job_box == plan.box
        && entry.job_fit == plan.fit && entry.job_step == plan.step)
        return;
    cancel(entry);
    start(path, entry, Entry::Job::Scale, plan);
}

void AnimationCache::start(const QString &path, Entry &entry, Entry::Job kind, const Plan &plan)
{
    const quint64 job = next_job++;
    entry.job = job;
    entry.job_kind = kind;
    entry.job_stale = std::make_shared<std::atomic_bool>(false);
    entry.job_step = plan.step;
    entry.job_box = plan.box;
    entry.job_fit = plan.fit;
    auto made = std::make_shared<Made>();
    made->job = job;
    const QList<QImage> frames = kind == Entry::Job::Scale ? entry.decoded : QList<QImage>();
    in_flight.append(QtConcurrent::run(pool(), [this, made, kind, path, plan, frames,
                                                stale = entry.job_stale, gone = cancelled] {
        if (stale->load() || gone->load())
            return;
        const quint64 job = made->job;
        if (kind == Entry::Job::Probe) {
            *made = probe(path);
        } else if (kind == Entry::Job::Decode) {
            *made = decode(path, plan.step, plan.box, plan.fit);
        } else {
            made->scaled = scaled_frames(frames, plan.box, plan.fit);
        }
        made->job = job;
        QMetaObject::invokeMethod(
                this, [this, path, made] { take(path, made); }, Qt::QueuedConnection);
    }));
}

void AnimationCache::take(const QString &path, const std::shared_ptr<Made> &made)
{
    in_flight.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    const auto it = entries.find(path);
    if (it == entries.end() || it->job != made->job)
        return; // let go of meanwhile, or asked for anew
    Entry &entry = *it;
    const Entry::Job kind = entry.job_kind;
    entry.job = 0;
    entry.job_stale.reset();
    if (kind == Entry::Job::Probe) {
        entry.probed = true;
        entry.facts = made->facts;
        if (made->readable)
            entry.identity = made->identity;
        plan();
        return;
    }
    if (kind == Entry::Job::Decode) {
        decode_count += made->decoded;
        if (made->identity != entry.identity)
            entry.serial = 0; // changed since it was asked for: these are other frames
        entry.identity = made->identity;
        if (!made->readable || !made->facts.animated) {
            // Gone, or not an animation after all: a still from now on.
            entry.facts = Facts();
            drop_frames(entry);
            plan();
            return;
        }
        entry.facts.frames = made->facts.frames;
        entry.step = entry.job_step;
        entry.decoded = std::move(made->kept);
        entry.all_delays_ms = std::move(made->delays_ms);
        entry.plays = made->plays;
        if (entry.serial == 0)
            entry.serial = next_serial++;
    }
    entry.box = entry.job_box;
    entry.fit = entry.job_fit;
    set_scaled(entry, std::move(made->scaled));
    emit ready(path);
}

AnimationCache::Clip AnimationCache::clip(const QString &path) const
{
    Clip clip;
    const auto it = entries.constFind(path);
    const auto wanted = wanted_now.constFind(path);
    if (it == entries.constEnd() || wanted == wanted_now.constEnd() || it->step == 0
        || it->scaled.isEmpty() || it->box != wanted->box || it->fit != wanted->fit)
        return clip;
    const QList<int> kept = kept_indices(it->facts.frames, it->step);
    clip.serial = it->serial;
    clip.frames = int(it->scaled.size());
    clip.plays = it->plays;
    // A frame kept stays for the frames left out after it.
    for (qsizetype j = 0; j < kept.size(); ++j) {
        const int end = j + 1 < kept.size() ? kept[j + 1] : kept[j] + 1;
        int delay = 0;
        for (int i = kept[j]; i < end; ++i)
            delay += it->all_delays_ms.value(i, min_delay_ms);
        clip.delays_ms.append(delay);
    }
    return clip;
}

QPixmap AnimationCache::frame(const QString &path, int index) const
{
    const auto it = entries.constFind(path);
    const auto wanted = wanted_now.constFind(path);
    if (it == entries.constEnd() || wanted == wanted_now.constEnd() || it->box != wanted->box
        || it->fit != wanted->fit)
        return QPixmap();
    return it->shown.value(index);
}

bool AnimationCache::waiting(const QString &path) const
{
    const auto it = entries.constFind(path);
    return it != entries.constEnd() && (!it->probed || it->job != 0);
}

bool AnimationCache::busy() const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry &entry) { return !entry.probed || entry.job != 0; });
}

qint64 AnimationCache::held_bytes() const
{
    QSet<qint64> seen;
    qint64 bytes = 0;
    for (const Entry &entry : entries) {
        for (const QImage &image : entry.decoded) {
            if (!seen.contains(image.cacheKey())) {
                seen.insert(image.cacheKey());
                bytes += image.sizeInBytes();
            }
        }
        for (const QImage &image : entry.scaled) {
            if (!seen.contains(image.cacheKey())) {
                seen.insert(image.cacheKey());
                bytes += image.sizeInBytes();
            }
        }
    }
    return bytes;
}
