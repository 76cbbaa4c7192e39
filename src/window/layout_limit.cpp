/*
 * Works out how tall a grid's rows are together, forces the grid's widget to that height where a
 * layout would fall short, and words the message for a height beyond even that. No state is
 * shared: a height in pixels is all that links the functions.
 */
#include "layout_limit.h"

#include <QGridLayout>
#include <QHash>
#include <QLocale>
#include <QWidget>

#include <algorithm>

namespace layout_limit {

qint64 needed_height(const QGridLayout *grid)
{
    QHash<int, int> row_heights;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, row_span = 0, column_span = 0;
        grid->getItemPosition(i, &row, &column, &row_span, &column_span);
        const int height = grid->itemAt(i)->minimumSize().height();
        // A row is as tall as its tallest cell: minimum heights of 100 and 142 give 142. An item
        // spanning several rows counts wholly towards its first.
        row_heights[row] = std::max(row_heights.value(row), height);
    }
    qint64 height = 0;
    for (const int row_height : std::as_const(row_heights))
        height += row_height;
    const QMargins margins = grid->contentsMargins();
    const qint64 spacing = std::max(0, grid->verticalSpacing());
    // Three rows have two gaps: heights of 142 with a spacing of 6 give 426 + 12, plus margins.
    // Without rows the gap count would be -1, hence the zero.
    return height + margins.top() + margins.bottom()
           + (row_heights.isEmpty() ? 0 : spacing * (row_heights.size() - 1));
}

// A minimum of 0 lifts one left by an earlier, taller grid. A height of 600000 is set as it is,
// while 20000000 is cut to 16777215 before the cast to int.
void hold_height(QWidget *grid_widget, qint64 height)
{
    // The scroll area sizes its widget by this minimum, and the layout then lays its rows into
    // the whole height, each at its own.
    grid_widget->setMinimumHeight(
            height > layout_height ? int(std::min<qint64>(height, max_height)) : 0);
}

QString notice(qint64 height, bool can_zoom_out)
{
    if (height <= max_height)
        return QString();
    return QStringLiteral("一覧の高さが表示できる上限（%1 px）を超えるため、下の方の行が重なって"
                          "正しく表示されません。")
                   .arg(QLocale(QLocale::English).toString(max_height))
           + (can_zoom_out ? QStringLiteral("倍率を下げてください。") : QString());
}

} // namespace layout_limit
