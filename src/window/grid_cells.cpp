#include "grid_cells.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace grid_cells {

void clear(QGridLayout *grid)
{
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(0);
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

void replace(QGridLayout *grid, const QList<Placed> &cells)
{
    // Laid out into a visible widget, every cell would queue a show and a layout pass of its own.
    QWidget *widget = grid->parentWidget();
    const bool visible = widget->isVisible();
    if (visible)
        widget->hide();
    // The old cells stay children of the widget until they go: hidden, they are not shown again
    // with it, and they go without a hide event each.
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(0);
        if (QWidget *old = item->widget()) {
            if (visible)
                old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const Placed &cell : cells) {
        grid->addWidget(cell.widget, cell.row, cell.column);
        // Made while the grid's widget was visible, a cell waits to be shown on its own.
        cell.widget->show();
    }
    if (visible) {
        widget->show();
        // Every widget shown asks to be painted on its own, and the painter weighs each request
        // against every sibling: thousands of cells would take seconds. One request for each
        // window paints the same, the windows whose requests went with them included.
        QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->update();
        }
    }
}

void discard(const QList<Placed> &cells)
{
    for (const Placed &cell : cells)
        delete cell.widget;
}

QString text_color(bool dark_background)
{
    return dark_background ? QStringLiteral("#FFFFFF") : QStringLiteral("#333333");
}

QWidget *caption_cell(QGridLayout *grid, const QString &caption, const QSize &size,
                      const QString &text_color, const Names &names, QLabel **picture)
{
    auto *cell = new QWidget(grid->parentWidget());
    cell->setObjectName(QLatin1String(names.cell));
    auto *container = new QVBoxLayout(cell);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);

    // Children made in place: moving them in later would re-apply the style sheets.
    auto *img_label = new QLabel(cell);
    img_label->setObjectName(QLatin1String(names.picture));
    img_label->setAlignment(Qt::AlignCenter);
    container->addWidget(img_label);

    // A file name is shown as it is, never read as markup.
    auto *name_label = new QLabel(caption, cell);
    name_label->setObjectName(QLatin1String(names.caption));
    name_label->setTextFormat(Qt::PlainText);
    name_label->setAlignment(Qt::AlignCenter);
    name_label->setStyleSheet(QStringLiteral("color: ") + text_color
                              + QStringLiteral("; font-size: 9pt;"));
    container->addWidget(name_label);

    cell->setFixedSize(size);
    *picture = img_label;
    return cell;
}

} // namespace grid_cells
