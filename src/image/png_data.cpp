/*
 * Works on PNG bytes at two levels, the chunk list and the zlib stream its IDAT chunks share,
 * without undoing row filters or decoding a pixel. The main path is without_excess: it splits the
 * file into chunks, derives from IHDR how many row bytes the image needs, inflates the joined IDAT
 * data to just past that, and writes a new file if the stream went on. Views into the input carry
 * the chunks, so that input must outlive them. No state is kept between calls.
 */
#include "png_data.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace png_data {

namespace {

// Read through unsigned char, since a plain char of 0x80 or more may be negative and would smear
// its sign over the higher bytes.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

// Zero marks an unknown colour type, which from_ihdr relies on to reject the header. Palette
// images (3) store one index per pixel.
int channels(int colour_type)
{
    switch (colour_type) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    }
    return 0;
}

// Each row is padded to whole bytes and led by one filter byte: 10 pixels of 1 bit take 1 + (10 +
// 7) / 8 = 3 bytes. An empty pass has no rows, so no filter bytes either.
qint64 rows_size(qint64 width, qint64 height, int bits)
{
    if (width == 0 || height == 0)
        return 0;
    return height * (1 + (width * bits + 7) / 8);
}

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// Past this much excess a stream is inflated first to find its rows' end: libpng spends about
// a tenth of a second on it.
constexpr qint64 tolerated_excess = qint64(64) << 20;
// zlib makes at most this many bytes of one byte of deflate data.
constexpr qint64 largest_ratio = 1032;

} // namespace

std::optional<Header> Header::from_ihdr(QByteArrayView ihdr)
{
    if (ihdr.size() != 13)
        return std::nullopt;
    Header header;
    header.width = be32(ihdr.data());
    header.height = be32(ihdr.data() + 4);
    header.depth = quint8(ihdr[8]);
    header.colour_type = quint8(ihdr[9]);
    header.interlaced = quint8(ihdr[12]) == 1;
    if (header.width == 0 || header.height == 0 || channels(header.colour_type) == 0)
        return std::nullopt;
    return header;
}

int Header::bits_per_pixel() const
{
    return channels(colour_type) * depth;
}

qint64 Header::data_size() const
{
    const int bits = bits_per_pixel();
    if (!interlaced)
        return rows_size(width, height, bits);
    // Adam7: each pass's first column and row, and its steps.
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    // Dividing rounds up, so a partly filled step still counts. For the second pass (x0 4, dx 8) a
    // width of 5 gives (5 - 4 + 7) / 8 = 1 column, a width of 4 gives 0.
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    qint64 size = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const qint64 w = (qint64(width) - x0[pass] + dx[pass] - 1) / dx[pass];
        const qint64 h = (qint64(height) - y0[pass] + dy[pass] - 1) / dy[pass];
        size += rows_size(std::max<qint64>(w, 0), std::max<qint64>(h, 0), bits);
    }
    return size;
}

Inflated inflate(QByteArrayView stream, qint64 limit, bool keep)
{
    Inflated result;
    // The two-byte header by hand, then raw deflate data: zlib would sum every byte it makes.
    if (stream.size() < 2)
        return result;
    const int method = quint8(stream[0]), flags = quint8(stream[1]);
    // Deflate, a window of at most 32 KiB, a header that divides by 31, and no preset dictionary.
    // 0x78 0x9c passes: 120 * 256 + 156 = 30876 = 31 * 996.
    if ((method & 0x0f) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0
        || (flags & 0x20) != 0)
        return result;
    z_stream z = {};
    // Negative window bits select raw deflate, so zlib leaves the four checksum bytes unread for
    // the code after the loop.
    if (inflateInit2(&z, -15) != Z_OK)
        return result;
    unsigned char scratch[64 * 1024];
    const auto *in = reinterpret_cast<const Bytef *>(stream.data()) + 2;
    qsizetype left = stream.size() - 2;
    if (keep)
        result.bytes.reserve(qsizetype(std::min<qint64>(limit, qint64(1) << 30)));
    int status = Z_OK;
    // At exactly limit bytes the loop still runs, to tell a stream that ends there from one that
    // goes on. Hence size can pass limit by up to one scratch buffer, while the kept bytes are cut
    // at limit.
    while (status == Z_OK && result.size <= limit) {
        if (z.avail_in == 0 && left > 0) {
            // avail_in is only a uInt, so a long stream is handed over in steps.
            const uInt step = uInt(std::min<qsizetype>(left, 1 << 30));
            z.next_in = const_cast<Bytef *>(in);
            z.avail_in = step;
            in += step;
            left -= step;
        }
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        status = ::inflate(&z, Z_NO_FLUSH);
        const qint64 made = qint64(sizeof scratch - z.avail_out);
        if (keep)
            result.bytes.append(reinterpret_cast<const char *>(scratch),
                                qsizetype(std::min(made, limit - result.size)));
        result.size += made;
        // With no output made, Z_BUF_ERROR stands and ends the loop: this is how a stream cut
        // short stops.
        if (status == Z_BUF_ERROR && made > 0)
            status = Z_OK; // the output was full; there is more
    }
    constexpr qsizetype checksum = 4;
    // Unread input, both in zlib's current step and not yet handed over. After the stream's end, 3
    // bytes leave it incomplete, 4 are just the checksum, and 6 mean trailing data.
    const qsizetype after = qsizetype(z.avail_in) + left;
    result.complete = status == Z_STREAM_END && after >= checksum;
    result.trailing = result.complete && after > checksum;
    // Bytes kept go on without the stream they came from: their sum is checked here.
    if (keep && result.complete && result.size <= limit) {
        const char *sum = stream.data() + (stream.size() - after);
        result.complete = adler32_z(adler32(0, Z_NULL, 0),
                                    reinterpret_cast<const Bytef *>(result.bytes.constData()),
                                    size_t(result.bytes.size()))
                          == be32(sum);
    }
    inflateEnd(&z);
    return result;
}

