/*
 * Builds the reorder tiles and turns mouse gestures on them into drop requests. A build collects
 * its cells and lists locally and hands them to the grid and the members only at the end, so
 * stopping it partway leaves the previous grid in use. This object is the event filter of each
 * tile it makes; press, move and release drive one drag at a time, whose state is the pressed
 * tile, the press position, the floating picture and the band. A release only emits a signal,
 * leaving the order of the stickers to the receiver.
 */
#include "reorder_grid.h"

#include "cell_geometry.h"
#include "grid_cells.h"
#include "image_cache.h"
#include "reorder_item.h"
#include "stamp_folder.h"
#include "stamp_set.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>

#include <optional>

ReorderGrid::ReorderGrid(QGridLayout *grid, ImageCache &image_cache, GridLoader &loader,
                         QObject *parent)
    : QObject(parent)
    , grid(grid)
    , image_cache(image_cache)
    , loader(loader)
{
    setObjectName(QStringLiteral("reorder_grid"));
}

bool ReorderGrid::fill(const StampSet &set, const CellGeometry &geometry, const QString &text_color,
                       const grid_cells::Progress &progress)
{
    const int columns = CellGeometry::REORDER_COLUMNS;
    const QSize box = geometry.image_box();
    QList<ImageCache::Wanted> wanted;
    // The flag agrees with the stretched flag of the loader's cells further down: true for tiles,
    // which show a stretched picture too, false for main and tab.
    for (const QString &path : set.stamp_paths)
        wanted.append({path, true});
    for (const std::optional<QString> &extra : {set.main_path, set.tab_path}) {
        if (extra)
            wanted.append({*extra, false});
    }
    // The pictures come as the view reaches them, those in view made while the tiles are.
    image_cache.show_set(wanted, box);
    // A tile's height is its own, with unscaled margin and caption; main and tab take theirs.
    const int tile_height = geometry.IMG_H + 42;
    loader.ask_first(set.stamp_paths, columns, tile_height);

    // Main and tab count as well: ten stickers with both give a total of 12, and progress hears 1
    // to 12.
    const int total = int(wanted.size());
    QList<grid_cells::Placed> cells;
    cells.reserve(total);
    QList<ReorderItem *> new_tiles;
    new_tiles.reserve(set.stamp_paths.size());
    QList<GridPicture> pictures;
    pictures.reserve(total);
    QList<GridLoader::Cell> to_load;
    to_load.reserve(total);
    // Records a finished cell, then asks progress whether to go on. On a stop it discards each
    // cell made so far, the latest included, so the caller has only to return false.
    const auto made = [&](QWidget *cell, int row, int column) {
        cells.append({cell, row, column});
        if (progress(int(cells.size()), total))
            return true;
        grid_cells::discard(cells);
        return false;
    };

    for (int index = 0; index < set.stamp_paths.size(); ++index) {
        const QString &path = set.stamp_paths[index];
        auto *item = new ReorderItem(QPixmap(), QPixmap(), stamp_folder::caption_of(path), index,
                                     geometry.IMG_W, geometry.IMG_H, grid->parentWidget(),
                                     ReorderItem::Styles::WhenShown);
        item->installEventFilter(this);
        new_tiles.append(item);
        pictures.append({path, item->image_label});
        // At four to a row, tile 9 is in row 2 and its top is 2 * tile_height. The integer
        // division has to come first, so that tiles of one row share a top; the loader's binary
        // search relies on tops that never decrease.
        to_load.append(
                {{path, item->image_label}, true, index / columns * tile_height, tile_height});
        if (!made(item, index / columns, index % columns))
            return false;
    }

    // Without tiles, main and tab take the first row rather than vanishing.
    const int extra_row = set.stamp_paths.isEmpty() ? 0
                                                    : int(set.stamp_paths.size() - 1) / columns + 1;
    // Five tiles give (5 - 1) / 4 + 1 = row 2, below rows 0 and 1. Subtracting one first keeps a
    // full row of four from leaving an empty row: 3 / 4 + 1 = 1.
    const int extra_top = extra_row * tile_height;
    const int extra_height = geometry.cell_size().height();
    int next_col = 0;
    if (set.main_path) {
        static const grid_cells::Names names{"widget", "main_img", "main_label"};
        QLabel *picture = nullptr;
        QWidget *cell = grid_cells::caption_cell(grid, QStringLiteral("main.png"),
                                                 geometry.cell_size(), text_color, names, &picture);
        pictures.append({*set.main_path, picture});
        to_load.append({{*set.main_path, picture}, false, extra_top, extra_height});
        if (!made(cell, extra_row, next_col))
            return false;
        // Tab goes beside main in column 1; without main it takes column 0.
        next_col += 1;
    }
    if (set.tab_path) {
        static const grid_cells::Names names{"widget", "tab_img", "tab_label"};
        QLabel *picture = nullptr;
        QWidget *cell = grid_cells::caption_cell(grid, QStringLiteral("tab.png"),
                                                 geometry.cell_size(), text_color, names, &picture);
        pictures.append({*set.tab_path, picture});
        to_load.append({{*set.tab_path, picture}, false, extra_top, extra_height});
        if (!made(cell, extra_row, next_col))
            return false;
    }

    // Nothing can stop the build from here on. The old tiles are deleted once the event loop runs
    // again, so the plain pointers in tiles must be exchanged for the new ones before returning.
    grid_cells::replace(grid, cells);
    tiles = new_tiles;
    shown = pictures;
    loading = to_load;
    return true;
}

