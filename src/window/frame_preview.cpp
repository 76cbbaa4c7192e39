#include "frame_preview.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int checker_square = 8;

QPixmap checkerboard()
{
    QPixmap tile(2 * checker_square, 2 * checker_square);
    tile.fill(QColor(0xff, 0xff, 0xff));
    QPainter painter(&tile);
    const QColor grey(0xcc, 0xcc, 0xcc);
    painter.fillRect(0, 0, checker_square, checker_square, grey);
    painter.fillRect(checker_square, checker_square, checker_square, checker_square, grey);
    return tile;
}

} // namespace

FramePreview::FramePreview(const QString &name, const QString &background, int side, QWidget *parent)
    : QLabel(parent)
    , side(side)
{
    setObjectName(name);
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    if (background.isEmpty()) {
        QPalette shown = palette();
        shown.setBrush(QPalette::Window, QBrush(checkerboard()));
        setPalette(shown);
        setAutoFillBackground(true);
    } else {
        setStyleSheet(QStringLiteral("background-color: %1;").arg(background));
    }
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &FramePreview::next_frame);
}

QPixmap FramePreview::fitted(const QImage &image) const
{
    QImage shown = image;
    if (shown.width() > side || shown.height() > side)
        shown = shown.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(shown);
}

void FramePreview::show_still(const QImage &image, const QString &none)
{
    show_frames(image.isNull() ? QList<QImage>() : QList<QImage>{image}, {0}, none);
}

void FramePreview::show_frames(const QList<QImage> &frames, const QList<int> &delays_ms,
                               const QString &none)
{
    timer.stop();
    pixmaps.clear();
    delays.clear();
    current = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        pixmaps.append(fitted(frames.at(i)));
        delays.append(std::max(10, delays_ms.value(i, 100)));
    }
    if (pixmaps.isEmpty()) {
        setPixmap(QPixmap());
        setText(none);
        return;
    }
    setText(QString());
    setPixmap(pixmaps.first());
    if (pixmaps.size() > 1)
        timer.start(delays.first());
}

void FramePreview::next_frame()
{
    if (pixmaps.size() < 2)
        return;
    current = (current + 1) % int(pixmaps.size());
    setPixmap(pixmaps.at(current));
    timer.start(delays.at(current));
}
