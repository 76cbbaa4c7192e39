/*
 * Draws short looping animations in memory, one list of full-canvas frames for each drawing style.
 * The builder at the end calls each drawer once per frame index. A drawer works out its picture
 * from the size, the index and the frame count alone, so no state passes between frames and they
 * can be drawn in any order. Each drawer paints on a cleared premultiplied canvas and converts it
 * to straight alpha as its last step. The frame count is a divisor, so a drawer called directly
 * needs at least one frame.
 */
#ifndef PELLAVO_ANIMATION_CORPUS_H
#define PELLAVO_ANIMATION_CORPUS_H

// Animated stickers in the styles creators draw, as whole straight-alpha canvases: the labelled
// corpus that the encoder's palette is judged on. The same style and size give the same frames.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSize>
#include <QString>

#include <cmath>

namespace animation_corpus {

struct Style
{
    QString name;
    QList<QImage> frames; // Format_ARGB32
};

// A new QImage holds uninitialised memory, so the fill is needed before anything is blended onto
// it. Premultiplied alpha is the form QPainter blends in directly.
inline QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Undoes the premultiplication: colour channels are divided by alpha again, so very faint pixels
// keep only a coarse colour.
inline QImage finished(const QImage &drawn)
{
    return drawn.convertToFormat(QImage::Format_ARGB32);
}

// A flat-coloured face with a dark outline that bounces and blinks, anti-aliased on a clear
// background.
inline QImage flat_cartoon(const QSize &size, int frame, int frames)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double phase = 2 * M_PI * frame / frames;
    // The absolute value gives two hops per loop. The face's top moves between 0.3 and 0.18 of the
    // height: at 270 px, from 81 up to 48.6.
    const double bounce = std::abs(std::sin(phase)) * size.height() * 0.12;
    const QRectF face(size.width() * 0.25, size.height() * 0.2 - bounce + size.height() * 0.1,
                      size.width() * 0.5, size.height() * 0.6);
    p.setPen(QPen(QColor(40, 30, 30), 6));
    p.setBrush(QColor(255, 204, 102));
    p.drawEllipse(face);
    p.setBrush(QColor(240, 120, 140));
    p.drawEllipse(QRectF(face.left() + face.width() * 0.1, face.center().y(), face.width() * 0.18,
                         face.height() * 0.12));
    p.setBrush(QColor(40, 30, 30));
    // With 12 frames the eyes close in frames 5 and 11; with fewer than six they stay open.
    const bool blink = frame % 6 == 5;
    for (double side : {0.33, 0.67}) {
        const QPointF eye(face.left() + face.width() * side, face.top() + face.height() * 0.4);
        if (blink)
            p.drawLine(eye - QPointF(12, 0), eye + QPointF(12, 0));
        else
            p.drawEllipse(eye, 9, 13);
    }
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this
    // runs from 200 to 340 degrees, along the bottom: a smile.
    p.drawArc(QRectF(face.center().x() - 30, face.center().y(), 60, 40), 200 * 16, 140 * 16);
    p.end();
    return finished(image);
}

