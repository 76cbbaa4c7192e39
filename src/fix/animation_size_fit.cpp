/*
 * Takes one box around the visible pixels of all frames and derives from it a single scale, canvas
 * and shift, which are then applied to every frame. sticker_limits() or box_limits() supplies the
 * bounds, smaller() can tighten their largest canvas, and fit() works within the result. fit()
 * settles the scale first, because the canvas is sized around the shrunken drawing and the shift
 * depends on both. If neither size nor place has to change, the input comes back with changed left
 * false.
 */
#include "animation_size_fit.h"

#include "fix_image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace animation_size_fit {

namespace {

using check_rules::Limit;
using check_rules::Rule;

// The smallest rectangle holding every pixel with alpha above 0, or a null QRect when there is
// none. Rows are read as QRgb, so the image must have 32-bit pixels, as a Frame's ARGB32 image
// does.
QRect visible_box(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Names the first rule the unfitted animation breaks, tested in the order width, height, long
// side, margin.
Rule rule_for(const Animation &animation, const QRect &box, const Limits &limits)
{
    const QSize size = animation.size;
    if (size.width() > limits.most.width() || size.width() < limits.least.width())
        return Rule::Width;
    if (size.height() > limits.most.height() || size.height() < limits.least.height())
        return Rule::Height;
    if (limits.long_side > 0 && std::max(size.width(), size.height()) < limits.long_side)
        return Rule::LongSide;
    // QRect's right() and bottom() are the last pixels inside, hence the - 1: in a width of 320
    // with right() at 309, 320 - 1 - 309 = 10 columns are clear.
    if (box.left() < limits.margin || box.top() < limits.margin
        || size.width() - 1 - box.right() < limits.margin
        || size.height() - 1 - box.bottom() < limits.margin)
        return Rule::Margin;
    // Reached when no limit is broken and the drawing only moves, as when it is centred in a
    // canvas already of the right size.
    return Rule::Width;
}

} // namespace

Limits sticker_limits(check_rules::Kind kind, bool margin)
{
    const auto limit = [kind](Limit which) { return check_rules::limit(kind, which); };
    Limits limits;
    limits.least = QSize(limit(Limit::WidthMin), limit(Limit::HeightMin));
    limits.most = QSize(limit(Limit::WidthMax), limit(Limit::HeightMax));
    limits.long_side = limit(Limit::LongSideMin);
    limits.margin = margin ? limit(Limit::Margin) : 0;
    return limits;
}

// With least equal to most, the clamps in fit() can only give this size, and least_factor() is 1,
// so smaller() leaves it alone.
Limits box_limits(const QSize &box)
{
    Limits limits;
    limits.least = box;
    limits.most = box;
    limits.centre = true;
    return limits;
}

// The largest lower bound on a side, over the longest side allowed: a most of 320 × 270 with a
// long side of 270 and a lesser least gives 270 / 320 = 0.84375.
double least_factor(const Limits &limits)
{
    const int longest = std::max(limits.most.width(), limits.most.height());
    const int floor = std::max({limits.long_side, limits.least.width(), limits.least.height()});
    return longest > 0 ? std::min(1.0, double(floor) / longest) : 1.0;
}

// Only most shrinks; least, long side and margin stay. With the numbers above, a factor of 0.5 is
// first raised to 0.84375, which gives 270 × 227.
Limits smaller(const Limits &limits, double factor)
{
    Limits result = limits;
    factor = std::clamp(factor, least_factor(limits), 1.0);
    result.most = QSize(std::max(limits.least.width(),
                                 int(std::floor(limits.most.width() * factor))),
                        std::max(limits.least.height(),
                                 int(std::floor(limits.most.height() * factor))));
    // Rounding down can leave both sides under the long side, which no canvas could then satisfy,
    // so the width is put back.
    if (limits.long_side > 0
        && std::max(result.most.width(), result.most.height()) < limits.long_side)
        result.most.setWidth(limits.long_side);
    return result;
}

// Frames without a visible pixel add nothing, since uniting with a null QRect changes nothing.
QRect drawing(const Animation &animation)
{
    QRect all;
    for (const animated_frames::Frame &frame : animation.frames)
        all |= visible_box(frame.image);
    return all;
}

QString size_text(const QSize &size)
{
    return QStringLiteral("%1 × %2 px").arg(size.width()).arg(size.height());
}

Fitted fit(const Animation &animation, const Limits &limits)
{
    Fitted fitted;
    fitted.animation = animation;
    const QRect box = drawing(animation);
    // Without a visible pixel there is nothing to place, and the box would give no usable divisor
    // for the scale.
    if (box.isEmpty() || animation.frames.isEmpty())
        return fitted;
    const QSize size = animation.size;
    const int m = limits.margin;
    // What the margins leave for the drawing. The scale compares this with the drawing, not with
    // the canvas: under a most of 320, a 640 wide canvas whose drawing is 200 wide is cut, not
    // shrunk.
    const QSize room(limits.most.width() - 2 * m, limits.most.height() - 2 * m);
    double scale = std::min(
            {1.0, double(room.width()) / box.width(), double(room.height()) / box.height()});
    // The drawing's box once shrunk (across and down each by its own factor, as the frames are),
    // rounded outwards.
    const auto scaled_box = [&box](double sx, double sy) {
        // At a factor of 0.5, columns 11 to 20 become 5.5 to 10.5, so the box runs from 5 to 11
        // and is 6 wide: no partly covered pixel is lost.
        const int left = int(std::floor(box.left() * sx));
        const int top = int(std::floor(box.top() * sy));
        return QRect(left, top, int(std::ceil((box.right() + 1) * sx)) - left,
                     int(std::ceil((box.bottom() + 1) * sy)) - top);
    };
    const auto shrunk_to = [&size](double s) {
        return s < 1.0 ? QSize(std::max(1, int(std::lround(size.width() * s))),
                               std::max(1, int(std::lround(size.height() * s))))
                       : size;
    };
    // Uses the factors the whole-pixel size really gives, which differ slightly from the scale
    // asked for and between width and height.
    const auto box_at = [&](const QSize &shrunk) {
        return shrunk == size ? box
                              : scaled_box(double(shrunk.width()) / size.width(),
                                           double(shrunk.height()) / size.height());
    };
    // Rounding outwards can push the box a pixel past the room, so the scale drops by about half a
    // pixel of the drawing's longer side until it fits.
    while (scale < 1.0
           && (box_at(shrunk_to(scale)).width() > room.width()
               || box_at(shrunk_to(scale)).height() > room.height()))
        scale -= 0.5 / std::max(box.width(), box.height());
    const QSize shrunk = shrunk_to(scale);
    const QRect drawn = box_at(shrunk);

    // The canvas stays as close to the shrunken size as the bounds allow. A drawing 300 wide with
    // a margin of 10 needs at least 320, even if the frame itself is narrower.
    QSize canvas(std::clamp(shrunk.width(), std::max(limits.least.width(), drawn.width() + 2 * m),
                            std::max(limits.most.width(), drawn.width())),
                 std::clamp(shrunk.height(), std::max(limits.least.height(), drawn.height() + 2 * m),
                            std::max(limits.most.height(), drawn.height())));
    // One side reaching the long side is enough, so the side that needs fewer pixels grows; the
    // height is taken when the width may not go that far.
    if (limits.long_side > 0 && std::max(canvas.width(), canvas.height()) < limits.long_side) {
        if (limits.long_side - canvas.width() <= limits.long_side - canvas.height()
            && limits.long_side <= limits.most.width())
            canvas.setWidth(limits.long_side);
        else
            canvas.setHeight(limits.long_side);
    }
    // The drawing keeps its place where the margin allows, the canvas's change shared by both
    // sides.
    const int x = std::clamp(drawn.left() + (canvas.width() - shrunk.width()) / 2, m,
                             std::max(m, canvas.width() - m - drawn.width()));
    // For a canvas cut from 540 to 270 high, a drawing at top 300 moves to 300 - 135 = 165; if it
    // is 150 high with a margin of 10, the clamp brings it to 110.
    const int y = std::clamp(drawn.top() + (canvas.height() - shrunk.height()) / 2, m,
                             std::max(m, canvas.height() - m - drawn.height()));
    const QPoint at = limits.centre ? QPoint((canvas.width() - drawn.width()) / 2,
                                             (canvas.height() - drawn.height()) / 2)
                                    : QPoint(x, y);
    // The whole frame is painted at this offset, so it is the distance the drawing moves, not the
    // drawing's position.
    const QPoint shift(at.x() - drawn.left(), at.y() - drawn.top());
    if (shrunk == size && canvas == size && shift.isNull())
        return fitted;

    // Judged on the size and box from before the change, as the fitted ones would no longer show
    // the broken rule.
    fitted.rule = rule_for(animation, box, limits);
    fitted.scaled = shrunk != size;
    fitted.changed = true;
    fitted.animation.size = canvas;
    for (animated_frames::Frame &frame : fitted.animation.frames) {
        const QImage source = fitted.scaled ? fix_image::scaled_down(frame.image, shrunk)
                                            : frame.image;
        QImage placed(canvas, QImage::Format_ARGB32);
        placed.fill(Qt::transparent);
        QPainter painter(&placed);
        // Source mode copies colour and alpha as they are instead of blending them with the clear
        // canvas.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(shift, source);
        // Copying a QImage that is still being painted on makes a deep copy; ending the painter
        // first lets the frame share the pixels.
        painter.end();
        frame.image = placed;
    }
    // The size reported after shrinking is the final canvas with its margins, which can be larger
    // than the shrunken frames.
    if (fitted.scaled)
        fitted.text = QStringLiteral("%1 を %2 に縮小しました")
                              .arg(size_text(size), size_text(canvas));
    else if (canvas != size)
        fitted.text = QStringLiteral("キャンバスを %1 から %2 にしました")
                              .arg(size_text(size), size_text(canvas));
    else
        fitted.text = QStringLiteral("絵を動かして余白を %1 px にしました").arg(m);
    return fitted;
}

} // namespace animation_size_fit