QByteArray deflate(QByteArrayView bytes)
{
    // A buffer of compressBound size always suffices; compress2 then lowers size to the bytes
    // written.
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(bytes.data()), uLong(bytes.size()), 1)
        != Z_OK)
        return QByteArray();
    out.truncate(qsizetype(size));
    return out;
}

// The chunks are views into png, valid only while it lives unchanged. CRCs are not checked, and
// bytes after IEND are ignored.
std::optional<QList<Chunk>> chunks_of(const QByteArray &png)
{
    if (png.size() < 8 || std::memcmp(png.constData(), signature, 8) != 0)
        return std::nullopt;
    QList<Chunk> chunks;
    qsizetype at = 8;
    while (png.size() - at >= 12) {
        const quint32 length = be32(png.constData() + at);
        // Comparing with what remains, less the 12 bytes of length, type and CRC, keeps a huge
        // length from being added to at first.
        if (length > 0x7fffffffu || qint64(length) > png.size() - at - 12)
            return std::nullopt;
        const char *start = png.constData() + at;
        chunks.append({QByteArrayView(start + 4, 4), QByteArrayView(start + 8, length),
                       QByteArrayView(start, 12 + qsizetype(length))});
        at += 12 + qsizetype(length);
        if (chunks.last().type == "IEND")
            return chunks;
    }
    return std::nullopt;
}

void put_chunk(QByteArray &out, const char *type, QByteArrayView data)
{
    put32(out, quint32(data.size()));
    // The CRC covers type and data but not the length. An offset is kept, not a pointer, because
    // appending may move the buffer.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data.data(), data.size());
    put32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start),
                             uInt(4 + data.size()))));
}

std::optional<QByteArray> without_excess(const QByteArray &png)
{
    const std::optional<QList<Chunk>> chunks = chunks_of(png);
    if (!chunks || chunks->isEmpty() || chunks->first().type != "IHDR")
        return std::nullopt;
    const std::optional<Header> header = Header::from_ihdr(chunks->first().data);
    if (!header)
        return std::nullopt;
    const qint64 needed = header->data_size();
    qint64 compressed = 0;
    for (const Chunk &chunk : *chunks) {
        if (chunk.type == "IDAT")
            compressed += chunk.data.size();
    }
    // For 1,000,000 row bytes the bound is 68,108,864, so up to 65,996 compressed bytes return
    // here without inflating.
    if (compressed * largest_ratio <= needed + tolerated_excess)
        return std::nullopt;

    QByteArray stream;
    stream.reserve(qsizetype(compressed));
    for (const Chunk &chunk : *chunks) {
        if (chunk.type == "IDAT")
            stream.append(chunk.data.data(), chunk.data.size());
    }
    const Inflated inflated = inflate(stream, needed, true);
    // The complete flag is not consulted: a stream stopped past its limit normally has not reached
    // its end. Exactly the needed rows must have been kept.
    if (inflated.size <= needed || inflated.bytes.size() != needed)
        return std::nullopt;
    stream.clear();

    // Stored, not compressed: the copy only lives until Qt's reader has read it.
    uLongf size = compressBound(uLong(needed));
    QByteArray rows(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(rows.data()), &size,
                  reinterpret_cast<const Bytef *>(inflated.bytes.constData()), uLong(needed), 0)
        != Z_OK)
        return std::nullopt;
    rows.truncate(qsizetype(size));

    QByteArray out(signature, 8);
    for (const Chunk &chunk : *chunks) {
        if (chunk.type == "IDAT")
            break;
        out.append(chunk.whole.data(), chunk.whole.size());
    }
    // A chunk's length may not exceed 2^31 - 1, so longer row data is spread over several IDATs,
    // which readers join again.
    constexpr qsizetype longest = 0x7fffffff;
    for (qsizetype at = 0; at < rows.size(); at += longest)
        put_chunk(out, "IDAT", QByteArrayView(rows).sliced(at, std::min(longest, rows.size() - at)));
    put_chunk(out, "IEND", QByteArrayView());
    return out;
}

} // namespace png_data
