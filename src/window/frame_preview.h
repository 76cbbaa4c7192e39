#ifndef PELLAVO_FRAME_PREVIEW_H
#define PELLAVO_FRAME_PREVIEW_H

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>

// A picture of the fix dialog: a still, or an animation played with its own delays, fitted into
// a square and shown on a colour or laid on a transparency checkerboard.
class FramePreview : public QLabel
{
    Q_OBJECT

public:
    // background: a colour string, or empty for the checkerboard.
    FramePreview(const QString &name, const QString &background, int side, QWidget *parent);

    // Shows image, or none as text when it is null.
    void show_still(const QImage &image, const QString &none);
    // Plays frames, each for its delay in milliseconds (at least 10), without end.
    void show_frames(const QList<QImage> &frames, const QList<int> &delays_ms, const QString &none);

    int frame_count() const { return int(pixmaps.size()); }
    int current_frame() const { return current; }

private:
    void next_frame();
    QPixmap fitted(const QImage &image) const;

    const int side;
    const bool checkerboard;
    QList<QPixmap> pixmaps;
    QList<int> delays;
    int current = 0;
    QTimer timer;
};

#endif // PELLAVO_FRAME_PREVIEW_H
