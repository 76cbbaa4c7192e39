#ifndef PELLAVO_PNG_FACTS_H
#define PELLAVO_PNG_FACTS_H

#include <QByteArray>
#include <QString>

// What a PNG file says about itself in its chunks, read from its bytes without decoding a pixel.
namespace png_facts {

struct Facts
{
    bool signature = false; // the eight bytes every PNG starts with
    bool header = false;    // a well-formed IHDR as the first chunk
    QString other_format;   // what the bytes are instead of PNG, when known: "JPEG", "GIF", ...

    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = -1; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGB and alpha

    bool animated = false; // an acTL chunk before the image data
    quint32 frames = 0;
    quint32 plays = 0;
    bool fctl_before_image = false; // the image data is the first frame, not a default image

    // An APNG whose image data is a default image outside the animation.
    bool default_image_apart() const { return animated && !fctl_before_image; }

    bool transparency_chunk = false; // tRNS
    bool icc_profile = false;        // iCCP
    QString icc_name;                // the profile's name as iCCP gives it, a free label
    QByteArray icc_data;             // the profile itself, inflated; empty when damaged
    bool srgb = false;               // sRGB

    bool physical = false; // pHYs
    quint32 pixels_per_unit_x = 0;
    quint32 pixels_per_unit_y = 0;
    bool unit_is_metre = false;

    bool is_png() const { return signature && header; }
    bool alpha_channel() const { return colour_type == 4 || colour_type == 6; }
    bool grayscale() const { return colour_type == 0 || colour_type == 4; }
};

Facts read(const QByteArray &bytes);

} // namespace png_facts

#endif // PELLAVO_PNG_FACTS_H
