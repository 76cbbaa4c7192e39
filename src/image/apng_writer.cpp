#include "apng_writer.h"

#include <QHash>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace apng_writer {

namespace {

// Pixels as straight ARGB, with every fully transparent pixel 0: the reader shows them alike.
using Pixels = std::vector<quint32>;

constexpr quint8 dispose_none = 0, dispose_background = 1, dispose_previous = 2;
constexpr quint8 blend_source = 0, blend_over = 1;
// Trials are compressed faster than the frame that is kept.
constexpr int final_level = 12;
constexpr int trial_level = 1;
constexpr int quick_level = 3;
constexpr int quick_final_level = 6;

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void put16(QByteArray &out, quint16 value)
{
    const char bytes[2] = {char(value >> 8), char(value)};
    out.append(bytes, 2);
}

void put_chunk(QByteArray &out, const char *type, const QByteArray &data)
{
    put32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    put32(out, quint32(libdeflate_crc32(0, out.constData() + start, size_t(out.size() - start))));
}

struct Compressor
{
    explicit Compressor(int level)
        : handle(libdeflate_alloc_compressor(level), &libdeflate_free_compressor)
    {}
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> handle;

    QByteArray zlib(const QByteArray &raw) const
    {
        QByteArray out(qsizetype(libdeflate_zlib_compress_bound(handle.get(), size_t(raw.size()))),
                       Qt::Uninitialized);
        const size_t size = libdeflate_zlib_compress(handle.get(), raw.constData(),
                                                     size_t(raw.size()), out.data(),
                                                     size_t(out.size()));
        out.truncate(qsizetype(size));
        return out;
    }
};

Pixels pixels_of(const QImage &image)
{
    const QImage argb = image.format() == QImage::Format_ARGB32
                                ? image
                                : image.convertToFormat(QImage::Format_ARGB32);
    Pixels pixels(size_t(argb.width()) * size_t(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        quint32 *out = pixels.data() + size_t(y) * size_t(argb.width());
        for (int x = 0; x < argb.width(); ++x)
            out[x] = qAlpha(line[x]) == 0 ? 0 : line[x];
    }
    return pixels;
}

// How the samples are laid out in the file.
struct Layout
{
    quint8 colour_type = 6; // 3 palette, 2 RGB, 6 RGBA
    QList<QRgb> palette;    // for colour type 3, the entries with alpha below 255 first
    QHash<quint32, quint8> index;
    int transparent_index = -1;

    int bytes_per_pixel() const { return colour_type == 3 ? 1 : colour_type == 2 ? 3 : 4; }
    // Whether a frame may leave pixels as they were by drawing them transparent.
    bool can_be_transparent() const { return colour_type == 6 || transparent_index >= 0; }
};

// The fewest bytes a pixel can take without loss: a palette where every frame has at most 256
// colours between them, RGB where every pixel is opaque, else RGBA.
Layout layout_for(const Animation &animation)
{
    QHash<quint32, int> seen;
    bool opaque = true;
    for (const Frame &frame : animation.frames) {
        const Pixels pixels = pixels_of(frame.image);
        for (quint32 pixel : pixels) {
            opaque = opaque && qAlpha(pixel) == 255;
            if (seen.size() <= 256)
                seen.insert(pixel, 0);
        }
    }
    Layout layout;
    if (seen.size() > 256) {
        layout.colour_type = opaque ? 2 : 6;
        return layout;
    }
    layout.colour_type = 3;
    QList<QRgb> colours = seen.keys();
    // A transparent entry lets frames leave pixels as they were.
    if (!seen.contains(0) && colours.size() < 256)
        colours.append(0);
    // Translucent entries first keep tRNS short.
    std::sort(colours.begin(), colours.end(), [](QRgb a, QRgb b) {
        const bool a_opaque = qAlpha(a) == 255, b_opaque = qAlpha(b) == 255;
        return a_opaque != b_opaque ? b_opaque : a < b;
    });
    layout.palette = colours;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        layout.index.insert(colours[i], quint8(i));
        if (colours[i] == 0)
            layout.transparent_index = int(i);
    }
    return layout;
}

void put_samples(const Layout &layout, quint32 pixel, uchar *out)
{
    switch (layout.colour_type) {
    case 3:
        out[0] = layout.index.value(pixel);
        break;
    case 2:
        out[0] = uchar(qRed(pixel));
        out[1] = uchar(qGreen(pixel));
        out[2] = uchar(qBlue(pixel));
        break;
    default:
        out[0] = uchar(qRed(pixel));
        out[1] = uchar(qGreen(pixel));
        out[2] = uchar(qBlue(pixel));
        out[3] = uchar(qAlpha(pixel));
    }
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Row filters: one of the five on every row, or per row the filter whose output is smallest as
// signed bytes, the usual estimate of what deflates best.
constexpr int adaptive = 5;

QByteArray filtered(const std::vector<uchar> &samples, int row_bytes, int rows, int bpp,
                    int strategy)
{
    QByteArray out;
    out.reserve(qsizetype(rows) * (row_bytes + 1));
    std::vector<uchar> zero(size_t(row_bytes), 0);
    std::array<std::vector<uchar>, 5> candidates;
    for (auto &candidate : candidates)
        candidate.resize(size_t(row_bytes));
    for (int y = 0; y < rows; ++y) {
        const uchar *row = samples.data() + size_t(y) * size_t(row_bytes);
        const uchar *up = y > 0 ? row - row_bytes : zero.data();
        if (strategy == 0) {
            out.append(char(0));
            out.append(reinterpret_cast<const char *>(row), row_bytes);
            continue;
        }
        for (int x = 0; x < row_bytes; ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0;
            const int b = up[x];
            const int c = x >= bpp ? up[x - bpp] : 0;
            candidates[0][size_t(x)] = row[x];
            candidates[1][size_t(x)] = uchar(row[x] - a);
            candidates[2][size_t(x)] = uchar(row[x] - b);
            candidates[3][size_t(x)] = uchar(row[x] - ((a + b) >> 1));
            candidates[4][size_t(x)] = uchar(row[x] - paeth(a, b, c));
        }
        int best = strategy;
        quint64 best_sum = ~quint64(0);
        for (int f = 0; f < 5 && strategy == adaptive; ++f) {
            quint64 sum = 0;
            for (uchar v : candidates[size_t(f)])
                sum += quint64(std::abs(int(qint8(v))));
            if (sum < best_sum) {
                best_sum = sum;
                best = f;
            }
        }
        out.append(char(best));
        out.append(reinterpret_cast<const char *>(candidates[size_t(best)].data()), row_bytes);
    }
    return out;
}

// One frame as it goes into the file.
struct Piece
{
    QRect region;
    quint8 blend = blend_source;
    QByteArray data; // zlib stream
};

// The region's pixels of target; with blend over, those equal to base are left transparent.
std::vector<uchar> region_samples(const Layout &layout, const Pixels &target, const Pixels *base,
                                  int canvas_width, const QRect &region)
{
    const int bpp = layout.bytes_per_pixel();
    std::vector<uchar> samples(size_t(region.width()) * size_t(region.height()) * size_t(bpp));
    uchar *out = samples.data();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const size_t at = size_t(y) * size_t(canvas_width) + size_t(x);
            const quint32 pixel = base && (*base)[at] == target[at] ? 0 : target[at];
            put_samples(layout, pixel, out);
            out += bpp;
        }
    }
    return samples;
}

