#ifndef PELLAVO_LAYOUT_LIMIT_H
#define PELLAVO_LAYOUT_LIMIT_H

#include <QString>

class QGridLayout;
class QWidget;

// Qt's layouts never grow past QLAYOUTSIZE_MAX (INT_MAX / 4096) pixels: a grid that needs more
// would be laid out into that height, its rows pushed onto one another and their captions cut.
// The grid's widget is given the height its rows need instead, which a widget can have up to
// QWIDGETSIZE_MAX; only past that do rows overlap.
namespace layout_limit {

constexpr int layout_height = 524287;
constexpr int max_height = 16777215;

// The height grid needs to show every row at its cells' fixed heights.
qint64 needed_height(const QGridLayout *grid);

// Has the grid's widget as tall as height, where a layout alone would squash it; as its layout
// says otherwise.
void hold_height(QWidget *grid_widget, qint64 height);

// The line the window shows over a grid that needs height, asking for a lower zoom where there
// is one; empty when it fits.
QString notice(qint64 height, bool can_zoom_out);

} // namespace layout_limit

#endif // PELLAVO_LAYOUT_LIMIT_H
