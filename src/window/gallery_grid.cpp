/*
 * Builds a cell for each path outside the layout, and swaps them all in at once when the last is
 * made. The cache and the loader hear of the paths before that, so loading need not wait for the
 * cells. The lists handed out to callers change only after the swap, so a stopped fill leaves them
 * as they were, like the grid.
 */
#include "gallery_grid.h"

#include "cell_geometry.h"
#include "grid_cells.h"
#include "image_cache.h"
#include "stamp_folder.h"

#include <QGridLayout>
#include <QLabel>

GalleryGrid::GalleryGrid(QGridLayout *grid, ImageCache &image_cache, GridLoader &loader)
    : grid(grid)
    , image_cache(image_cache)
    , loader(loader)
{}

bool GalleryGrid::fill(const QStringList &stamp_paths, const CellGeometry &geometry, int columns,
                       const QString &text_color, const grid_cells::Progress &progress)
{
    static const grid_cells::Names names{"container_widget", "img_label", "name_label"};
    const QSize box = geometry.image_box();
    QList<ImageCache::Wanted> wanted;
    wanted.reserve(stamp_paths.size());
    for (const QString &path : stamp_paths)
        wanted.append({path, false});
    // The pictures come as the view reaches them, those in view made while the cells are.
    image_cache.show_set(wanted, box);
    const int row_height = geometry.cell_size().height();
    loader.ask_first(stamp_paths, columns, row_height);

    const int total = int(stamp_paths.size());
    QList<grid_cells::Placed> cells;
    cells.reserve(total);
    QList<GridPicture> pictures;
    pictures.reserve(total);
    QList<GridLoader::Cell> to_load;
    to_load.reserve(total);
    int row = 0;
    int col = 0;
    for (const QString &path : stamp_paths) {
        QLabel *picture = nullptr;
        QWidget *cell = grid_cells::caption_cell(grid, stamp_folder::caption_of(path),
                                                 geometry.cell_size(), text_color, names, &picture);
        cells.append({cell, row, col});
        pictures.append({path, picture});
        // The third value is the top of the cell's row: with 4 columns and rows 120 high, index 5
        // is in row 1, column 1, at 120.
        to_load.append({{path, picture}, false, row * row_height, row_height});
        // The cells made so far are in no layout yet, so deleting them leaves the grid untouched.
        // An empty list never asks progress: it empties the grid and returns true.
        if (!progress(int(cells.size()), total)) {
            grid_cells::discard(cells);
            return false;
        }
        col += 1;
        if (col >= columns) {
            col = 0;
            row += 1;
        }
    }
    grid_cells::replace(grid, cells);
    // Set straight after the swap: the old labels are now queued for deletion, and the old lists
    // still point to them.
    shown = pictures;
    loading = to_load;
    return true;
}
