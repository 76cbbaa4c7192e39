/*
 * Brings a decoded picture within a kind's size and margin limits, repairs its edges, cuts icons
 * from it and writes PNG bytes. The pixel steps share one form, ARGB32 without a colour space,
 * which normalised produces; several of them read scan lines directly as QRgb. fit_sticker
 * measures the drawing, shrinks with scaled_down, lets place choose each side of the canvas,
 * copies with placed and appends what it did to actions. icon_from uses the same scaling and
 * copying. The rectangles given to remove_specks and remove_halo are in the image's own pixel
 * coordinates, so both must run before anything resizes or moves the picture.
 */
#include "fix_image.h"

#include "pixel_rules.h"

#include <QBuffer>
#include <QColorSpace>
#include <QHash>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace fix_image {

namespace {

using check_rules::Limit;

int limit_of(Kind kind, Limit which)
{
    return check_rules::limit(kind, which);
}

// The source pixels that make up each pixel of the smaller axis, with the share of each.
struct Span
{
    // Index of the first source pixel; weights[k] belongs to source pixel first + k.
    int first = 0;
    std::vector<float> weights;
};

// Cuts the source axis into equal stretches, one per target pixel, and weights each source pixel
// by how much of it lies inside. From 5 to 2 the scale is 2.5: target 0 takes pixels 0, 1, 2 at
// 0.4, 0.4, 0.2 and target 1 takes 2, 3, 4 at 0.2, 0.4, 0.4. Each set of weights sums to about 1,
// so brightness is kept.
std::vector<Span> spans(int from, int to)
{
    std::vector<Span> result(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int j = 0; j < to; ++j) {
        const double start = j * scale;
        // Capped at the axis length, since the multiplied end may round to slightly past it.
        const double end = std::min(double(from), (j + 1) * scale);
        Span &span = result[size_t(j)];
        span.first = int(std::floor(start));
        for (int i = span.first; i < from && i < end; ++i) {
            const double covered = std::min(end, double(i + 1)) - std::max(start, double(i));
            span.weights.push_back(float(covered / scale));
        }
    }
    return result;
}

// The result for one side: the new canvas length and how far the picture moves along it.
struct Axis
{
    int size = 0;
    int offset = 0; // added to every position
};

// One side of the canvas: within [low, high], a multiple, with margin on both sides of the
// drawing [first, last]. The drawing stays where it is when the margins hold there.
Axis place(int size, int first, int last, int low, int high, int margin, int multiple)
{
    // A negative margin is the signal for a picture that must not gain clear pixels; zero still
    // allows growing and moving.
    if (margin < 0) {
        // An opaque background: cut, never grown, or the new clear pixels would hide it.
        int wanted = std::min(size, high);
        wanted -= wanted % multiple;
        // A side shorter than the multiple would round down to 0, so it keeps its own length: 1 px
        // with a multiple of 2 stays 1. The offset of 0 means that the cut falls on the right or
        // bottom end.
        return {std::max(wanted, std::min(size, multiple)), 0};
    }
    const int length = last - first + 1;
    // Both counts are of clear pixels: before the drawing and after it.
    const bool room = first >= margin && size - 1 - last >= margin;
    int wanted = std::clamp(size, low, high);
    if (!room && wanted < length + 2 * margin)
        wanted = std::min(high, length + 2 * margin);
    // Rounded up where high allows, so that the margins survive; otherwise down. With a multiple
    // of 2 and a high of 370, 301 becomes 302.
    if (wanted % multiple != 0) {
        const int up = wanted + multiple - wanted % multiple;
        wanted = up <= high ? up : wanted - wanted % multiple;
    }
    // The picture moves only if the side was too short or a margin fails at the new length; then
    // the drawing is centred. For a size of 100, a drawing at 2 to 97 and a margin of 10, length
    // is 96, wanted 116 and the offset 10 - 2 = 8, so the drawing lands on 10 to 105 with 10 clear
    // on each side.
    Axis axis{wanted, 0};
    if (size < low || first < margin || wanted - 1 - last < margin)
        axis.offset = (wanted - length) / 2 - first;
    return axis;
}

// Copies image onto a clear canvas, shifted by offset. Whatever falls outside is cut, and a
// negative offset cuts from the left or top. The rows are copied as raw bytes, so image must
// already be ARGB32; a premultiplied one would come out with wrong colours.
QImage placed(const QImage &image, const QSize &canvas, const QPoint &offset)
{
    QImage out(canvas, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const int x0 = std::max(0, offset.x());
    const int x1 = std::min(canvas.width(), image.width() + offset.x());
    for (int y = std::max(0, offset.y());
         y < std::min(canvas.height(), image.height() + offset.y()); ++y) {
        // With no overlap across, the byte count below would be negative and turn huge as a
        // size_t.
        if (x1 <= x0)
            break;
        const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y - offset.y()));
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        std::memcpy(to + x0, from + (x0 - offset.x()), size_t(x1 - x0) * sizeof(QRgb));
    }
    return out;
}