// An opaque card filled with a sweeping two-colour gradient that moves every frame: a large
// area that changes everywhere.
inline QImage gradients(const QSize &size, int frame, int frames)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double shift = double(frame) / frames;
    QLinearGradient sky(0, 0, size.width(), size.height());
    // fromHsvF takes a hue from 0 to 1, so fmod wraps it. In the last of 12 frames the other stop
    // reaches 0.85 + 0.183 = 1.033, which becomes 0.033.
    sky.setColorAt(0, QColor::fromHsvF(std::fmod(0.55 + shift * 0.2, 1.0), 0.7, 1.0));
    sky.setColorAt(1, QColor::fromHsvF(std::fmod(0.85 + shift * 0.2, 1.0), 0.8, 0.9));
    p.fillRect(image.rect(), sky);
    QRadialGradient ball(size.width() * (0.2 + 0.6 * shift), size.height() * 0.5,
                         size.height() * 0.3);
    ball.setColorAt(0, QColor(255, 255, 240));
    ball.setColorAt(1, QColor(255, 140, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(ball);
    p.drawEllipse(ball.center(), size.height() * 0.3, size.height() * 0.3);
    p.end();
    return finished(image);
}

// A pulsing halo of soft alpha around a small heart: the fade must survive the palette.
inline QImage glows(const QSize &size, int frame, int frames)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Swings between 0.5 and 1, so the halo's diameter is at most 0.96 of the height and is not
    // cut off at top or bottom.
    const double pulse = 0.75 + 0.25 * std::sin(2 * M_PI * frame / frames);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double radius = size.height() * 0.48 * pulse;
    QRadialGradient halo(centre, radius);
    halo.setColorAt(0, QColor(255, 230, 120, 230));
    halo.setColorAt(0.4, QColor(255, 160, 60, 140));
    // Alpha reaches 0 exactly at the ellipse's radius, so the halo ends without a visible rim.
    halo.setColorAt(1, QColor(255, 80, 160, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, radius, radius);
    QPainterPath heart;
    const double s = size.height() * 0.12;
    heart.moveTo(centre + QPointF(0, s));
    heart.cubicTo(centre + QPointF(-2 * s, -0.2 * s), centre + QPointF(-0.8 * s, -1.6 * s),
                  centre + QPointF(0, -0.5 * s));
    heart.cubicTo(centre + QPointF(0.8 * s, -1.6 * s), centre + QPointF(2 * s, -0.2 * s),
                  centre + QPointF(0, s));
    p.setBrush(QColor(230, 30, 80));
    p.drawPath(heart);
    p.end();
    return finished(image);
}

// A flat character with small four-pointed sparkles of soft alpha blinking around it.
inline QImage sparkles(const QSize &size, int frame, int frames)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(50, 40, 90), 5));
    p.setBrush(QColor(150, 200, 255));
    p.drawRoundedRect(QRectF(size.width() * 0.3, size.height() * 0.3, size.width() * 0.4,
                             size.height() * 0.5),
                      30, 30);
    // Seeded afresh in each call, so every frame gets the same places and birth frames. All draws
    // for a sparkle come before the skip below; otherwise a hidden one would shift those after it.
    QRandomGenerator random(7);
    for (int i = 0; i < 14; ++i) {
        const QPointF at(random.bounded(size.width()), random.bounded(size.height()));
        const int born = random.bounded(frames);
        // Age is the part of the loop since birth, wrapped past the end: born in frame 10 of 12, a
        // sparkle in frame 1 has age 3/12 and glow 0.25. It is gone after a third of the loop.
        const double age = std::fmod(double(frame - born + frames), frames) / frames;
        const double glow = std::max(0.0, 1.0 - age * 3);
        if (glow <= 0)
            continue;
        const double r = 6 + 14 * glow;
        QRadialGradient light(at, r);
        light.setColorAt(0, QColor(255, 255, 255, int(255 * glow)));
        light.setColorAt(0.3, QColor(255, 240, 120, int(200 * glow)));
        light.setColorAt(1, QColor(255, 200, 60, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        QPainterPath star;
        // Each side curves towards the centre, its control point, which leaves four thin points.
        star.moveTo(at + QPointF(0, -r));
        star.quadTo(at, at + QPointF(r, 0));
        star.quadTo(at, at + QPointF(0, r));
        star.quadTo(at, at + QPointF(-r, 0));
        star.quadTo(at, at + QPointF(0, -r));
        p.drawPath(star);
    }
    p.end();
    return finished(image);
}

// Gradient-filled outlined letters popping in one by one.
inline QImage text(const QSize &size, int frame, int frames)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QString word = QStringLiteral("WOW!!");
    QFont font;
    font.setPixelSize(size.height() / 3);
    font.setBold(true);
    // With 12 frames a letter is added every second frame, and the whole word stands from frame 8
    // to the end. qMax keeps the divisor positive for one or two frames.
    const int shown = qMin(int(word.size()), 1 + frame * int(word.size()) / qMax(1, frames - 2));
    QPainterPath path;
    path.addText(QPointF(size.width() * 0.08, size.height() * 0.62), font, word.left(shown));
    QLinearGradient fill(0, size.height() * 0.3, 0, size.height() * 0.7);
    fill.setColorAt(0, QColor(255, 90, 90));
    fill.setColorAt(1, QColor(255, 220, 60));
    // The wide white stroke goes first; the narrower dark one covers its middle and leaves a 3 px
    // white rim outside.
    p.setPen(QPen(QColor(255, 255, 255), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(60, 20, 20), 4));
    p.setBrush(fill);
    p.drawPath(path);
    p.end();
    return finished(image);
}

// Everything is drawn up front: by default 60 images of 345,600 bytes, about 21 MB. A frame count
// of zero gives named styles without frames.
inline QList<Style> styles(const QSize &size = QSize(320, 270), int frames = 12)
{
    const QList<QPair<QString, QImage (*)(const QSize &, int, int)>> drawers = {
            {QStringLiteral("flat cartoon"), flat_cartoon},
            {QStringLiteral("gradients"), gradients},
            {QStringLiteral("glows"), glows},
            {QStringLiteral("sparkles"), sparkles},
            {QStringLiteral("text"), text},
    };
    QList<Style> out;
    for (const auto &[name, draw] : drawers) {
        Style style{name, {}};
        for (int i = 0; i < frames; ++i)
            style.frames.append(draw(size, i, frames));
        out.append(style);
    }
    return out;
}

} // namespace animation_corpus

#endif // PELLAVO_ANIMATION_CORPUS_H
