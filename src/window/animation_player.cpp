#include "animation_player.h"

#include <QLabel>

#include <limits>

// Frames due this close together are shown in the same wake-up.
static constexpr qint64 slack_ms = 2;
// Later than this, a frame counts as stalled.
static constexpr qint64 stall_ms = 1000;
// Stickers start on this beat of the player's clock: their frames arrive one file at a time,
// and those of the same delays then stay in step, one wake-up for them all.
static constexpr qint64 start_beat_ms = 100;

AnimationPlayer::AnimationPlayer(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("animation_player"));
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &AnimationPlayer::advance);
    connect(&frames, &AnimationCache::ready, this, &AnimationPlayer::frames_ready);
    connect(&frames, &AnimationCache::planned, this, &AnimationPlayer::replanned);
}

void AnimationPlayer::set_on(bool on_now)
{
    on = on_now;
    tracks.clear();
    timer.stop();
    if (on)
        clock.start();
    else
        frames.request({}); // the memory goes with the playing
}

void AnimationPlayer::begin_build()
{
    for (Track &track : tracks)
        track.handed_over = false;
    wanted.clear();
}

void AnimationPlayer::end_build()
{
    for (auto it = tracks.begin(); it != tracks.end();) {
        if (it->handed_over)
            ++it;
        else
            it = tracks.erase(it);
    }
    if (on)
        frames.request(wanted);
    // Frames held for the same box play on at once; the others follow as they come.
    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        frames_ready(it.key());
    schedule();
}

void AnimationPlayer::attach(QLabel *label, const QString &path, const QSize &box,
                             AnimationCache::Fit fit)
{
    if (!on || !label)
        return;
    wanted.append({path, box, fit});
    Track &track = tracks[path];
    track.label = label;
    track.still = label->pixmap();
    track.handed_over = true;
}

void AnimationPlayer::still_shown(QLabel *label, const QString &path)
{
    const auto it = tracks.find(path);
    if (it == tracks.end() || it->label != label)
        return;
    it->still = label->pixmap();
    if (it->clip.playable())
        label->setPixmap(frames.frame(path, it->frame));
}

void AnimationPlayer::start(Track &track, const AnimationCache::Clip &clip)
{
    track.clip = clip;
    track.frame = 0;
    track.loops = 0;
    track.resting = false;
    const qint64 beat = (clock.elapsed() / start_beat_ms + 1) * start_beat_ms;
    track.due = beat + clip.delays_ms.first();
}

void AnimationPlayer::frames_ready(const QString &path)
{
    const auto it = tracks.find(path);
    if (it == tracks.end())
        return;
    const AnimationCache::Clip clip = frames.clip(path);
    if (!clip.playable())
        return;
    Track &track = *it;
    if (track.clip.serial != clip.serial || !track.clip.playable()) {
        // New to the grid, or the file changed on disk: from its first frame.
        start(track, clip);
    } else if (track.clip.frames != clip.frames) {
        // Fewer frames of the same file: on from about where it was.
        track.frame = int(qint64(track.frame) * clip.frames / track.clip.frames);
        track.clip = clip;
    }
    if (track.label)
        track.label->setPixmap(frames.frame(path, track.frame));
    schedule();
}

// Files the bound now leaves still show their still again.
void AnimationPlayer::replanned()
{
    for (auto it = tracks.begin(); it != tracks.end();) {
        if (frames.waiting(it.key()) || frames.clip(it.key()).playable()) {
            ++it;
            continue;
        }
        if (it->label && it->clip.playable())
            it->label->setPixmap(it->still);
        it = tracks.erase(it);
    }
    emit notice_changed();
}

// To the next frame; after the last one, to the next play or to rest.
void AnimationPlayer::step(Track &track) const
{
    const AnimationCache::Clip &clip = track.clip;
    if (track.frame + 1 < clip.frames) {
        track.frame += 1;
    } else {
        track.loops += 1;
        track.frame = 0;
    }
    track.due += clip.delays_ms[track.frame];
    const bool last_play = clip.plays != 0 && track.loops + 1 >= clip.plays;
    if (last_play && track.frame + 1 == clip.frames)
        track.resting = true;
}

void AnimationPlayer::advance()
{
    const qint64 now = clock.elapsed();
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        Track &track = *it;
        if (track.resting || !track.clip.playable())
            continue;
        const int shown = track.frame;
        // After a stall (a machine suspended, a debugger) the animation goes on from where it
        // stopped rather than racing through all it missed.
        if (now - track.due > stall_ms)
            track.due = now;
        while (!track.resting && track.due <= now + slack_ms)
            step(track);
        // While its frames are scaled for a new box, it goes on unseen behind its still.
        if (track.frame == shown || !track.label)
            continue;
        if (const QPixmap frame = frames.frame(it.key(), track.frame); !frame.isNull())
            track.label->setPixmap(frame);
    }
    schedule();
}

void AnimationPlayer::schedule()
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Track &track : std::as_const(tracks)) {
        if (!track.resting && track.clip.playable())
            next = std::min(next, track.due);
    }
    if (next == std::numeric_limits<qint64>::max()) {
        timer.stop();
        return;
    }
    timer.start(int(std::max<qint64>(0, next - clock.elapsed())));
}

int AnimationPlayer::playing() const
{
    return int(std::count_if(tracks.begin(), tracks.end(),
                             [](const Track &track) { return !track.resting; }));
}

int AnimationPlayer::waiting() const
{
    int count = 0;
    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        count += frames.waiting(it.key());
    return count;
}

QString AnimationPlayer::notice() const
{
    const AnimationCache::Limits limits = frames.limits();
    if (!on || (limits.reduced == 0 && limits.still == 0))
        return QString();
    const QString bound = QStringLiteral("メモリの上限（%1 MB）")
                                  .arg(frames.max_bytes() / (1024 * 1024));
    if (limits.still == 0)
        return bound
               + QStringLiteral("に収めるため、%1 個のアニメはコマを間引いて再生しています")
                         .arg(limits.reduced);
    if (limits.reduced == 0)
        return bound
               + QStringLiteral("に収まらないため、%1 個のアニメは静止画のままです")
                         .arg(limits.still);
    return bound
           + QStringLiteral("に収めるため、%1 個のアニメはコマを間引いて再生し、%2 "
                            "個は静止画のままです")
                     .arg(limits.reduced)
                     .arg(limits.still);
}