// The smallest of the four clear borders. QRect's right and bottom are the last pixels inside,
// hence the - 1: a drawing that ends at 105 in a width of 116 leaves 10.
int least_margin(const QRect &drawing, const QSize &size)
{
    return std::min({drawing.left(), drawing.top(), size.width() - 1 - drawing.right(),
                     size.height() - 1 - drawing.bottom()});
}

QString size_text(const QSize &size)
{
    return QStringLiteral("%1 × %2 px").arg(size.width()).arg(size.height());
}

} // namespace

// Takes the thresholds from the set check, so the fix-up measures a drawing by the same values.
pixel_facts::Thresholds thresholds(Kind kind)
{
    return set_check::pixel_thresholds(kind);
}

// Converts to ARGB32 in sRGB. profile may be null and is written only when a colour conversion
// takes place, so the caller's text otherwise stays as it was. A picture without a valid colour
// space keeps its values.
QImage normalised(const QImage &decoded, QString *profile)
{
    QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
    const QColorSpace space = decoded.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        if (profile)
            *profile = space.description();
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    // The tag goes once the values are settled, so that untagged and converted pictures are alike
    // to the later steps.
    image.setColorSpace(QColorSpace());
    return image;
}

// Averages by area and never enlarges: each side is capped at the source's own. The sides are
// scaled separately, so keeping the aspect is up to the caller.
QImage scaled_down(const QImage &image, const QSize &size)
{
    const int width = std::min(size.width(), image.width());
    const int height = std::min(size.height(), image.height());
    if (width == image.width() && height == image.height())
        return image.convertToFormat(QImage::Format_ARGB32);
    // Premultiplied, so a pixel counts by its opacity; otherwise the hidden colour of clear pixels
    // would bleed into the edges.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<Span> across = spans(source.width(), width);
    const std::vector<Span> down = spans(source.height(), height);

    // Across first, into floats of the premultiplied channels, then down.
    std::vector<float> rows(size_t(width) * size_t(source.height()) * 4);
    for (int y = 0; y < source.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        float *out = rows.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const Span &span = across[size_t(x)];
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const QRgb pixel = line[span.first + int(k)];
                const float w = span.weights[k];
                a += w * qAlpha(pixel);
                r += w * qRed(pixel);
                g += w * qGreen(pixel);
                b += w * qBlue(pixel);
            }
            // Four floats per pixel with alpha first; channel below relies on this order. Nothing
            // is rounded until both passes are done.
            out[4 * x] = a;
            out[4 * x + 1] = r;
            out[4 * x + 2] = g;
            out[4 * x + 3] = b;
        }
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    std::vector<float> sum(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const Span &span = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < span.weights.size(); ++k) {
            const float w = span.weights[k];
            const float *in = rows.data() + size_t(span.first + int(k)) * size_t(width) * 4;
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += w * in[i];
        }
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto channel = [&](int i) {
                return std::clamp(int(sum[size_t(4 * x + i)] + 0.5f), 0, 255);
            };
            const int a = channel(0);
            // A premultiplied colour may not exceed its alpha, and separate rounding could push it
            // one above.
            line[x] = qRgba(std::min(channel(1), a), std::min(channel(2), a),
                            std::min(channel(3), a), a);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

