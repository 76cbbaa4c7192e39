#include "pixel_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace pixel_facts {

namespace {

// A horizontal stretch of visible pixels. The whole analysis works on these: a drawing has a
// few hundred of them where it has a hundred thousand pixels.
struct Run
{
    int y, x0, x1;
    int alpha; // summed over the run
};

struct Island
{
    qint64 alpha = 0; // summed: the visible mass, 255 a pixel
    int left = 0, top = 0, right = 0, bottom = 0;
    bool small = false;
    bool near_drawing = false;
    // The alpha-weighted moments of a small island's pixels, about its box's corner.
    double m = 0, mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
};

int find(std::vector<int> &parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void unite(std::vector<int> &parent, int a, int b)
{
    a = find(parent, a);
    b = find(parent, b);
    if (a != b)
        parent[std::max(a, b)] = std::min(a, b);
}

// The colour as it is shown, whatever the image's format.
QRgb straight(QRgb pixel, bool premultiplied)
{
    return premultiplied ? qUnpremultiply(pixel) : pixel;
}

int luminance(QRgb straight_pixel)
{
    return (qRed(straight_pixel) * 77 + qGreen(straight_pixel) * 150 + qBlue(straight_pixel) * 29)
           >> 8;
}

std::vector<Island> islands_of(const std::vector<Run> &runs, const std::vector<int> &row_first,
                               std::vector<int> &island_of_run)
{
    std::vector<int> parent(runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Runs touch when they overlap or meet at a corner.
    for (size_t y = 1; y + 1 < row_first.size(); ++y) {
        int i = row_first[y - 1];
        int j = row_first[y];
        const int i_end = row_first[y];
        const int j_end = row_first[y + 1];
        while (i < i_end && j < j_end) {
            const Run &above = runs[size_t(i)];
            const Run &run = runs[size_t(j)];
            if (above.x1 + 1 < run.x0) {
                ++i;
                continue;
            }
            if (run.x1 + 1 < above.x0) {
                ++j;
                continue;
            }
            unite(parent, i, j);
            if (above.x1 < run.x1)
                ++i;
            else
                ++j;
        }
    }
    std::vector<Island> islands;
    std::vector<int> island_of_root(runs.size(), -1);
    island_of_run.resize(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        const int root = find(parent, int(r));
        int &index = island_of_root[size_t(root)];
        if (index < 0) {
            index = int(islands.size());
            Island island;
            island.left = run.x0;
            island.top = run.y;
            island.right = run.x1;
            island.bottom = run.y;
            islands.push_back(island);
        }
        Island &island = islands[size_t(index)];
        island.alpha += run.alpha;
        island.left = std::min(island.left, run.x0);
        island.right = std::max(island.right, run.x1);
        island.bottom = std::max(island.bottom, run.y);
        island_of_run[r] = index;
    }
    return islands;
}

// The shapes a small island drawn on purpose has: a round dot (sparkles, the dots of an
// ellipsis) or a short straight stroke (emphasis ticks, a dashed line). Leftover paint is
// ragged, neither round nor straight.
enum class Shape { Ragged, Dot, Stroke };

struct Form
{
    Shape shape = Shape::Ragged;
    double length = 0; // of a stroke
};

Form form_of(const Island &island)
{
    const int width = island.right - island.left + 1;
    const int height = island.bottom - island.top + 1;
    if (island.m <= 0)
        return {};
    const double cx = island.mx / island.m, cy = island.my / island.m;
    const double sxx = island.mxx / island.m - cx * cx;
    const double syy = island.myy / island.m - cy * cy;
    const double sxy = island.mxy / island.m - cx * cy;
    const double half = (sxx + syy) / 2;
    const double spread = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    const double major = half + spread, minor = std::max(0.0, half - spread);
    // Round: at least 2 px across both ways and of nearly one size each way, its weight spread
    // alike in every direction and centred in its box.
    if (width >= 2 && height >= 2 && std::abs(width - height) <= 1 && major <= 1.5 * minor
        && std::abs(cx - (width - 1) / 2.0) <= 0.5 && std::abs(cy - (height - 1) / 2.0) <= 0.5)
        return {Shape::Dot, 0};
    // Straight: at most 2 px thick across its axis, at least 3 px long and twice its thickness.
    const double length = std::sqrt(12 * major);
    if (minor <= 0.3 && length >= 3 && major >= 4 * minor)
        return {Shape::Stroke, length};
    return {};
}

QList<QRect> specks_of(const QImage &image, const std::vector<Run> &runs,
                       const std::vector<int> &row_first, const Thresholds &limits)
{
    std::vector<int> island_of_run;
    std::vector<Island> islands = islands_of(runs, row_first, island_of_run);
    std::vector<int> small;
    for (size_t i = 0; i < islands.size(); ++i) {
        islands[i].small = islands[i].alpha <= qint64(limits.speck_mass) * 255;
        if (islands[i].small)
            small.push_back(int(i));
    }
    // Without a drawing, nothing is away from it.
    if (small.empty() || small.size() == islands.size())
        return {};

    const int gap = limits.speck_gap;
    const int last_row = int(row_first.size()) - 2;
    bool any_far = false;
    for (const int index : small) {
        Island &island = islands[size_t(index)];
        for (int y = std::max(0, island.top - gap);
             y <= std::min(last_row, island.bottom + gap) && !island.near_drawing; ++y) {
            for (int r = row_first[size_t(y)]; r < row_first[size_t(y) + 1]; ++r) {
                const Run &run = runs[size_t(r)];
                if (run.x0 > island.right + gap)
                    break;
                if (run.x1 >= island.left - gap
                    && !islands[size_t(island_of_run[size_t(r)])].small) {
                    island.near_drawing = true;
                    break;
                }
            }
        }
        any_far = any_far || !island.near_drawing;
    }
    if (!any_far)
        return {};

    // The small islands' shapes, from their pixels' alpha.
    for (size_t r = 0; r < runs.size(); ++r) {
        Island &island = islands[size_t(island_of_run[r])];
        if (!island.small)
            continue;
        const Run &run = runs[r];
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(run.y));
        const double y = run.y - island.top;
        for (int x = run.x0; x <= run.x1; ++x) {
            const double a = qAlpha(row[x]);
            const double dx = x - island.left;
            island.m += a;
            island.mx += a * dx;
            island.my += a * y;
            island.mxx += a * dx * dx;
            island.myy += a * y * y;
            island.mxy += a * dx * y;
        }
    }
    std::vector<Form> forms(islands.size());
    int dots = 0;
    std::vector<double> strokes;
    for (const int index : small) {
        forms[size_t(index)] = form_of(islands[size_t(index)]);
        if (forms[size_t(index)].shape == Shape::Dot)
            ++dots;
        else if (forms[size_t(index)].shape == Shape::Stroke)
            strokes.push_back(forms[size_t(index)].length);
    }
    // A motif repeated at least this often is drawing: three dots make sparkles or an
    // ellipsis, three strokes of one length a row of ticks.
    constexpr int motif = 3;
    std::sort(strokes.begin(), strokes.end());
    auto repeated = [&](const Form &form) {
        if (form.shape == Shape::Dot)
            return dots >= motif;
        if (form.shape == Shape::Stroke)
            return std::upper_bound(strokes.begin(), strokes.end(), form.length * 1.5)
                           - std::lower_bound(strokes.begin(), strokes.end(), form.length / 1.5)
                   >= motif;
        return false;
    };
    auto box_of = [](const Island &island) {
        return QRect(QPoint(island.left, island.top), QPoint(island.right, island.bottom));
    };

    std::vector<int> far;
    for (const int index : small) {
        if (!islands[size_t(index)].near_drawing && !repeated(forms[size_t(index)]))
            far.push_back(index);
    }
    if (far.empty())
        return {};

    // Where the larger islands reach, row by row and column by column: a detail inside the
    // drawing's outline (a mouth, a freckle) has them on all four sides; leftovers lie outside.
    const int width = image.width(), height = last_row + 1;
    std::vector<int> row_left(size_t(height), width), row_right(size_t(height), -1);
    std::vector<int> column_top(size_t(width), height), column_bottom(size_t(width), -1);
    for (size_t r = 0; r < runs.size(); ++r) {
        if (islands[size_t(island_of_run[r])].small)
            continue;
        const Run &run = runs[r];
        row_left[size_t(run.y)] = std::min(row_left[size_t(run.y)], run.x0);
        row_right[size_t(run.y)] = std::max(row_right[size_t(run.y)], run.x1);
        for (int x = run.x0; x <= run.x1; ++x) {
            column_top[size_t(x)] = std::min(column_top[size_t(x)], run.y);
            column_bottom[size_t(x)] = std::max(column_bottom[size_t(x)], run.y);
        }
    }
    auto enclosed = [&](const Island &island) {
        const size_t y = size_t(island.top + island.bottom) / 2;
        const size_t x = size_t(island.left + island.right) / 2;
        return row_left[y] < island.left && row_right[y] > island.right
               && column_top[x] < island.top && column_bottom[x] > island.bottom;
    };

    // The members of a motif are drawing, and so are small islands beside them: the shorter
    // last dash of a dashed line, a dot that ends a row. Counted over the image, so that each
    // island asks once however many there are.
    std::vector<int> motif_sum; // motif pixels above and left of each point, one row and column more
    const int stride = width + 1;
    for (const int index : small) {
        if (!repeated(forms[size_t(index)]))
            continue;
        if (motif_sum.empty())
            motif_sum.assign(size_t(stride) * size_t(height + 1), 0);
        const Island &island = islands[size_t(index)];
        for (int y = island.top; y <= island.bottom; ++y) {
            for (int x = island.left; x <= island.right; ++x)
                motif_sum[size_t(y + 1) * size_t(stride) + size_t(x + 1)] = 1;
        }
    }
    if (!motif_sum.empty()) {
        for (int y = 1; y <= height; ++y) {
            for (int x = 1; x <= width; ++x)
                motif_sum[size_t(y) * size_t(stride) + size_t(x)]
                        += motif_sum[size_t(y - 1) * size_t(stride) + size_t(x)]
                           + motif_sum[size_t(y) * size_t(stride) + size_t(x - 1)]
                           - motif_sum[size_t(y - 1) * size_t(stride) + size_t(x - 1)];
        }
    }
    auto beside_motif = [&](const Island &island) {
        if (motif_sum.empty())
            return false;
        const int x0 = std::max(0, island.left - gap), x1 = std::min(width - 1, island.right + gap);
        const int y0 = std::max(0, island.top - gap),
                  y1 = std::min(height - 1, island.bottom + gap);
        auto at = [&](int x, int y) { return motif_sum[size_t(y) * size_t(stride) + size_t(x)]; };
        return at(x1 + 1, y1 + 1) - at(x0, y1 + 1) - at(x1 + 1, y0) + at(x0, y0) > 0;
    };

    QList<QRect> specks;
    for (const int index : far) {
        const Island &island = islands[size_t(index)];
        if (!beside_motif(island) && !enclosed(island))
            specks.append(box_of(island));
    }
    std::sort(specks.begin(), specks.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return specks;
}

// How far toward white the outline pixel p is from the opaque pixel q inside it, in percent,
// when p is q's colour mixed with white; -1 when it is another colour or not lighter.
int mix_toward_white(QRgb p, QRgb q, const Thresholds &limits)
{
    const int lp = luminance(p), lq = luminance(q);
    if (lp - lq < limits.halo_contrast)
        return -1;
    const double f = double(lp - lq) / (255 - lq);
    const int ps[] = {qRed(p), qGreen(p), qBlue(p)};
    const int qs[] = {qRed(q), qGreen(q), qBlue(q)};
    for (int c = 0; c < 3; ++c) {
        if (std::abs(ps[c] - (qs[c] + f * (255 - qs[c]))) > limits.same_colour)
            return -1;
    }
    return int(f * 100);
}

void measure_halo(const QImage &image, bool premultiplied, const std::vector<Run> &runs,
                  const Thresholds &limits, Facts &facts)
{
    const int width = image.width();
    const int height = image.height();
    const int visible = limits.visible_alpha;
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    };
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    for (const Run &run : runs) {
        if (run.y == 0 || run.y == height - 1)
            continue;
        const auto *above = reinterpret_cast<const QRgb *>(image.constScanLine(run.y - 1));
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(run.y));
        const auto *below = reinterpret_cast<const QRgb *>(image.constScanLine(run.y + 1));
        int halo_start = -1;
        auto end_halo = [&](int x) {
            if (halo_start >= 0)
                facts.halo.append(QRect(halo_start, run.y, x - halo_start, 1));
            halo_start = -1;
        };
        for (int x = std::max(run.x0, 1); x <= std::min(run.x1, width - 2); ++x) {
            const int clear_left = x == run.x0;
            const int clear_right = x == run.x1;
            const int clear_up = qAlpha(above[x]) < visible;
            const int clear_down = qAlpha(below[x]) < visible;
            bool halo = false;
            if (clear_left | clear_right | clear_up | clear_down) {
                ++facts.outline_pixels;
                const int dx = clear_left - clear_right;
                const int dy = clear_up - clear_down;
                if (qAlpha(row[x]) >= limits.halo_alpha && (dx != 0 || dy != 0)) {
                    const QRgb p = straight(row[x], premultiplied);
                    // The colour inside: the next pixel in, or a fringe of two pixels
                    // lightening step by step toward the outside. A band as light as its
                    // outline pixel (a rim light, a white stroke) is drawing.
                    QRgb inner[2] = {0, 0};
                    for (int k = 1; k <= std::min(2, limits.halo_depth); ++k) {
                        if (inside(x + k * dx, run.y + k * dy))
                            inner[k - 1] = pixel(x + k * dx, run.y + k * dy);
                    }
                    const QRgb q1 = straight(inner[0], premultiplied);
                    if (qAlpha(inner[0]) >= limits.opaque_alpha)
                        halo = mix_toward_white(p, q1, limits) >= limits.halo_mix;
                    if (!halo && limits.halo_depth >= 2 && qAlpha(inner[1]) >= limits.opaque_alpha) {
                        const QRgb q2 = straight(inner[1], premultiplied);
                        const int half = limits.halo_contrast / 2;
                        halo = mix_toward_white(p, q2, limits) >= limits.halo_mix
                               && luminance(p) - luminance(q1) >= half
                               && luminance(q1) - luminance(q2) >= half;
                    }
                }
            }
            if (halo) {
                ++facts.halo_pixels;
                if (halo_start < 0)
                    halo_start = x;
            } else {
                end_halo(x);
            }
        }
        end_halo(std::min(run.x1, width - 2) + 1);
    }
}

// Whether a pixel is of a layer of the colour layer, compared as straight colour so that the
// layer's own anti-aliased edge counts: the edge may be fainter than the layer (fainter_edge),
// the rest is as opaque. The colour of a faint pixel is known to a few levels only.
bool of_layer(QRgb pixel, QRgb layer, bool fainter_edge, int visible, int within)
{
    const int alpha = qAlpha(pixel);
    if (alpha < visible || alpha > qAlpha(layer) + within
        || (!fainter_edge && alpha < qAlpha(layer) - within))
        return false;
    const int colour_within = within + 255 / std::max(1, std::min(alpha, qAlpha(layer)));
    return std::abs(qRed(pixel) - qRed(layer)) <= colour_within
           && std::abs(qGreen(pixel) - qGreen(layer)) <= colour_within
           && std::abs(qBlue(pixel) - qBlue(layer)) <= colour_within;
}

// A rectangle of background around the drawing, as a background left in shows it: the box's
// four outermost lines covered by one light layer at any alpha, and square corners. A card drawn
// on purpose is rounded, or has a frame of its own: the layer is a band of less than ring_depth
// px with one other colour inside it all along the edge. A drawing inside a background may come
// as close to its edge as it likes; the background then goes on where the drawing does not
// reach, or meets the drawing's many colours.
QRect background_box(const QImage &image, bool premultiplied, const QRect &box, int visible,
                     const Thresholds &limits, int &corner_alpha)
{
    const int depth = limits.ring_depth;
    if (box.width() <= 2 * depth || box.height() <= 2 * depth)
        return {};
    auto pixel = [&](QPoint at) {
        return straight(reinterpret_cast<const QRgb *>(image.constScanLine(at.y()))[at.x()],
                        premultiplied);
    };
    const int within = limits.same_colour;
    // The layer's colour just inside a corner, past its anti-aliased edge; every corner alike.
    const QPoint corners[] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
    const QPoint inward[] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const QRgb layer = pixel(corners[0] + inward[0]);
    if (qAlpha(layer) < visible || luminance(layer) < limits.ring_lightness)
        return {};
    corner_alpha = 255;
    for (int i = 0; i < 4; ++i) {
        if (!of_layer(pixel(corners[i] + inward[i]), layer, false, visible, within)
            || !of_layer(pixel(corners[i]), layer, true, visible, within))
            return {};
        corner_alpha = std::min(corner_alpha, qAlpha(pixel(corners[i])));
    }
    // Along the edge, what comes inside the layer within ring_depth px; 0 where it goes on. A
    // drawing that touches the background's edge covers some of it: ring_percent of the whole
    // edge is the layer, and half of each side.
    std::vector<QRgb> inside;
    auto side = [&](QPoint from, QPoint step, int length, QPoint in) {
        int plain = 0;
        for (int i = 0; i < length; ++i) {
            const QPoint at = from + i * step;
            if (!of_layer(pixel(at), layer, true, visible, within))
                continue;
            ++plain;
            int k = 1;
            while (k <= depth && of_layer(pixel(at + k * in), layer, false, visible, within))
                ++k;
            inside.push_back(k > depth ? 0 : pixel(at + k * in));
        }
        return 2 * plain >= length;
    };
    const int w = box.width(), h = box.height();
    if (!side(box.topLeft(), QPoint(1, 0), w, QPoint(0, 1))
        || !side(box.bottomLeft(), QPoint(1, 0), w, QPoint(0, -1))
        || !side(box.topLeft(), QPoint(0, 1), h, QPoint(1, 0))
        || !side(box.topRight(), QPoint(0, 1), h, QPoint(-1, 0))
        || qint64(inside.size()) * 100 < qint64(limits.ring_percent) * 2 * (w + h))
        return {};
    // A frame of its own: one colour inside the band nearly all along. Its colour is the most
    // common of a few taken along the edge.
    const size_t n = inside.size();
    size_t framed = 0;
    for (size_t probe = 0; probe < 16; ++probe) {
        const QRgb colour = inside[probe * n / 16];
        if (colour == 0)
            continue;
        const size_t alike = size_t(std::count_if(inside.begin(), inside.end(), [&](QRgb p) {
            return p != 0 && of_layer(p, colour, false, visible, within);
        }));
        framed = std::max(framed, alike);
    }
    return framed * 100 >= size_t(limits.ring_percent) * n ? QRect() : box;
}

// The box of every pixel that is not fully clear: a layer too faint to see still shows as a
// rectangle on some screens and in LINE's review.
QRect faint_box(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < image.width() && qAlpha(row[x]) == 0)
            ++x;
        if (x == image.width())
            continue;
        int last = image.width() - 1;
        while (qAlpha(row[last]) == 0)
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

Facts measure(const QImage &source, const Thresholds &limits)
{
    Facts facts;
    if (source.isNull())
        return facts;
    const bool premultiplied = source.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage image = premultiplied || source.format() == QImage::Format_ARGB32
                                 ? source
                                 : source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const int visible = limits.visible_alpha;

    std::vector<Run> runs;
    std::vector<int> row_first(size_t(height) + 1);
    int left = width, right = -1, top = height, bottom = -1;
    bool transparent = false;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        row_first[size_t(y)] = int(runs.size());
        int start = -1;
        int sum = 0;
        for (int x = 0; x < width; ++x) {
            const int alpha = qAlpha(row[x]);
            transparent |= alpha == 0;
            if (alpha >= visible) {
                if (start < 0) {
                    start = x;
                    sum = 0;
                }
                sum += alpha;
            } else if (start >= 0) {
                runs.push_back({y, start, x - 1, sum});
                start = -1;
            }
        }
        if (start >= 0)
            runs.push_back({y, start, width - 1, sum});
        if (int(runs.size()) > row_first[size_t(y)]) {
            left = std::min(left, runs[size_t(row_first[size_t(y)])].x0);
            right = std::max(right, runs.back().x1);
            top = std::min(top, y);
            bottom = y;
        }
    }
    row_first[size_t(height)] = int(runs.size());
    facts.transparent = transparent;
    facts.visible = !runs.empty();
    if (facts.visible)
        facts.drawing = QRect(QPoint(left, top), QPoint(right, bottom));

