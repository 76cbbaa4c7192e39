#ifndef PELLAVO_CORPUS_FIXTURES_H
#define PELLAVO_CORPUS_FIXTURES_H

// A labelled corpus of stickers drawn the way creators make them, for judging the check's
// heuristics: clean work in the styles people use, each of which must pass without a finding,
// and the defects LINE's review rejects, each labelled with the rule that must catch it. The
// pictures are painted with QPainter and anti-aliasing; shadows and glows are blurred here, a
// magic wand is run here over art painted on white, and some art is drawn at 2x and halved.

#include "check_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corpus_fixtures {

using check_fixtures::be32;
using check_fixtures::chunk;
using check_fixtures::png_of;
using check_fixtures::with_chunk;

struct Sample
{
    QString name;      // style and variant, as the table lists it
    QByteArray png;    // the file's bytes
    QStringList rules; // the rules that must report it; empty for clean work
};

inline const QColor ink("#3A2E2A");
inline const QColor pink("#E8709C");

inline QImage canvas(const QSize &size, const QColor &fill = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// Drawn at twice the size, then halved as an export does.
inline QImage halved(const QImage &image)
{
    return image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
}

// The round character most stickers show: a head, ears of one of three kinds, a body.
inline QPainterPath figure_path(const QPointF &c, qreal r, int seed)
{
    QPainterPath path;
    path.addEllipse(c, r, r * 0.86);
    switch (seed % 3) {
    case 0: { // cat ears
        QPolygonF left, right;
        left << c + QPointF(-r * 0.85, -r * 0.3) << c + QPointF(-r * 0.7, -r * 1.15)
             << c + QPointF(-r * 0.2, -r * 0.8);
        right << c + QPointF(r * 0.85, -r * 0.3) << c + QPointF(r * 0.7, -r * 1.15)
              << c + QPointF(r * 0.2, -r * 0.8);
        path.addPolygon(left);
        path.addPolygon(right);
        break;
    }
    case 1: // round ears
        path.addEllipse(c + QPointF(-r * 0.65, -r * 0.75), r * 0.32, r * 0.32);
        path.addEllipse(c + QPointF(r * 0.65, -r * 0.75), r * 0.32, r * 0.32);
        break;
    default: // a body below the head
        path.addRoundedRect(QRectF(c.x() - r * 0.6, c.y() + r * 0.5, r * 1.2, r * 0.55), r * 0.2,
                            r * 0.2);
        break;
    }
    return path.simplified();
}

inline QColor body_colour(int seed)
{
    return QColor::fromHsv((seed * 47 + 20) % 360, 90 + seed * 13 % 70, 245);
}

// The face: eyes and a mouth in the line's colour.
inline void draw_face(QPainter &painter, const QPointF &c, qreal r, const QColor &line, qreal width)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(c + QPointF(-r * 0.35, -r * 0.05), r * 0.08, r * 0.11);
    painter.drawEllipse(c + QPointF(r * 0.35, -r * 0.05), r * 0.08, r * 0.11);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(line, std::max<qreal>(1, width * 0.7), Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(c.x() - r * 0.15, c.y() + r * 0.05, r * 0.3, r * 0.2), 200 * 16,
                    140 * 16);
}

// A character with a fill and line art of the given width.
inline void draw_character(QPainter &painter, const QPointF &c, qreal r, int seed,
                           const QColor &fill, const QColor &line, qreal width)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = figure_path(c, r, seed);
    painter.setPen(QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPath(path);
    draw_face(painter, c, r, line, width);
}

// Three passes of a box blur on premultiplied pixels: close to a Gaussian of sd radius.
inline QImage blurred(const QImage &source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb & {
                return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
            };
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = at(i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                if (i < 0 || i >= length)
                    return;
                const QRgb p = line[size_t(i)];
                sum[0] += sign * qAlpha(p);
                sum[1] += sign * qRed(p);
                sum[2] += sign * qGreen(p);
                sum[3] += sign * qBlue(p);
            };
            for (int i = -radius; i < radius; ++i)
                add(i, 1);
            const int n = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                add(i + radius, 1);
                at(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
                add(i - radius, -1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The silhouette alone, filled.
inline QImage silhouette(const QSize &size, const QPainterPath &path, const QColor &colour,
                         qreal grow = 0)
{
    QImage image = canvas(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(grow > 0 ? QPen(colour, 2 * grow, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                            : QPen(Qt::NoPen));
    painter.setBrush(colour);
    painter.drawPath(path);
    return image;
}

inline QFont caption_font(int pixels)
{
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// A text's outline, centred on c.
inline QPainterPath text_path(const QString &text, const QFont &font, const QPointF &c)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    return QTransform::fromTranslate(c.x() - box.center().x(), c.y() - box.center().y()).map(path);
}

// Bold words with a white stroke of stroke px outside the letters, and a dark line between.
inline void draw_words(QPainter &painter, const QPainterPath &path, const QColor &fill,
                       qreal stroke, qreal line)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2 * (stroke + line), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    if (line > 0) {
        painter.setPen(QPen(ink, 2 * line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.fillPath(path, fill);
}

// A round dot of the given diameter.
inline void dot(QPainter &painter, const QPointF &at, qreal diameter, const QColor &colour)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(at, diameter / 2, diameter / 2);
}

// A magic wand from the canvas's edges: every pixel connected to them within tolerance of
// white becomes transparent; the mixed pixels along the drawing stay as they are.
inline QImage wand_cut(const QImage &on_white, int tolerance)
{
    QImage image = on_white.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<QPoint> stack;
    auto near_white = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return 255 - std::min({qRed(p), qGreen(p), qBlue(p)}) <= tolerance;
    };
    auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * size_t(w) + size_t(x)])
            return;
        seen[size_t(y) * size_t(w) + size_t(x)] = 1;
        if (near_white(x, y))
            stack.push_back(QPoint(x, y));
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        image.setPixel(p, qRgba(255, 255, 255, 0));
        push(p.x() + 1, p.y());
        push(p.x() - 1, p.y());
        push(p.x(), p.y() + 1);
        push(p.x(), p.y() - 1);
    }
    return image;
}

// An irregular bit of leftover paint of about pixels pixels: a short random walk, as an eraser
// or a wand leaves it.
inline void speck(QImage &image, QPoint at, int pixels, int seed, int alpha = 255)
{
    unsigned state = unsigned(seed) * 2654435761u + 12345u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    static const QPoint steps[] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}, {1, -1}};
    for (int i = 0; i < pixels; ++i) {
        const int a = std::max(16, alpha - int(next() % 90));
        image.setPixel(at, qRgba(40, 30, 30, a));
        at += steps[next() % 5];
    }
}

