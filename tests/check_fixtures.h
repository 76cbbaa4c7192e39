#ifndef PELLAVO_CHECK_FIXTURES_H
#define PELLAVO_CHECK_FIXTURES_H

// Sets that pass the pre-flight check, and PNG files built chunk by chunk, for the check's tests.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <functional>

#include <zlib.h>

namespace check_fixtures {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

inline QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
}

inline QByteArray png_of(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The chunk right after IHDR, where every chunk of interest stands.
inline QByteArray with_chunk(const QByteArray &png, const QByteArray &extra)
{
    return png.left(33) + extra + png.mid(33);
}

// A PNG of any colour type and depth, from its scanlines with their filter bytes.
inline QByteArray crafted_png(int width, int height, int depth, int colour_type,
                              const QByteArray &idat_data, bool compress = true)
{
    QByteArray header = be32(quint32(width)) + be32(quint32(height));
    header += char(depth);
    header += char(colour_type);
    header += QByteArray(3, '\0');
    const QByteArray data = compress ? qCompress(idat_data).mid(4) : idat_data; // zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data)
           + chunk("IEND", QByteArray());
}

// image as a PNG whose zlib stream goes on past the rows with excess zero bytes, its checksum
// right: a small file that inflates to far more than it shows. The zeros are one compressed
// run of 16 MiB repeated, each run starting afresh, so that gigabytes cost no time to make.
inline QByteArray overlong_png(const QImage &image, qint64 excess)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray rows;
    for (int y = 0; y < rgba.height(); ++y) {
        rows += '\0';
        rows += QByteArray(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    }
    const auto deflated = [](const QByteArray &bytes, int flush) {
        z_stream z = {};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
        z.avail_in = uInt(bytes.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    };
    constexpr qint64 run = qint64(16) << 20;
    const QByteArray zeros(run, '\0');
    const QByteArray zero_run = deflated(zeros, Z_FULL_FLUSH);
    QByteArray stream("\x78\xda", 2);
    stream += deflated(rows, Z_FULL_FLUSH);
    uLong sum = adler32(adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef *>(rows.constData()),
                        uInt(rows.size()));
    const uLong zeros_sum = adler32(adler32(0, Z_NULL, 0),
                                    reinterpret_cast<const Bytef *>(zeros.constData()), uInt(run));
    for (qint64 made = 0; made < excess; made += run) {
        stream += zero_run;
        sum = adler32_combine(sum, zeros_sum, run);
    }
    stream += QByteArray("\x03\x00", 2); // the last block, empty
    stream += be32(quint32(sum));
    QByteArray header = be32(quint32(rgba.width())) + be32(quint32(rgba.height()));
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream)
           + chunk("IEND", QByteArray());
}

// The same picture as grey and alpha (colour type 4).
inline QByteArray grey_alpha_png(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray rows;
    for (int y = 0; y < argb.height(); ++y) {
        rows += '\0';
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            rows += char(qGray(pixel));
            rows += char(qAlpha(pixel));
        }
    }
    return crafted_png(argb.width(), argb.height(), 8, 4, rows);
}

inline QImage transparent_image(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A clean drawing in one of eight styles, anti-aliased, on a transparent background, keeping at
// least inset px from every edge. The seed changes its colour.
inline void draw_clean(QPainter &painter, const QRectF &area, int style, int seed)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromHsv(seed * 37 % 360, 160, 230);
    const QColor ink("#3A2E2A");
    const QPointF centre = area.center();
    const qreal r = std::min(area.width(), area.height()) / 2;
    switch (style % 8) {
    case 0: // a coloured body with a dark outline
        painter.setPen(QPen(ink, 3));
        painter.setBrush(colour);
        painter.drawEllipse(area.adjusted(2, 2, -2, -2));
        break;
    case 1: // a white body with a thin grey outline
        painter.setPen(QPen(QColor("#888888"), 1.5));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), r / 2, r / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour.darker(200));
        painter.drawEllipse(centre, r / 5, r / 5);
        break;
    case 2: // a dark figure inside a thick white outline, as stickers are often cut out
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(area);
        painter.setBrush(colour.darker(300));
        painter.drawEllipse(area.adjusted(7, 7, -7, -7));
        break;
    case 3: // a pale shape without an outline
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(seed * 37 % 360, 40, 255));
        painter.drawEllipse(area);
        break;
    case 4: { // hairlines and a thin curve
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(area.adjusted(4, 4, -4, -4));
        painter.drawLine(area.topLeft() + QPointF(6, 10), area.bottomRight() - QPointF(6, 10));
        painter.drawLine(area.topRight() + QPointF(-6, 10), area.bottomLeft() - QPointF(-6, 10));
        QPainterPath curve;
        curve.moveTo(area.left() + 4, centre.y());
        curve.cubicTo(centre + QPointF(-r, -r), centre + QPointF(r, r), area.topRight());
        painter.setPen(QPen(colour.darker(150), 1.5));
        painter.drawPath(curve);
        break;
    }
    case 5: // a body and three small dots beside it
        painter.setPen(QPen(ink, 2));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(area.left(), area.top(), area.width() * 0.55, area.height()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            painter.drawEllipse(QPointF(area.left() + area.width() * 0.55 + 14 + i * 9, centre.y()),
                                3.5, 3.5);
        break;
    case 6: { // a soft white glow around a dark core
        QRadialGradient glow(centre, r);
        glow.setColorAt(0, QColor(255, 255, 255, 230));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, r, r);
        painter.setBrush(colour.darker(250));
        painter.drawEllipse(centre, r / 2, r / 2);
        break;
    }
    default: { // a star with a white highlight
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const qreal radius = i % 2 ? r * 0.45 : r;
            const qreal angle = M_PI * i / 5 - M_PI / 2;
            star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        painter.setPen(QPen(ink, 2));
        painter.setBrush(colour);
        painter.drawPolygon(star);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre + QPointF(-r / 5, -r / 5), r / 8, r / 10);
        break;
    }
    }
}

