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

// count frame folders 01/, 02/, ... of PNG frames 0001.png, ... as drawing programs export a
// sequence, of frames_least to frames_most frames of size, in four styles by turn: a flat
// cartoon face, soft gradients and glows, large areas in motion, and a mostly still blink.
// The same arguments give the same files.
bool write_frame_folder_set(const QString &folder, int count, const QSize &size, int frames_least,
                            int frames_most);

// The number of frames write_frame_folder_set gives sticker index (from 0).
int frame_folder_frames(int index, int count, int frames_least, int frames_most);

#endif // PELLAVO_ANIMATED_SET_H
