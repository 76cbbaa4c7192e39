#include "background_removal.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace background_removal {

namespace {

// Within this the pixel is the background itself, not an edge fading into it.
constexpr int noise = 3;
// A pocket that holds no drawing is cleared when its wall to the outer background is at most
// this thick (between strings, inside letters), or when it is large (a ring's hole); a small
// one deep inside is drawn (a highlight in an eye).
constexpr int thin_wall = 8;
constexpr int large_pocket_share = 100; // of the image: one in this many pixels
// The widest line that parts two areas of one white part of the drawing.
constexpr int line_width = 5;
// How far the soft edge is followed, in pixels, each side of the background's border.
constexpr int reach = 6;
constexpr int rim_width = 6;

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

struct Grid
{
    int width;
    int height;
    size_t at(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The chessboard distance of every pixel to the nearest one marked in from, at most cap; two
// bytes a pixel, as the picture itself may be large.
using Distances = std::vector<quint16>;

Distances distances(const Grid &grid, const std::vector<char> &from, int cap)
{
    Distances d(from.size(), quint16(std::min(cap, 65535)));
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i])
            d[i] = 0;
    }
    const int w = grid.width;
    const auto step = [](quint16 a, quint16 b) { return std::min<quint16>(a, quint16(b + 1)); };
    for (int y = 0; y < grid.height; ++y) {
        quint16 *row = d.data() + grid.at(0, y);
        const quint16 *above = y > 0 ? row - w : nullptr;
        for (int x = 0; x < w; ++x) {
            quint16 v = row[x];
            if (x > 0)
                v = step(v, row[x - 1]);
            if (above) {
                v = step(v, above[x]);
                if (x > 0)
                    v = step(v, above[x - 1]);
                if (x + 1 < w)
                    v = step(v, above[x + 1]);
            }
            row[x] = v;
        }
    }
    for (int y = grid.height - 1; y >= 0; --y) {
        quint16 *row = d.data() + grid.at(0, y);
        const quint16 *below = y + 1 < grid.height ? row + w : nullptr;
        for (int x = w - 1; x >= 0; --x) {
            quint16 v = row[x];
            if (x + 1 < w)
                v = step(v, row[x + 1]);
            if (below) {
                v = step(v, below[x]);
                if (x > 0)
                    v = step(v, below[x - 1]);
                if (x + 1 < w)
                    v = step(v, below[x + 1]);
            }
            row[x] = v;
        }
    }
    return d;
}

// The pixel as a blend of the background and the drawing colour inside: the drawing's colour
// with the share of it the pixel shows, and how far the pixel lies off that blend.
struct Blend
{
    QRgb colour = 0;
    int off = 0;
};

Blend blended(QRgb pixel, QRgb background, QRgb drawing)
{
    const double f[3] = {double(qRed(drawing) - qRed(background)),
                         double(qGreen(drawing) - qGreen(background)),
                         double(qBlue(drawing) - qBlue(background))};
    const double p[3] = {double(qRed(pixel) - qRed(background)),
                         double(qGreen(pixel) - qGreen(background)),
                         double(qBlue(pixel) - qBlue(background))};
    const double length = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    if (length <= 0)
        return {0, 255};
    const double share = std::clamp((p[0] * f[0] + p[1] * f[1] + p[2] * f[2]) / length, 0.0, 1.0);
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off = std::max(off, std::abs(p[i] - share * f[i]));
    return {qRgba(qRed(drawing), qGreen(drawing), qBlue(drawing),
                  int(std::lround(share * qAlpha(pixel)))),
            int(off)};
}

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