inline QImage clean_sticker(int style, const QSize &size = QSize(120, 100), int inset = 14)
{
    QImage image = transparent_image(size);
    QPainter painter(&image);
    draw_clean(painter, QRectF(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset),
               style, style);
    return image;
}

// A drawing in the middle and stray dots in two corners, well apart from it.
QImage speck_sticker()
{
    QImage image = transparent_image(QSize(120, 100));
    QPainter painter(&image);
    draw_clean(painter, QRectF(40, 30, 40, 40), 0, 7);
    painter.end();
    image.setPixel(15, 15, qRgba(20, 20, 20, 255));
    image.setPixel(100, 80, qRgba(20, 20, 20, 255));
    return image;
}

// A disc, anti-aliased, on an opaque white ground: a set exported without transparency.
inline QImage white_ground_sticker(const QColor &colour = QColor(200, 30, 40))
{
    QImage image(120, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(20.5, 15.5, 79, 69));
    return image;
}

inline bool save(const QImage &image, const QString &path)
{
    return image.save(path, "PNG");
}

inline bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// A PNG of side x side RGBA that is small on disk: rows of zeros (filter byte and clear pixels)
// but for an opaque square of square_side at (left, top), each pixel (red, green_of(x), 0, 255),
// deflated at level 1. An empty result when deflating fails.
inline QByteArray large_canvas_png(int side, int left, int top, int square_side, char red,
                                   const std::function<char(int x)> &green_of)
{
    const qsizetype row = 1 + qsizetype(side) * 4;
    QByteArray rows(row * side, '\0');
    for (int y = 0; y < square_side; ++y) {
        for (int x = 0; x < square_side; ++x) {
            char *pixel = rows.data() + qsizetype(top + y) * row + 1 + qsizetype(left + x) * 4;
            pixel[0] = red, pixel[1] = green_of(x), pixel[3] = char(255);
        }
    }
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray data(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(data.data()), &size,
                  reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()), 1)
        != Z_OK)
        return QByteArray();
    data.truncate(qsizetype(size));
    const QByteArray header = be32(quint32(side)) + be32(quint32(side))
                              + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data)
           + chunk("IEND", QByteArray());
}

inline QString sticker_name(int number, int digits = 2)
{
    return QStringLiteral("%1.png").arg(number, digits, 10, QLatin1Char('0'));
}

// count stickers 01.png ..., main.png and tab.png, all passing every rule.
inline bool write_clean_set(const QString &folder, int count = 8)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        QImage image = transparent_image(QSize(120, 100));
        QPainter painter(&image);
        draw_clean(painter, QRectF(14, 14, 92, 72), i, i);
        painter.end();
        if (!save(image, dir.filePath(sticker_name(i + 1))))
            return false;
    }
    return save(clean_sticker(0, QSize(240, 240), 4), dir.filePath(QStringLiteral("main.png")))
           && save(clean_sticker(2, QSize(96, 74), 2), dir.filePath(QStringLiteral("tab.png")));
}

// A set of 16 whose rename stopped half-way: 09.png ... 16.png still in _temp_rename.
inline bool write_half_renamed_set(const QString &folder)
{
    if (!write_clean_set(folder, 16))
        return false;
    QDir dir(folder);
    if (!dir.mkdir(QStringLiteral("_temp_rename")))
        return false;
    for (int i = 9; i <= 16; ++i) {
        if (!QFile::rename(dir.filePath(sticker_name(i)),
                           dir.filePath(QStringLiteral("_temp_rename/") + sticker_name(i))))
            return false;
    }
    return true;
}

// count emoji 001.png ... filling their 180 x 180, and tab.png.
inline bool write_clean_emoji(const QString &folder, int count = 8)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        QImage image = transparent_image(QSize(180, 180));
        QPainter painter(&image);
        draw_clean(painter, QRectF(0, 0, 180, 180), i, i);
        painter.end();
        if (!save(image, dir.filePath(sticker_name(i + 1, 3))))
            return false;
    }
    return save(clean_sticker(2, QSize(96, 74), 2), dir.filePath(QStringLiteral("tab.png")));
}

} // namespace check_fixtures

#endif // PELLAVO_CHECK_FIXTURES_H
