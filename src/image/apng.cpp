/*
 * Decodes a PNG or APNG held in memory into frames as large as the canvas, plus a fault code and
 * text when something is wrong. Walker reads the chunks once into a Layout, which holds views into
 * the file's bytes rather than copies, so the input must outlive it. composite() then wraps each
 * frame's data as a small PNG, has Qt read it, and paints it on one running canvas in file order,
 * since each frame builds on what the one before left. Stills, and animations that yield no frame,
 * go through decode_still() instead. The first fault noted stays in the result even when a picture
 * could still be shown.
 */
#include "apng.h"

#include "colour_key.h"
#include "png_data.h"

#include <QByteArrayView>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace apng {

// Adds half the denominator before the integer division, so the result is rounded to the nearest
// millisecond: 1/16 s gives (1000 + 8) / 16 = 63. delay_den must not be 0; read_fctl() stores 100
// in that case.
int Frame::delay_ms() const
{
    return int((quint32(delay_num) * 1000 + delay_den / 2) / delay_den);
}

// Images that share a pixel buffer have the same cache key, so a shared buffer is counted once.
// Frames that composite() left without an image are null and add nothing.
qint64 Animation::frame_bytes() const
{
    QSet<qint64> seen;
    qint64 bytes = 0;
    for (const Frame &frame : frames) {
        if (!frame.image.isNull() && !seen.contains(frame.image.cacheKey())) {
            seen.insert(frame.image.cacheKey());
            bytes += frame.image.sizeInBytes();
        }
    }
    return bytes;
}

namespace {

// The array also holds the literal's closing NUL, so comparisons and copies go by signature_size,
// not by the size of the array.
const char signature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype signature_size = 8;
// The largest length PNG allows, 2^31 - 1. Width and height are held to it too, which lets them be
// cast to int.
constexpr quint32 max_chunk_length = 0x7fffffff;
constexpr qint64 bytes_per_pixel = 4;

quint32 be32(const char *p)
{
    // Plain char may be signed; without the cast a byte of 0x80 or more would be sign-extended and
    // spoil the higher bytes. The caller must have checked that four bytes are there.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

quint16 be16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] << 8 | u[1]);
}

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// The CRC of a PNG chunk covers its type and data but not its length, so callers pass a pointer to
// the type and a size of 4 plus the data's.
quint32 crc_of(const char *type_and_data, qsizetype size)
{
    // zlib takes at most a uInt at a time.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(type_and_data);
    while (size > 0) {
        const uInt step = uInt(qMin<qsizetype>(size, 1 << 30));
        crc = crc32(crc, p, step);
        p += step;
        size -= step;
    }
    return quint32(crc);
}

void put_chunk(QByteArray &out, const char *type, QByteArrayView data)
{
    put32(out, quint32(data.size()));
    // An index rather than a pointer, because the appends below may move the buffer. The CRC is
    // then taken over the type and data as they lie in out.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data.data(), data.size());
    put32(out, crc_of(out.constData() + start, 4 + data.size()));
}

// A chunk from the file copied into every frame's PNG as it stands (its CRC already checked).
struct CopiedChunk
{
    // A view into the file's bytes, valid only while they live.
    QByteArrayView bytes;          // length, type, data and CRC
    bool first_frame_only = false; // colour information: it sets the colour space, no pixels
};

struct FrameLayout
{
    Frame frame;
    // One view for each chunk, in file order; frame_stream() joins them into one zlib stream.
    QList<QByteArrayView> data; // IDAT or fdAT contents, fdAT's sequence number dropped
    // The frame's fcTL came before the first IDAT, so its pixels are the IDAT data. An fdAT may
    // not add to such a frame.
    bool from_idat = false;
};

struct Layout
{
    // frame_png() overwrites width and height in a copy of these; the remaining five bytes, such
    // as bit depth and colour type, hold for each frame.
    QByteArray ihdr; // IHDR's 13 bytes
    QList<CopiedChunk> copied;
    QList<FrameLayout> frames;
};

