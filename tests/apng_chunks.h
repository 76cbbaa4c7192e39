#ifndef PELLAVO_APNG_CHUNKS_H
#define PELLAVO_APNG_CHUNKS_H

// Writes animated PNGs for the tests from frames drawn with QImage: Qt's PNG writer encodes
// each frame, and its image data is wrapped in fcTL/fdAT. The file is kept as a list of chunks
// so that a test can break it in one place before assembling it.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QtEndian>

#include <zlib.h>

namespace apng_chunks {

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray signature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

inline quint32 crc(const QByteArray &type, const QByteArray &data)
{
    const QByteArray both = type + data;
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(both.constData()), uInt(both.size())));
}

inline QByteArray chunk_bytes(const Chunk &chunk)
{
    return be32(quint32(chunk.data.size())) + chunk.type + chunk.data
           + be32(crc(chunk.type, chunk.data));
}

// The signature and every chunk with its length and a right CRC.
inline QByteArray assemble(const QList<Chunk> &chunks)
{
    QByteArray out = signature();
    for (const Chunk &chunk : chunks)
        out += chunk_bytes(chunk);
    return out;
}

// The chunks of a PNG file; empty when the bytes are no PNG.
inline QList<Chunk> split(const QByteArray &png)
{
    QList<Chunk> chunks;
    if (!png.startsWith(signature()))
        return chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (at + 12 + qint64(length) > png.size())
            break;
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

inline QByteArray encode_png(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What Qt's writer made of one image: its IHDR, the chunks before the image data, the data.
struct Encoded
{
    QByteArray ihdr;
    QList<Chunk> before_data;
    QByteArray data; // every IDAT joined
};

inline Encoded encode(const QImage &image)
{
    Encoded encoded;
    for (const Chunk &chunk : split(encode_png(image))) {
        if (chunk.type == "IHDR")
            encoded.ihdr = chunk.data;
        else if (chunk.type == "IDAT")
            encoded.data += chunk.data;
        else if (chunk.type != "IEND" && encoded.data.isEmpty())
            encoded.before_data.append(chunk);
    }
    return encoded;
}

struct Frame
{
    Frame(const QImage &image = QImage(), QPoint offset = QPoint(), quint16 delay_num = 1,
          quint16 delay_den = 10, quint8 dispose = 0, quint8 blend = 0)
        : image(image)
        , offset(offset)
        , delay_num(delay_num)
        , delay_den(delay_den)
        , dispose(dispose)
        , blend(blend)
    {}

    QImage image; // encoded as it is: every frame of a file must give the same PNG colour type
    QPoint offset;
    quint16 delay_num;
    quint16 delay_den;
    quint8 dispose; // 0 none, 1 background, 2 previous
    quint8 blend;   // 0 source, 1 over
};

inline QByteArray fctl_data(quint32 sequence, const Frame &frame)
{
    return be32(sequence) + be32(quint32(frame.image.width())) + be32(quint32(frame.image.height()))
           + be32(quint32(frame.offset.x())) + be32(quint32(frame.offset.y()))
           + be16(frame.delay_num) + be16(frame.delay_den) + char(frame.dispose)
           + char(frame.blend);
}

struct Options
{
    quint32 plays = 1;
    // Not null: an IDAT image of the canvas's size that is not part of the animation.
    QImage default_image;
};

// IHDR (canvas size, the first encoded image's format), the chunks Qt wrote before its image
// data (PLTE, tRNS, ...), acTL, then an fcTL per frame with IDAT for the first frame (or
// the default image) and fdAT for the rest, IEND.
inline QList<Chunk> apng_chunks(const QSize &canvas, const QList<Frame> &frames,
                                const Options &options = Options())
{
    const bool separate_default = !options.default_image.isNull();
    const Encoded first = encode(separate_default ? options.default_image : frames.value(0).image);
    QByteArray ihdr = first.ihdr;
    ihdr.replace(0, 8, be32(quint32(canvas.width())) + be32(quint32(canvas.height())));

    QList<Chunk> chunks{{"IHDR", ihdr}};
    chunks.append({"acTL", be32(quint32(frames.size())) + be32(options.plays)});
    chunks += first.before_data;
    quint32 sequence = 0;
    if (separate_default)
        chunks.append({"IDAT", first.data});
    for (qsizetype i = 0; i < frames.size(); ++i) {
        chunks.append({"fcTL", fctl_data(sequence++, frames[i])});
        const QByteArray data = i == 0 && !separate_default ? first.data
                                                            : encode(frames[i].image).data;
        if (i == 0 && !separate_default)
            chunks.append({"IDAT", data});
        else
            chunks.append({"fdAT", be32(sequence++) + data});
    }
    chunks.append({"IEND", QByteArray()});
    return chunks;
}

inline QByteArray apng(const QSize &canvas, const QList<Frame> &frames,
                       const Options &options = Options())
{
    return assemble(apng_chunks(canvas, frames, options));
}

// An image of one colour.
inline QImage filled(const QSize &size, QRgb argb, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(argb));
    return image.convertToFormat(format);
}

} // namespace apng_chunks

#endif // PELLAVO_APNG_CHUNKS_H