inline QByteArray png_with_dpi(QImage image, int per_metre)
{
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
    return png_of(image);
}

// An iCCP chunk as Pillow and ImageMagick write it: a free name, method 0, the zlib stream.
inline QByteArray icc_chunk(const QByteArray &name, const QColorSpace &space)
{
    return chunk("iCCP", name + QByteArray(2, '\0') + qCompress(space.iccProfile()).mid(4));
}

// A palette image (PNG-8) with tRNS: every pixel to the nearest of a few colours, alpha in
// eight steps, as an editor's 8-bit export gives it.
inline QByteArray png8(const QImage &source, const QList<QColor> &colours)
{
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    QImage image(argb.size(), QImage::Format_Indexed8);
    QList<QRgb> table{qRgba(0, 0, 0, 0)};
    for (const QColor &colour : colours) {
        for (int step = 1; step <= 8; ++step)
            table.append(qRgba(colour.red(), colour.green(), colour.blue(), step * 255 / 8));
    }
    image.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            const int step = (qAlpha(p) * 8 + 127) / 255;
            if (step == 0) {
                image.setPixel(x, y, 0);
                continue;
            }
            int best = 0, best_distance = 1 << 30;
            for (int i = 0; i < colours.size(); ++i) {
                const QColor &c = colours[i];
                const int d = (qRed(p) - c.red()) * (qRed(p) - c.red())
                              + (qGreen(p) - c.green()) * (qGreen(p) - c.green())
                              + (qBlue(p) - c.blue()) * (qBlue(p) - c.blue());
                if (d < best_distance) {
                    best_distance = d;
                    best = i;
                }
            }
            image.setPixel(x, y, uint(1 + best * 8 + step - 1));
        }
    }
    return png_of(image);
}

// A clean character in the line-art style, on a canvas of its own.
inline QImage line_art(int seed, const QSize &size = QSize(240, 240), qreal width = 3,
                       qreal scale = 1)
{
    QImage image = canvas(size * scale);
    QPainter painter(&image);
    const QPointF c(size.width() * scale / 2, size.height() * scale * 0.55);
    draw_character(painter, c, std::min(size.width(), size.height()) * scale * 0.3, seed,
                   body_colour(seed), ink, width * scale);
    painter.end();
    return scale == 2 ? halved(image) : image;
}

// Art painted on an opaque background, as before the background is taken away.
inline QImage on_white(int seed, const QColor &line, const QSize &size, qreal scale,
                       const QColor &background = Qt::white)
{
    QImage image = canvas(size * scale, background);
    QPainter painter(&image);
    draw_character(painter, QPointF(size.width() / 2.0, size.height() * 0.55) * scale,
                   std::min(size.width(), size.height()) * 0.3 * scale, seed, body_colour(seed),
                   line, 3 * scale);
    painter.end();
    return scale == 2 ? halved(image) : image;
}