// Opaque colour is drawn in shades: each row takes the filter that suits it. Elsewhere clear
// areas and palette indices often deflate better unfiltered; the quick compressor says which
// is smaller, before compressor compresses it.
QByteArray compress(const Compressor &compressor, const Compressor &quick,
                    const std::vector<uchar> &samples, const Layout &layout, const QRect &region)
{
    const int bpp = layout.bytes_per_pixel();
    const int row_bytes = region.width() * bpp;
    if (layout.colour_type == 2)
        return compressor.zlib(filtered(samples, row_bytes, region.height(), bpp, adaptive));
    QByteArray best_raw;
    qsizetype best_size = 0;
    for (int strategy : {adaptive, 0}) {
        QByteArray raw = filtered(samples, row_bytes, region.height(), bpp, strategy);
        const qsizetype size = quick.zlib(raw).size();
        if (best_raw.isEmpty() || size < best_size) {
            best_raw = std::move(raw);
            best_size = size;
        }
    }
    return compressor.zlib(best_raw);
}

// The smallest rectangle holding every pixel where target and base differ; a single pixel when
// they are the same, since a frame cannot be empty.
QRect changed_region(const Pixels &target, const Pixels &base, const QSize &size)
{
    int left = size.width(), right = -1, top = size.height(), bottom = -1;
    for (int y = 0; y < size.height(); ++y) {
        const quint32 *t = target.data() + size_t(y) * size_t(size.width());
        const quint32 *b = base.data() + size_t(y) * size_t(size.width());
        int x = 0;
        while (x < size.width() && t[x] == b[x])
            ++x;
        if (x == size.width())
            continue;
        int last = size.width() - 1;
        while (t[last] == b[last])
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return QRect(0, 0, 1, 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Over leaves a pixel as it was where the frame's pixel is transparent, and shows the frame's
// own pixel exactly where that is opaque or the pixel beneath is transparent.
bool over_is_exact(const Pixels &target, const Pixels &base, int canvas_width, const QRect &region)
{
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const size_t at = size_t(y) * size_t(canvas_width) + size_t(x);
            if (target[at] != base[at] && qAlpha(target[at]) != 255 && base[at] != 0)
                return false;
        }
    }
    return true;
}

QByteArray header_chunk(const Animation &animation, const Layout &layout)
{
    QByteArray ihdr;
    put32(ihdr, quint32(animation.size.width()));
    put32(ihdr, quint32(animation.size.height()));
    // Indices packed below 8 bits measured larger on the corpus: deflate finds byte runs.
    ihdr.append(char(8));
    ihdr.append(char(layout.colour_type));
    ihdr.append(3, char(0)); // deflate, adaptive filtering, no interlace
    return ihdr;
}

QByteArray frame_control(quint32 sequence, const Piece &piece, const Frame &frame, quint8 dispose)
{
    QByteArray fctl;
    put32(fctl, sequence);
    put32(fctl, quint32(piece.region.width()));
    put32(fctl, quint32(piece.region.height()));
    put32(fctl, quint32(piece.region.x()));
    put32(fctl, quint32(piece.region.y()));
    put16(fctl, frame.delay_num);
    put16(fctl, frame.delay_den);
    fctl.append(char(dispose));
    fctl.append(char(piece.blend));
    return fctl;
}

// A frame's control chunk and its pixels: the first frame's in IDAT, as the default image, the
// others' in fdAT.
void put_frame(QByteArray &out, quint32 &sequence, const Piece &piece, const Frame &frame,
               quint8 dispose, bool first)
{
    put_chunk(out, "fcTL", frame_control(sequence++, piece, frame, dispose));
    if (first) {
        put_chunk(out, "IDAT", piece.data);
        return;
    }
    QByteArray fdat;
    put32(fdat, sequence++);
    fdat.append(piece.data);
    put_chunk(out, "fdAT", fdat);
}

bool valid(const Animation &animation)
{
    if (animation.frames.isEmpty() || animation.size.isEmpty())
        return false;
    for (const Frame &frame : animation.frames) {
        if (frame.image.size() != animation.size)
            return false;
        if (frame.image.format() == QImage::Format_Indexed8 && frame.image.colorCount() == 0)
            return false;
    }
    return true;
}

} // namespace