// Relies on tile i lying in row i / columns and column i % columns, as fill() places it. A point
// in the spacing between cells or over main or tab matches no tile and gives null.
ReorderItem *ReorderGrid::tile_at(const QPoint &global_pos) const
{
    const int columns = CellGeometry::REORDER_COLUMNS;
    const QWidget *grid_widget = grid->parentWidget();
    for (int i = 0; i < tiles.size(); ++i) {
        const QRect cell = grid->cellRect(i / columns, i % columns);
        const QRect area(grid_widget->mapToGlobal(cell.topLeft()),
                         grid_widget->mapToGlobal(cell.bottomRight()));
        if (area.contains(global_pos))
            return tiles[i];
    }
    return nullptr;
}

// Returning true keeps the event from the tile; other buttons and event types pass on to it. Moves
// and the release count only for the tile that took the press.
bool ReorderGrid::eventFilter(QObject *watched, QEvent *event)
{
    auto *tile = qobject_cast<ReorderItem *>(watched);
    if (!tile)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        begin_drag(tile, mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (tile != pressed_tile || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint pos = mouse->globalPosition().toPoint();
        // Small movements are swallowed without starting a drag: with a start distance of 10, a
        // move by (4, 5) measures 9 and does nothing. Once the ghost exists the distance no longer
        // matters, even back at the press position.
        if (!ghost && (pos - press_pos).manhattanLength() < QApplication::startDragDistance())
            return true;
        follow_drag(tile, pos);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (tile != pressed_tile || mouse->button() != Qt::LeftButton)
            return false;
        // Has to be read before end_drag(), which deletes the ghost and resets the pointer. A
        // press without a ghost was a plain click and emits nothing.
        const bool dragged = ghost != nullptr;
        end_drag();
        // Sent wherever the button is let go, also over no tile or over the dragged one. The drag
        // is already over by now, so a receiver that rebuilds the grid finds none in progress.
        if (dragged)
            emit dropped(tile->index, mouse->globalPosition().toPoint());
        return true;
    }
    default:
        return false;
    }
}

void ReorderGrid::begin_drag(ReorderItem *tile, const QPoint &global_pos)
{
    end_drag(); // a drag whose release never came (a dialog took the mouse)
    pressed_tile = tile;
    press_pos = global_pos;
    // A rebuild during the gesture takes the tile away before its release arrives.
    connect(tile, &QObject::destroyed, this, &ReorderGrid::end_drag);
}

// The picture follows the cursor over the window, and a band marks the tile it would swap with.
void ReorderGrid::follow_drag(ReorderItem *tile, const QPoint &global_pos)
{
    QWidget *grid_widget = grid->parentWidget();
    QWidget *window = grid_widget->window();
    // Made at the first move past the start distance. The ghost belongs to the window so that it
    // can leave the grid; the band belongs to the grid's widget, so a tile's geometry fits it
    // without mapping.
    if (!ghost) {
        ghost = new QLabel(window);
        ghost->setObjectName(QStringLiteral("drag_picture"));
        ghost->setPixmap(
                tile->pixmap.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        ghost->adjustSize();
        ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
        ghost->show();
        marker = new QRubberBand(QRubberBand::Rectangle, grid_widget);
        marker->setObjectName(QStringLiteral("drag_target"));
    }
    ghost->move(window->mapFromGlobal(global_pos) - ghost->rect().center());
    ghost->raise();
    ReorderItem *target = tile_at(global_pos);
    if (target && target != tile) {
        marker->setGeometry(target->geometry());
        marker->show();
    } else {
        marker->hide();
    }
}

// Runs on release, before a new press and when the pressed tile is destroyed, so it must cope with
// no drag at all: deleting null does nothing.
void ReorderGrid::end_drag()
{
    // Left connected, an old tile deleted after a rebuild would end a drag begun since on a new
    // one. When the tile's own destruction leads here, the QPointer already reads null and the
    // connection goes with the tile.
    if (pressed_tile)
        disconnect(pressed_tile, &QObject::destroyed, this, &ReorderGrid::end_drag);
    pressed_tile = nullptr;
    delete ghost;
    ghost = nullptr;
    delete marker;
    marker = nullptr;
}