// Clears each whole rectangle, including anything else drawn inside it. Parts outside the image
// are ignored.
void remove_specks(QImage &image, const QList<QRect> &specks)
{
    for (const QRect &speck : specks) {
        const QRect box = speck.intersected(image.rect());
        for (int y = box.top(); y <= box.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + box.left(), line + box.right() + 1, QRgb(0));
        }
    }
}

// Recolours the fringe pixels in the halo runs with the colour found further inside, keeping each
// pixel's own alpha so the outline stays smooth. Returns how many pixels changed; since colours
// come from the untouched copy, a pixel in two runs gets the same value twice and counts once.
int remove_halo(QImage &image, const QList<QRect> &halo, const pixel_facts::Thresholds &limits)
{
    const QImage source = image.copy(); // the colours inside as they were, whatever changes
    const int width = source.width();
    const int height = source.height();
    const auto pixel = [&](int x, int y) -> QRgb {
        // Beyond the border reads as fully transparent, so a drawing that touches the edge has an
        // outside there too.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return reinterpret_cast<const QRgb *>(source.constScanLine(y))[x];
    };
    const auto clear = [&](int x, int y) { return qAlpha(pixel(x, y)) < limits.visible_alpha; };
    const auto opaque = [&](QRgb p) { return qAlpha(p) >= limits.opaque_alpha; };
    int changed = 0;
    for (const QRect &run : halo) {
        const QRect inside = run.intersected(source.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                // Inward is away from the clear neighbours, as the check looked.
                const int dx = int(clear(x - 1, y)) - int(clear(x + 1, y));
                const int dy = int(clear(x, y - 1)) - int(clear(x, y + 1));
                // No direction inward: there are no clear neighbours, or they lie on opposite
                // sides, as in a line one pixel wide.
                if (dx == 0 && dy == 0)
                    continue;
                const QRgb first = pixel(x + dx, y + dy);
                const QRgb second = pixel(x + 2 * dx, y + 2 * dy);
                // A fringe two pixels wide lightens step by step: its inner pixel is fringe too.
                const bool stepped = limits.halo_depth >= 2 && opaque(second)
                                     && qGray(first) - qGray(second) >= limits.halo_contrast / 2;
                // With a halo_contrast of 40, a first of grey 200 and a second of grey 170 differ
                // by 30, at least 20, so second is taken. If neither qualifies, the 0 is skipped
                // below and the pixel keeps its colour.
                const QRgb colour = stepped ? second : opaque(first) ? first : 0;
                if (!opaque(colour))
                    continue;
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                const QRgb now = qRgba(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(line[x]));
                changed += now != line[x];
                line[x] = now;
            }
        }
    }
    return changed;
}

