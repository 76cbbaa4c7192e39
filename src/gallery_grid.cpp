/*
 * Fills a grid layout with one captioned cell per sticker, row by row, and records in shown which
 * label displays which path, in the same order as the paths.
 */
#include "gallery_grid.h"

#include "cell_geometry.h"
#include "grid_cells.h"
#include "image_cache.h"
#include "stamp_folder.h"

#include <QGridLayout>
#include <QLabel>

GalleryGrid::GalleryGrid(QGridLayout *grid, ImageCache &image_cache)
    : grid(grid)
    , image_cache(image_cache)
{}

void GalleryGrid::fill(const QStringList &stamp_paths, const CellGeometry &geometry, int columns,
                       const QString &text_color)
{
    static const grid_cells::Names names{"container_widget", "img_label", "name_label"};
    int row = 0;
    int col = 0;
    // Only the record is emptied; cells already in the layout stay where they are.
    shown.clear();
    for (const QString &path : stamp_paths) {
        QWidget *cell = grid_cells::caption_cell(grid,
                                                 image_cache.scaled(path, geometry.image_box()),
                                                 stamp_folder::caption_of(path),
                                                 geometry.cell_size(), text_color, names);
        grid->addWidget(cell, row, col);
        // The label is found by the object name handed to caption_cell(), so both must use the
        // same names.
        shown.append({path, cell->findChild<QLabel *>(QLatin1String(names.picture))});
        col += 1;
        // Seven paths in 3 columns fill rows of 3, 3 and 1.
        if (col >= columns) {
            col = 0;
            row += 1;
        }
    }
}
