#ifndef PELLAVO_ANIMATED_FRAMES_H
#define PELLAVO_ANIMATED_FRAMES_H

#include <QImage>
#include <QList>
#include <QSize>

#include <numeric>

// An animation as the animated fix-up works on it: whole-canvas frames and their delays kept as
// exact fractions of a second, so that sums and splits never drift. Free of widgets.
namespace animated_frames {

struct Delay
{
    qint64 num = 1;
    qint64 den = 10; // above 0

    double seconds() const { return double(num) / double(den); }
    bool operator==(const Delay &other) const { return num * other.den == other.num * den; }
    bool operator<(const Delay &other) const { return num * other.den < other.num * den; }
};

inline Delay reduced(Delay delay)
{
    const qint64 common = std::gcd(delay.num, delay.den);
    return common > 1 ? Delay{delay.num / common, delay.den / common} : delay;
}

inline Delay operator+(const Delay &a, const Delay &b)
{
    const qint64 common = std::gcd(a.den, b.den);
    return reduced({a.num * (b.den / common) + b.num * (a.den / common), a.den / common * b.den});
}

inline Delay divided(const Delay &delay, qint64 parts)
{
    return reduced({delay.num, delay.den * parts});
}

struct Frame
{
    QImage image; // the whole canvas, ARGB32 (straight alpha)
    Delay delay;
};

struct Animation
{
    QSize size;
    QList<Frame> frames; // the first is the default image
    quint32 plays = 0;   // 0: without end

    Delay loop() const
    {
        Delay sum{0, 1};
        for (const Frame &frame : frames)
            sum = sum + frame.delay;
        return sum;
    }
    qint64 pixel_bytes() const { return qint64(size.width()) * size.height() * 4 * frames.size(); }
};

} // namespace animated_frames

#endif // PELLAVO_ANIMATED_FRAMES_H
