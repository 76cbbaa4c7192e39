#ifndef PELLAVO_APNG_WRITER_H
#define PELLAVO_APNG_WRITER_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

// Animated PNG written from whole canvases: each frame is cut down to what changed since the
// one before, with the blend and dispose operations that give the fewest bytes, and compressed
// as hard as the deflate library goes. The file shows exactly the pixels and delays it is given.
namespace apng_writer {

struct Frame
{
    // The whole canvas: Format_ARGB32 (straight alpha), or Format_Indexed8 with the animation's
    // palette (the same colour table on every frame).
    QImage image;
    quint16 delay_num = 1; // as in fcTL
    quint16 delay_den = 10;
};

struct Animation
{
    QSize size;
    QList<Frame> frames; // the first is the default image
    quint32 plays = 0;   // 0: forever
};

enum class Effort {
    Smallest, // the strongest compression
    Quick,    // some per cent larger, many times faster: for estimates
};

// The smallest lossless APNG of exactly these pixels and delays; empty when there are no
// frames, a frame is not of the canvas's size, or indexed frames have no colour table.
QByteArray write(const Animation &animation, Effort effort = Effort::Smallest);

} // namespace apng_writer

#endif // PELLAVO_APNG_WRITER_H