// The colour most of the border has, when it fills nine tenths of it and is opaque.
bool background_of(const std::vector<QRgb> &pixels, const Grid &grid, QRgb &background)
{
    QHash<QRgb, int> counts;
    std::vector<QRgb> border;
    for (int x = 0; x < grid.width; ++x) {
        border.push_back(pixels[grid.at(x, 0)]);
        if (grid.height > 1)
            border.push_back(pixels[grid.at(x, grid.height - 1)]);
    }
    for (int y = 1; y + 1 < grid.height; ++y) {
        border.push_back(pixels[grid.at(0, y)]);
        if (grid.width > 1)
            border.push_back(pixels[grid.at(grid.width - 1, y)]);
    }
    for (const QRgb pixel : border)
        counts[pixel] += 1;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    if (qAlpha(background) < 240)
        return false;
    const auto covered = std::count_if(border.begin(), border.end(), [&](QRgb pixel) {
        return qAlpha(pixel) >= 240 && distance(pixel, background) <= tolerance;
    });
    return covered * 10 >= qsizetype(border.size()) * 9;
}

struct Area
{
    bool border = false;
    int pixels = 0;
    int left, top, right, bottom;
};

// The 4-connected areas of the background's colour; area_of is -1 elsewhere.
std::vector<Area> areas_of(const std::vector<char> &colour, const Grid &grid,
                           std::vector<int> &area_of)
{
    std::vector<Area> areas;
    area_of.assign(colour.size(), -1);
    std::vector<std::pair<int, int>> queue;
    for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) {
            if (!colour[grid.at(x, y)] || area_of[grid.at(x, y)] >= 0)
                continue;
            const int index = int(areas.size());
            Area area{false, 0, x, y, x, y};
            queue.assign(1, {x, y});
            area_of[grid.at(x, y)] = index;
            for (size_t i = 0; i < queue.size(); ++i) {
                const auto [px, py] = queue[i];
                ++area.pixels;
                area.left = std::min(area.left, px);
                area.right = std::max(area.right, px);
                area.top = std::min(area.top, py);
                area.bottom = std::max(area.bottom, py);
                area.border = area.border || px == 0 || py == 0 || px == grid.width - 1
                              || py == grid.height - 1;
                const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto &step : steps) {
                    const int nx = px + step[0], ny = py + step[1];
                    if (grid.inside(nx, ny) && colour[grid.at(nx, ny)]
                        && area_of[grid.at(nx, ny)] < 0) {
                        area_of[grid.at(nx, ny)] = index;
                        queue.emplace_back(nx, ny);
                    }
                }
            }
            areas.push_back(area);
        }
    }
    return areas;
}

// Whether the pocket surrounds some drawing: a pixel of its box that is not of it and cannot be
// reached from the box's frame without crossing it.
bool holds_drawing(const Area &area, int index, const std::vector<int> &area_of, const Grid &grid)
{
    const int x0 = area.left - 1, y0 = area.top - 1; // a pocket never touches the border
    const Grid box{area.right - area.left + 3, area.bottom - area.top + 3};
    std::vector<char> reached(size_t(box.width) * size_t(box.height), 0);
    const auto outside = [&](int bx, int by) { return area_of[grid.at(x0 + bx, y0 + by)] != index; };
    std::vector<std::pair<int, int>> queue;
    for (int bx = 0; bx < box.width; ++bx) {
        for (const int by : {0, box.height - 1}) {
            if (!reached[box.at(bx, by)]) {
                reached[box.at(bx, by)] = 1;
                queue.emplace_back(bx, by);
            }
        }
    }
    for (int by = 1; by + 1 < box.height; ++by) {
        for (const int bx : {0, box.width - 1}) {
            if (!reached[box.at(bx, by)]) {
                reached[box.at(bx, by)] = 1;
                queue.emplace_back(bx, by);
            }
        }
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [bx, by] = queue[i];
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = bx + dx, ny = by + dy;
                if (box.inside(nx, ny) && !reached[box.at(nx, ny)] && outside(nx, ny)) {
                    reached[box.at(nx, ny)] = 1;
                    queue.emplace_back(nx, ny);
                }
            }
        }
    }
    for (int by = 1; by + 1 < box.height; ++by) {
        for (int bx = 1; bx + 1 < box.width; ++bx) {
            if (outside(bx, by) && !reached[box.at(bx, by)])
                return true;
        }
    }
    return false;
}

} // namespace

