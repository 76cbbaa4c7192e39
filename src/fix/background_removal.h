#ifndef PELLAVO_BACKGROUND_REMOVAL_H
#define PELLAVO_BACKGROUND_REMOVAL_H

#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>

// An opaque background made clear as a person would with care: the one colour that fills the
// border, wherever it is connected to it and in the pockets the drawing encloses, the soft edge
// between it and the drawing given back as alpha in the drawing's own colour. Free of widgets.
namespace background_removal {

// Within this of the background colour in every channel a pixel is of it: noise and dithering.
inline constexpr int tolerance = 24;

struct Removal
{
    QRgb colour = 0;        // the background's colour
    int cleared = 0;        // pixels made fully clear
    int pockets = 0;        // areas of its colour enclosed by the drawing, made clear
    int kept_pockets = 0;   // such areas kept: they hold drawing (a white face with its eyes) or
                            // are small and deep inside it (a highlight in an eye)
    bool white_too = false; // white is within the tolerance of the background: a white rim or
                            // outline of the drawing cannot be told from it and goes with it
    QList<QRect> rim;       // runs one pixel high, made clear right beside the drawing: where
                            // such a rim would have been
    bool done() const { return cleared > 0; }
};

// Works on ARGB32 (not premultiplied). Does nothing, and returns cleared 0, when no opaque colour
// fills nine tenths of the border.
Removal remove(QImage &image);

} // namespace background_removal

#endif // PELLAVO_BACKGROUND_REMOVAL_H
