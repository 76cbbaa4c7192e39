#ifndef PELLAVO_ANIMATION_BYTES_H
#define PELLAVO_ANIMATION_BYTES_H

#include "apng_writer.h"

#include <QByteArray>

// Brings an animated sticker under a byte budget: without loss first, then with one palette of
// at most 256 colours (with alpha) for every frame, its quality stepped down until it fits.
namespace animation_bytes {

struct Encoded
{
    QByteArray bytes;
    int colours = 0;   // 0: full colour; else the palette's size
    int quality = 100; // the quantiser's quality reached, 100 for lossless
};

// The animation with one palette of at most 256 colours for every frame, the quantiser aiming
// at max_quality (0 to 100); no frames when the quantiser fails.
struct Quantised
{
    apng_writer::Animation animation; // Format_Indexed8 frames sharing one colour table
    int colours = 0;
    int quality = 0; // the quality the quantiser reached
};
Quantised quantise(const apng_writer::Animation &animation, int max_quality);

// The fit aims no lower: below it the palette loses what the sticker looks like, and fewer
// frames or a smaller size keep more of it.
constexpr int lowest_aim = 50;

// The smallest encoding found, lossless first, then one palette with the quality stepped down
// until bytes.size() <= budget; when nothing fits, the smallest reached (at lowest_aim).
Encoded fit(const apng_writer::Animation &animation, qint64 budget);

} // namespace animation_bytes

#endif // PELLAVO_ANIMATION_BYTES_H
