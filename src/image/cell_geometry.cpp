/*
 * Truncates the zoomed sizes once; the column count then works on those whole pixels.
 */
#include "cell_geometry.h"

#include <algorithm>

CellGeometry::CellGeometry(double zoom)
    : IMG_W(int(370 * zoom))
    , IMG_H(int(320 * zoom))
    , MARGIN(int(20 * zoom))
    , LABEL_H(int(22 * zoom))
{}

int CellGeometry::auto_columns(int window_width) const
{
    // Zoom 1, width 1000: (1000 - 123) / 390 = 2.
    return std::max(1, (window_width - IMG_W / 3) / (IMG_W + MARGIN));
}