inline QList<Sample> clean_samples()
{
    QList<Sample> samples;
    auto add = [&samples](const QString &name, const QImage &image) {
        samples.append({name, png_of(image), {}});
    };
    const QSize size(240, 240);
    const QPointF c(120, 132);

    // Anti-aliased line art, from hairline-thin to bold, some drawn at 2x and halved.
    for (int i = 0; i < 16; ++i)
        add(QStringLiteral("line art %1").arg(i),
            line_art(i, i % 8 == 4 ? QSize(370, 320) : size, 1.5 + i % 8, i % 2 ? 2 : 1));

    // A thick white outline under the line art, as stickers are cut out, with or without a
    // thin grey line around it; its width is what shows beyond the 3 px line.
    const qreal outlines[] = {2, 3, 4, 6, 10, 5, 8, 2.5, 3.5, 7, 9, 12, 2, 4};
    for (int i = 0; i < 14; ++i) {
        const qreal scale = i % 2 ? 2 : 1;
        QImage image = canvas(size * scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = figure_path(c * scale, 68 * scale, i);
        if (i == 3)
            painter.strokePath(path, QPen(QColor("#9A9A9A"), 2 * (outlines[i % 5] + 3) * scale,
                                          Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(path, QPen(Qt::white, 2 * (outlines[i % 5] + 1.5) * scale, Qt::SolidLine,
                                      Qt::RoundCap, Qt::RoundJoin));
        draw_character(painter, c * scale, 68 * scale, i, body_colour(i + 3), ink, 3 * scale);
        painter.end();
        add(QStringLiteral("white outline %1 px").arg(outlines[i % 5]),
            scale == 2 ? halved(image) : image);
    }

    // Soft shadows, blurred, below and to the right.
    for (int i = 0; i < 10; ++i) {
        const QPainterPath path = figure_path(c + QPointF(-6, -6), 64, i);
        QImage image = blurred(silhouette(size, path.translated(5 + i, 7 + i),
                                          QColor(0, 0, 0, 70 + 20 * (i % 5))),
                               2 + i);
        QPainter painter(&image);
        draw_character(painter, c + QPointF(-6, -6), 64, i, body_colour(i + 5), ink, 2.5);
        painter.end();
        add(QStringLiteral("soft shadow %1").arg(i), image);
    }

    // Glows: the silhouette grown, blurred, in white or a colour, under the drawing.
    const QColor glows[] = {Qt::white, QColor("#FFF2A0"), QColor("#A0E0FF"), Qt::white};
    for (int i = 0; i < 8; ++i) {
        const QPainterPath path = figure_path(c, 60, i);
        QImage image = blurred(silhouette(size, path, glows[i % 4], 4 + i), 3 + i);
        QPainter painter(&image);
        if (i == 3) // a dark figure in a white glow
            draw_character(painter, c, 60, i, QColor("#4A3A60"), QColor("#1A1020"), 2);
        else
            draw_character(painter, c, 60, i, body_colour(i + 7), ink, 3);
        painter.end();
        add(QStringLiteral("glow %1").arg(i), image);
    }

    // Bold Japanese words with white strokes of 2 px and more, some with a dark line inside.
    const char16_t *const words[] = {u"ありがとう", u"おつかれ", u"OK!", u"すき", u"了解"};
    const qreal strokes[] = {2, 3, 4, 6, 2};
    const qreal lines[] = {0, 1.5, 0, 2, 1.5};
    for (int i = 0; i < 10; ++i) {
        const qreal scale = i == 4 ? 2 : 1;
        const QString word = QString::fromUtf16(words[i % 5]);
        QImage image = canvas(QSize(300, 160) * scale);
        QPainter painter(&image);
        const QPainterPath path = text_path(word,
                                            caption_font(int((word.size() > 3 ? 48 : 72) * scale)),
                                            QPointF(150, 80) * scale);
        draw_words(painter, path, QColor::fromHsv(i * 67 % 360, 200, 220), strokes[i % 5] * scale,
                   lines[i % 5] * scale);
        painter.end();
        add(QStringLiteral("words, %1 px white stroke %2").arg(strokes[i % 5]).arg(i),
            scale == 2 ? halved(image) : image);
    }

    // Pastel shapes without lines.
    for (int i = 0; i < 12; ++i) {
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int hue = i * 80 + i / 9 * 23;
        painter.setBrush(QColor::fromHsv(hue % 360, 45, 255));
        painter.drawPath(figure_path(c, 70, i));
        painter.setBrush(QColor::fromHsv((hue + 40) % 360, 60, 250));
        painter.drawEllipse(c + QPointF(30, 40), 30, 24);
        painter.setBrush(QColor::fromHsv((hue + 200) % 360, 35, 245));
        painter.drawEllipse(c + QPointF(-35, 10), 14, 14);
        painter.end();
        add(QStringLiteral("pastel without lines %1").arg(i), image);
    }

    // Sparkle dots of 2.5 to 3.5 px around a character.
    for (int i = 0; i < 10; ++i) {
        QImage image = line_art(i + 2);
        QPainter painter(&image);
        const int count = 5 + 2 * i;
        for (int k = 0; k < count; ++k) {
            const qreal angle = 2 * M_PI * k / count + i;
            const qreal radius = 90 + (k % 3) * 5;
            dot(painter,
                QPointF(120 + radius * std::cos(angle), 132 + radius * 0.9 * std::sin(angle)),
                2.5 + (k % 3) * 0.5, k % 2 ? QColor("#F5C518") : ink);
        }
        painter.end();
        add(QStringLiteral("sparkle dots %1").arg(i), image);
    }

    // A wide ellipsis: three dots of 3.6 px, 12 px apart, after a word.
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(QSize(300, 160));
        QPainter painter(&image);
        const QPainterPath path = text_path(QString::fromUtf16(i % 2 ? u"えっと" : u"あの"),
                                            caption_font(48 - 4 * (i / 2)),
                                            QPointF(110 + 8 * i, 80));
        draw_words(painter, path, ink, 3, 0);
        for (int k = 0; k < 3; ++k)
            dot(painter, QPointF(path.boundingRect().right() + 22 + 12 * k, 98), 3.6, ink);
        painter.end();
        add(QStringLiteral("wide ellipsis %1").arg(i), image);
    }

    // Emphasis ticks of 1 x 7 px, 12 to 15 px from a hairline head.
    for (int i = 0; i < 8; ++i) {
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        const QPointF head(120, 140);
        painter.drawEllipse(head, 60, 55);
        draw_face(painter, head, 60, ink, 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const int ticks = 3 + i;
        for (int k = 0; k < ticks; ++k) {
            const qreal angle = -M_PI / 2 + (k - (ticks - 1) / 2.0) * 0.35;
            const qreal from = 60 + 12 + k % 4;
            painter.save();
            painter.translate(head
                              + QPointF(from * std::cos(angle), from * 55 / 60 * std::sin(angle)));
            painter.rotate(angle * 180 / M_PI + 90);
            painter.drawRect(QRectF(-0.5, -7, 1, 7));
            painter.restore();
        }
        painter.end();
        add(QStringLiteral("emphasis ticks %1").arg(i), image);
    }

    // Twinkle dots around a caption.
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(QSize(300, 160));
        QPainter painter(&image);
        const QPainterPath path = text_path(QString::fromUtf16(i % 2 ? u"やったー" : u"よろしく"),
                                            caption_font(40 - 4 * (i / 2)), QPointF(150, 80));
        draw_words(painter, path, QColor("#E0508A"), 3, 1.5);
        const QRectF box = path.boundingRect().adjusted(-14, -14, 14, 14);
        const QPointF at[] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(),
                              QPointF(box.center().x(), box.top() - 4)};
        for (int k = 0; k < 5; ++k)
            dot(painter, at[k], 3, QColor("#F5B400"));
        painter.end();
        add(QStringLiteral("twinkles around a caption %1").arg(i), image);
    }

    // Hairline art: 1 px lines, a dashed motion line off to the side.
    for (int i = 0; i < 6; ++i) {
        QImage image = canvas(size * (i == 2 ? 2 : 1));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal s = i == 2 ? 2 : 1;
        painter.setPen(QPen(ink, s));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(figure_path(c * s, 70 * s, i));
        draw_face(painter, c * s, 70 * s, ink, s);
        painter.drawLine(c * s + QPointF(-40, 20) * s, c * s + QPointF(-80, 14) * s);
        painter.drawLine(c * s + QPointF(40, 20) * s, c * s + QPointF(80, 14) * s);
        QPen dashed(ink, s, Qt::CustomDashLine);
        dashed.setDashPattern({4, 4});
        painter.setPen(dashed);
        painter.drawLine(QPointF(20, 40 + 10 * i) * s, QPointF(20, 200) * s);
        painter.end();
        add(QStringLiteral("hairline art %1").arg(i), i == 2 ? halved(image) : image);
    }

    // Translucent blush and speech bubbles.
    for (int i = 0; i < 10; ++i) {
        QImage image = canvas(QSize(300, 240));
        QPainter painter(&image);
        const QPointF at(110, 150);
        draw_character(painter, at, 60, i, body_colour(i + 9), ink, 2.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 90, 120, 70 + 20 * (i % 5)));
        painter.drawEllipse(at + QPointF(-38, 14), 14, 8);
        painter.drawEllipse(at + QPointF(38, 14), 14, 8);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(170, 20, 110, 70), 30, 30);
        QPolygonF tail;
        tail << QPointF(190, 80) << QPointF(175, 110) << QPointF(215, 86);
        bubble.addPolygon(tail);
        bubble = bubble.simplified();
        painter.setBrush(QColor(255, 255, 255, 150 + 30 * (i % 3)));
        painter.setPen(i % 2 ? QPen(ink, 2) : QPen(Qt::NoPen));
        painter.drawPath(bubble);
        painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(200, 55), QPointF(250, 55));
        painter.end();
        add(QStringLiteral("blush and bubble %1").arg(i), image);
    }

    // A pale rim light of 2 px along the edge of a painting without lines, all round or on the
    // side the light comes from.
    for (int i = 0; i < 8; ++i) {
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = figure_path(c, 70, i);
        const QColor body = QColor::fromHsv(i * 110 % 360, 150, 170);
        painter.fillPath(path, body);
        painter.setClipPath(path);
        if (i == 1)
            painter.setClipRect(QRectF(0, 0, 140, 240), Qt::IntersectClip);
        const QColor rim = QColor::fromRgbF(body.redF() * 0.35 + 0.65, body.greenF() * 0.35 + 0.65,
                                            body.blueF() * 0.35 + 0.65);
        painter.strokePath(path, QPen(rim, 4));
        painter.end();
        add(QStringLiteral("rim light 2 px %1").arg(i), image);
    }

    // Offset fills (ズレ塗り): the colour shifted off the line art.
    const QPointF offsets[] = {{3, 2}, {-4, 3}, {2, -3}, {1, 1},  {-2, -2}, {5, 0},
                               {0, 3}, {-1, 2}, {4, 4},  {-3, 0}, {2, 2},   {0, -4}};
    for (int i = 0; i < 12; ++i) {
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = figure_path(c, 68, i);
        painter.fillPath(path.translated(offsets[i]), QColor::fromHsv(i * 90 % 360, 70, 255));
        painter.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        draw_face(painter, c, 68, ink, 2.5);
        painter.end();
        add(QStringLiteral("offset fill %1").arg(i), image);
    }

    // A wand cut tight around a pink line: what it leaves is less than a third of the way to
    // white, the line's own edge rather than a fringe.
    add(QStringLiteral("wand cut tight around a pink line"),
        wand_cut(on_white(12, pink, size, 1), 96));

    // Cards and signs meant as rectangles: rounded, or framed by a line of their own.
    for (int i = 0; i < 6; ++i) {
        QImage image = canvas(QSize(300, 200));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const int step = i / 3;
        const QRectF card(20 + 6 * step, 20 + 4 * step, 260 - 12 * step, 160 - 8 * step);
        if (i % 3 == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor("#FFF4D6"));
            painter.drawRoundedRect(card, 16 - 8 * step, 16 - 8 * step);
        } else {
            const bool line = i % 3 == 1;
            painter.setPen(QPen(line ? ink : QColor("#8A5A2A"), line ? 3 - step : 5 - step,
                                Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(line ? QColor(Qt::white) : QColor("#F2D8A8"));
            painter.drawRect(card.adjusted(2, 2, -2, -2));
        }
        const QPainterPath path = text_path(QString::fromUtf16(u"お知らせ"), caption_font(40),
                                            card.center());
        painter.fillPath(path, ink);
        painter.end();
        add(QStringLiteral("card %1").arg(i), image);
    }

    // The same art in the forms files come in: PNG-8 with tRNS, sRGB chunks, embedded sRGB
    // profiles under the names tools give them, and the resolutions they write.
    // Each with a seed of its own: the same picture twice would be a duplicate.
    int seed = 20;
    samples.append({QStringLiteral("PNG-8 with tRNS 0"),
                    png8(line_art(seed), {body_colour(seed), ink, Qt::white}),
                    {}});
    ++seed;
    samples.append({QStringLiteral("PNG-8 with tRNS 1"),
                    png8(line_art(seed, size, 4, 2), {body_colour(seed), ink, Qt::white}),
                    {}});
    samples.append({QStringLiteral("sRGB chunk"),
                    with_chunk(png_of(line_art(++seed)), chunk("sRGB", QByteArray(1, '\0'))),
                    {}});
    samples.append({QStringLiteral("sRGB and gAMA chunks"),
                    with_chunk(png_of(line_art(++seed)),
                               chunk("sRGB", QByteArray(1, '\1')) + chunk("gAMA", be32(45455))),
                    {}});
    const QColorSpace srgb(QColorSpace::SRgb);
    for (const char *name : {"ICC Profile", "icc", "sRGB IEC61966-2.1"})
        samples.append({QStringLiteral("sRGB profile named \"%1\"").arg(QLatin1String(name)),
                        with_chunk(png_of(line_art(++seed)), icc_chunk(name, srgb)),
                        {}});
    {
        QImage image = line_art(++seed);
        image.setColorSpace(srgb);
        add(QStringLiteral("sRGB profile written by Qt"), image);
    }
    const int resolutions[] = {2835, 2834, 5669, 5670, 13780, 11811};
    for (const int per_metre : resolutions)
        samples.append({QStringLiteral("%1 px/m").arg(per_metre),
                        png_with_dpi(line_art(++seed), per_metre),
                        {}});
    return samples;
}

