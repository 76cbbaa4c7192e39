/*
 * Shrinks each picture to the square, turns it into a pixmap up front, and swaps the pixmaps in
 * the label by a timer. show_still() goes through show_frames(), which replaces the pixmaps, their
 * delays and the current index together. next_frame() then steps through them, starting the
 * single-shot timer anew with the delay of the frame it has just set.
 */
#include "frame_preview.h"

#include <QPainter>

#include <algorithm>

namespace {

// A checkerboard under the picture: on a plain colour a background the same colour is unseen.
QImage on_checkerboard(const QImage &image)
{
    QImage board(image.size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int square = 8;
    for (int y = 0; y < board.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(board.scanLine(y));
        for (int x = 0; x < board.width(); ++x)
            line[x] = ((x / square + y / square) % 2) ? 0xffcccccc : 0xffffffff;
    }
    QPainter painter(&board);
    painter.drawImage(0, 0, image);
    return board;
}

} // namespace

FramePreview::FramePreview(const QString &name, const QString &background, int side, QWidget *parent)
    : QLabel(parent)
    , side(side)
    , checkerboard(background.isEmpty())
{
    setObjectName(name);
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    if (!checkerboard)
        setStyleSheet(QStringLiteral("background-color: %1;").arg(background));
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &FramePreview::next_frame);
}

QPixmap FramePreview::fitted(const QImage &image) const
{
    QImage shown = image;
    // Only shrinks: with a side of 200, 400x300 becomes 200x150, while 100x80 stays as it is and
    // is centred by the label.
    if (shown.width() > side || shown.height() > side)
        shown = shown.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(checkerboard ? on_checkerboard(shown) : shown);
}

void FramePreview::show_still(const QImage &image, const QString &none)
{
    // A null image becomes an empty list, which brings up the text. The delay is never waited for,
    // as one picture starts no timer.
    show_frames(image.isNull() ? QList<QImage>() : QList<QImage>{image}, {0}, none);
}

void FramePreview::show_frames(const QList<QImage> &frames, const QList<int> &delays_ms,
                               const QString &none)
{
    // Stopped first, so that no timeout of the old frames steps into the new ones.
    timer.stop();
    pixmaps.clear();
    delays.clear();
    current = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        pixmaps.append(fitted(frames.at(i)));
        // One delay per pixmap, as next_frame() reads both lists at the same index: a missing
        // delay counts as 100, and 0 becomes 10.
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
