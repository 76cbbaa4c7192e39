#ifndef PELLAVO_PIXEL_FACTS_H
#define PELLAVO_PIXEL_FACTS_H

#include <QImage>
#include <QList>
#include <QRect>

// What the decoded pixels of one sticker show: transparency, where the drawing is, and the
// traces a background leaves behind (an opaque ring, a rectangle of background around the
// drawing, stray specks, a light halo).
namespace pixel_facts {

struct Thresholds
{
    int visible_alpha;  // a pixel from this alpha on is seen
    int opaque_alpha;   // and from this one on it hides what is behind it
    int same_colour;    // two pixels within this in every channel (premultiplied) look alike
    int ring_percent;   // a frame of its own has one colour inside this share of its edge ...
    int ring_depth;     // ... within this many pixels of it
    int ring_edge;      // a background's layer covers this share of its box's edge, and half of
                        // each side
    int ring_lightness; // a background's layer is at least this light (luminance 0..255)
    int speck_mass;     // an island of at most this visible mass (alpha summed, 255 a pixel)
    int speck_gap;      // more than this many pixels from the drawing is away from it ...
    int speck_alpha;    // ... and seen well enough to be a speck when a pixel reaches this alpha
    int halo_alpha;     // an outline pixel at least this opaque has a colour to judge ...
    int halo_mix;       // ... and is a fringe when it is the colour inside mixed toward white by
                        // at least this percentage of the way ...
    int halo_contrast;  // ... and at least this much lighter (luminance 0..255) ...
    int halo_depth;     // ... than an opaque pixel at most this many pixels further in
    int halo_band;      // a band of light across the edge of this many hundredths of a pixel
                        // is drawn, however thin it looks
};

struct Facts
{
    bool transparent = false; // some pixel has alpha 0
    bool visible = false;     // some pixel is visible
    QRect drawing;            // the bounding box of the visible pixels
    int ring_percent = 0;     // of the four sides' outermost lines, the least opaque share
    // A rectangle of background around the drawing, visible or fainter, and the least alpha of
    // its corners; empty when there is none.
    QRect background;
    int background_alpha = 0;
    QList<QRect> specks;    // the box of each small island far from the drawing
    int outline_pixels = 0; // visible pixels next to a pixel that is not, inside the image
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
