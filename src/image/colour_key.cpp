/*
 * Turns a 16-bit RGB PNG with a colour key into an 8-bit RGBA one, in memory. A cheap check of the
 * header and the chunks before the image data gates the work, and rewrite() repeats it itself, so
 * callers need not ask first. The image data is then joined, inflated, unfiltered pass by pass and
 * written into plain rows, which are compressed behind an adjusted header and the colour chunks
 * kept. Any failure gives nothing, and ImageCache::decode_bytes() then goes on with the original
 * bytes.
 */
#include "colour_key.h"

#include "png_data.h"

#include <QByteArrayView>
#include <QImageReader>
#include <QList>

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace colour_key {

namespace {

using png_data::Chunk;
using png_data::chunks_of;
using png_data::put_chunk;

quint16 be16(const unsigned char *p)
{
    return quint16(p[0] << 8 | p[1]);
}

// Qt's own rounding of a 16-bit sample to 8 bits.
inline uchar to_8_bits(quint16 value)
{
    // The subtraction keeps the top of the range from wrapping: 65535 gives 65408 >> 8 = 255,
    // where 65535 + 128 alone would give 256, which is 0 as a uchar.
    return uchar((value - (value >> 8) + 0x80) >> 8);
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b: 10, 20 and 15 predict 15, so
// c wins. The order of the ties is part of the PNG format.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filter of one row in place; previous is the row above, unfiltered, or null.
bool unfilter(uchar filter, uchar *row, const uchar *previous, qsizetype size, int bpp)
{
    // Must run upwards: left is read from bytes of this same row that are already restored. The
    // first bpp bytes have no left neighbour and use 0.
    for (qsizetype i = 0; i < size; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = previous ? previous[i] : 0;
        const int corner = previous && i >= bpp ? previous[i - bpp] : 0;
        switch (filter) {
        case 0:
            return true;
        case 1:
            row[i] = uchar(row[i] + left);
            break;
        case 2:
            row[i] = uchar(row[i] + up);
            break;
        case 3:
            // The sum is an int, so 200 and 100 average to 150 instead of wrapping first.
            row[i] = uchar(row[i] + (left + up) / 2);
            break;
        case 4:
            row[i] = uchar(row[i] + paeth(left, up, corner));
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool needs_rewrite(const QByteArray &png)
{
    // IHDR's depth and colour type first, without walking the chunks.
    if (png.size() < 33 || QByteArrayView(png.constData() + 12, 4) != "IHDR" || png[24] != 16
        || png[25] != 2)
        return false;
    const std::optional<QList<Chunk>> chunks = chunks_of(png);
    if (!chunks || chunks->isEmpty() || chunks->first().type != "IHDR")
        return false;
    const std::optional<png_data::Header> header = png_data::Header::from_ihdr(chunks->first().data);
    if (!header || header->depth != 16 || header->colour_type != 2)
        return false;
    // Whichever of IDAT and tRNS comes first decides; a key after the image data does not count.
    for (const Chunk &chunk : *chunks) {
        if (chunk.type == "IDAT")
            return false;
        if (chunk.type == "tRNS")
            return chunk.data.size() == 6;
    }
    return false;
}

std::optional<QByteArray> rewrite(const QByteArray &png)
{
    if (!needs_rewrite(png))
        return std::nullopt;
    const QList<Chunk> chunks = *chunks_of(png);
    const png_data::Header header = *png_data::Header::from_ihdr(chunks.first().data);
    const qint64 width = header.width, height = header.height;
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // Dividing the limit gives the pixels allowed at 4 bytes each: 256 MiB allows 67108864, just
    // 8192 by 8192. A limit of 0 means none.
    if (limit > 0 && width * height > limit / 4)
        return std::nullopt;

    QByteArray stream;
    quint16 key[3] = {};
    for (const Chunk &chunk : chunks) {
        if (chunk.type == "IDAT")
            stream.append(chunk.data.data(), chunk.data.size());
        else if (chunk.type == "tRNS")
            for (int i = 0; i < 3; ++i)
                key[i] = be16(reinterpret_cast<const uchar *>(chunk.data.data()) + 2 * i);
    }
    const qint64 needed = header.data_size();
    png_data::Inflated inflated = png_data::inflate(stream, needed, true);
    // The pass loop walks this buffer without bounds checks, so its size must match exactly.
    if (!inflated.complete || inflated.bytes.size() != needed)
        return std::nullopt;

    // Every pass unfiltered, its pixels placed into 8-bit RGBA rows with their filter byte.
    constexpr int bpp = 6;
    const qsizetype out_row = 1 + qsizetype(width) * 4;
    // The zero fill also sets each row's filter byte to 0, no filter; the loop below writes only
    // after it.
    QByteArray rows(out_row * qsizetype(height), '\0');
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    const int passes = header.interlaced ? 7 : 1;
    auto *data = reinterpret_cast<uchar *>(inflated.bytes.data());
    qsizetype at = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int sx = header.interlaced ? x0[pass] : 0, stepx = header.interlaced ? dx[pass] : 1;
        const int sy = header.interlaced ? y0[pass] : 0, stepy = header.interlaced ? dy[pass] : 1;
        // Rounded up, so a partial step still counts: at width 5 the second pass, starting at 4,
        // has (5 - 4 + 7) / 8 = 1 column; at width 4 it has none.
        const qint64 w = width > sx ? (width - sx + stepx - 1) / stepx : 0;
        const qint64 h = height > sy ? (height - sy + stepy - 1) / stepy : 0;
        // An empty pass has no bytes in the stream, not even filter bytes, so at stays put.
        if (w == 0 || h == 0)
            continue;
        const qsizetype row_size = qsizetype(w) * bpp;
        // Filters never reach back into an earlier pass.
        const uchar *previous = nullptr;
        for (qint64 r = 0; r < h; ++r) {
            uchar *row = data + at + 1;
            if (!unfilter(data[at], row, previous, row_size, bpp))
                return std::nullopt;
            uchar *out = reinterpret_cast<uchar *>(rows.data()) + (sy + r * stepy) * out_row + 1;
            for (qint64 c = 0; c < w; ++c) {
                const uchar *p = row + c * bpp;
                const quint16 red = be16(p), green = be16(p + 2), blue = be16(p + 4);
                uchar *q = out + (sx + c * stepx) * 4;
                q[0] = to_8_bits(red);
                q[1] = to_8_bits(green);
                q[2] = to_8_bits(blue);
                // Compared at full 16 bits: 0x1234 and 0x1235 both become 18 in 8 bits, but only
                // an exact match is transparent.
                q[3] = red == key[0] && green == key[1] && blue == key[2] ? 0 : 255;
            }
            previous = row;
            at += 1 + row_size;
        }
    }

    QByteArray out(png_data::signature, 8);
    QByteArray ihdr = chunks.first().data.toByteArray();
    ihdr[8] = 8;  // bits a sample
    ihdr[9] = 6;  // RGBA
    ihdr[12] = 0; // not interlaced
    put_chunk(out, "IHDR", ihdr);
    // The colour chunks stay; those in 16-bit samples, and the key itself, go.
    for (const Chunk &chunk : chunks.mid(1)) {
        // Chunks after the first IDAT are not carried over; new IDAT and IEND chunks are written
        // below.
        if (chunk.type == "IDAT" || chunk.type == "IEND")
            break;
        if (chunk.type != "tRNS" && chunk.type != "sBIT" && chunk.type != "bKGD")
            out.append(chunk.whole.data(), chunk.whole.size());
    }
    const QByteArray compressed = png_data::deflate(rows);
    if (compressed.isEmpty())
        return std::nullopt;
    put_chunk(out, "IDAT", compressed);
    put_chunk(out, "IEND", QByteArrayView());
    return out;
}

} // namespace colour_key
