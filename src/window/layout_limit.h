#ifndef PELLAVO_LAYOUT_LIMIT_H
#define PELLAVO_LAYOUT_LIMIT_H

#include <QString>

class QGridLayout;

// Qt's layouts never grow past QLAYOUTSIZE_MAX (INT_MAX / 4096) pixels: a grid that needs more
// is laid out into that height, its rows pushed onto one another and their captions cut.
namespace layout_limit {

constexpr int max_height = 524287;

// The height grid needs to show every row at its cells' fixed heights.
qint64 needed_height(const QGridLayout *grid);

// The line the window shows over a grid that needs height, asking for a lower zoom where there
// is one; empty when it fits.
QString notice(qint64 height, bool can_zoom_out);

} // namespace layout_limit

#endif // PELLAVO_LAYOUT_LIMIT_H