// Returns the picture on a canvas that suits the kind and appends one action per reported change.
// image should be ARGB32, as it may go to placed unscaled. With margin false the canvas is only
// cut, never grown. A picture with nothing visible comes back as it was, with no action.
QImage fit_sticker(const QImage &image, Kind kind, bool margin, QList<Action> &actions)
{
    const int m = margin ? limit_of(kind, Limit::Margin) : 0;
    const int width_max = limit_of(kind, Limit::WidthMax);
    const int height_max = limit_of(kind, Limit::HeightMax);
    const pixel_facts::Facts facts = pixel_facts::measure(image, thresholds(kind));
    if (!facts.visible)
        return image;
    const QSize original = image.size();
    const QRect first_drawing = facts.drawing;

    // Shrunk only as far as the drawing needs; the rounding of its edges may ask for a pixel more.
    QImage current = image;
    QRect drawing = facts.drawing;
    const int multiple = limit_of(kind, Limit::SizeMultiple);
    const int room_w = width_max - 2 * m;
    const int room_h = height_max - 2 * m;
    // Measured on the drawing, not the canvas: with a maximum of 370 and a margin of 10 the room
    // is 350, so a drawing 300 wide on a canvas of 400 is not shrunk, and place cuts the empty
    // sides instead.
    double scale = std::min(
            {1.0, double(room_w) / drawing.width(), double(room_h) / drawing.height()});
    bool shrunk = false;
    for (int attempt = 0; scale < 1.0 && attempt < 8; ++attempt) {
        // Never below the size multiple on a side that had it: an odd side of 1 px stays odd.
        const QSize size(std::max(std::min(multiple, original.width()),
                                  int(original.width() * scale)),
                         std::max(std::min(multiple, original.height()),
                                  int(original.height() * scale)));
        // Each attempt starts from the full picture, so blur doesn't build up over the attempts.
        const QImage candidate = scaled_down(image, size);
        const pixel_facts::Facts now = pixel_facts::measure(candidate, thresholds(kind));
        // If shrinking makes the drawing vanish, the last visible result stands.
        if (!now.visible)
            break;
        current = candidate;
        drawing = now.drawing;
        shrunk = true;
        if (drawing.width() <= room_w && drawing.height() <= room_h)
            break;
        // The extra 0.999 keeps rounding from giving the same size again: a drawing of 351 in a
        // room of 350 multiplies the scale by about 0.996.
        scale *= std::min(double(room_w) / drawing.width(), double(room_h) / drawing.height())
                 * 0.999;
    }

    const int placing_margin = margin ? m : -1;
    const Axis across = place(current.width(), drawing.left(), drawing.right(),
                              limit_of(kind, Limit::WidthMin), width_max, placing_margin, multiple);
    const Axis down = place(current.height(), drawing.top(), drawing.bottom(),
                            limit_of(kind, Limit::HeightMin), height_max, placing_margin, multiple);
    const QSize canvas(across.size, down.size);
    QImage result = current;
    if (canvas != current.size() || across.offset != 0 || down.offset != 0)
        result = placed(current, canvas, QPoint(across.offset, down.offset));

    const bool wide = original.width() > width_max;
    const bool high = original.height() > height_max;
    const bool margin_short = m > 0 && least_margin(first_drawing, original) < m;
    // One cut or one shrink is told once, under the size it fixed; an odd side it left odd
    // is not told at all.
    const bool width_told = (shrunk && wide)
                            || (!shrunk
                                && (wide || original.width() < limit_of(kind, Limit::WidthMin)));
    // A shrink that is too wide and too high is told under the width alone, so this stays false
    // and a height made even can still be told below.
    const bool height_told = (shrunk && !wide && high)
                             || (!shrunk
                                 && (high || original.height() < limit_of(kind, Limit::HeightMin)));
    if (shrunk) {
        const Rule rule = wide ? Rule::Width : high ? Rule::Height : Rule::Margin;
        // A tenth or more of the shrunk picture cut away was empty room around the drawing:
        // said, or the new size reads as a distortion. The aspect is always kept.
        const bool cut = canvas.width() * 10 < current.width() * 9
                         || canvas.height() * 10 < current.height() * 9;
        if (canvas == original)
            actions.append({rule, QStringLiteral("キャンバスは %1 のまま、絵を %2 から %3 に縮小"
                                                 "しました")
                                          .arg(size_text(original), size_text(first_drawing.size()),
                                               size_text(drawing.size()))});
        else if (cut)
            actions.append({rule, QStringLiteral("%1 の絵のない部分を切り取り、絵を %2 から %3 に"
                                                 "縮小して %4 にしました")
                                          .arg(size_text(original), size_text(first_drawing.size()),
                                               size_text(drawing.size()), size_text(canvas))});
        else
            actions.append({rule, QStringLiteral("%1 を %2 に縮小しました")
                                          .arg(size_text(original), size_text(canvas))});
    }
    if (!shrunk && (wide || original.width() < limit_of(kind, Limit::WidthMin)))
        actions.append(
                {Rule::Width, QStringLiteral("幅 %1 px を透明な部分で調整して %2 px にしました")
                                      .arg(original.width())
                                      .arg(canvas.width())});
    if (!shrunk && (high || original.height() < limit_of(kind, Limit::HeightMin)))
        actions.append(
                {Rule::Height, QStringLiteral("高さ %1 px を透明な部分で調整して %2 px にしました")
                                       .arg(original.height())
                                       .arg(canvas.height())});
    // A shrink made for the margin alone was already told under Rule::Margin above.
    if (margin_short && !(shrunk && !wide && !high)) {
        // The drawing's place on the final canvas, so the text gives the margin really reached,
        // not the one asked for.
        const QRect now(drawing.translated(across.offset, down.offset));
        const bool grown = canvas.width() > current.width() || canvas.height() > current.height();
        actions.append({Rule::Margin, grown ? QStringLiteral("キャンバスを %1 に広げて余白を %2 px "
                                                             "にしました")
                                                      .arg(size_text(canvas))
                                                      .arg(least_margin(now, canvas))
                                            : QStringLiteral("絵を動かして余白を %1 px にしました")
                                                      .arg(least_margin(now, canvas))});
    }
    if (original.width() % multiple != 0 && canvas.width() % multiple == 0 && !width_told)
        actions.append(
                {Rule::Even,
                 canvas.width() == original.width() + 1
                         ? QStringLiteral("透明な列を 1 列足して幅を %1 px にしました")
                                   .arg(canvas.width())
                 : canvas.width() == original.width() - 1
                         ? QStringLiteral("端の 1 列を切って幅を %1 px にしました")
                                   .arg(canvas.width())
                         : QStringLiteral("幅を偶数の %1 px にしました").arg(canvas.width())});
    if (original.height() % multiple != 0 && canvas.height() % multiple == 0 && !height_told)
        actions.append(
                {Rule::Even,
                 canvas.height() == original.height() + 1
                         ? QStringLiteral("透明な行を 1 行足して高さを %1 px にしました")
                                   .arg(canvas.height())
                 : canvas.height() == original.height() - 1
                         ? QStringLiteral("端の 1 行を切って高さを %1 px にしました")
                                   .arg(canvas.height())
                         : QStringLiteral("高さを偶数の %1 px にしました").arg(canvas.height())});
    return result;
}

