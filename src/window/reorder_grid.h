#ifndef PELLAVO_REORDER_GRID_H
#define PELLAVO_REORDER_GRID_H

#include "grid_cells.h"
#include "grid_loader.h"
#include "grid_picture.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class ImageCache;
class QGridLayout;
class QLabel;
class QRubberBand;
class ReorderItem;
struct CellGeometry;
struct StampSet;

// Reorder mode's grid: one tile per sticker, four to a row, with main and tab in the row below,
// filled into the window's grid. It keeps the tiles of the current build, tells which tile a point
// is over, and turns a drag from one tile onto another into a request to swap the two.
class ReorderGrid : public QObject
{
    Q_OBJECT

public:
    ReorderGrid(QGridLayout *grid, ImageCache &image_cache, GridLoader &loader, QObject *parent);

    // Fills the grid anew from the set, replacing the tiles. False when progress stopped it: the
    // grid and the tiles are then what they were.
    bool fill(const StampSet &set, const CellGeometry &geometry, const QString &text_color,
              const grid_cells::Progress &progress);

    // The grid was emptied: its tiles are on their way out.
    void forget_tiles()
    {
        tiles.clear();
        shown.clear();
        loading.clear();
    }

    // The tiles in display order: entry i shows sticker i.
    const QList<ReorderItem *> &items() const { return tiles; }

    // The pictures of the last fill: the tiles' in display order, then main and tab.
    const QList<GridPicture> &pictures() const { return shown; }
    // The same, with where their rows are, for the loader.
    const QList<GridLoader::Cell> &cells_to_load() const { return loading; }

    // The tile whose grid cell holds the point (global coordinates), edges included.
    ReorderItem *tile_at(const QPoint &global_pos) const;

signals:
    // A tile was dragged and let go at global_pos; the window decides what that swaps.
    void dropped(int index, const QPoint &global_pos);

protected:
    // Drag to swap: a press on a tile and a release over another one. Kept out of the tile, so
    // that the tile needs no mouse handlers of its own.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void begin_drag(ReorderItem *tile, const QPoint &global_pos);
    void follow_drag(ReorderItem *tile, const QPoint &global_pos);
    void end_drag();

    QGridLayout *grid;
    ImageCache &image_cache;
    GridLoader &loader;
    QList<ReorderItem *> tiles;
    QList<GridPicture> shown;
    QList<GridLoader::Cell> loading;

    QPointer<QObject> pressed_tile; // no downcast: it may be mid-destruction in end_drag()
    QPoint press_pos;
    QLabel *ghost = nullptr;
    QRubberBand *marker = nullptr;
};

#endif // PELLAVO_REORDER_GRID_H
