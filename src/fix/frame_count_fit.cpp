/*
 * Changes how many frames an animation has while its total playing time stays the same. fit picks
 * the way: repeated for too few frames, merged and then, if needed, spread for too many. Each step
 * moves delays between frames rather than dropping them, and builds a new Animation through
 * with_frames.
 */
#include "frame_count_fit.h"

#include "pixel_facts.h"

#include <algorithm>

namespace frame_count_fit {

namespace {

using animated_frames::Delay;
using animated_frames::Frame;

// Carries over size and plays only; any other field of Animation would start at its default.
Animation with_frames(const Animation &animation, QList<Frame> frames)
{
    Animation result;
    result.size = animation.size;
    result.plays = animation.plays;
    result.frames = std::move(frames);
    return result;
}

Animation repeated(const Animation &animation, int least)
{
    const qsizetype count = animation.frames.size();
    QList<Frame> frames;
    for (qsizetype i = 0; i < count; ++i) {
        // The remainder goes to the first frames: 3 frames brought to 5 get 2, 2 and 1 copies.
        const int copies = int(least / count + (i < least % count ? 1 : 0));
        const Frame &frame = animation.frames.at(i);
        for (int c = 0; c < copies; ++c)
            frames.append({frame.image, animated_frames::divided(frame.delay, copies)});
    }
    return with_frames(animation, frames);
}

} // namespace

Animation merged(const Animation &animation, int least)
{
    QList<Frame> frames;
    qsizetype left = animation.frames.size();
    for (const Frame &frame : animation.frames) {
        // left is the frame count if nothing more were merged, so merging stops at least even
        // inside a run of equal pictures.
        if (!frames.isEmpty() && left > least
            && pixel_facts::same_pixels(frames.last().image, frame.image)) {
            frames.last().delay = frames.last().delay + frame.delay;
            --left;
        } else {
            frames.append(frame);
        }
    }
    return with_frames(animation, frames);
}

QList<qsizetype> spread_indices(const QList<Delay> &delays, int count)
{
    const qsizetype total = delays.size();
    QList<qsizetype> kept;
    if (count >= total || count < 1) {
        for (qsizetype i = 0; i < total; ++i)
            kept.append(i);
        return kept;
    }
    // Each frame's start, in seconds; with no time at all, every frame weighs the same.
    QList<double> start;
    double time = 0;
    for (const Delay &delay : delays) {
        start.append(time);
        time += delay.seconds();
    }
    for (int k = 0; k < count; ++k) {
        qsizetype index = 0;
        if (time <= 0) {
            index = total * k / count;
        } else {
            const double at = time * k / count;
            // The last frame starting at or before the mark. With delays 0.1, 0.1, 0.1 and 0.7 s
            // and count 2, the marks 0 and 0.5 give frames 0 and 3. The small addend absorbs
            // rounding at a frame's start.
            index = std::upper_bound(start.begin(), start.end(), at + 1e-12) - start.begin() - 1;
        }
        index = std::clamp<qsizetype>(index, 0, total - 1);
        // A long frame can cover several marks but is kept once, so the list can be shorter than
        // count.
        if (kept.isEmpty() || index > kept.last())
            kept.append(index);
    }
    return kept;
}

Animation spread(const Animation &animation, int count)
{
    const QList<Frame> &source = animation.frames;
    if (count >= source.size() || count < 1)
        return animation;
    QList<Delay> delays;
    for (const Frame &frame : source)
        delays.append(frame.delay);
    const QList<qsizetype> kept = spread_indices(delays, count);
    QList<Frame> frames;
    for (qsizetype k = 0; k < kept.size(); ++k) {
        const qsizetype end = k + 1 < kept.size() ? kept.at(k + 1) : source.size();
        Frame frame = source.at(kept.at(k));
        for (qsizetype i = kept.at(k) + 1; i < end; ++i)
            frame.delay = frame.delay + source.at(i).delay;
        frames.append(frame);
    }
    return with_frames(animation, frames);
}

Animation fit(const Animation &animation, int least, int most)
{
    const qsizetype count = animation.frames.size();
    if (count == 0)
        return animation;
    if (count < least)
        return repeated(animation, least);
    if (count <= most)
        return animation;
    // Merging comes first because it loses no picture. It goes on below most: with bounds 5 and
    // 20, 24 frames in 6 runs of 4 become 6.
    const Animation fewer = merged(animation, least);
    return fewer.frames.size() > most ? spread(fewer, most) : fewer;
}

} // namespace frame_count_fit
