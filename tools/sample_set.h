#ifndef PELLAVO_SAMPLE_SET_H
#define PELLAVO_SAMPLE_SET_H

#include <QString>

// Writes count sticker PNGs (RGBA, up to 370 x 320, drawn with shapes, gradients, a face, a
// word and a little noise so that they decode like real artwork) as 01.png, 02.png, ... with
// main.png and tab.png into folder. The same count gives the same files.
bool write_sample_set(const QString &folder, int count);

#endif // PELLAVO_SAMPLE_SET_H