// The first fault found is the one reported.
void note_fault(Animation &result, Error error, const QString &text)
{
    if (result.ok()) {
        result.error = error;
        result.error_text = text;
    }
}

// Bytes outside printable ASCII become '?', so that a damaged type cannot put control characters
// into the message.
QString chunk_name(QByteArrayView type)
{
    QString name;
    for (char c : type)
        name += (c >= 0x21 && c <= 0x7e) ? QChar(c) : QChar(u'?');
    return name;
}

// Walks the chunks, filling result's header fields and layout, and stops at the first fault.
class Walker
{
public:
    Walker(const QByteArray &png, Animation &result, Layout &layout)
        : png(png)
        , result(result)
        , layout(layout)
    {}

    // Each reader below returns false once it has noted a fault, and that ends the walk. What was
    // gathered up to then stays in result and layout, where decode_frames() may still use the
    // first frame.
    void run();

private:
    // Returns false whatever the fault, so a reader can note it and stop with a single return.
    bool fail(Error error, const QString &text);
    bool read_ihdr(QByteArrayView data);
    bool read_actl(QByteArrayView data);
    bool read_fctl(QByteArrayView data);
    bool read_idat(QByteArrayView data);
    bool read_fdat(QByteArrayView data);
    bool read_copied(QByteArrayView type, QByteArrayView chunk, QByteArrayView data);
    bool next_sequence(quint32 sequence, const char *type);
    bool check_last_frame_has_data();

    const QByteArray &png;
    Animation &result;
    Layout &layout;
    qsizetype offset = 0; // of the chunk being read
    // One counter for fcTL and fdAT together, in file order: fcTL 0, IDAT, fcTL 1, fdAT 2, fdAT 3,
    // fcTL 4.
    quint32 expected_sequence = 0;
    bool seen_idat = false;
    // Another chunk has followed the image data; a further IDAT is then a fault, as IDAT chunks
    // must be consecutive.
    bool idat_ended = false;
    bool actl_ahead = false; // an acTL stands before the image data, perhaps after an fcTL
};

// Whether an acTL comes before the first IDAT: acTL need only precede the image data, so an
// fcTL before it already belongs to the animation.
bool actl_before_image_data(const QByteArray &png)
{
    qsizetype at = signature_size;
    // 12 bytes is the smallest chunk: length, type and CRC of four bytes each, with no data.
    while (png.size() - at >= 12) {
        const quint32 length = be32(png.constData() + at);
        const QByteArrayView type(png.constData() + at + 4, 4);
        if (type == "acTL")
            return true;
        // A bad length just ends the search, since run() meets the same chunk later and reports
        // it. The length is compared with what is left instead of being added to at, so nothing is
        // read past the end.
        if (type == "IDAT" || type == "IEND" || length > max_chunk_length
            || qint64(length) > png.size() - at - 12)
            return false;
        at += 12 + qsizetype(length);
    }
    return false;
}

bool Walker::fail(Error error, const QString &text)
{
    note_fault(result, error, text);
    return false;
}

