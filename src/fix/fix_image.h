#ifndef PELLAVO_FIX_IMAGE_H
#define PELLAVO_FIX_IMAGE_H

#include "check_rules.h"
#include "pixel_facts.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The fixes on one image's pixels, free of widgets: each changes no more than its finding needs.
// Images go in and come out as ARGB32 (not premultiplied), 8 bits, sRGB without a profile.
namespace fix_image {

using check_rules::Kind;
using check_rules::Rule;

struct Action
{
    Rule rule;    // the finding it clears
    QString text; // 「740 × 640 px を 370 × 320 px に縮小しました」
};

// The check's own thresholds for the kind, so that the fix sees the drawing the check sees.
pixel_facts::Thresholds thresholds(Kind kind);

// The decoded image as 8-bit ARGB32 in sRGB. A foreign profile is converted and its name, when
// it had one, goes to profile; the result carries no colour space.
QImage normalised(const QImage &decoded, QString *profile = nullptr);

// Shrinks with area averaging in premultiplied alpha, so that clear pixels lend no colour to
// the edge. Never enlarges: a size above the image's is taken as the image's.
QImage scaled_down(const QImage &image, const QSize &size);

// Clears every pixel inside the boxes, the specks pixel_facts reports.
void remove_specks(QImage &image, const QList<QRect> &specks);

// Gives each pixel of the runs, the halo pixel_facts reports, the colour of the opaque drawing
// just inside it, its alpha kept, so that the edge stays soft. Returns how many changed.
int remove_halo(QImage &image, const QList<QRect> &halo, const pixel_facts::Thresholds &limits);

// A sticker's size and margin brought within the kind's limits: shrunk only when the drawing
// cannot fit otherwise, then moved, grown or cut, then made even. margin false is for a picture
// whose background is still opaque: shrunk to the limits and cut, never given clear pixels that
// would hide the background from the check. Appends what was done.
QImage fit_sticker(const QImage &image, Kind kind, bool margin, QList<Action> &actions);

// The drawing of a sticker cut out and fitted into box, centred, never enlarged: main.png and
// tab.png. Null when the sticker shows nothing.
QImage icon_from(const QImage &sticker, Kind kind, const QSize &box);

// PNG bytes of the image with no chunk beyond the pixels and pHYs at dots_per_metre (none when
// 0); strongest is the slowest and smallest compression. Empty when encoding fails.
QByteArray encode(const QImage &image, int dots_per_metre, bool strongest);

// 72 dpi in pixels per metre, rounded up so that it reads as 72 again.
inline constexpr int dots_per_metre_72 = 2835;

} // namespace fix_image

#endif // PELLAVO_FIX_IMAGE_H
