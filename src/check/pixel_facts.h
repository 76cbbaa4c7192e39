#ifndef PELLAVO_PIXEL_FACTS_H
#define PELLAVO_PIXEL_FACTS_H

#include <QImage>
#include <QList>
#include <QRect>

// What the decoded pixels of one sticker show: transparency, where the drawing is, and the
// traces a background leaves behind (an opaque ring, stray specks, a light halo).
namespace pixel_facts {

struct Thresholds
{
    int visible_alpha;  // a pixel from this alpha on is seen
    int opaque_alpha;   // and from this one on it hides what is behind it
    int speck_pixels;   // an island of at most this many visible pixels is small
    int speck_gap;      // within this many pixels, two islands are near each other
    int halo_lightness; // an outline pixel at least this light (luminance 0..255) ...
    int halo_contrast;  // ... and this much lighter than an opaque pixel ...
    int halo_depth;     // ... at most this many pixels further in is part of a halo
};

struct Facts
{
    bool transparent = false; // some pixel has alpha 0
    bool visible = false;     // some pixel is visible
    QRect drawing;            // the bounding box of the visible pixels
    int ring_percent = 0;     // of the four sides' outermost lines, the least opaque share
    QList<QRect> specks;      // a box around each group of small islands far from the drawing
    int outline_pixels = 0;   // visible pixels next to a pixel that is not, inside the image
    int halo_pixels = 0;
    QList<QRect> halo; // the halo pixels as runs one pixel high
};

// Reads any image format; ARGB32 and its premultiplied form are read in place.
Facts measure(const QImage &image, const Thresholds &thresholds);

// Whether two images of one size show the same pixels, comparing colour as it is shown: a
// fully transparent pixel is the same whatever colour it hides.
bool same_pixels(const QImage &a, const QImage &b);

} // namespace pixel_facts

#endif // PELLAVO_PIXEL_FACTS_H
