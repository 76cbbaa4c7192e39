/*
 * Repairs the timing in three steps that build on each other: delays of 0 are filled in, the
 * delays are scaled to a loop of whole seconds, and the plays are limited by that loop's length.
 * scale_to() divides by the loop, so the zero delays must be gone before it runs. Each step sets
 * its own flag in Timing only when it changed something.
 */
#include "animation_timing_fit.h"

#include <algorithm>
#include <cmath>

namespace animation_timing_fit {

namespace {

using check_rules::Limit;

constexpr qint64 fcTL_most = 65535;
constexpr qint64 milliseconds = 1000;

bool fits(const Delay &delay)
{
    return delay.num >= 0 && delay.num <= fcTL_most && delay.den > 0 && delay.den <= fcTL_most;
}

// Delays scaled so that the loop lasts exactly seconds: exact where the fractions allow, else
// in milliseconds, rounded so that they still add up and none is 0.
void scale_to(Animation &animation, qint64 seconds)
{
    // Taken once, before any delay is overwritten, because every share is measured against the old
    // loop.
    const Delay loop = animation.loop();
    QList<Delay> exact;
    bool all_fit = true;
    for (const animated_frames::Frame &frame : animation.frames) {
        // delay * seconds / loop, each product reduced first to stay within 64 bits
        const Delay a = animated_frames::reduced({frame.delay.num, loop.num});
        // Three frames of 1/2 s make a loop of 3/2 s. For 2 s, a is 1/3 and b is 4/2 = 2/1, so
        // each delay becomes 2/3 s.
        const Delay b = animated_frames::reduced({seconds * loop.den, frame.delay.den});
        const Delay scaled = animated_frames::reduced({a.num * b.num, a.den * b.den});
        exact.append(scaled);
        all_fit = all_fit && fits(scaled) && scaled.num > 0;
    }
    // All or nothing: one delay that does not fit sends the whole animation to milliseconds, since
    // mixing both would break the exact sum.
    if (all_fit) {
        for (qsizetype i = 0; i < exact.size(); ++i)
            animation.frames[i].delay = exact.at(i);
        return;
    }
    const qint64 total = seconds * milliseconds;
    const qsizetype count = animation.frames.size();
    QList<qint64> share(count);
    QList<std::pair<double, qsizetype>> rest;
    qint64 given = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double wanted = animation.frames.at(i).delay.seconds() / loop.seconds() * total;
        share[i] = std::max<qint64>(1, qint64(std::floor(wanted)));
        given += share[i];
        rest.append({wanted - std::floor(wanted), i});
    }
    // Largest remainder first: wanted shares of 200.6, 300.3 and 499.1 ms are floored to 999 in
    // total, and the missing millisecond goes to the first, making it 201.
    std::sort(rest.begin(), rest.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype k = 0; given < total; k = (k + 1) % count, ++given)
        ++share[rest.at(k).second];
    // Too much is given only when shares were raised to 1. It is taken back from the smallest
    // remainders first, passing over frames already at 1.
    for (qsizetype k = 0; given > total; k = (k + 1) % count) {
        const qsizetype i = rest.at(count - 1 - k).second;
        if (share[i] > 1) {
            --share[i];
            --given;
        }
    }
    for (qsizetype i = 0; i < count; ++i)
        animation.frames[i].delay = animated_frames::reduced({share[i], milliseconds});
}

} // namespace

bool storable(const Animation &animation)
{
    return std::all_of(animation.frames.begin(), animation.frames.end(),
                       [](const animated_frames::Frame &frame) { return fits(frame.delay); });
}

Timing fit(const Animation &animation, check_rules::Kind kind)
{
    const auto limit = [kind](Limit which) { return qint64(check_rules::limit(kind, which)); };
    Timing timing;
    timing.animation = animation;
    Animation &fitted = timing.animation;
    if (fitted.frames.isEmpty())
        return timing;

    // A frame of delay 0 is given the shortest delay of the others (1/10 s when all are 0).
    Delay shortest{0, 1};
    // A numerator of 0 in shortest means that no positive delay has been found yet.
    for (const animated_frames::Frame &frame : fitted.frames) {
        if (frame.delay.num > 0 && (shortest.num == 0 || frame.delay < shortest))
            shortest = frame.delay;
    }
    if (shortest.num == 0)
        shortest = {1, 10};
    for (animated_frames::Frame &frame : fitted.frames) {
        if (frame.delay.num <= 0) {
            frame.delay = shortest;
            timing.zero_delays = true;
        }
    }

    const Delay loop = fitted.loop();
    const bool whole = loop.num % loop.den == 0;
    // Halves round up, so a loop of 1.5 s aims at 2 s before the bounds apply.
    const qint64 seconds = std::clamp<qint64>(std::llround(loop.seconds()),
                                              limit(Limit::LoopSecondsMin),
                                              limit(Limit::LoopSecondsMax));
    // A loop that is already right is still rescaled when one of its delays does not fit an fcTL.
    if (!whole || loop.num / loop.den != seconds || !storable(fitted)) {
        scale_to(fitted, seconds);
        timing.loop_changed = true;
    }

    const qint64 plays = fitted.plays;
    // Whole plays that fit the longest playing time, using the new loop length: 4 s allow two
    // plays of a 2 s loop. Too few plays are also set to this number, not to the minimum.
    const qint64 most = std::clamp<qint64>(limit(Limit::PlaySecondsMax) / seconds,
                                           limit(Limit::PlaysMin), limit(Limit::PlaysMax));
    if (plays < limit(Limit::PlaysMin) || plays > most) {
        fitted.plays = quint32(most);
        timing.plays_changed = true;
    }
    return timing;
}

QString seconds_text(const Delay &delay)
{
    QString text = QString::number(delay.seconds(), 'f', 3);
    // The decimal point stops the trimming: "10.000" becomes "10." and then "10", never "1".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace animation_timing_fit
