#include "pixel_facts.h"

#include <algorithm>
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
};

struct Island
{
    int pixels = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool small = false;
    bool near_drawing = false;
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

// Pixels between two boxes, counted as a king moves: 1 for neighbours.
int distance(const Island &a, const Island &b)
{
    const int dx = std::max({0, b.left - a.right, a.left - b.right});
    const int dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
    return std::max(dx, dy);
}

int luminance(QRgb pixel, bool premultiplied)
{
    const int value = (qRed(pixel) * 77 + qGreen(pixel) * 150 + qBlue(pixel) * 29) >> 8;
    const int alpha = qAlpha(pixel);
    if (!premultiplied || alpha == 0 || alpha == 255)
        return value;
    return std::min(255, value * 255 / alpha);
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
            islands.push_back({0, run.x0, run.y, run.x1, run.y});
        }
        Island &island = islands[size_t(index)];
        island.pixels += run.x1 - run.x0 + 1;
        island.left = std::min(island.left, run.x0);
        island.right = std::max(island.right, run.x1);
        island.bottom = std::max(island.bottom, run.y);
        island_of_run[r] = index;
    }
    return islands;
}

QList<QRect> specks_of(const std::vector<Run> &runs, const std::vector<int> &row_first,
                       const Thresholds &limits)
{
    std::vector<int> island_of_run;
    std::vector<Island> islands = islands_of(runs, row_first, island_of_run);
    std::vector<int> small;
    for (size_t i = 0; i < islands.size(); ++i) {
        islands[i].small = islands[i].pixels <= limits.speck_pixels;
        if (islands[i].small)
            small.push_back(int(i));
    }
    // Without a drawing, nothing is away from it.
    if (small.empty() || small.size() == islands.size())
        return {};

    const int gap = limits.speck_gap;
    const int last_row = int(row_first.size()) - 2;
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
    }

    // Small islands near one another are judged together.
    std::sort(small.begin(), small.end(),
              [&](int a, int b) { return islands[size_t(a)].left < islands[size_t(b)].left; });
    std::vector<int> group(small.size());
    std::iota(group.begin(), group.end(), 0);
    for (size_t i = 0; i < small.size(); ++i) {
        const Island &a = islands[size_t(small[i])];
        for (size_t j = i + 1; j < small.size(); ++j) {
            const Island &b = islands[size_t(small[j])];
            if (b.left - a.right > gap)
                break;
            if (distance(a, b) <= gap)
                unite(group, int(i), int(j));
        }
    }
    struct Group
    {
        int pixels = 0;
        bool near_drawing = false;
        QRect box;
    };
    std::vector<Group> groups(small.size());
    for (size_t i = 0; i < small.size(); ++i) {
        const Island &island = islands[size_t(small[i])];
        Group &g = groups[size_t(find(group, int(i)))];
        g.pixels += island.pixels;
        g.near_drawing = g.near_drawing || island.near_drawing;
        g.box |= QRect(QPoint(island.left, island.top), QPoint(island.right, island.bottom));
    }
    QList<QRect> specks;
    for (size_t i = 0; i < small.size(); ++i) {
        const Group &g = groups[i];
        if (find(group, int(i)) == int(i) && !g.near_drawing && g.pixels <= limits.speck_pixels)
            specks.append(g.box);
    }
    std::sort(specks.begin(), specks.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return specks;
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
                const int light = luminance(row[x], premultiplied);
                const int dx = clear_left - clear_right;
                const int dy = clear_up - clear_down;
                if (light >= limits.halo_lightness && (dx != 0 || dy != 0)) {
                    for (int k = 1; k <= limits.halo_depth; ++k) {
                        const int qx = x + k * dx;
                        const int qy = run.y + k * dy;
                        if (qx < 0 || qy < 0 || qx >= width || qy >= height)
                            break;
                        const QRgb inner = pixel(qx, qy);
                        if (qAlpha(inner) >= limits.opaque_alpha
                            && luminance(inner, premultiplied) + limits.halo_contrast <= light) {
                            halo = true;
                            break;
                        }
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
        for (int x = 0; x < width; ++x) {
            const int alpha = qAlpha(row[x]);
            transparent |= alpha == 0;
            if (alpha >= visible) {
                if (start < 0)
                    start = x;
            } else if (start >= 0) {
                runs.push_back({y, start, x - 1});
                start = -1;
            }
        }
        if (start >= 0)
            runs.push_back({y, start, width - 1});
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
        facts.specks = specks_of(runs, row_first, limits);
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