void Walker::run()
{
    // The size is tested first, so that memcmp never reads beyond a short file.
    if (png.size() < signature_size
        || std::memcmp(png.constData(), signature, signature_size) != 0) {
        fail(Error::NotPng, QStringLiteral("PNG の署名がありません"));
        return;
    }
    offset = signature_size;
    // Has to be known before the loop: an fcTL may stand ahead of the acTL, and read_fctl() must
    // already know then whether to heed it.
    actl_ahead = actl_before_image_data(png);
    bool first = true;
    for (;;) {
        const qsizetype left = png.size() - offset;
        // The file ends exactly between two chunks, so no chunk is cut, but IEND never came.
        if (left == 0) {
            fail(Error::Truncated, QStringLiteral("IEND がないままファイルが終わっています"));
            return;
        }
        if (left < 12) {
            fail(Error::Truncated,
                 QStringLiteral("オフセット %1 のチャンクが途中で切れています").arg(offset));
            return;
        }
        const char *at = png.constData() + offset;
        const quint32 length = be32(at);
        const QByteArrayView type(at + 4, 4);
        if (length > max_chunk_length) {
            fail(Error::BadChunk,
                 QStringLiteral("チャンク %1 の長さ %2 が PNG の上限を超えています")
                         .arg(chunk_name(type))
                         .arg(length));
            return;
        }
        // Once this has passed, the chunk's data and its CRC lie wholly within the file, which the
        // reads below rely on. left is at least 12 here, so the subtraction cannot go negative.
        if (qint64(length) > left - 12) {
            fail(Error::Truncated,
                 QStringLiteral("チャンク %1 (オフセット %2, %3 バイト) が途中で切れています")
                         .arg(chunk_name(type))
                         .arg(offset)
                         .arg(length));
            return;
        }
        const QByteArrayView data(at + 8, length);
        if (crc_of(at + 4, 4 + qsizetype(length)) != be32(at + 8 + length)) {
            fail(Error::BadCrc, QStringLiteral("チャンク %1 (オフセット %2) の CRC が合いません")
                                        .arg(chunk_name(type))
                                        .arg(offset));
            return;
        }
        const QByteArrayView chunk(at, 12 + qsizetype(length));

        // Set by any chunk type other than IDAT, even one that is otherwise ignored: IDAT, tEXt,
        // IDAT is refused at the second IDAT.
        if (seen_idat && type != "IDAT")
            idat_ended = true;
        bool go_on = true;
        if (first) {
            if (type != "IHDR") {
                fail(Error::NotPng, QStringLiteral("最初のチャンクが IHDR ではありません"));
                return;
            }
            go_on = read_ihdr(data);
            first = false;
        } else if (type == "IHDR") {
            go_on = fail(Error::BadChunk, QStringLiteral("IHDR が二つあります"));
        } else if (type == "acTL") {
            go_on = read_actl(data);
        } else if (type == "fcTL") {
            go_on = read_fctl(data);
        } else if (type == "IDAT") {
            go_on = read_idat(data);
        } else if (type == "fdAT") {
            go_on = read_fdat(data);
        } else if (type == "IEND") {
            // The walk ends here; bytes after IEND are not looked at.
            if (!seen_idat) {
                fail(Error::NoImageData, QStringLiteral("IDAT がありません"));
                return;
            }
            // A still has no frames in the layout, as read_fctl() skips each fcTL without an acTL
            // ahead, so there is nothing left to compare.
            if (!actl_ahead)
                return;
            // Other frames are checked when the next fcTL arrives; the last one has none after it.
            if (!check_last_frame_has_data())
                return;
            // Too many fcTL chunks were refused as they came, so this finds too few, such as acTL
            // declaring 5 frames with 4 present.
            if (quint32(layout.frames.size()) != result.declared_frames)
                fail(Error::FrameCount,
                     QStringLiteral("acTL は %1 フレームとしていますが、fcTL は %2 個です")
                             .arg(result.declared_frames)
                             .arg(layout.frames.size()));
            return;
        } else {
            go_on = read_copied(type, chunk, data);
        }
        if (!go_on)
            return;
        offset += chunk.size();
    }
}

bool Walker::read_ihdr(QByteArrayView data)
{
    if (data.size() != 13)
        return fail(Error::NotPng,
                    QStringLiteral("IHDR の長さが %1 バイトです (13 のはず)").arg(data.size()));
    const quint32 width = be32(data.data());
    const quint32 height = be32(data.data() + 4);
    // Tested before the casts to int below. The canvas is set only when the size passes, and
    // decode_still() asks whether it is valid.
    if (width == 0 || height == 0 || width > max_chunk_length || height > max_chunk_length)
        return fail(Error::NotPng, QStringLiteral("IHDR の大きさ %1 × %2 は PNG にありえません")
                                           .arg(width)
                                           .arg(height));
    layout.ihdr = data.toByteArray();
    result.canvas = QSize(int(width), int(height));
    return true;
}

