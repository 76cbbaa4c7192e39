#ifndef PELLAVO_BENCH_TIMING_H
#define PELLAVO_BENCH_TIMING_H

// The two measures every benchmark takes: the time of one piece of work and the median of runs.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double time_ms(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

#endif // PELLAVO_BENCH_TIMING_H