inline QList<Sample> defect_samples()
{
    QList<Sample> samples;
    auto add = [&samples](const QString &name, const QImage &image, const QStringList &rules) {
        samples.append({name, png_of(image), rules});
    };
    const QSize size(240, 240);
    int seed = 40; // apart from the clean samples' seeds

    // Magic-wand halos: art on white cut out at several tolerances, around dark and pink lines.
    const int tolerances[] = {16, 32, 64, 96, 24, 48, 20, 40, 56, 80, 12, 8};
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("wand halo, tolerance %1").arg(tolerances[i]),
            wand_cut(on_white(i, ink, size, i % 2 ? 2 : 1), tolerances[i]), {"halo"});
    const int pink_tolerances[] = {16, 32, 64, 48, 24, 40, 56, 8};
    for (int i = 0; i < 8; ++i)
        add(QStringLiteral("wand halo around a pink line, tolerance %1").arg(pink_tolerances[i]),
            wand_cut(on_white(i + 4, pink, size, i == 1 ? 2 : 1), pink_tolerances[i]), {"halo"});
    {
        // The art halved after the cut: the fringe blurs into a soft light edge.
        add(QStringLiteral("wand halo, cut at 2x and halved"),
            halved(wand_cut(on_white(7, ink, size * 2, 1), 32)), {"halo"});
        // A fringe of light pixels only partly opaque, as an eraser's soft edge leaves it.
        QImage image = line_art(++seed);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(figure_path(QPointF(120, 132), 72 + 2, 8),
                           QPen(QColor(255, 255, 255, 170), 1.5));
        painter.end();
        add(QStringLiteral("light fringe, partly opaque"), image, {"halo"});
    }

    // Leftover backgrounds: a canvas left opaque, a frame the wand did not reach, the canvas
    // enlarged after painting on white, a faint white layer over everything.
    add(QStringLiteral("background, full canvas"), on_white(1, ink, size, 1), {"transparency"});
    add(QStringLiteral("background, full canvas of a colour"),
        on_white(2, ink, size, 1, QColor("#DDF0FF")), {"transparency"});
    {
        QImage image = wand_cut(on_white(3, ink, QSize(236, 236), 1), 200);
        QImage framed = canvas(size, Qt::white);
        QPainter painter(&framed);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(2, 2, image);
        painter.end();
        add(QStringLiteral("background, frame left at the edge"), framed, {"ring"});
    }
    const int insets[] = {10, 2, 10, 2};
    const QColor papers[] = {Qt::white, Qt::white, QColor("#FFF6E0"), QColor("#F0F0F0")};
    for (int i = 0; i < 8; ++i) {
        const int inset = insets[i % 4];
        const QImage art = on_white(i + 5, ink, size - QSize(2 * inset, 2 * inset), i >= 2 ? 2 : 1,
                                    papers[i % 4]);
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.drawImage(inset, inset, art);
        painter.end();
        add(QStringLiteral("background, rectangle inset %1 px %2").arg(inset).arg(i), image,
            {"ring"});
    }
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(size, QColor(255, 255, 255, 40 - 5 * i));
        QPainter painter(&image);
        draw_character(painter, QPointF(120, 132), 70, i, body_colour(i), ink, 3);
        painter.end();
        add(QStringLiteral("background, white haze at alpha %1").arg(40 - 5 * i), image, {"ring"});
    }

    // Stray specks far from the drawing: single bits, faint ones, and a cluster of three.
    {
        QImage image = line_art(++seed);
        speck(image, QPoint(20, 24), 3, 1);
        add(QStringLiteral("specks, one"), image, {"specks"});
        image = line_art(++seed);
        speck(image, QPoint(200, 20), 5, 2);
        speck(image, QPoint(24, 210), 2, 3);
        add(QStringLiteral("specks, two"), image, {"specks"});
        image = line_art(++seed);
        speck(image, QPoint(210, 210), 5, 4, 60);
        add(QStringLiteral("specks, faint"), image, {"specks"});
        for (int k = 0; k < 3; ++k) {
            image = line_art(++seed);
            const QPoint at = k == 2 ? QPoint(200, 204) : k ? QPoint(196, 14) : QPoint(16, 200);
            for (int j = 0; j < 3; ++j)
                speck(image, at + QPoint(j * 7, (j % 2) * 2), 6, 10 + j + 3 * k);
            add(QStringLiteral("specks, a cluster of three %1").arg(k), image, {"specks"});
        }
        image = line_art(++seed, size, 3, 2);
        speck(image, QPoint(14, 14), 1, 5);
        speck(image, QPoint(225, 30), 1, 6);
        speck(image, QPoint(226, 220), 4, 7);
        add(QStringLiteral("specks, scattered pixels"), image, {"specks"});
    }

    // Margins, sizes and formats.
    {
        QImage image = canvas(size);
        QPainter painter(&image);
        draw_character(painter, QPointF(120, 80), 72, 1, body_colour(1), ink, 3);
        painter.end();
        add(QStringLiteral("margin, top"), image, {"margin"});
        image = canvas(size);
        painter.begin(&image);
        draw_character(painter, QPointF(76, 132), 76, 2, body_colour(2), ink, 3);
        painter.end();
        add(QStringLiteral("margin, left"), image, {"margin"});
    }
    add(QStringLiteral("size, too wide"), line_art(++seed, QSize(372, 240)), {"width"});
    add(QStringLiteral("size, too tall"), line_art(++seed, QSize(240, 322)), {"height"});
    add(QStringLiteral("size, odd width"), line_art(++seed, QSize(241, 240)), {"even"});
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        on_white(6, ink, size, 1).save(&buffer, "JPG");
        samples.append({QStringLiteral("format, JPEG"), jpeg, {"not-png"}});
    }
    samples.append({QStringLiteral("format, grey and alpha"),
                    check_fixtures::grey_alpha_png(line_art(++seed)),
                    {"grayscale"}});
    add(QStringLiteral("format, 16 bits"), line_art(++seed).convertToFormat(QImage::Format_RGBA64),
        {"bit-depth"});
    add(QStringLiteral("format, no alpha channel"),
        on_white(9, ink, size, 1).convertToFormat(QImage::Format_RGB32), {"transparency"});
    samples.append({QStringLiteral("format, animated"),
                    with_chunk(png_of(line_art(++seed)), chunk("acTL", be32(4) + be32(0))),
                    {"animated"}});

    // Profiles that are not sRGB, whatever their chunk calls them, and low resolutions.
    for (const auto &[name, id] :
         {std::pair<const char *, QColorSpace::NamedColorSpace>{"", QColorSpace::DisplayP3},
          {"", QColorSpace::AdobeRgb},
          {"ICC Profile", QColorSpace::DisplayP3},
          {"sRGB", QColorSpace::AdobeRgb},
          {"icc", QColorSpace::ProPhotoRgb}}) {
        const QColorSpace space(id);
        QByteArray bytes;
        if (*name == '\0') {
            QImage image = line_art(++seed);
            image.setColorSpace(space);
            bytes = png_of(image);
        } else {
            bytes = with_chunk(png_of(line_art(++seed)), icc_chunk(name, space));
        }
        samples.append({QStringLiteral("profile %1 named \"%2\"")
                                .arg(space.description(), QLatin1String(name)),
                        bytes,
                        {"profile"}});
    }
    for (const int per_metre : {1000, 2814, 1800})
        samples.append({QStringLiteral("low resolution, %1 px/m").arg(per_metre),
                        png_with_dpi(line_art(++seed), per_metre),
                        {"dpi"}});
    return samples;
}

