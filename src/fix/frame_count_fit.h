#ifndef PELLAVO_FRAME_COUNT_FIT_H
#define PELLAVO_FRAME_COUNT_FIT_H

#include "animated_frames.h"

// An animation's frame count brought within bounds without changing its speed. Free of widgets.
namespace frame_count_fit {

using animated_frames::Animation;

// Above most: identical neighbours merged into one frame with the sum of their delays (never
// below least), then frames kept evenly spread in time, each with the delays of the frames it
// stands for. Below least: every frame repeated, its delay split between the copies. Within the
// bounds the animation is returned as it is.
Animation fit(const Animation &animation, int least, int most);

// Keeps count frames evenly spread in time, delays summed; the first frame is always kept.
Animation spread(const Animation &animation, int count);

// The frames spread() keeps, by their index, from the delays alone.
QList<qsizetype> spread_indices(const QList<animated_frames::Delay> &delays, int count);

// Merges identical neighbours while more than least frames remain.
Animation merged(const Animation &animation, int least);

} // namespace frame_count_fit

#endif // PELLAVO_FRAME_COUNT_FIT_H
