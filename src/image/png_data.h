#ifndef PELLAVO_PNG_DATA_H
#define PELLAVO_PNG_DATA_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// A PNG's image data: how many bytes its header asks for, and what its zlib stream holds.
namespace png_data {

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    int depth = 0;
    int colour_type = 0;
    bool interlaced = false;

    // IHDR's 13 bytes; nothing when they describe no PNG image.
    static std::optional<Header> from_ihdr(QByteArrayView ihdr);

    int bits_per_pixel() const;
    // The filtered rows' bytes, filter bytes included, every pass of an interlaced image.
    qint64 data_size() const;
};

struct Inflated
{
    bool complete = false; // the zlib stream reached its end without an error
    qint64 size = 0;       // what it inflated to, counted up to limit + 1
    bool trailing = false; // bytes after the stream's end
    QByteArray bytes;      // when kept
};

// Inflates a zlib stream; past limit bytes it stops. keep: the bytes are returned as well, and
// only complete when they match the stream's checksum; otherwise that is left to libpng, which
// reads the stream again.
Inflated inflate(QByteArrayView stream, qint64 limit, bool keep = false);

// The zlib stream of bytes, for an IDAT; empty when it fails.
QByteArray deflate(QByteArrayView bytes);

inline constexpr char signature[] = "\x89PNG\r\n\x1a\n";

struct Chunk
{
    QByteArrayView type;
    QByteArrayView data;
    QByteArrayView whole; // length, type, data and CRC
};

// The chunks up to IEND, or nothing when one runs past the end.
std::optional<QList<Chunk>> chunks_of(const QByteArray &png);

// Appends a chunk with its length and CRC.
void put_chunk(QByteArray &out, const char *type, QByteArrayView data);

// libpng inflates the whole stream after the last row, so a small file whose stream goes on
// past its rows can cost minutes: such a PNG again with a stream of its rows only, the chunks
// after the image data left out. Nothing for any other PNG, or one whose rows cannot be read.
// A stream that could not inflate to much more than the rows, by zlib's largest ratio, is
// taken as it is, uninflated.
std::optional<QByteArray> without_excess(const QByteArray &png);

} // namespace png_data

#endif // PELLAVO_PNG_DATA_H