    auto opaque_percent = [&](int x0, int y0, int dx, int dy, int length) {
        int opaque = 0;
        for (int i = 0; i < length; ++i)
            opaque += qAlpha(image.pixel(x0 + i * dx, y0 + i * dy)) >= limits.opaque_alpha;
        return opaque * 100 / length;
    };
    facts.ring_percent = std::min(
            {opaque_percent(0, 0, 1, 0, width), opaque_percent(0, height - 1, 1, 0, width),
             opaque_percent(0, 0, 0, 1, height), opaque_percent(width - 1, 0, 0, 1, height)});

    if (facts.visible) {
        facts.background = background_box(image, premultiplied, facts.drawing, visible, limits,
                                          facts.background_alpha);
        if (facts.background.isEmpty()) {
            const QRect faint = faint_box(image);
            if (faint != facts.drawing)
                facts.background = background_box(image, premultiplied, faint, 1, limits,
                                                  facts.background_alpha);
        }
        facts.specks = specks_of(image, runs, row_first, limits);
        measure_halo(image, premultiplied, runs, limits, facts);
    }
    return facts;
}

bool same_pixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    auto argb = [](const QImage &image) {
        return image.format() == QImage::Format_ARGB32
                               || image.format() == QImage::Format_ARGB32_Premultiplied
                       ? image
                       : image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage x = argb(a);
    const QImage y = argb(b);
    const bool x_pm = x.format() == QImage::Format_ARGB32_Premultiplied;
    const bool y_pm = y.format() == QImage::Format_ARGB32_Premultiplied;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        if (x_pm && y_pm) {
            if (std::memcmp(p, q, size_t(x.width()) * sizeof(QRgb)) != 0)
                return false;
            continue;
        }
        for (int column = 0; column < x.width(); ++column) {
            const QRgb u = x_pm ? p[column] : qPremultiply(p[column]);
            const QRgb v = y_pm ? q[column] : qPremultiply(q[column]);
            if (u != v)
                return false;
        }
    }
    return true;
}

} // namespace pixel_facts