bool Walker::read_actl(QByteArrayView data)
{
    if (result.has_actl)
        return fail(Error::BadChunk, QStringLiteral("acTL が二つあります"));
    // Set before the remaining checks, so it also holds for an acTL that is itself refused;
    // decode_frames() consults it after a failed walk.
    result.has_actl = true;
    if (seen_idat)
        return fail(Error::BadChunk, QStringLiteral("acTL が画像データの後にあります"));
    if (data.size() != 8)
        return fail(Error::BadChunk,
                    QStringLiteral("acTL の長さが %1 バイトです (8 のはず)").arg(data.size()));
    result.declared_frames = be32(data.data());
    result.plays = be32(data.data() + 4);
    if (result.declared_frames == 0)
        return fail(Error::FrameCount, QStringLiteral("acTL のフレーム数が 0 です"));
    if (result.declared_frames > quint32(max_frames))
        return fail(Error::FrameCount,
                    QStringLiteral("acTL のフレーム数 %1 は上限 %2 を超えています")
                            .arg(result.declared_frames)
                            .arg(max_frames));
    // Frames from an fcTL that preceded this acTL are already in the layout and could not be
    // compared with the count until now.
    if (quint32(layout.frames.size()) > result.declared_frames)
        return fail(Error::FrameCount,
                    QStringLiteral("acTL は %1 フレームとしていますが、fcTL がそれより多くあります")
                            .arg(result.declared_frames));
    return true;
}

// The counter moves on only when the number matches, so a gap, a repeat or a swapped pair is
// caught at the first chunk out of place.
bool Walker::next_sequence(quint32 sequence, const char *type)
{
    if (sequence != expected_sequence)
        return fail(Error::BadSequence, QStringLiteral("%1 の順番号が %2 です (%3 のはず)")
                                                .arg(QLatin1String(type))
                                                .arg(sequence)
                                                .arg(expected_sequence));
    ++expected_sequence;
    return true;
}

bool Walker::check_last_frame_has_data()
{
    if (!layout.frames.isEmpty() && layout.frames.last().data.isEmpty())
        return fail(Error::NoImageData, QStringLiteral("フレーム %1 に画像データがありません")
                                                .arg(layout.frames.size()));
    return true;
}

