/*
 * Paints cartoon stickers in memory and saves them as PNG files. The writer makes the folder, then
 * for each index picks a size, has the image painted and saves it before moving on; two fixed-size
 * images follow. One random generator, seeded from the count, supplies both sizes and noise, so
 * adding, removing or reordering a draw changes what comes after it.
 */
#include "sample_set.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace {

const char *const words[] = {"OK!",    "ありがとう", "おはよう", "おやすみ", "了解",
                             "えっ!?", "ごめんね",   "最高",     "がんばれ", "またね"};

QImage sticker(int width, int height, int seed, QRandomGenerator &random)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF body(12, 10, width - 24, height - 64);
    QLinearGradient gradient(body.topLeft(), body.bottomRight());
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 255));
    gradient.setColorAt(1, QColor::fromHsv(seed * 37 % 360, 200, 215));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor("#3A2E2A"), 6));
    painter.drawRoundedRect(body, body.width() / 3, body.height() / 3);

    // A face: two eyes and a mouth that changes with the seed.
    const QPointF centre = body.center();
    const qreal eye = body.width() / 14;
    painter.setBrush(QColor("#3A2E2A"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre + QPointF(-body.width() / 6, -body.height() / 10), eye, eye * 1.2);
    painter.drawEllipse(centre + QPointF(body.width() / 6, -body.height() / 10), eye, eye * 1.2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor("#3A2E2A"), 5, Qt::SolidLine, Qt::RoundCap));
    QPainterPath mouth;
    mouth.moveTo(centre + QPointF(-body.width() / 8, body.height() / 8));
    // Y grows downwards: seed 0 lifts the control point for a frown, 1 keeps the mouth flat, and 2
    // lowers it for a smile.
    mouth.quadTo(centre + QPointF(0, body.height() / 8 + (seed % 3 - 1) * body.height() / 6),
                 centre + QPointF(body.width() / 8, body.height() / 8));
    painter.drawPath(mouth);

    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    const QRectF caption(0, height - 58, width, 52);
    const QString word = QString::fromUtf8(words[seed % (sizeof words / sizeof *words)]);
    QPainterPath text;
    text.addText(0, 0, font, word);
    text.translate(caption.center() - text.boundingRect().center());
    // The white stroke goes first; the dark fill then covers its inner half, leaving about 4
    // pixels as an outline.
    painter.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(text);
    painter.fillPath(text, QColor("#3A2E2A"));
    painter.end();

    for (int i = 0; i < width * height / 20; ++i) {
        const int x = random.bounded(width);
        const int y = random.bounded(height);
        const QColor pixel = image.pixelColor(x, y);
        // Transparent pixels are skipped and use no brightness draw, so the background stays
        // clear. Factors run from 100 (unchanged) to 111.
        if (pixel.alpha() > 0)
            image.setPixelColor(x, y, pixel.lighter(100 + random.bounded(12)));
    }
    return image;
}

} // namespace

bool write_sample_set(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    QRandomGenerator random(static_cast<quint32>(count));
    for (int i = 0; i < count; ++i) {
        // Widths run from 271 to 370 and heights from 241 to 320.
        const int width = 370 - random.bounded(100);
        const int height = 320 - random.bounded(80);
        const QString name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        // A failed save stops the run, leaving earlier images on disk.
        if (!sticker(width, height, i, random).save(QDir(folder).filePath(name), "PNG"))
            return false;
    }
    // Written even when count is zero; tab.png is attempted only if main.png was saved.
    return sticker(240, 240, 0, random).save(QDir(folder).filePath("main.png"), "PNG")
           && sticker(96, 74, 1, random).save(QDir(folder).filePath("tab.png"), "PNG");
}
