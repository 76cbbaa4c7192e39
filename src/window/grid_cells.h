#ifndef PELLAVO_GRID_CELLS_H
#define PELLAVO_GRID_CELLS_H

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QGridLayout;
class QLabel;
class QWidget;

// What the gallery grid and the reorder grid are both made of.
namespace grid_cells {

// Takes every item out of the grid; the widgets go once control is back in the event loop.
void clear(QGridLayout *grid);

// Told after each cell of a rebuild how many of the total are made; false stops the rebuild.
using Progress = std::function<bool(int done, int total)>;

// A cell made for the grid, and where it goes.
struct Placed
{
    QWidget *widget;
    int row;
    int column;
};

// Puts cells in place of the grid's contents, all at once: the grid's widget is hidden while
// the old cells go and the new ones go in, then shown again. The new cells keep their places
// hidden until shown one by one as the view comes near; the old ones are deleted a few at a
// time once control is back in the event loop.
void replace(QGridLayout *grid, const QList<Placed> &cells);

// Old cells still to be deleted.
int going();

// Gives widget, part of a grid cell, its style sheet when the cell is first shown.
void style_when_shown(QWidget *widget, const QString &style_sheet);

// Shows a cell of the grid, with the style sheets its widgets wait for.
void show_cell(QWidget *cell);

// Runs change, which shows and hides cells of the grid laid out in grid_widget, without the
// layout of every cell that each of them would set off: the cells keep their places hidden, so
// the layout comes out the same.
void keeping_places(QWidget *grid_widget, const std::function<void()> &change);

// Deletes the cells of a rebuild that stopped; the grid never held them.
void discard(const QList<Placed> &cells);

// The caption colour that stays readable on the background.
QString text_color(bool dark_background);

// The object names of a captioned cell and its two labels.
struct Names
{
    const char *cell;
    const char *picture;
    const char *caption;
};

// A place for a picture centred above its caption, in a cell of fixed size made inside the
// grid's widget; *picture receives the picture's label, empty until the picture comes.
QWidget *caption_cell(QGridLayout *grid, const QString &caption, const QSize &size,
                      const QString &text_color, const Names &names, QLabel **picture);

} // namespace grid_cells

#endif // PELLAVO_GRID_CELLS_H