bool Walker::read_fctl(QByteArrayView data)
{
    if (!actl_ahead)
        return true; // without acTL the file is a still PNG, and fcTL means nothing
    if (data.size() != 26)
        return fail(Error::BadChunk,
                    QStringLiteral("fcTL の長さが %1 バイトです (26 のはず)").arg(data.size()));
    const char *p = data.data();
    if (!next_sequence(be32(p), "fcTL"))
        return false;
    // A new fcTL closes the frame before it. This also refuses a second fcTL ahead of the IDAT,
    // since the first has no data yet.
    if (!check_last_frame_has_data())
        return false;
    // Counted from 1, for the messages and for the comparison with the declared count. If the acTL
    // is yet to come, read_actl() makes that comparison.
    const int number = int(layout.frames.size()) + 1;
    if (result.has_actl && quint32(number) > result.declared_frames)
        return fail(Error::FrameCount,
                    QStringLiteral("acTL は %1 フレームとしていますが、fcTL がそれより多くあります")
                            .arg(result.declared_frames));
    const quint32 width = be32(p + 4), height = be32(p + 8);
    const quint32 x = be32(p + 12), y = be32(p + 16);
    const quint8 dispose = quint8(p[24]), blend = quint8(p[25]);
    if (width == 0 || height == 0)
        return fail(Error::BadFrame, QStringLiteral("フレーム %1 の大きさが %2 × %3 です")
                                             .arg(number)
                                             .arg(width)
                                             .arg(height));
    // Keeps the casts to Dispose and Blend below within the values defined for them.
    if (dispose > 2 || blend > 1)
        return fail(Error::BadFrame,
                    QStringLiteral(
                            "フレーム %1 の dispose_op %2 / blend_op %3 は定義されていません")
                            .arg(number)
                            .arg(dispose)
                            .arg(blend));
    const quint64 canvas_w = quint64(result.canvas.width()),
                  canvas_h = quint64(result.canvas.height());
    // Summed in 64 bits: with x = 4294967295 and width 2, a 32-bit sum would wrap to 1 and pass.
    // Staying inside the canvas also means that the four values fit an int.
    if (quint64(x) + width > canvas_w || quint64(y) + height > canvas_h)
        return fail(Error::FrameOutsideCanvas,
                    QStringLiteral("フレーム %1 (%2, %3 から %4 × %5) がキャンバス %6 × %7 "
                                   "の外にはみ出しています")
                            .arg(number)
                            .arg(x)
                            .arg(y)
                            .arg(width)
                            .arg(height)
                            .arg(canvas_w)
                            .arg(canvas_h));
    // An fcTL before the first IDAT makes the default image the first frame. The IDAT is encoded
    // at IHDR's size, so the region must be the whole canvas.
    const bool from_idat = !seen_idat;
    if (from_idat && (x != 0 || y != 0 || quint64(width) != canvas_w || quint64(height) != canvas_h))
        return fail(Error::BadFrame,
                    QStringLiteral(
                            "IDAT の前の fcTL (%1, %2 から %3 × %4) がキャンバス全体ではありません")
                            .arg(x)
                            .arg(y)
                            .arg(width)
                            .arg(height));

    FrameLayout frame;
    frame.from_idat = from_idat;
    frame.frame.sequence = be32(p);
    frame.frame.region = QRect(int(x), int(y), int(width), int(height));
    frame.frame.delay_num = be16(p + 20);
    const quint16 den = be16(p + 22);
    // The APNG format reads a denominator of 0 as 100, so 5/0 lasts 50 ms. It also keeps
    // delay_ms() from dividing by zero.
    frame.frame.delay_den = den == 0 ? 100 : den;
    frame.frame.dispose = Dispose(dispose);
    frame.frame.blend = Blend(blend);
    layout.frames.append(frame);
    return true;
}

bool Walker::read_idat(QByteArrayView data)
{
    if (idat_ended)
        return fail(Error::BadChunk,
                    QStringLiteral("IDAT が他のチャンクで分かれています (オフセット %1)")
                            .arg(offset));
    seen_idat = true;
    if (!result.has_actl)
        return true;
    // With no fcTL before it, the IDAT is only a picture for readers that don't know APNG. Its
    // data is left out of the layout and the animation starts with the first fdAT frame.
    if (layout.frames.isEmpty()) {
        result.default_image_is_first_frame = false;
        return true;
    }
    layout.frames.last().data.append(data);
    return true;
}

bool Walker::read_fdat(QByteArrayView data)
{
    if (!result.has_actl)
        return true;
    if (data.size() < 4)
        return fail(Error::BadChunk, QStringLiteral("fdAT の長さが %1 バイトです").arg(data.size()));
    // Counted before the checks of position below, as the number belongs to the file's order and
    // not to the frame.
    if (!next_sequence(be32(data.data()), "fdAT"))
        return false;
    if (!seen_idat)
        return fail(Error::BadChunk, QStringLiteral("fdAT が IDAT より前にあります"));
    // A from_idat frame is complete with its IDAT chunks, so an fdAT right after them lacks the
    // fcTL that would open its own frame.
    if (layout.frames.isEmpty() || layout.frames.last().from_idat)
        return fail(Error::BadChunk, QStringLiteral("fdAT の前にそのフレームの fcTL がありません"));
    layout.frames.last().data.append(data.sliced(4));
    return true;
}

