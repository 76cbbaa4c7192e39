#ifndef PELLAVO_ANIMATED_SET_H
#define PELLAVO_ANIMATED_SET_H

#include <QSize>
#include <QString>

struct AnimatedSet
{
    int count = 8;
    QSize size = QSize(320, 270);
    int frames = 20;
    int delay_num = 1; // each frame's delay in seconds, as a fraction
    int delay_den = 10;
    unsigned plays = 1; // 0: without end
};

// Writes the stickers 01.png, 02.png, ... of set as animated PNGs (faces that bounce, turn,
// blink and wave, anti-aliased on a clear background), an animated main.png of 240 x 240 and a
// still tab.png into folder. The same set gives the same files.
bool write_animated_set(const QString &folder, const AnimatedSet &set);

// count stickers of frames frames of size, each frame changing one pixel of the one before and
// shown 1/100 s, played without end: small files that decode to a great many pixels.
bool write_one_pixel_set(const QString &folder, int count, int frames, const QSize &size);

// count stickers of two frames on a square canvas of side pixels, the second a small square
// drawn over the first, played without end: small files with huge frames.
bool write_large_canvas_set(const QString &folder, int count, int side);

#endif // PELLAVO_ANIMATED_SET_H
