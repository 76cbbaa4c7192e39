/*
 * Looks up the picture labels of a grid that has just been filled and attaches each one, with its
 * file, to the player between begin_build() and end_build(). While the player is off, neither
 * function touches it further. Labels are found by cell position and object name, so the row and
 * column arithmetic and the names must match those of the fill that placed the cells.
 */
#include "grid_animation.h"

#include "animation_player.h"
#include "cell_geometry.h"
#include "reorder_item.h"
#include "stamp_set.h"

#include <QGridLayout>
#include <QLabel>

namespace grid_animation {

namespace {

// The picture label of the cell at (row, column), or none.
QLabel *picture_at(QGridLayout *grid, int row, int column, const char *name)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    QWidget *cell = item ? item->widget() : nullptr;
    // An empty position gives null, and so does a cell without a direct child label of that name.
    return cell ? cell->findChild<QLabel *>(QLatin1String(name), Qt::FindDirectChildrenOnly)
                : nullptr;
}

} // namespace

void play_gallery(AnimationPlayer &player, QGridLayout *grid, const QStringList &stamp_paths,
                  int columns, const QSize &box)
{
    if (!player.is_on())
        return;
    player.begin_build();
    for (int i = 0; i < stamp_paths.size(); ++i) {
        player.attach(picture_at(grid, i / columns, i % columns, "img_label"), stamp_paths[i], box,
                      AnimationCache::Fit::Fitted);
    }
    player.end_build();
}

void play_reorder(AnimationPlayer &player, QGridLayout *grid, const QList<ReorderItem *> &tiles,
                  const StampSet &set, const QSize &box)
{
    if (!player.is_on())
        return;
    player.begin_build();
    for (ReorderItem *tile : tiles) {
        player.attach(tile->image_label, set.stamp_paths.value(tile->index), box,
                      AnimationCache::Fit::Stretched);
    }
    const int columns = CellGeometry::REORDER_COLUMNS;
    // Has to give the same row as ReorderGrid::fill: at four to a row, 9 stickers fill rows 0 to
    // 2, and (9 - 1) / 4 + 1 = 3.
    const int extra_row = set.stamp_paths.isEmpty() ? 0
                                                    : int(set.stamp_paths.size() - 1) / columns + 1;
    int column = 0;
    if (set.main_path) {
        player.attach(picture_at(grid, extra_row, column, "main_img"), *set.main_path, box,
                      AnimationCache::Fit::Fitted);
        column += 1;
    }
    if (set.tab_path) {
        player.attach(picture_at(grid, extra_row, column, "tab_img"), *set.tab_path, box,
                      AnimationCache::Fit::Fitted);
    }
    player.end_build();
}

} // namespace grid_animation
