#ifndef PELLAVO_PNG_DATA_H
#define PELLAVO_PNG_DATA_H

#include <QByteArray>
#include <QByteArrayView>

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

} // namespace png_data

#endif // PELLAVO_PNG_DATA_H
