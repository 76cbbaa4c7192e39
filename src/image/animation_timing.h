#ifndef PELLAVO_ANIMATION_TIMING_H
#define PELLAVO_ANIMATION_TIMING_H

#include "apng.h"

#include <QList>

// How long an animation plays, from its frames' delays taken as the exact fractions the file
// gives: 1/3 + 1/3 + 1/3 is one whole second, which no sum of rounded milliseconds can tell.
namespace animation_timing {

struct Timing
{
    double loop_seconds = 0; // one loop, the sum of the delays
    bool loop_whole = false; // exactly a whole number of seconds
    double play_seconds = 0; // all plays together; as loop_seconds for 0 (endless) plays
    bool play_whole = false;
};

Timing of(const QList<apng::Frame> &frames, quint32 plays);

// Whether the sum of num[i] / den[i] is a whole number, exactly. Every den must be above 0
// and below 65536, as the delays of an APNG are.
bool whole_sum(const QList<quint64> &num, const QList<quint32> &den);

} // namespace animation_timing

#endif // PELLAVO_ANIMATION_TIMING_H
