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
    int peak = 0;     // the most opaque pixel's alpha, of a small island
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
    // Round: at least 3 px across both ways (a dot drawn round is anti-aliased past its 2 or 3
    // px; a hard square of 2 x 2 is a brush's tap) and of nearly one size each way, its weight
    // spread alike in every direction and centred in its box.
    if (width >= 3 && height >= 3 && std::abs(width - height) <= 1 && major <= 1.5 * minor
        && std::abs(cx - (width - 1) / 2.0) <= 0.5 && std::abs(cy - (height - 1) / 2.0) <= 0.5)
        return {Shape::Dot, 0};
    // Straight: at most 2 px thick across its axis, at least 3 px long and twice its thickness.
    const double length = std::sqrt(12 * major);
    if (minor <= 0.3 && length >= 3 && major >= 4 * minor)
        return {Shape::Stroke, length};
    return {};
}

// Whether a larger island comes within a distance of a small one, box to box.
struct Reach
{
    const std::vector<Run> &runs;
    const std::vector<int> &row_first;
    const std::vector<int> &island_of_run;
    const std::vector<Island> &islands;

    bool drawing_within(const Island &island, int distance) const
    {
        const int last_row = int(row_first.size()) - 2;
        for (int y = std::max(0, island.top - distance);
             y <= std::min(last_row, island.bottom + distance); ++y) {
            for (int r = row_first[size_t(y)]; r < row_first[size_t(y) + 1]; ++r) {
                const Run &run = runs[size_t(r)];
                if (run.x0 > island.right + distance)
                    break;
                if (run.x1 >= island.left - distance
                    && !islands[size_t(island_of_run[size_t(r)])].small)
                    return true;
            }
        }
        return false;
    }
};

// Marks the small islands that pixels of any alpha join to a larger one as near the drawing.
void joined_by_faint_pixels(const QImage &image, const std::vector<Run> &runs,
                            const std::vector<int> &row_first,
                            const std::vector<int> &island_of_run, std::vector<Island> &islands)
{
    std::vector<Run> faint;
    std::vector<int> faint_first(row_first.size());
    for (int y = 0; y + 1 < int(row_first.size()); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        faint_first[size_t(y)] = int(faint.size());
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool any = x < image.width() && qAlpha(row[x]) > 0;
            if (any && start < 0)
                start = x;
            else if (!any && start >= 0) {
                faint.push_back({y, start, x - 1, 0});
                start = -1;
            }
        }
    }
    faint_first.back() = int(faint.size());
    std::vector<int> island_of_faint;
    const std::vector<Island> joined = islands_of(faint, faint_first, island_of_faint);
    // Each visible run lies within one faint run of its row.
    std::vector<char> holds_drawing(joined.size(), 0);
    std::vector<int> joined_of_run(runs.size(), -1);
    for (size_t y = 0; y + 1 < row_first.size(); ++y) {
        int f = faint_first[y];
        for (int r = row_first[y]; r < row_first[y + 1]; ++r) {
            while (faint[size_t(f)].x1 < runs[size_t(r)].x0)
                ++f;
            joined_of_run[size_t(r)] = island_of_faint[size_t(f)];
            if (!islands[size_t(island_of_run[size_t(r)])].small)
                holds_drawing[size_t(island_of_faint[size_t(f)])] = 1;
        }
    }
    for (size_t r = 0; r < runs.size(); ++r) {
        Island &island = islands[size_t(island_of_run[r])];
        if (island.small && holds_drawing[size_t(joined_of_run[r])])
            island.near_drawing = true;
    }
}