// Crops the sticker to its drawing, shrinks it to fit box with its aspect kept, and centres it on
// a clear canvas of exactly that size. A small drawing isn't enlarged. The result is a null image
// when nothing is visible.
QImage icon_from(const QImage &sticker, Kind kind, const QSize &box)
{
    const pixel_facts::Facts facts = pixel_facts::measure(sticker, thresholds(kind));
    if (!facts.visible)
        return QImage();
    const QImage drawing = sticker.copy(facts.drawing).convertToFormat(QImage::Format_ARGB32);
    const double scale = std::min(
            {1.0, double(box.width()) / drawing.width(), double(box.height()) / drawing.height()});
    // At least 1 px a side: a drawing of 1000 × 2 in a box of 100 × 100 has a scale of 0.1, and
    // its height of 0.2 would round to 0.
    const QSize size(std::clamp(int(std::lround(drawing.width() * scale)), 1, box.width()),
                     std::clamp(int(std::lround(drawing.height() * scale)), 1, box.height()));
    const QImage scaled = scaled_down(drawing, size);
    return placed(scaled, box,
                  QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2));
}

// Returns the PNG file's bytes, or an empty array when writing fails. A dots_per_metre of 0 or
// less leaves the new image's default resolution.
QByteArray encode(const QImage &image, int dots_per_metre, bool strongest)
{
    // A new image carries none of the decoded one's text or colour space into the file.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    QImage fresh(pixels.size(), QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(fresh.scanLine(y), pixels.constScanLine(y),
                    size_t(pixels.width()) * sizeof(QRgb));
    if (dots_per_metre > 0) {
        fresh.setDotsPerMeterX(dots_per_metre);
        fresh.setDotsPerMeterY(dots_per_metre);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    // zlib's level 9 when asked, else 4: a tenth larger than libpng's default in half the time.
    writer.setQuality(strongest ? 0 : 50);
    if (!writer.write(fresh))
        return QByteArray();
    return bytes;
}

} // namespace fix_image
