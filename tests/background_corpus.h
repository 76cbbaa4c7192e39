#ifndef PELLAVO_BACKGROUND_CORPUS_H
#define PELLAVO_BACKGROUND_CORPUS_H

// A labelled corpus for the background removal: each drawing is painted on a clear canvas, which
// is the truth, then laid on an opaque ground as an export without transparency gives it. A pixel
// the truth leaves clear is background, one it covers fully is drawing, and one in between is a
// soft edge whose alpha the removal should give back.

#include "corpus_fixtures.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>

namespace background_corpus {

struct Case
{
    QString name;
    QImage truth;  // the drawing on a clear canvas
    QImage ground; // the same on the opaque ground
    // The drawing has parts of the ground's colour that touch it: no removal can tell them
    // from the ground, and the plan must say so.
    bool rim_like_ground = false;
};

inline QImage on_ground(const QImage &truth, const QColor &ground)
{
    QImage image(truth.size(), QImage::Format_ARGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.drawImage(0, 0, truth);
    painter.end();
    return image;
}

inline QPen round_pen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline QList<Case> cases()
{
    using namespace corpus_fixtures;
    const QSize size(240, 240);
    QList<Case> all;
    auto add = [&all](const QString &name, const QImage &truth, const QColor &ground,
                      bool rim = false) {
        all.append({name, truth, on_ground(truth, ground), rim});
    };

    {
        // Strings crossing: a star and a loop, the ground showing through the pockets between.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(round_pen(ink, 3));
        QPainterPath star;
        for (int i = 0; i <= 5; ++i) {
            const double a = -M_PI / 2 + i * 4 * M_PI / 5;
            const QPointF p(120 + 90 * std::cos(a), 124 + 90 * std::sin(a));
            i == 0 ? star.moveTo(p) : star.lineTo(p);
        }
        painter.drawPath(star);
        painter.setPen(round_pen(pink, 4));
        painter.drawEllipse(QPointF(120, 124), 40, 40);
        painter.end();
        add(QStringLiteral("crossing strings"), truth, Qt::white);
    }
    {
        // A ring: the white disc inside it is the ground seen through the hole.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(round_pen(QColor("#F2A03D"), 16));
        painter.drawEllipse(QPointF(120, 120), 70, 70);
        painter.setPen(round_pen(ink, 3));
        painter.drawEllipse(QPointF(120, 120), 78.5, 78.5);
        painter.drawEllipse(QPointF(120, 120), 61.5, 61.5);
        painter.end();
        add(QStringLiteral("white inner disc"), truth, Qt::white);
    }
    {
        // Hairlines: a fan of 1 px and thinner lines, dark and pale, at every angle.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 12 + 0.07;
            const QColor colour = i % 3 == 0 ? ink : i % 3 == 1 ? QColor("#B8B8C8") : pink;
            painter.setPen(QPen(colour, i % 2 ? 1.0 : 0.7));
            painter.drawLine(QPointF(120 - 100 * std::cos(a), 120 - 100 * std::sin(a)),
                             QPointF(120 + 100 * std::cos(a), 120 + 100 * std::sin(a)));
        }
        painter.end();
        add(QStringLiteral("thin lines"), truth, Qt::white);
    }
    {
        // A light grey cloud with an airbrushed edge, fading over several pixels.
        const QImage cloud = silhouette(size, figure_path(QPointF(120, 128), 70, 2),
                                        QColor("#C8C8CC"));
        add(QStringLiteral("soft light-grey edge"), blurred(cloud, 3), Qt::white);
    }
    {
        // A caption in dark letters with a white outline, on a white ground: the outline is
        // the ground's colour and touches it everywhere.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        draw_words(painter,
                   text_path(QStringLiteral("ありがとう"), caption_font(40), QPointF(120, 120)),
                   QColor("#E84060"), 4, 0);
        painter.end();
        add(QStringLiteral("caption, white outline on white"), truth, Qt::white, true);
    }
    {
        // A ball with a white rim light on one side, reaching its edge.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#4A90D9"));
        painter.drawEllipse(QPointF(120, 120), 80, 80);
        QPainterPath rim;
        rim.addEllipse(QPointF(120, 120), 80, 80);
        QPainterPath inner;
        inner.addEllipse(QPointF(132, 128), 76, 76);
        painter.setBrush(Qt::white);
        painter.drawPath(rim.subtracted(inner));
        painter.end();
        add(QStringLiteral("white rim touching the ground"), truth, Qt::white, true);
    }
    {
        // Clean work that only the removal of enclosed white could spoil: a white-bodied
        // character with its face, and dark eyes with white highlights.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        draw_character(painter, QPointF(120, 132), 72, 3, Qt::white, ink, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(92, 120), 9, 11);
        painter.drawEllipse(QPointF(148, 120), 9, 11);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(95, 116), 3, 3);
        painter.drawEllipse(QPointF(151, 116), 3, 3);
        painter.end();
        add(QStringLiteral("white body, eye highlights"), truth, Qt::white);
    }
    {
        // Motion lines: thin pale strokes apart from the character, which a removal that cuts
        // their faint pixels breaks into dots for the specks rule to find.
        QImage truth = line_art(6);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor("#B4B4BC"), 0.7, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            QPainterPath stroke(QPointF(14 + 6 * i, 60 + 30 * i));
            stroke.cubicTo(QPointF(24 + 6 * i, 70 + 30 * i), QPointF(18 + 6 * i, 90 + 30 * i),
                           QPointF(30 + 6 * i, 100 + 30 * i));
            painter.drawPath(stroke);
        }
        painter.end();
        add(QStringLiteral("motion lines apart from the drawing"), truth, Qt::white);
    }
    {
        // A white speech bubble with words in it: white enclosed by the drawing that holds
        // drawing is the drawing's own.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(round_pen(ink, 3));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(30, 50, 180, 110), 40, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(text_path(QStringLiteral("OK!"), caption_font(44), QPointF(120, 105)));
        painter.end();
        add(QStringLiteral("white speech bubble with words"), truth, Qt::white);
    }
    {
        // Dark words without an outline: the white inside their letters is the ground.
        QImage truth = canvas(size);
        QPainter painter(&truth);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(text_path(QStringLiteral("Good"), caption_font(64), QPointF(120, 120)),
                         ink);
        painter.end();
        add(QStringLiteral("dark words, no outline"), truth, Qt::white);
    }
    add(QStringLiteral("line art on a pale blue ground"), line_art(5), QColor("#DDF0FF"));
    return all;
}

} // namespace background_corpus

#endif // PELLAVO_BACKGROUND_CORPUS_H
