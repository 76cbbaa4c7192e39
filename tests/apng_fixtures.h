#ifndef PELLAVO_APNG_FIXTURES_H
#define PELLAVO_APNG_FIXTURES_H

// Animated PNGs for the reader's tests and the fuzzer's seed corpus: well-formed ones of each
// kind, and malformed ones each broken in one place, with what the reader must make of them.

#include "apng.h"
#include "apng_chunks.h"

#include <QColorSpace>
#include <QPair>
#include <QString>

#include <functional>

namespace apng_fixtures {

using apng_chunks::Chunk;
using apng_chunks::filled;
using apng_chunks::Frame;

constexpr QRgb red = 0xffff0000;
constexpr QRgb green = 0xff00ff00;
constexpr QRgb blue = 0xff0000ff;
constexpr QRgb yellow = 0xffffff00;
constexpr QRgb clear = 0x00000000;

// Canvas 6 × 6. Frame 1: red in columns 0-3, clear in 4-5, over the whole canvas. Frame 2: at
// (2, 2), 4 × 4, green in its first column (canvas column 2), clear elsewhere. Frame 3: one
// yellow pixel at (0, 0), to show what frame 2's dispose left.
inline QByteArray dispose_blend(quint8 dispose1, quint8 blend2, quint8 dispose2)
{
    QImage first = filled(QSize(6, 6), clear);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 4; ++x)
            first.setPixel(x, y, red);
    }
    QImage second = filled(QSize(4, 4), clear);
    for (int y = 0; y < 4; ++y)
        second.setPixel(0, y, green);
    return apng_chunks::apng(QSize(6, 6),
                             {{first, QPoint(0, 0), 1, 10, dispose1, 0},
                              {second, QPoint(2, 2), 1, 10, dispose2, blend2},
                              {filled(QSize(1, 1), yellow), QPoint(0, 0), 1, 10, 0, 0}});
}

// Canvas 4 × 4: red whole, green whole, blue 2 × 2 at (1, 1); first frame in IDAT.
inline QList<Chunk> three_frames_chunks()
{
    return apng_chunks::apng_chunks(QSize(4, 4), {{filled(QSize(4, 4), red)},
                                                  {filled(QSize(4, 4), green)},
                                                  {filled(QSize(2, 2), blue), QPoint(1, 1)}});
}

inline QByteArray three_frames()
{
    return apng_chunks::assemble(three_frames_chunks());
}

// A yellow default image outside the animation, then red and green frames in fdAT.
inline QByteArray separate_default_image()
{
    apng_chunks::Options options;
    options.default_image = filled(QSize(4, 4), yellow);
    return apng_chunks::apng(QSize(4, 4),
                             {{filled(QSize(4, 4), red)}, {filled(QSize(4, 4), green)}}, options);
}

// Two frames of each PNG colour type Qt writes, the second at (1, 1) with blend over.
inline QByteArray colour_type(QImage::Format format)
{
    QImage first = filled(QSize(4, 4), red);
    QImage second = filled(QSize(2, 2), 0x800000ff);
    if (format == QImage::Format_Indexed8) {
        const QList<QRgb> palette{red, 0x800000ff, clear};
        first = first.convertToFormat(format, palette);
        second = second.convertToFormat(format, palette);
    } else {
        first = first.convertToFormat(format);
        second = second.convertToFormat(format);
    }
    return apng_chunks::apng(QSize(4, 4), {{first}, {second, QPoint(1, 1), 1, 10, 0, 1}});
}

// Two frames in Display P3, so that Qt writes an iCCP chunk.
inline QByteArray display_p3()
{
    QImage first = filled(QSize(3, 3), 0xff336699);
    QImage second = filled(QSize(3, 3), 0xff996633);
    first.setColorSpace(QColorSpace::DisplayP3);
    second.setColorSpace(QColorSpace::DisplayP3);
    return apng_chunks::apng(QSize(3, 3), {{first}, {second}});
}

inline QByteArray still()
{
    return apng_chunks::encode_png(filled(QSize(5, 3), blue));
}

// The index of the nth chunk of a type (counting from 0), or -1.
inline qsizetype find(const QList<Chunk> &chunks, const char *type, int nth = 0)
{
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type && nth-- == 0)
            return i;
    }
    return -1;
}

// A big-endian field of the nth chunk of a type replaced.
inline QList<Chunk> with_field(QList<Chunk> chunks, const char *type, int nth, int at,
                               const QByteArray &value)
{
    chunks[find(chunks, type, nth)].data.replace(at, value.size(), value);
    return chunks;
}

inline QList<Chunk> without(QList<Chunk> chunks, const char *type, int nth = 0)
{
    chunks.removeAt(find(chunks, type, nth));
    return chunks;
}

// Where the nth chunk of a type begins in the assembled file.
inline qsizetype offset_of(const QList<Chunk> &chunks, const char *type, int nth = 0)
{
    qsizetype offset = 8;
    const qsizetype index = find(chunks, type, nth);
    for (qsizetype i = 0; i < index; ++i)
        offset += 12 + chunks[i].data.size();
    return offset;
}