bool Walker::read_copied(QByteArrayView type, QByteArrayView chunk, QByteArrayView data)
{
    if (seen_idat)
        return true; // after the image data these change nothing
    // Chunks that go into every frame keep the sizes the PNG format allows, so that copying
    // them stays small whatever the frame count.
    const qsizetype size = data.size();
    // These decide how pixel values are read, so each frame's PNG needs them. The bounds are 256
    // palette entries of three bytes, 256 alpha values and four channels; a larger chunk is left
    // out without a fault.
    if ((type == "PLTE" && size <= 768) || (type == "tRNS" && size <= 256)
        || (type == "sBIT" && size <= 4)) {
        layout.copied.append({chunk, false});
    } else if ((type == "gAMA" && size == 4) || (type == "cHRM" && size == 32)
               || (type == "sRGB" && size == 1) || type == "iCCP") {
        // iCCP may be of any size because it is copied into one PNG only. composite() takes the
        // canvas's colour space from that first frame.
        layout.copied.append({chunk, true});
    }
    return true;
}

// The frame as a PNG of its own: the file's IHDR with the frame's size, the copied chunks, the
// frame's zlib stream as IDAT, IEND.
QByteArray frame_png(const Layout &layout, const FrameLayout &frame, bool first,
                     const QByteArray &joined)
{
    QByteArray out;
    // Room for the signature, the 25-byte IHDR chunk, the overhead of IDAT and IEND, and some
    // copied chunks. It is only a hint, and the array grows if they need more.
    out.reserve(signature_size + 25 + joined.size() + 12 + 12 + 1024);
    out.append(signature, signature_size);
    QByteArray ihdr = layout.ihdr;
    const QRect region = frame.frame.region;
    // Writes the size in big-endian order, width in bytes 0 to 3 and height in 4 to 7: a width of
    // 300 becomes 0, 0, 1, 44.
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = char(quint32(region.width()) >> (24 - 8 * i));
        ihdr[4 + i] = char(quint32(region.height()) >> (24 - 8 * i));
    }
    put_chunk(out, "IHDR", ihdr);
    for (const CopiedChunk &chunk : layout.copied) {
        if (first || !chunk.first_frame_only)
            out.append(chunk.bytes.data(), chunk.bytes.size());
    }
    qsizetype at = 0;
    // Runs at least once, so an empty stream still gives an IDAT chunk and it is left to the
    // reader to refuse it. A stream above the chunk limit is split over several.
    do {
        const qsizetype size = qMin<qsizetype>(joined.size() - at, max_chunk_length);
        put_chunk(out, "IDAT", QByteArrayView(joined).sliced(at, size));
        at += max_chunk_length;
    } while (at < joined.size());
    put_chunk(out, "IEND", QByteArrayView());
    return out;
}

// Whether count images of the canvas's size, at 32 bits a pixel, fit in Qt's allocation limit.
bool within_limit(const QSize &canvas, qint64 count)
{
    const int megabytes = QImageReader::allocationLimit();
    // Qt takes a limit of 0 as no limit.
    if (megabytes <= 0)
        return true;
    const qint64 limit = qint64(megabytes) * 1024 * 1024;
    const qint64 pixels = qint64(canvas.width()) * canvas.height();
    // Divides the limit instead of multiplying the pixels, which could overflow. With 256 MB and
    // count 10, 67108864 / 10 leaves 6710886 pixels: 2048 × 2048 fits, 4096 × 4096 does not. count
    // must be above 0.
    return pixels <= limit / bytes_per_pixel / count;
}

void fail_too_large(Animation &result, int frames)
{
    note_fault(result, Error::TooLarge,
               QStringLiteral("%1 × %2 の %3 フレームは画像の上限 %4 MB を超えます")
                       .arg(result.canvas.width())
                       .arg(result.canvas.height())
                       .arg(frames)
                       .arg(QImageReader::allocationLimit()));
}

// A PNG through Qt's reader, the one kind it reads wrongly rewritten first.
QImage read_png(const QByteArray &png)
{
    // When nothing needs rewriting, the optional is empty and the PNG is read as it stands.
    if (const std::optional<QByteArray> rewritten = colour_key::rewrite(png))
        return QImage::fromData(*rewritten, "PNG");
    return QImage::fromData(png, "PNG");
}