// Which small islands far from the drawing repeat a motif with their neighbours, and so are
// drawing: three strokes of one length (a row of ticks, a dashed line); three islands of one
// size and box evenly in a row (an ellipsis, a dotted line, twinkles along a caption, a particle
// in each frame of a strip); three or more dots of a size close around the drawing, about as
// far from its middle and spread round it (sparkles). Dots scattered anywhere, as a brush's taps
// fall, are no motif, however alike; nor are the drawing's own small details, which lie near it.
std::vector<bool> motifs(const std::vector<Run> &runs, const Reach &reach,
                         const std::vector<int> &small, const std::vector<Form> &forms, int gap)
{
    constexpr int motif = 3;
    const std::vector<Island> &islands = reach.islands;
    std::vector<bool> in_motif(islands.size(), false);
    std::vector<int> far;
    std::vector<std::pair<double, int>> strokes;
    for (const int index : small) {
        if (islands[size_t(index)].near_drawing)
            continue;
        far.push_back(index);
        if (forms[size_t(index)].shape == Shape::Stroke)
            strokes.push_back({forms[size_t(index)].length, index});
    }
    std::sort(strokes.begin(), strokes.end());
    for (size_t i = 0; i < strokes.size(); ++i) {
        const double length = strokes[i].first;
        const auto alike = std::upper_bound(strokes.begin(), strokes.end(),
                                            std::make_pair(length * 1.5, 1 << 30))
                           - std::lower_bound(strokes.begin(), strokes.end(),
                                              std::make_pair(length / 1.5, -1));
        in_motif[size_t(strokes[i].second)] = alike >= motif;
    }
    // So many are a pattern (confetti, a starry sky), whatever their places.
    if (far.size() > 64) {
        for (const int index : far)
            in_motif[size_t(index)] = true;
        return in_motif;
    }
    // The drawing's middle: the centre of its mass.
    double mass = 0, mx = 0, my = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        if (islands[size_t(reach.island_of_run[r])].small)
            continue;
        mass += runs[r].alpha;
        mx += runs[r].alpha * (runs[r].x0 + runs[r].x1) / 2.0;
        my += runs[r].alpha * double(runs[r].y);
    }
    const double cx = mx / std::max(1.0, mass), cy = my / std::max(1.0, mass);
    struct Place
    {
        int index;
        double x, y, radius, angle;
        bool dot, close, far;
    };
    std::vector<Place> places;
    auto place = [&](int index) {
        const Island &island = islands[size_t(index)];
        const double x = (island.left + island.right) / 2.0, y = (island.top + island.bottom) / 2.0;
        places.push_back({index, x, y, std::hypot(x - cx, y - cy), std::atan2(y - cy, x - cx),
                          forms[size_t(index)].shape == Shape::Dot,
                          reach.drawing_within(island, 4 * gap), !island.near_drawing});
    };
    for (const int index : far)
        place(index);
    // A row may begin near the drawing: the dashes of a line that breaks up as it leaves it.
    for (const int index : small) {
        const Island &island = islands[size_t(index)];
        if (!island.near_drawing || places.size() >= 128)
            continue;
        const bool beside_far = std::any_of(far.begin(), far.end(), [&](int other) {
            const Island &o = islands[size_t(other)];
            return o.left - 4 * gap <= island.right && island.left <= o.right + 4 * gap
                   && o.top - 4 * gap <= island.bottom && island.top <= o.bottom + 4 * gap;
        });
        if (beside_far)
            place(index);
    }
    auto same_mass = [&](const Place &a, const Place &b) {
        const Island &p = islands[size_t(a.index)], &q = islands[size_t(b.index)];
        return std::max(p.alpha, q.alpha) * 2 <= std::min(p.alpha, q.alpha) * 5;
    };
    // Alike in a row: of a mass, as thick and lying the same way (a dash beside a dot of a
    // dash-dot line).
    auto alike = [&](const Place &a, const Place &b) {
        const Island &p = islands[size_t(a.index)], &q = islands[size_t(b.index)];
        const int pw = p.right - p.left, ph = p.bottom - p.top;
        const int qw = q.right - q.left, qh = q.bottom - q.top;
        auto way = [](int w, int h) { return w > h + 1 ? 1 : h > w + 1 ? -1 : 0; };
        return same_mass(a, b) && std::abs(std::min(pw, ph) - std::min(qw, qh)) <= 1
               && way(pw, ph) == way(qw, qh);
    };
    // In a row: one halfway between two others, within a tenth of their distance.
    for (const Place &a : places) {
        for (const Place &b : places) {
            if (b.index <= a.index || !alike(a, b))
                continue;
            const double mid_x = (a.x + b.x) / 2, mid_y = (a.y + b.y) / 2;
            const double half = std::hypot(a.x - b.x, a.y - b.y) / 2;
            for (const Place &m : places) {
                if (m.index == a.index || m.index == b.index || !alike(a, m)
                    || std::hypot(m.x - mid_x, m.y - mid_y) > 0.1 * half)
                    continue;
                in_motif[size_t(a.index)] = in_motif[size_t(b.index)] = true;
                in_motif[size_t(m.index)] = true;
            }
        }
    }
    // Around the drawing: each dot close to it with the alike dots about as far from its middle
    // (within a quarter), at least three, spread round it with no gap wider than half the circle
    // and none much narrower than an even share.
    for (const Place &a : places) {
        if (!a.dot || !a.close || !a.far)
            continue;
        std::vector<double> angles;
        for (const Place &b : places) {
            if (b.dot && b.close && b.far && same_mass(a, b)
                && std::abs(b.radius - a.radius) <= 0.25 * a.radius)
                angles.push_back(b.angle);
        }
        const size_t n = angles.size();
        if (n < size_t(motif))
            continue;
        std::sort(angles.begin(), angles.end());
        double widest = 0, narrowest = 1e9;
        for (size_t i = 0; i < n; ++i) {
            const double gap_angle = i + 1 < n ? angles[i + 1] - angles[i]
                                               : angles[0] + 2 * M_PI - angles[i];
            widest = std::max(widest, gap_angle);
            narrowest = std::min(narrowest, gap_angle);
        }
        if (widest <= M_PI && narrowest >= 0.4 * 2 * M_PI / double(n))
            in_motif[size_t(a.index)] = true;
    }
    return in_motif;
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
    const Reach reach{runs, row_first, island_of_run, islands};
    bool any_far = false;
    for (const int index : small) {
        Island &island = islands[size_t(index)];
        island.near_drawing = reach.drawing_within(island, gap);
        any_far = any_far || !island.near_drawing;
    }
    if (!any_far)
        return {};
    // A fragment joined to the drawing by fainter pixels is part of it: a hairline fading in and
    // out, the wisps of a flame; and so is one beside such a fragment, or beside one near the
    // drawing: a line that breaks up as it fades.
    // Among thousands of small marks (a spray, a texture) a chain is no line, and following it
    // would cost the square of their number.
    joined_by_faint_pixels(image, runs, row_first, island_of_run, islands);
    for (bool grown = small.size() <= 2000; grown;) {
        grown = false;
        for (const int index : small) {
            Island &island = islands[size_t(index)];
            if (island.near_drawing)
                continue;
            for (const int other : small) {
                const Island &near = islands[size_t(other)];
                if (near.near_drawing && near.left - gap <= island.right
                    && island.left <= near.right + gap && near.top - gap <= island.bottom
                    && island.top <= near.bottom + gap) {
                    island.near_drawing = grown = true;
                    break;
                }
            }
        }
    }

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
            island.peak = std::max(island.peak, qAlpha(row[x]));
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
    for (const int index : small)
        forms[size_t(index)] = form_of(islands[size_t(index)]);
    const std::vector<bool> in_motif = motifs(runs, reach, small, forms, gap);
    auto box_of = [](const Island &island) {
        return QRect(QPoint(island.left, island.top), QPoint(island.right, island.bottom));
    };

    std::vector<int> far;
    for (const int index : small) {
        const Island &island = islands[size_t(index)];
        if (!island.near_drawing && !in_motif[size_t(index)] && island.peak >= limits.speck_alpha)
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
        if (!in_motif[size_t(index)])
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
    struct Fringe
    {
        int x, y;
        QRgb colour; // straight
    };
    std::vector<Fringe> fringe; // in the order of the runs: row by row, left to right
    // Colours to 5 bits a channel: how many outline pixels of each make a band of 2 px or more.
    auto colour_key = [](QRgb c) {
        return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
    };
    std::vector<int> band(1 << 15, 0);
    for (const Run &run : runs) {
        if (run.y == 0 || run.y == height - 1)
            continue;
        const auto *above = reinterpret_cast<const QRgb *>(image.constScanLine(run.y - 1));
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(run.y));
        const auto *below = reinterpret_cast<const QRgb *>(image.constScanLine(run.y + 1));
        for (int x = std::max(run.x0, 1); x <= std::min(run.x1, width - 2); ++x) {
            const int clear_left = x == run.x0;
            const int clear_right = x == run.x1;
            const int clear_up = qAlpha(above[x]) < visible;
            const int clear_down = qAlpha(below[x]) < visible;
            if (!(clear_left | clear_right | clear_up | clear_down))
                continue;
            ++facts.outline_pixels;
            const int dx = clear_left - clear_right;
            const int dy = clear_up - clear_down;
            if (qAlpha(row[x]) < limits.halo_alpha || (dx == 0 && dy == 0))
                continue;
            const QRgb p = straight(row[x], premultiplied);
            // The colour inside: the next pixel in, or a fringe of two pixels lightening step
            // by step toward the outside. A band as light as its outline pixel (a rim light, a
            // white stroke) is drawing.
            QRgb inner[3] = {0, 0, 0};
            for (int k = 1; k <= 3; ++k) {
                if (inside(x + k * dx, run.y + k * dy))
                    inner[k - 1] = straight(pixel(x + k * dx, run.y + k * dy), premultiplied);
            }
            const QRgb q1 = inner[0];
            bool halo = false;
            if (qAlpha(q1) >= limits.opaque_alpha)
                halo = mix_toward_white(p, q1, limits) >= limits.halo_mix;
            if (!halo && limits.halo_depth >= 2 && qAlpha(inner[1]) >= limits.opaque_alpha) {
                const QRgb q2 = inner[1];
                const int half = limits.halo_contrast / 2;
                halo = mix_toward_white(p, q2, limits) >= limits.halo_mix
                       && luminance(p) - luminance(q1) >= half
                       && luminance(q1) - luminance(q2) >= half;
            }
            if (!halo) {
                // Where the outline pixel is as opaque as the one inside it and of its colour,
                // its colour makes a band: a fill, not a fringe.
                if (qAlpha(p) >= limits.opaque_alpha && qAlpha(q1) >= limits.opaque_alpha
                    && colour_key(p) == colour_key(q1))
                    ++band[size_t(colour_key(p))];
                continue;
            }
            // How much light the band holds across the edge, in pixels: its pixels' opacity and
            // their share of the way from the line's colour (the darkest opaque pixel within
            // 3 px) to white. A border drawn on purpose keeps its width when scaled down, and
            // a white border of 3 px halved is still 1.5; a fringe is the part of one pixel
            // that a cut left over.
            int line = 255;
            for (const QRgb q : inner) {
                if (qAlpha(q) >= limits.opaque_alpha)
                    line = std::min(line, luminance(q));
            }
            double light = 0;
            const QRgb band[3] = {p, inner[0], inner[1]};
            for (const QRgb b : band) {
                if (line >= 255 || luminance(b) - line < limits.halo_contrast)
                    break;
                light += qAlpha(b) / 255.0 * double(luminance(b) - line) / (255 - line);
            }
            if (light * 100 < limits.halo_band)
                fringe.push_back({x, run.y, p});
        }
    }

    // Opaque white at the outline is drawn: a magic wand takes it, and leaves only mixes of
    // the line and white darker than its tolerance. So is an opaque colour that makes a band
    // elsewhere along the outline (a grey fill shifted off its black line shows by a pixel here
    // and more there); the mixes a cut leaves are one pixel wide everywhere.
    std::vector<int> count(1 << 15, 0);
    for (const Fringe &f : fringe)
        ++count[size_t(colour_key(f.colour))];
    std::vector<char> marked(size_t(width) * size_t(height), 0);
    std::vector<Fringe> kept;
    for (const Fringe &f : fringe) {
        const int k = colour_key(f.colour);
        if (qAlpha(f.colour) >= limits.opaque_alpha
            && (std::min({qRed(f.colour), qGreen(f.colour), qBlue(f.colour)}) >= 250
                || 4 * band[size_t(k)] >= count[size_t(k)]))
            continue;
        kept.push_back(f);
        marked[size_t(f.y) * size_t(width) + size_t(f.x)] = 1;
    }
    // A fringe runs along the outline; a light pixel alone there is texture.
    auto beside = [&](const Fringe &f) {
        for (int y = f.y - 1; y <= f.y + 1; ++y) {
            for (int x = f.x - 1; x <= f.x + 1; ++x) {
                if ((x != f.x || y != f.y) && inside(x, y)
                    && marked[size_t(y) * size_t(width) + size_t(x)])
                    return true;
            }
        }
        return false;
    };
    for (const Fringe &f : kept) {
        if (!beside(f))
            continue;
        ++facts.halo_pixels;
        QRect *last = facts.halo.isEmpty() ? nullptr : &facts.halo.last();
        if (last && last->top() == f.y && last->right() + 1 == f.x)
            last->setRight(f.x);
        else
            facts.halo.append(QRect(f.x, f.y, 1, 1));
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
    // drawing that touches the background's edge covers some of it: ring_edge of the whole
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
        || qint64(inside.size()) * 100 < qint64(limits.ring_edge) * 2 * (w + h))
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
        // A layer too faint to see over the whole canvas leaves no pixel clear: that is the
        // transparency rule's.
        if (facts.background.isEmpty() && transparent) {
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