QByteArray write(const Animation &animation, Effort effort)
{
    if (!valid(animation))
        return {};
    const Layout layout = layout_for(animation);
    const QSize size = animation.size;
    const int width = size.width();
    const Compressor trial(trial_level), quick(quick_level),
            final(effort == Effort::Smallest ? final_level : quick_final_level);

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    put_chunk(out, "IHDR", header_chunk(animation, layout));
    if (layout.colour_type == 3) {
        QByteArray plte, trns;
        for (QRgb colour : layout.palette) {
            plte.append(char(qRed(colour)));
            plte.append(char(qGreen(colour)));
            plte.append(char(qBlue(colour)));
            if (qAlpha(colour) != 255)
                trns.append(char(qAlpha(colour)));
        }
        put_chunk(out, "PLTE", plte);
        if (!trns.isEmpty())
            put_chunk(out, "tRNS", trns);
    }
    QByteArray actl;
    put32(actl, quint32(animation.frames.size()));
    put32(actl, animation.plays);
    put_chunk(out, "acTL", actl);

    quint32 sequence = 0;
    const Pixels transparent(size_t(width) * size_t(size.height()), 0);
    Pixels previous;      // the canvas as the previous frame left it
    Pixels previous_base; // the canvas the previous frame was drawn on
    Piece previous_piece; // written once the next frame has chosen its dispose
    for (qsizetype i = 0; i < animation.frames.size(); ++i) {
        const Pixels target = pixels_of(animation.frames[i].image);
        Piece best;
        quint8 best_dispose = dispose_none;
        Pixels best_base;
        if (i == 0) {
            best.region = QRect(QPoint(0, 0), size);
            const std::vector<uchar> samples = region_samples(layout, target, nullptr, width,
                                                              best.region);
            best.data = compress(final, quick, samples, layout, best.region);
            best_base = transparent;
        } else {
            for (quint8 dispose : {dispose_none, dispose_background, dispose_previous}) {
                if (i == 1 && dispose == dispose_previous)
                    continue; // a first frame cannot go back before itself
                Pixels base = dispose == dispose_previous ? previous_base : previous;
                if (dispose == dispose_background) {
                    const QRect r = previous_piece.region;
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        std::fill_n(base.begin() + qsizetype(y) * width + r.left(), r.width(), 0u);
                }
                Piece piece;
                piece.region = changed_region(target, base, size);
                for (quint8 blend : {blend_source, blend_over}) {
                    if (blend == blend_over
                        && (!layout.can_be_transparent()
                            || !over_is_exact(target, base, width, piece.region)))
                        continue;
                    piece.blend = blend;
                    piece.data = compress(trial, trial,
                                          region_samples(layout, target,
                                                         blend == blend_over ? &base : nullptr,
                                                         width, piece.region),
                                          layout, piece.region);
                    if (best.data.isEmpty() || piece.data.size() < best.data.size()) {
                        best = piece;
                        best_dispose = dispose;
                        best_base = base;
                    }
                }
            }
            best.data = compress(final, quick,
                                 region_samples(layout, target,
                                                best.blend == blend_over ? &best_base : nullptr,
                                                width, best.region),
                                 layout, best.region);
            put_frame(out, sequence, previous_piece, animation.frames[i - 1], best_dispose, i == 1);
        }
        previous_piece = best;
        previous_base = std::move(best_base);
        previous = target;
    }
    put_frame(out, sequence, previous_piece, animation.frames.last(), dispose_none,
              animation.frames.size() == 1);
    put_chunk(out, "IEND", QByteArray());
    return out;
}

} // namespace apng_writer