// The frame's zlib stream for its PNG; nothing when it holds more than the frame's rows, which
// libpng would drop unseen although the file is not what it says.
std::optional<QByteArray> frame_stream(const Layout &layout, const FrameLayout &frame)
{
    QByteArray joined;
    for (QByteArrayView piece : frame.data)
        joined.append(piece.data(), piece.size());
    std::optional<png_data::Header> header = png_data::Header::from_ihdr(layout.ihdr);
    if (!header)
        return joined;
    // The header still has the canvas's size; with the frame's own, data_size() gives what this
    // frame's rows need.
    header->width = quint32(frame.frame.region.width());
    header->height = quint32(frame.frame.region.height());
    const qint64 needed = header->data_size();
    const png_data::Inflated inflated = png_data::inflate(joined, needed);
    if (inflated.size > needed || inflated.trailing)
        return std::nullopt;
    return joined; // the rest, a stream cut short or damaged, is for Qt's reader to judge
}

// Decodes and composites the first count frames of layout into result.frames; only every
// keep_every-th frame and the last keep their image.
void composite(const Layout &layout, qsizetype count, Animation &result, int keep_every = 1)
{
    // Carried from frame to frame. Even a frame whose image is not kept must be painted, as later
    // ones draw over it.
    QImage canvas;
    // A frame's disposal is carried out at the start of the next one, because the frame itself is
    // shown before it is disposed of.
    std::optional<Dispose> pending_dispose;
    QRect pending_region;
    QImage saved; // the region as it was before the frame whose dispose is Previous
    for (qsizetype i = 0; i < count; ++i) {
        const FrameLayout &layout_frame = layout.frames[i];
        const int number = int(i) + 1;
        // The frames kept so far, and the canvas that this one is drawn on.
        if (!within_limit(result.canvas, i + 1)) {
            fail_too_large(result, number);
            return;
        }
        const std::optional<QByteArray> stream = frame_stream(layout, layout_frame);
        if (!stream) {
            note_fault(result, Error::BadFrame,
                       QStringLiteral("フレーム %1 の画像データがフレームの大きさより多くあります")
                               .arg(number));
            return;
        }
        QImage decoded = read_png(frame_png(layout, layout_frame, i == 0, *stream));
        // A size other than the one its fcTL gives would leave part of the region unpainted or
        // spill outside it.
        if (decoded.isNull() || decoded.size() != layout_frame.frame.region.size()) {
            note_fault(result, Error::Undecodable,
                       QStringLiteral("フレーム %1 の画像データを読めません").arg(number));
            return;
        }
        // Made only now because it takes the colour space of the first decoded frame; later frames
        // are built without the file's colour chunks.
        if (i == 0) {
            canvas = QImage(result.canvas, QImage::Format_ARGB32_Premultiplied);
            if (canvas.isNull()) {
                fail_too_large(result, number);
                return;
            }
            canvas.fill(Qt::transparent);
            canvas.setColorSpace(decoded.colorSpace());
        }
        decoded.convertTo(QImage::Format_ARGB32_Premultiplied);

        // Painting detaches canvas from the image that the previous kept frame shares with it, so
        // that frame stays as it was.
        QPainter painter(&canvas);
        // Source replaces pixels, alpha included. Under the default mode, filling with transparent
        // would change nothing and the old region would remain.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (pending_dispose == Dispose::Background)
            painter.fillRect(pending_region, Qt::transparent);
        else if (pending_dispose == Dispose::Previous)
            painter.drawImage(pending_region.topLeft(), saved);
        saved = QImage();

        const Frame &frame = layout_frame.frame;
        pending_dispose = frame.dispose;
        pending_region = frame.region;
        // A first frame cannot go back to a canvas before it: it clears instead.
        if (i == 0 && frame.dispose == Dispose::Previous)
            pending_dispose = Dispose::Background;
        // Taken after the previous frame's disposal and before this frame is drawn, so it is
        // exactly what has to come back.
        if (pending_dispose == Dispose::Previous)
            saved = canvas.copy(frame.region);

        // For the other blend value the painter stays in Source mode, and transparent pixels of
        // the frame then erase what lies under them.
        if (frame.blend == Blend::Over)
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(frame.region.topLeft(), decoded);
        // Ended before canvas is handed to the frame below, so the frame gets finished pixels.
        painter.end();

        // Added with or without an image, so that indices and delays still cover each frame of the
        // file.
        result.frames.append(frame);
        // With keep_every 4 and 10 frames, i = 0, 4, 8 and 9 keep their image. keep_every must not
        // be 0; decode_frames() raises it to at least 1.
        if (i % keep_every == 0 || i + 1 == count)
            result.frames.last().image = canvas;
    }
}

