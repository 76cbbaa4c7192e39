#ifndef PELLAVO_GRID_ANIMATION_H
#define PELLAVO_GRID_ANIMATION_H

#include <QList>
#include <QSize>
#include <QStringList>

class AnimationPlayer;
class QGridLayout;
class ReorderItem;
struct StampSet;

// Hands the pictures of a freshly built grid to the player, found where each grid puts them.
namespace grid_animation {

// The gallery: sticker i in the cell at row i / columns, column i % columns.
void play_gallery(AnimationPlayer &player, QGridLayout *grid, const QStringList &stamp_paths,
                  int columns, const QSize &box);

// Reorder mode: the tiles' pictures, stretched to their boxes as the tiles show them, and
// main and tab in the row below, fitted.
void play_reorder(AnimationPlayer &player, QGridLayout *grid, const QList<ReorderItem *> &tiles,
                  const StampSet &set, const QSize &box);

} // namespace grid_animation

#endif // PELLAVO_GRID_ANIMATION_H