// The file with one byte of the nth chunk's data changed, its CRC left as it was.
inline QByteArray with_bad_crc(const QList<Chunk> &chunks, const char *type, int nth = 0)
{
    QByteArray bytes = apng_chunks::assemble(chunks);
    bytes[offset_of(chunks, type, nth) + 8] = char(bytes[offset_of(chunks, type, nth) + 8] ^ 1);
    return bytes;
}

// A canvas bigger than any allocation limit; frames of 1 × 1 in fdAT after a default image.
inline QByteArray absurd_canvas()
{
    apng_chunks::Options options;
    options.default_image = filled(QSize(1, 1), red);
    QList<Chunk> chunks = apng_chunks::apng_chunks(QSize(0x7fffffff, 0x7fffffff),
                                                   {{filled(QSize(1, 1), red)}}, options);
    return apng_chunks::assemble(chunks);
}

struct Malformed
{
    QString name;
    QByteArray bytes;
    apng::Error error;
    int frames;    // what is left to show
    bool animated; // whether that frame is the animation's first frame
};

inline QList<Malformed> malformed()
{
    using apng::Error;
    using apng_chunks::be32;
    const QList<Chunk> base = three_frames_chunks();
    const QByteArray whole = apng_chunks::assemble(base);
    const auto assembled = [](const QList<Chunk> &chunks) { return apng_chunks::assemble(chunks); };
    const auto moved = [](QList<Chunk> chunks, qsizetype from, qsizetype to) {
        chunks.move(from, to);
        return chunks;
    };

    // Frame 2's fdAT dropped and the later numbers moved down: fcTL follows fcTL.
    QList<Chunk> no_data = without(base, "fdAT", 0);
    no_data = with_field(no_data, "fcTL", 1, 0, be32(1));
    no_data = with_field(no_data, "fcTL", 2, 0, be32(2));
    no_data = with_field(no_data, "fdAT", 0, 0, be32(3));

    // Frame 2's fdAT moved before the IDAT, numbered as it stands.
    QList<Chunk> fdat_first = moved(base, find(base, "fdAT", 0), find(base, "IDAT"));
    fdat_first = with_field(fdat_first, "fdAT", 0, 0, be32(1));
    fdat_first = with_field(fdat_first, "fcTL", 1, 0, be32(2));

    QList<Chunk> idat_again = base;
    idat_again.insert(find(base, "IEND"), base[find(base, "IDAT")]);

    QList<Chunk> two_ihdr = base;
    two_ihdr.insert(1, base[0]);

    QList<Chunk> two_actl = base;
    two_actl.insert(find(base, "acTL"), base[find(base, "acTL")]);

    QList<Chunk> short_fdat = base;
    short_fdat[find(base, "fdAT", 1)].data = QByteArray(3, '\0');

    // Frame 2's data for a frame of twice its height: libpng would drop the rows it does not need.
    QList<Chunk> more_rows = base;
    more_rows[find(base, "fdAT", 0)].data = be32(2)
                                            + apng_chunks::encode(filled(QSize(4, 8), green)).data;
    QList<Chunk> after_stream = base;
    after_stream[find(base, "fdAT", 0)].data += QByteArray("trailing");

    QList<Chunk> garbage = base;
    garbage[find(base, "fdAT", 0)].data = be32(2) + QByteArray("no zlib stream here");

    // A chunk claiming 2^31 bytes before IEND.
    QByteArray over_length = assembled(without(base, "IEND"));
    over_length += be32(0x80000000u) + QByteArray("tEXt") + QByteArray(16, 'x');

    QList<Chunk> still_chunks = apng_chunks::split(still());

    // libpng allocates a chunk's claimed length before reading it: the reader must not hand
    // such a chunk on, even after the image data.
    QByteArray text_gigabyte = assembled(without(still_chunks, "IEND"));
    text_gigabyte += be32(0x44000000u) + QByteArray("tEXt") + QByteArray(16, 'x');

    // Qt's reader skips an ancillary chunk with a bad CRC and shows the image.
    QList<Chunk> text_first = still_chunks;
    text_first.insert(1, {"tEXt", QByteArray("Title\0x", 7)});

    return {
            {"empty", QByteArray(), Error::NotPng, 0, false},
            {"not_png", QByteArray("GIF89a\x04\x00\x04\x00", 10), Error::NotPng, 0, false},
            {"ihdr_not_first", assembled(moved(base, 1, 0)), Error::NotPng, 1, false},
            {"ihdr_zero_width", assembled(with_field(base, "IHDR", 0, 0, be32(0))), Error::NotPng,
             0, false},
            {"truncated_in_frame_3", whole.left(offset_of(base, "fcTL", 2) + 14), Error::Truncated,
             1, true},
            {"truncated_in_first_frame", whole.left(offset_of(base, "IDAT") + 12), Error::Truncated,
             0, false},
            {"no_iend", assembled(without(base, "IEND")), Error::Truncated, 1, true},
            {"bad_crc_in_frame_3", with_bad_crc(base, "fcTL", 2), Error::BadCrc, 1, true},
            {"bad_crc_in_ihdr", with_bad_crc(base, "IHDR"), Error::BadCrc, 0, false},
            {"sequence_swapped",
             assembled(with_field(with_field(base, "fcTL", 1, 0, be32(2)), "fdAT", 0, 0, be32(1))),
             Error::BadSequence, 1, true},
            {"sequence_gap", assembled(with_field(base, "fcTL", 2, 0, be32(4))), Error::BadSequence,
             1, true},
            {"sequence_not_from_zero", assembled(with_field(base, "fcTL", 0, 0, be32(1))),
             Error::BadSequence, 1, false},
            {"frame_outside_canvas", assembled(with_field(base, "fcTL", 2, 12, be32(3))),
             Error::FrameOutsideCanvas, 1, true},
            {"frame_offset_wraps", assembled(with_field(base, "fcTL", 2, 12, be32(0xffffffffu))),
             Error::FrameOutsideCanvas, 1, true},
            {"frame_size_wraps", assembled(with_field(base, "fcTL", 2, 4, be32(0xffffffffu))),
             Error::FrameOutsideCanvas, 1, true},
            {"first_frame_not_whole_canvas", assembled(with_field(base, "fcTL", 0, 4, be32(3))),
             Error::BadFrame, 1, false},
            {"frame_width_zero", assembled(with_field(base, "fcTL", 1, 4, be32(0))),
             Error::BadFrame, 1, true},
            {"unknown_dispose", assembled(with_field(base, "fcTL", 1, 24, QByteArray(1, 3))),
             Error::BadFrame, 1, true},
            {"unknown_blend", assembled(with_field(base, "fcTL", 1, 25, QByteArray(1, 2))),
             Error::BadFrame, 1, true},
            {"declared_frames_absurd", assembled(with_field(base, "acTL", 0, 0, be32(0xffffffffu))),
             Error::FrameCount, 1, false},
            {"declared_frames_zero", assembled(with_field(base, "acTL", 0, 0, be32(0))),
             Error::FrameCount, 1, false},
            {"more_fctl_than_declared", assembled(with_field(base, "acTL", 0, 0, be32(2))),
             Error::FrameCount, 1, true},
            {"fewer_fctl_than_declared", assembled(with_field(base, "acTL", 0, 0, be32(4))),
             Error::FrameCount, 1, true},
            {"frame_without_data", assembled(no_data), Error::NoImageData, 1, true},
            {"last_frame_without_data", assembled(without(base, "fdAT", 1)), Error::NoImageData, 1,
             true},
            {"no_idat", assembled(without(still_chunks, "IDAT")), Error::NoImageData, 0, false},
            {"actl_after_idat", assembled(moved(base, find(base, "acTL"), find(base, "IDAT"))),
             Error::BadChunk, 1, false},
            {"two_actl", assembled(two_actl), Error::BadChunk, 1, false},
            {"two_ihdr", assembled(two_ihdr), Error::BadChunk, 0, false},
            {"actl_wrong_length", assembled(with_field(base, "acTL", 0, 8, QByteArray(1, 0))),
             Error::BadChunk, 1, false},
            {"fctl_wrong_length", assembled(with_field(base, "fcTL", 1, 26, QByteArray(1, 0))),
             Error::BadChunk, 1, true},
            {"fdat_too_short", assembled(short_fdat), Error::BadChunk, 1, true},
            {"fdat_before_idat", assembled(fdat_first), Error::BadChunk, 1, false},
            {"idat_after_fdat", assembled(idat_again), Error::BadChunk, 1, true},
            {"chunk_length_over_limit", over_length, Error::BadChunk, 1, true},
            {"text_claims_a_gigabyte", text_gigabyte, Error::Truncated, 1, false},
            {"bad_crc_before_image_data", with_bad_crc(text_first, "tEXt"), Error::BadCrc, 1, false},
            {"frame_data_garbage", assembled(garbage), Error::Undecodable, 1, true},
            {"fdat_more_rows_than_frame", assembled(more_rows), Error::BadFrame, 1, true},
            {"fdat_bytes_after_stream", assembled(after_stream), Error::BadFrame, 1, true},
            {"canvas_absurd", absurd_canvas(), Error::TooLarge, 0, false},
    };
}

// Files for a fuzzer to start from: one of each well-formed kind, and every malformed one.
inline QList<QPair<QString, QByteArray>> corpus()
{
    QList<QPair<QString, QByteArray>> files{
            {"still", still()},
            {"three_frames", three_frames()},
            {"separate_default_image", separate_default_image()},
            {"dispose_background_blend_over", dispose_blend(1, 1, 1)},
            {"dispose_previous_blend_source", dispose_blend(0, 0, 2)},
            {"palette", colour_type(QImage::Format_Indexed8)},
            {"grey", colour_type(QImage::Format_Grayscale8)},
            {"rgb", colour_type(QImage::Format_RGB32)},
            {"rgba64", colour_type(QImage::Format_RGBA64)},
            {"display_p3", display_p3()},
    };
    for (const Malformed &file : malformed())
        files.append({file.name, file.bytes});
    return files;
}

} // namespace apng_fixtures

#endif // PELLAVO_APNG_FIXTURES_H
