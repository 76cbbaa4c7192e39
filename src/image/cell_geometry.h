#ifndef PELLAVO_CELL_GEOMETRY_H
#define PELLAVO_CELL_GEOMETRY_H

#include <QSize>

// The sizes of one grid build at a zoom factor: the image box, the margin and the caption height,
// each the size at 100 % times the zoom with its fraction dropped on its own. Free of widgets.
struct CellGeometry
{
    explicit CellGeometry(double zoom);

    const int IMG_W;
    const int IMG_H;
    const int MARGIN;
    const int LABEL_H;

    // The reorder grid's tiles per row, whatever the window width or column setting.
    static constexpr int REORDER_COLUMNS = 4;

    // The box a picture is fitted into.
    QSize image_box() const { return QSize(IMG_W, IMG_H); }
    // A captioned cell: the image box with the margin around it and the caption below.
    QSize cell_size() const { return QSize(IMG_W + MARGIN, IMG_H + MARGIN + LABEL_H); }

    // How many cells fit side by side in a window this wide: a third of the image width is held
    // back, each column needs a whole cell, and there is always at least one.
    int auto_columns(int window_width) const;
};

#endif // PELLAVO_CELL_GEOMETRY_H
