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
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int from, int to)
{
    std::vector<Span> result(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int j = 0; j < to; ++j) {
        const double start = j * scale;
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

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Within this of the background colour a pixel is background: noise and dithering, not drawing.
constexpr int background_tolerance = 24;

// Colour to alpha: the most transparent colour that, over the background, gives the pixel.
QRgb unblended(QRgb pixel, QRgb background)
{
    double alpha = 0;
    const int p[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int c[3] = {qRed(background), qGreen(background), qBlue(background)};
    for (int i = 0; i < 3; ++i) {
        if (p[i] > c[i])
            alpha = std::max(alpha, double(p[i] - c[i]) / (255 - c[i]));
        else if (p[i] < c[i])
            alpha = std::max(alpha, double(c[i] - p[i]) / c[i]);
    }
    if (alpha <= 0)
        return 0;
    int out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = std::clamp(int(std::lround(c[i] + (p[i] - c[i]) / alpha)), 0, 255);
    return qRgba(out[0], out[1], out[2], int(std::lround(alpha * qAlpha(pixel))));
}

// The pixel as a blend of the background and the drawing colour beside it.
QRgb blended(QRgb pixel, QRgb background, QRgb drawing)
{
    const double f[3] = {double(qRed(drawing) - qRed(background)),
                         double(qGreen(drawing) - qGreen(background)),
                         double(qBlue(drawing) - qBlue(background))};
    const double p[3] = {double(qRed(pixel) - qRed(background)),
                         double(qGreen(pixel) - qGreen(background)),
                         double(qBlue(pixel) - qBlue(background))};
    const double length = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    const double share = std::clamp((p[0] * f[0] + p[1] * f[1] + p[2] * f[2]) / length, 0.0, 1.0);
    return qRgba(qRed(drawing), qGreen(drawing), qBlue(drawing),
                 int(std::lround(share * qAlpha(pixel))));
}

struct Axis
{
    int size = 0;
    int offset = 0; // added to every position
};

// One side of the canvas: within [low, high], a multiple, with margin on both sides of the
// drawing [first, last]. The drawing stays where it is when the margins hold there.
Axis place(int size, int first, int last, int low, int high, int margin, int multiple)
{
    if (margin < 0) {
        // An opaque background: cut, never grown, or the new clear pixels would hide it.
        int wanted = std::min(size, high);
        wanted -= wanted % multiple;
        return {std::max(wanted, std::min(size, multiple)), 0};
    }
    const int length = last - first + 1;
    const bool room = first >= margin && size - 1 - last >= margin;
    int wanted = std::clamp(size, low, high);
    if (!room && wanted < length + 2 * margin)
        wanted = std::min(high, length + 2 * margin);
    if (wanted % multiple != 0) {
        const int up = wanted + multiple - wanted % multiple;
        wanted = up <= high ? up : wanted - wanted % multiple;
    }
    Axis axis{wanted, 0};
    if (size < low || first < margin || wanted - 1 - last < margin)
        axis.offset = (wanted - length) / 2 - first;
    return axis;
}

QImage placed(const QImage &image, const QSize &canvas, const QPoint &offset)
{
    QImage out(canvas, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const int x0 = std::max(0, offset.x());
    const int x1 = std::min(canvas.width(), image.width() + offset.x());
    for (int y = std::max(0, offset.y());
         y < std::min(canvas.height(), image.height() + offset.y()); ++y) {
        if (x1 <= x0)
            break;
        const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y - offset.y()));
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        std::memcpy(to + x0, from + (x0 - offset.x()), size_t(x1 - x0) * sizeof(QRgb));
    }
    return out;
}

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

pixel_facts::Thresholds thresholds(Kind kind)
{
    return set_check::pixel_thresholds(kind);
}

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
    image.setColorSpace(QColorSpace());
    return image;
}

QImage scaled_down(const QImage &image, const QSize &size)
{
    const int width = std::min(size.width(), image.width());
    const int height = std::min(size.height(), image.height());
    if (width == image.width() && height == image.height())
        return image.convertToFormat(QImage::Format_ARGB32);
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
            line[x] = qRgba(std::min(channel(1), a), std::min(channel(2), a),
                            std::min(channel(3), a), a);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

int remove_background(QImage &image, QRgb *colour)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return 0;
    std::vector<QRgb> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + size_t(y) * size_t(width), image.constScanLine(y),
                    size_t(width) * sizeof(QRgb));
    const auto at = [&](int x, int y) -> QRgb & {
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    };

    std::vector<std::pair<int, int>> border;
    for (int x = 0; x < width; ++x) {
        border.emplace_back(x, 0);
        if (height > 1)
            border.emplace_back(x, height - 1);
    }
    for (int y = 1; y + 1 < height; ++y) {
        border.emplace_back(0, y);
        if (width > 1)
            border.emplace_back(width - 1, y);
    }
    // The colour most of the border has; it must fill nearly all of it, and be opaque.
    QHash<QRgb, int> counts;
    for (const auto &[x, y] : border)
        counts[at(x, y)] += 1;
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    if (qAlpha(background) < 240)
        return 0;
    const auto is_background = [&](QRgb pixel) {
        return qAlpha(pixel) >= 240 && distance(pixel, background) <= background_tolerance;
    };
    const auto covered = std::count_if(border.begin(), border.end(), [&](const auto &point) {
        return is_background(at(point.first, point.second));
    });
    if (covered * 10 < qsizetype(border.size()) * 9)
        return 0;
    if (colour)
        *colour = background;

    // Flood from the border through the background colour.
    std::vector<char> clear(pixels.size(), 0);
    std::vector<std::pair<int, int>> queue;
    for (const auto &[x, y] : border) {
        char &mark = clear[size_t(y) * size_t(width) + size_t(x)];
        if (!mark && is_background(at(x, y))) {
            mark = 1;
            queue.emplace_back(x, y);
        }
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [x, y] = queue[i];
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto &step : steps) {
            const int nx = x + step[0];
            const int ny = y + step[1];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            char &mark = clear[size_t(ny) * size_t(width) + size_t(nx)];
            if (!mark && is_background(at(nx, ny))) {
                mark = 1;
                queue.emplace_back(nx, ny);
            }
        }
    }

    // The edge: pixels beside the cleared area. Each becomes the drawing colour next to it with
    // the share of it the pixel shows, so anti-aliasing stays soft and loses the old colour.
    const auto cleared = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height
               && clear[size_t(y) * size_t(width) + size_t(x)];
    };
    const auto on_edge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx || dy) && cleared(x + dx, y + dy))
                    return true;
            }
        }
        return false;
    };
    std::vector<QRgb> result = pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (cleared(x, y)) {
                result[size_t(y) * size_t(width) + size_t(x)] = 0;
                continue;
            }
            if (!on_edge(x, y))
                continue;
            const QRgb pixel = at(x, y);
            QRgb inner = 0;
            int farthest = -1;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height || cleared(nx, ny)
                        || on_edge(nx, ny))
                        continue;
                    const int away = distance(at(nx, ny), background);
                    if (away > farthest) {
                        farthest = away;
                        inner = at(nx, ny);
                    }
                }
            }
            QRgb &out = result[size_t(y) * size_t(width) + size_t(x)];
            if (farthest > background_tolerance)
                out = blended(pixel, background, inner);
            else
                out = unblended(pixel, background); // a line too thin to have an inside
            if (qAlpha(out) >= 247)
                out = pixel;
        }
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), result.data() + size_t(y) * size_t(width),
                    size_t(width) * sizeof(QRgb));
    return int(queue.size());
}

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
    double scale = std::min(
            {1.0, double(room_w) / drawing.width(), double(room_h) / drawing.height()});
    bool shrunk = false;
    for (int attempt = 0; scale < 1.0 && attempt < 8; ++attempt) {
        // Never below the size multiple on a side that had it: an odd side of 1 px stays odd.
        const QSize size(std::max(std::min(multiple, original.width()),
                                  int(original.width() * scale)),
                         std::max(std::min(multiple, original.height()),
                                  int(original.height() * scale)));
        const QImage candidate = scaled_down(image, size);
        const pixel_facts::Facts now = pixel_facts::measure(candidate, thresholds(kind));
        if (!now.visible)
            break;
        current = candidate;
        drawing = now.drawing;
        shrunk = true;
        if (drawing.width() <= room_w && drawing.height() <= room_h)
            break;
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
    const bool height_told = (shrunk && !wide && high)
                             || (!shrunk
                                 && (high || original.height() < limit_of(kind, Limit::HeightMin)));
    if (shrunk)
        actions.append({wide   ? Rule::Width
                        : high ? Rule::Height
                               : Rule::Margin,
                        QStringLiteral("%1 を %2 に縮小しました")
                                .arg(size_text(original), size_text(canvas))});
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
    if (margin_short && !(shrunk && !wide && !high)) {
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

QImage icon_from(const QImage &sticker, Kind kind, const QSize &box)
{
    const pixel_facts::Facts facts = pixel_facts::measure(sticker, thresholds(kind));
    if (!facts.visible)
        return QImage();
    const QImage drawing = sticker.copy(facts.drawing).convertToFormat(QImage::Format_ARGB32);
    const double scale = std::min(
            {1.0, double(box.width()) / drawing.width(), double(box.height()) / drawing.height()});
    const QSize size(std::clamp(int(std::lround(drawing.width() * scale)), 1, box.width()),
                     std::clamp(int(std::lround(drawing.height() * scale)), 1, box.height()));
    const QImage scaled = scaled_down(drawing, size);
    return placed(scaled, box,
                  QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2));
}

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