// A character's picture cropped to its visible pixels and scaled into area, centred.
inline void draw_into(QPainter &painter, const QImage &art, const QRectF &area)
{
    int left = art.width(), right = -1, top = art.height(), bottom = -1;
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x) {
            if (qAlpha(art.pixel(x, y)) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    const QImage cropped = art.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    const QSizeF size = QSizeF(cropped.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size),
                      cropped);
}

// Clean art that looks like a defect to a careless rule: signs with a white border that
// scaling left thin but even, grey fills beside black lines, pixel art with hard highlights
// and texture, a flame with faint wisps, drawings round pockets that were cleared.
inline QList<Sample> clean_lookalikes()
{
    QList<Sample> samples;
    auto add = [&samples](const QString &name, const QImage &image) {
        samples.append({name, png_of(image), {}});
    };
    // Signs: a dark board with a pictogram and a 3 px white border, drawn large and scaled
    // down so that the border is 1.5 to 2 px.
    const QColor boards[] = {QColor("#101010"), QColor("#1F3A93"), QColor("#0B6E3A"),
                             QColor("#8B1010")};
    const qreal scales[] = {1.5, 1.75, 1.7, 2.0, 1.6, 1.9, 1.8, 1.55};
    for (int i = 0; i < 8; ++i) {
        const qreal s = scales[i];
        QImage big = canvas(QSize(240, 240) * s);
        QPainter painter(&big);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF board = QRectF(20, 20, 200, 200).adjusted(i, i, -i, -i);
        QPainterPath path;
        if (i % 2)
            path.addEllipse(QRectF(board.topLeft() * s, board.size() * s));
        else
            path.addRoundedRect(QRectF(board.topLeft() * s, board.size() * s), 24 * s, 24 * s);
        painter.fillPath(path, Qt::white);
        painter.fillPath(QTransform()
                                 .translate(board.center().x() * s, board.center().y() * s)
                                 .scale((board.width() - 6) / board.width(),
                                        (board.height() - 6) / board.height())
                                 .translate(-board.center().x() * s, -board.center().y() * s)
                                 .map(path),
                         boards[i % 4]);
        painter.setPen(QPen(Qt::white, 10 * s, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(80, 160) * s, QPointF(160, 80) * s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(90, 90) * s, 18 * s, 18 * s);
        painter.end();
        const QImage image = big.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                     .scaled(QSize(240, 240), Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_ARGB32);
        add(QStringLiteral("sign, white border 3 px at 1/%1").arg(s), image);
    }

    // Grey fills beside black lines: the fill shifted off the line by 3 or 4 px, so that it
    // shows beyond it by a pixel here and more there.
    const QPointF shifts[] = {{4, 2}, {-3, 2}, {2, -4}, {3, 3}, {-4, -2}, {0, 3}};
    for (int i = 0; i < 6; ++i) {
        QImage image = canvas(QSize(240, 240));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = figure_path(QPointF(120, 132), 68, i);
        painter.fillPath(path.translated(shifts[i]), QColor::fromHsv(0, 0, 110 + 25 * i));
        painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        draw_face(painter, QPointF(120, 132), 68, Qt::black, 2.5);
        painter.end();
        add(QStringLiteral("grey fill beside a black line %1").arg(i), image);
    }

    // Pixel art: hard edges, a highlight of a pixel along the top and left, a shade along the
    // bottom and right, a dithered texture; at its own size and scaled up by whole steps.
    for (int i = 0; i < 6; ++i) {
        QImage sprite(48, 40, QImage::Format_ARGB32);
        sprite.fill(Qt::transparent);
        const QColor body = QColor::fromHsv(i * 60 % 360, 160, 170);
        const QColor light = i % 2 ? QColor(Qt::white) : body.lighter(160);
        unsigned noise = 7u + unsigned(i);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 48; ++x) {
                const double dx = (x - 23.5) / 22, dy = (y - 21.5) / 17;
                const bool in = i < 3 ? dx * dx + dy * dy <= 1 : (x >= 4 && x < 44 && y >= 6);
                if (!in)
                    continue;
                noise = noise * 1103515245u + 12345u;
                QColor c = (noise >> 16) % 5 == 0 ? body.darker(115) : body;
                if ((noise >> 20) % 7 == 0)
                    c = body.lighter(125);
                sprite.setPixelColor(x, y, c);
            }
        }
        // The highlight: the first pixel in from the top and left edges of the shape.
        QImage lit = sprite;
        for (int y = 1; y < 39; ++y) {
            for (int x = 1; x < 47; ++x) {
                if (qAlpha(sprite.pixel(x, y)) == 0)
                    continue;
                if (qAlpha(sprite.pixel(x, y - 1)) == 0 || qAlpha(sprite.pixel(x - 1, y)) == 0)
                    lit.setPixelColor(x, y, light);
                else if (qAlpha(sprite.pixel(x, y + 1)) == 0 || qAlpha(sprite.pixel(x + 1, y)) == 0)
                    lit.setPixelColor(x, y, body.darker(150));
            }
        }
        const int step = 1 + i % 3 * 2;
        QImage image = canvas(QSize(48 * step + 40, 40 * step + 40));
        QPainter painter(&image);
        painter.drawImage(20, 20, lit.scaled(lit.size() * step));
        painter.end();
        add(QStringLiteral("pixel art with highlights, x%1 %2").arg(step).arg(i), image);
    }

    // A flame: a soft body and faint wisps above it, alpha 26 and less, apart from it.
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(QSize(200, 240));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath flame;
        flame.moveTo(100, 220);
        flame.cubicTo(40, 200, 50, 120, 100, 60 + 5 * i);
        flame.cubicTo(150, 120, 160, 200, 100, 220);
        QRadialGradient glow(QPointF(100, 180), 90);
        glow.setColorAt(0, QColor("#FFE680"));
        glow.setColorAt(1, QColor("#F05010"));
        painter.fillPath(flame, glow);
        painter.end();
        unsigned state = 99u + unsigned(i);
        for (int k = 0; k < 6 + i; ++k) {
            state = state * 1103515245u + 12345u;
            const QPoint at(70 + int((state >> 16) % 60), 20 + int((state >> 8) % 25));
            const int alpha = 10 + int((state >> 4) % 17);
            for (int j = 0; j < 3 + k % 3; ++j)
                image.setPixel(at + QPoint(j % 2, j), qRgba(250, 150, 40, alpha));
        }
        add(QStringLiteral("flame with faint wisps %1").arg(i), image);
    }

    // Drawings round pockets that were cleared: crossing strings, a ring with a hole, thin
    // lines, a white disc inside a ring kept as drawn.
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(QSize(240, 240));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 1.5 + i));
        painter.drawLine(QPointF(30, 40), QPointF(210, 200));
        painter.drawLine(QPointF(30, 200), QPointF(210, 40));
        painter.drawLine(QPointF(30, 120), QPointF(210, 120));
        painter.setBrush(i % 2 ? QColor(Qt::white) : QColor(Qt::transparent));
        painter.setPen(QPen(pink, 8));
        painter.drawEllipse(QPointF(120, 120), 50, 50);
        painter.end();
        add(QStringLiteral("pockets cleared %1").arg(i), image);
    }
    return samples;
}

