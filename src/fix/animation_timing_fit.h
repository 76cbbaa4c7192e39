#ifndef PELLAVO_ANIMATION_TIMING_FIT_H
#define PELLAVO_ANIMATION_TIMING_FIT_H

#include "animated_frames.h"
#include "check_rules.h"

#include <QString>

// An animation's timing brought within a kind's rules with the smallest change: one loop a whole
// number of seconds within the bounds, every delay above 0, plays within bounds and the plays
// together within the longest playing time. Delays stay exact fractions that an APNG can hold
// (16-bit numerator and denominator). Free of widgets.
namespace animation_timing_fit {

using animated_frames::Animation;
using animated_frames::Delay;

struct Timing
{
    Animation animation;
    bool loop_changed = false;  // the delays were scaled
    bool zero_delays = false;   // some frame had delay 0
    bool plays_changed = false; // the plays were changed
};

Timing fit(const Animation &animation, check_rules::Kind kind);

// Whether every delay fits an APNG's fcTL.
bool storable(const Animation &animation);

// 1.25 as "1.25", 4/3 as "1.333".
QString seconds_text(const Delay &delay);

} // namespace animation_timing_fit

#endif // PELLAVO_ANIMATION_TIMING_FIT_H
