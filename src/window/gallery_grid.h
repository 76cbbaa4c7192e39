#ifndef PELLAVO_GALLERY_GRID_H
#define PELLAVO_GALLERY_GRID_H

#include "grid_cells.h"
#include "grid_loader.h"
#include "grid_picture.h"

#include <QList>
#include <QString>
#include <QStringList>

struct CellGeometry;
class ImageCache;
class QGridLayout;

// The gallery: one captioned cell per sticker, filled into the window's grid row by row.
class GalleryGrid
{
public:
    GalleryGrid(QGridLayout *grid, ImageCache &image_cache, GridLoader &loader);

    // Fills the grid anew with the stickers in list order, columns to a row. False when progress
    // stopped it: the grid then holds what it held.
    bool fill(const QStringList &stamp_paths, const CellGeometry &geometry, int columns,
              const QString &text_color, const grid_cells::Progress &progress);

    // The pictures of the last fill, in list order.
    const QList<GridPicture> &pictures() const { return shown; }
    // The same, with where their rows are, for the loader.
    const QList<GridLoader::Cell> &cells_to_load() const { return loading; }

private:
    QGridLayout *grid;
    ImageCache &image_cache;
    GridLoader &loader;
    QList<GridPicture> shown;
    QList<GridLoader::Cell> loading;
};

#endif // PELLAVO_GALLERY_GRID_H