// Defects that hide from a careless rule: a light card hugging the drawing at every gap, a
// rectangle of background too faint to see, scattered taps of a brush, a stray beside art with
// round details of its own, captions and pockets still on their white ground.
inline QList<Sample> hidden_defects()
{
    QList<Sample> samples;
    auto add = [&samples](const QString &name, const QImage &image, const QStringList &rules) {
        samples.append({name, png_of(image), rules});
    };
    const QColor cards[] = {Qt::white, QColor("#FFF6E0"), QColor("#F0F0F0")};
    for (int gap = 0; gap <= 12; ++gap) {
        for (int k = 0; k < 3; ++k) {
            // Some drawn at twice the size and halved, the card's edge then soft.
            const qreal s = k == 1 ? 2 : 1;
            const int inset = k == 2 ? 12 : 4;
            QImage image = canvas(QSize(300, 260) * s);
            QPainter painter(&image);
            const QRectF card = QRectF(QPointF(inset, inset),
                                       QSizeF(300 - 2 * inset, 260 - 2 * inset));
            painter.fillRect(QRectF(card.topLeft() * s, card.size() * s), cards[(gap + k) % 3]);
            draw_into(painter, line_art(60 + gap * 3 + k, QSize(240, 240) * s, 3 * s),
                      QRectF(card.adjusted(gap, gap, -gap, -gap).topLeft() * s,
                             card.adjusted(gap, gap, -gap, -gap).size() * s));
            painter.end();
            add(QStringLiteral("card %1 px around the drawing %2").arg(gap).arg(k),
                s == 2 ? halved(image) : image, {"ring"});
        }
    }
    for (int i = 0; i < 6; ++i) {
        QImage image = canvas(QSize(240, 240));
        QPainter painter(&image);
        const int inset = 2 + 2 * i;
        painter.fillRect(QRect(inset, inset, 240 - 2 * inset, 240 - 2 * inset),
                         QColor(255, 255, 255, 4 + 2 * i));
        draw_character(painter, QPointF(120, 132), 70, i, body_colour(i + 11), ink, 3);
        painter.end();
        add(QStringLiteral("haze inset %1 px at alpha %2").arg(inset).arg(4 + 2 * i), image,
            {"ring"});
    }
    // Four identical taps of 2 x 2, anywhere away from the drawing.
    for (int i = 0; i < 6; ++i) {
        QImage image = line_art(70 + i);
        unsigned state = 5u + 17u * unsigned(i);
        for (int placed = 0; placed < 4;) {
            state = state * 1103515245u + 12345u;
            const QPoint at(6 + int((state >> 16) % 226), 6 + int((state >> 4) % 226));
            bool clear = true;
            for (int y = at.y() - 12; y <= at.y() + 13 && clear; ++y) {
                for (int x = at.x() - 12; x <= at.x() + 13 && clear; ++x)
                    clear = !QRect(0, 0, 240, 240).contains(x, y) || qAlpha(image.pixel(x, y)) == 0;
            }
            if (!clear || at.x() < 12 || at.y() < 12 || at.x() > 226 || at.y() > 226)
                continue;
            for (int d = 0; d < 4; ++d)
                image.setPixel(at + QPoint(d % 2, d / 2), qRgba(40, 30, 30, 255));
            ++placed;
        }
        add(QStringLiteral("four taps %1").arg(i), image, {"specks"});
    }
    // A lone stray beside a sprite with five round blobs of its own.
    for (int i = 0; i < 3; ++i) {
        QImage image = canvas(QSize(240, 240));
        QPainter painter(&image);
        draw_character(painter, QPointF(120, 140), 60, i, body_colour(i + 13), ink, 3);
        for (int k = 0; k < 5; ++k)
            dot(painter, QPointF(92 + 14 * k, 176), 3.2, ink);
        painter.end();
        speck(image, QPoint(30 + 80 * i, 22), 3, 40 + i);
        add(QStringLiteral("a stray beside round details %1").arg(i), image, {"specks"});
    }
    // Captions with white outlines, and drawings round pockets, still on their white ground.
    for (int i = 0; i < 3; ++i) {
        QImage image = canvas(QSize(300, 160), Qt::white);
        QPainter painter(&image);
        draw_words(painter,
                   text_path(QString::fromUtf16(i % 2 ? u"ありがとう" : u"OK!"), caption_font(56),
                             QPointF(150, 80)),
                   QColor::fromHsv(i * 90, 200, 220), 4, 1.5);
        painter.end();
        add(QStringLiteral("caption with a white outline on white %1").arg(i), image,
            {"transparency"});
    }
    {
        QImage image = canvas(QSize(240, 240), Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 2));
        painter.drawLine(QPointF(30, 40), QPointF(210, 200));
        painter.drawLine(QPointF(30, 200), QPointF(210, 40));
        painter.end();
        add(QStringLiteral("pockets on white"), image, {"transparency"});
    }
    return samples;
}

} // namespace corpus_fixtures

#endif // PELLAVO_CORPUS_FIXTURES_H