// Where the chunks stop fitting in the file: the first chunk that claims more bytes than are
// left, IEND, or the end of the file. CRCs are left to libpng.
qsizetype fitting_size(const QByteArray &png)
{
    qsizetype at = signature_size;
    while (png.size() - at >= 12) {
        const quint32 length = be32(png.constData() + at);
        if (length > max_chunk_length || qint64(length) > png.size() - at - 12
            || QByteArrayView(png.constData() + at + 4, 4) == "IEND")
            break;
        at += 12 + qsizetype(length);
    }
    // A file shorter than the signature would otherwise give 8: for 5 bytes the result is 5.
    return qMin(at, png.size());
}

// The image Qt's own reader shows, given only the chunks that fit in the file: libpng allocates
// a chunk's claimed length before it reads, however short the file.
void decode_still(const QByteArray &png, Animation &result)
{
    // A canvas refused by the walk is not valid and skips this check; Qt's reader then applies its
    // own limit.
    if (result.canvas.isValid() && !within_limit(result.canvas, 1)) {
        fail_too_large(result, 1);
        return;
    }
    QByteArray fitting = png.left(fitting_size(png));
    // fitting_size() stops before the file's own IEND, so the end chunk is added back, and a file
    // cut short gets one too.
    put_chunk(fitting, "IEND", QByteArrayView());
    QImage image = read_png(fitting);
    if (image.isNull()) {
        note_fault(result, Error::Undecodable, QStringLiteral("画像データを読めません"));
        return;
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Qt's reader takes a few files whose IHDR the walk refused.
    result.canvas = image.size();
    Frame frame;
    frame.region = image.rect();
    frame.image = image;
    result.frames.append(frame);
}

} // namespace

namespace {

Animation decode_frames(const QByteArray &png, qsizetype wanted, int keep_every = 1)
{
    Animation result;
    Layout layout;
    Walker(png, result, layout).run();

    // Both are needed: an acTL after the image data sets has_actl, but its file has no frames in
    // the layout and is shown as a still.
    if (result.has_actl && !layout.frames.isEmpty()) {
        // After a fault only the first frame is worth showing, if its data is all there.
        composite(layout, result.ok() ? std::min(wanted, layout.frames.size()) : 1, result,
                  std::max(1, keep_every));
        // composite() can fail midway, with four good frames before a bad fifth, say. Only the
        // first is kept, so that a damaged animation is not played in part.
        if (!result.ok() && result.frames.size() > 1)
            result.frames.resize(1);
        result.animated = !result.frames.isEmpty();
    }
    // Reached by stills and by animations whose first frame failed. A fault noted earlier stays in
    // the result next to the still picture.
    if (result.frames.isEmpty())
        decode_still(png, result);
    return result;
}

} // namespace

Animation decode(const QByteArray &png, int keep_every)
{
    // read_actl() refuses more than max_frames, so this count takes in each frame of a sound file.
    return decode_frames(png, max_frames, keep_every);
}

QImage first_frame(const QByteArray &png)
{
    // The whole file is still walked, but just one frame is decoded, so damage in the pixels of
    // later frames goes unnoticed here.
    const Animation animation = decode_frames(png, 1);
    return animation.frames.isEmpty() ? QImage() : animation.frames.first().image;
}

} // namespace apng
