#include "png_facts.h"

#include <zlib.h>

namespace png_facts {

namespace {

const char signature_bytes[] = "\x89PNG\r\n\x1a\n";

quint32 be32(const char *data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8
           | quint32(bytes[3]);
}

// A name for the formats that end up under a .png name most often.
QString sniff_format(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("JPEG");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("GIF");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("WebP");
    if (bytes.startsWith("BM"))
        return QStringLiteral("BMP");
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("TIFF");
    if (bytes.startsWith("8BPS"))
        return QStringLiteral("PSD");
    if (bytes.mid(4, 4) == "ftyp")
        return QStringLiteral("HEIF/AVIF");
    return QString();
}

// A profile larger than this is no colour profile a sticker needs; it is not inflated.
constexpr qsizetype profile_bytes_max = 4 << 20;

// iCCP's zlib stream, inflated; empty when it is damaged or too large.
QByteArray inflated(const char *data, qsizetype size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size);
    int status = Z_OK;
    while (status == Z_OK && out.size() <= profile_bytes_max) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && out.size() <= profile_bytes_max ? out : QByteArray();
}

} // namespace

Facts read(const QByteArray &bytes)
{
    Facts facts;
    const qsizetype size = bytes.size();
    if (size < 8 || !bytes.startsWith(QByteArray(signature_bytes, 8))) {
        facts.other_format = sniff_format(bytes);
        return facts;
    }
    facts.signature = true;

    const char *data = bytes.constData();
    qsizetype at = 8;
    bool first = true;
    // Every chunk these facts come from must stand before the image data.
    while (at + 8 <= size) {
        const quint32 length = be32(data + at);
        const QByteArray type(data + at + 4, 4);
        const qsizetype body = at + 8;
        if (length > 0x7fffffffu || body + qsizetype(length) > size)
            break; // cut short or damaged: the decoder will say so
        const char *chunk = data + body;
        if (first) {
            if (type != "IHDR" || length != 13)
                break;
            const quint32 width = be32(chunk);
            const quint32 height = be32(chunk + 4);
            if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
                break;
            facts.width = int(width);
            facts.height = int(height);
            facts.bit_depth = static_cast<unsigned char>(chunk[8]);
            facts.colour_type = static_cast<unsigned char>(chunk[9]);
            facts.header = true;
            first = false;
        } else if (type == "IDAT" || type == "IEND") {
            break;
        } else if (type == "acTL") {
            // One of the wrong length is still an animation, if a broken one.
            facts.animated = true;
            if (length >= 8) {
                facts.frames = be32(chunk);
                facts.plays = be32(chunk + 4);
            }
        } else if (type == "fcTL") {
            facts.fctl_before_image = true;
        } else if (type == "tRNS") {
            facts.transparency_chunk = true;
        } else if (type == "iCCP") {
            facts.icc_profile = true;
            const qsizetype end = QByteArray::fromRawData(chunk, length).indexOf('\0');
            facts.icc_name = QString::fromLatin1(chunk, end < 0 ? qsizetype(length) : end);
            // The name, its zero, the method (0, zlib), then the compressed profile.
            if (end >= 0 && end + 2 <= qsizetype(length) && chunk[end + 1] == 0)
                facts.icc_data = inflated(chunk + end + 2, qsizetype(length) - end - 2);
        } else if (type == "sRGB") {
            facts.srgb = true;
        } else if (type == "pHYs" && length >= 9) {
            facts.physical = true;
            facts.pixels_per_unit_x = be32(chunk);
            facts.pixels_per_unit_y = be32(chunk + 4);
            facts.unit_is_metre = chunk[8] == 1;
        }
        at = body + qsizetype(length) + 4; // and the CRC
    }
    return facts;
}

} // namespace png_facts