Removal remove(QImage &image)
{
    Removal removal;
    const Grid grid{image.width(), image.height()};
    if (grid.width < 1 || grid.height < 1)
        return removal;
    std::vector<QRgb> pixels(size_t(grid.width) * size_t(grid.height));
    for (int y = 0; y < grid.height; ++y)
        std::memcpy(pixels.data() + grid.at(0, y), image.constScanLine(y),
                    size_t(grid.width) * sizeof(QRgb));
    QRgb background = 0;
    if (!background_of(pixels, grid, background))
        return removal;
    removal.colour = background;
    removal.white_too = distance(qRgb(255, 255, 255), background) <= tolerance;

    std::vector<char> colour(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        colour[i] = qAlpha(pixels[i]) >= 240 && distance(pixels[i], background) <= tolerance;
    std::vector<int> area_of;
    const std::vector<Area> areas = areas_of(colour, grid, area_of);

    // What is cleared: the background connected to the border, and the pockets of its colour
    // that hold no drawing and are large or behind a thin wall.
    std::vector<char> clear(pixels.size(), 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        clear[i] = area_of[i] >= 0 && areas[size_t(area_of[i])].border;
    std::vector<int> wall(areas.size(), thin_wall + 1);
    {
        const Distances from_outside = distances(grid, clear, thin_wall + 2);
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (area_of[i] >= 0)
                wall[size_t(area_of[i])] = std::min(wall[size_t(area_of[i])],
                                                    int(from_outside[i]) - 1);
        }
    }
    const int large = std::max(64, int(qint64(grid.width) * grid.height / large_pocket_share));
    std::vector<char> pocket_cleared(areas.size(), 0);
    for (size_t a = 0; a < areas.size(); ++a) {
        if (areas[a].border)
            continue;
        if (!holds_drawing(areas[a], int(a), area_of, grid)
            && (areas[a].pixels >= large || wall[a] <= thin_wall)) {
            pocket_cleared[a] = 1;
            ++removal.pockets;
        } else {
            ++removal.kept_pockets;
        }
    }
    // A pocket beside one kept, across no more than a line, is more of that white part of the
    // drawing: the ears of a white face whose outline crosses it.
    for (int round = 0; round < 4 && removal.kept_pockets > 0 && removal.pockets > 0; ++round) {
        std::vector<char> kept_pocket(pixels.size(), 0);
        for (size_t i = 0; i < pixels.size(); ++i)
            kept_pocket[i] = area_of[i] >= 0 && !areas[size_t(area_of[i])].border
                             && !pocket_cleared[size_t(area_of[i])];
        const Distances to_kept_pocket = distances(grid, kept_pocket, line_width + 2);
        bool changed = false;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int a = area_of[i];
            if (a >= 0 && pocket_cleared[size_t(a)] && to_kept_pocket[i] <= line_width + 1) {
                pocket_cleared[size_t(a)] = 0;
                --removal.pockets;
                ++removal.kept_pockets;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (area_of[i] >= 0 && pocket_cleared[size_t(area_of[i])])
            clear[i] = 1;
    }

    std::vector<char> kept(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        kept[i] = !clear[i];
    const Distances to_clear = distances(grid, clear, reach + 1);
    const Distances to_kept = distances(grid, kept, reach + 1);

    // The soft edge on the drawing's side: the pixels beside the cleared ones, and further in
    // while they still darken step by step toward the inside, as an airbrushed edge does.
    constexpr int step = 3;
    const auto away = [&](size_t i) { return distance(pixels[i], background); };
    std::vector<char> soft(pixels.size(), 0);
    for (int k = 1; k <= reach; ++k) {
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                const size_t i = grid.at(x, y);
                if (to_clear[i] != k)
                    continue;
                if (k == 1) {
                    soft[i] = 1;
                    continue;
                }
                bool from_soft = false, rising = false;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!grid.inside(x + dx, y + dy))
                            continue;
                        const size_t n = grid.at(x + dx, y + dy);
                        from_soft = from_soft
                                    || (to_clear[n] == k - 1 && soft[n]
                                        && away(n) + step <= away(i));
                        rising = rising || (to_clear[n] == k + 1 && away(n) >= away(i) + step);
                    }
                }
                soft[i] = from_soft && rising;
            }
        }
    }

    // The drawing's colour each edge pixel fades from: the solid pixel itself, carried outward
    // from neighbour to neighbour along the edge, the one that the pixel blends with best.
    std::vector<QRgb> inner(pixels.size(), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!clear[i] && !soft[i] && qAlpha(pixels[i]) >= 240)
            inner[i] = pixels[i];
    }
    const auto carry = [&](int x, int y, auto &&deeper) {
        const size_t i = grid.at(x, y);
        QRgb best = 0;
        int best_off = tolerance + 1;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((!dx && !dy) || !grid.inside(x + dx, y + dy))
                    continue;
                const size_t n = grid.at(x + dx, y + dy);
                if (!inner[n] || !deeper(n))
                    continue;
                const int off = blended(pixels[i], background, inner[n]).off;
                if (off < best_off) {
                    best_off = off;
                    best = inner[n];
                }
            }
        }
        return best;
    };
    for (int k = reach; k >= 1; --k) {
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                const size_t i = grid.at(x, y);
                if (!soft[i] || to_clear[i] != k)
                    continue;
                inner[i] = carry(x, y, [&](size_t n) {
                    return !clear[n] && (!soft[n] || to_clear[n] > k);
                });
                if (inner[i])
                    continue;
                // A line too thin to have an inside: its strongest pixel nearby that this one
                // blends toward is its colour.
                size_t strongest = i;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        if (!grid.inside(x + dx, y + dy))
                            continue;
                        const size_t n = grid.at(x + dx, y + dy);
                        if (!clear[n] && away(n) > away(strongest)
                            && blended(pixels[i], background, pixels[n]).off <= tolerance)
                            strongest = n;
                    }
                }
                inner[i] = pixels[strongest];
            }
        }
    }
    for (int k = 1; k <= reach; ++k) {
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                const size_t i = grid.at(x, y);
                if (!clear[i] || to_kept[i] != k || away(i) <= noise)
                    continue;
                inner[i] = carry(x, y, [&](size_t n) { return !clear[n] || to_kept[n] < k; });
            }
        }
    }

    std::vector<QRgb> result = pixels;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (clear[i]) {
            QRgb out = 0;
            if (inner[i]) {
                const Blend blend = blended(pixels[i], background, inner[i]);
                if (blend.off <= tolerance)
                    out = blend.colour;
            } else if (to_kept[i] == 1 && away(i) > noise) {
                out = unblended(pixels[i], background); // beside a line too thin for an inside
            }
            result[i] = qAlpha(out) > 0 ? out : 0;
            removal.cleared += qAlpha(out) == 0;
        } else if (soft[i]) {
            const Blend blend = blended(pixels[i], background, inner[i]);
            QRgb out = blend.off <= tolerance ? blend.colour : unblended(pixels[i], background);
            if (qAlpha(out) >= 247)
                out = pixels[i];
            result[i] = out;
        }
    }

    if (removal.white_too) {
        for (int y = 0; y < grid.height; ++y) {
            int start = -1;
            for (int x = 0; x <= grid.width; ++x) {
                const bool on = x < grid.width && clear[grid.at(x, y)]
                                && to_kept[grid.at(x, y)] <= rim_width
                                && qAlpha(result[grid.at(x, y)]) < 16;
                if (on && start < 0)
                    start = x;
                if (!on && start >= 0) {
                    removal.rim.append(QRect(start, y, x - start, 1));
                    start = -1;
                }
            }
        }
    }
    for (int y = 0; y < grid.height; ++y)
        std::memcpy(image.scanLine(y), result.data() + grid.at(0, y),
                    size_t(grid.width) * sizeof(QRgb));
    return removal;
}

} // namespace background_removal
