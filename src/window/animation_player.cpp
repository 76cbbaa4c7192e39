#include "animation_player.h"

#include <QLabel>

#include <limits>

// Frames due this close together are shown in the same wake-up.
static constexpr qint64 slack_ms = 2;
// Later than this, a frame counts as stalled.
static constexpr qint64 stall_ms = 1000;

AnimationPlayer::AnimationPlayer(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("animation_player"));
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &AnimationPlayer::advance);
}

void AnimationPlayer::set_on(bool on_now)
{
    on = on_now;
    tracks.clear();
    timer.stop();
    if (on)
        clock.start();
    else
        frames.keep_only({}); // the memory goes with the playing
}

void AnimationPlayer::begin_build()
{
    for (Track &track : tracks)
        track.handed_over = false;
    built_paths.clear();
}

void AnimationPlayer::end_build()
{
    // Stickers new to the grid start together once the build is done, however long decoding
    // took: so their frames stay in step, and one wake-up serves them all.
    const qint64 now = clock.elapsed();
    for (auto it = tracks.begin(); it != tracks.end();) {
        if (!it->handed_over) {
            it = tracks.erase(it);
            continue;
        }
        if (it->starting) {
            it->starting = false;
            it->due = now + it->clip.delays_ms.first();
        }
        ++it;
    }
    if (on)
        frames.keep_only(built_paths);
    schedule();
}

void AnimationPlayer::prepare(const QStringList &paths, const QSize &box, AnimationCache::Fit fit)
{
    if (on)
        frames.prepare(paths, box, fit);
}

void AnimationPlayer::attach(QLabel *label, const QString &path, const QSize &box,
                             AnimationCache::Fit fit)
{
    if (!on || !label)
        return;
    built_paths.append(path);
    AnimationCache::Clip clip = frames.clip(path, box, fit);
    if (!clip.playable()) {
        tracks.remove(path);
        return;
    }
    auto it = tracks.find(path);
    if (it == tracks.end() || it->clip.serial != clip.serial) {
        // New to the grid, or the file changed on disk: from its first frame.
        Track track;
        track.starting = true;
        it = tracks.insert(path, track);
    }
    it->label = label;
    it->clip = std::move(clip);
    it->handed_over = true;
    label->setPixmap(it->clip.frames[it->frame]);
}

// To the next frame; after the last one, to the next play or to rest.
void AnimationPlayer::step(Track &track) const
{
    const AnimationCache::Clip &clip = track.clip;
    if (track.frame + 1 < clip.frames.size()) {
        track.frame += 1;
    } else {
        track.loops += 1;
        track.frame = 0;
    }
    track.due += clip.delays_ms[track.frame];
    const bool last_play = clip.plays != 0 && track.loops + 1 >= clip.plays;
    if (last_play && track.frame + 1 == clip.frames.size())
        track.resting = true;
}

void AnimationPlayer::advance()
{
    const qint64 now = clock.elapsed();
    for (Track &track : tracks) {
        if (track.resting || track.starting)
            continue;
        const int shown = track.frame;
        // After a stall (a machine suspended, a debugger) the animation goes on from where it
        // stopped rather than racing through all it missed.
        if (now - track.due > stall_ms)
            track.due = now;
        while (!track.resting && track.due <= now + slack_ms)
            step(track);
        if (track.frame != shown && track.label)
            track.label->setPixmap(track.clip.frames[track.frame]);
    }
    schedule();
}

void AnimationPlayer::schedule()
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Track &track : std::as_const(tracks)) {
        if (!track.resting && !track.starting)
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
