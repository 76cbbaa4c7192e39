#ifndef PELLAVO_APNG_H
#define PELLAVO_APNG_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// Animated PNG read from memory. Every byte of the file is untrusted: each frame is handed to
// Qt's own PNG reader as a PNG of its own, then composited onto the canvas, and the canvas with
// all frames stays within Qt's image allocation limit.
namespace apng {

enum class Dispose : quint8 { None = 0, Background = 1, Previous = 2 };
enum class Blend : quint8 { Source = 0, Over = 1 };

enum class Error {
    None,
    NotPng,    // no PNG signature, or no IHDR first
    Truncated, // a chunk runs past the end, or no IEND
    BadCrc,
    BadChunk,    // a chunk of the wrong length, a second one, or one in the wrong place
    BadSequence, // fcTL and fdAT sequence numbers not 0, 1, 2, ... in file order
    BadFrame,    // an fcTL with a zero size, an unknown operation, a first frame in IDAT
                 // that is not the whole canvas, or image data beyond a frame's rows
    FrameOutsideCanvas,
    FrameCount,  // more or fewer fcTL than acTL declares, or more than max_frames
    NoImageData, // no IDAT, or a frame without data
    TooLarge,    // the canvas and its frames would exceed the allocation limit
    Undecodable, // Qt's PNG reader refused a frame's image data
};

struct Frame
{
    quint32 sequence = 0; // the fcTL's sequence number
    QRect region;         // where the frame's own pixels go on the canvas
    quint16 delay_num = 0;
    quint16 delay_den = 100;         // never 0: a 0 in the file means 100
    Dispose dispose = Dispose::None; // as the file says, applied before the next frame
    Blend blend = Blend::Source;
    QImage image; // the whole canvas as shown during this frame, ARGB32_Premultiplied

    // The delay rounded to whole milliseconds.
    int delay_ms() const;
};

struct Animation
{
    QSize canvas;                // IHDR's size; empty when there is no readable IHDR
    bool has_actl = false;       // an acTL chunk exists at all
    bool animated = false;       // frames come from the animation, not from the still image
    quint32 declared_frames = 0; // acTL num_frames
    quint32 plays = 0;           // acTL num_plays; 0 plays forever
    // False when an IDAT comes before the first fcTL: a default image outside the animation.
    bool default_image_is_first_frame = true;
    // In play order. A still PNG gives its image as the one frame. After an error at most one
    // frame is left: the animation's first frame, or else the image Qt's reader shows.
    QList<Frame> frames;
    Error error = Error::None;
    QString error_text; // empty when the whole file was read

    bool ok() const { return error == Error::None; }
    // Bytes held by the frames' pixels.
    qint64 frame_bytes() const;
};

// More frames than this are refused, whatever the allocation limit allows.
constexpr int max_frames = 1000;

// Reads png, bounded by QImageReader::allocationLimit() as it is at the call. With keep_every
// above 1, only every keep_every-th frame and the last keep their image; the others are
// composited and let go of at once, their image null.
Animation decode(const QByteArray &png, int keep_every = 1);

// What an APNG-aware viewer shows before playing: the first frame of the animation, also when
// the default image is not part of it; the still image when there is no animation or it is
// broken before its first frame. Decodes no other frame. ARGB32_Premultiplied; null when
// nothing decodes.
QImage first_frame(const QByteArray &png);

} // namespace apng

#endif // PELLAVO_APNG_H
