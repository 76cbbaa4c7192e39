#include "grid_cells.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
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

namespace {

// A plain widget of fixed size that tells the grid its size without asking its layout: asking
// would polish it and its labels, thousands of them, out of view.
class FixedCell : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }
    bool hasHeightForWidth() const override { return false; }
};

// A timer, not a posted call: the event loop's own timers get their turn between slices, and
// the new grid's first paint comes before the first slice.
constexpr int reap_after_ms = 1;

// The cells of earlier grids, deleted a slice at a time so that the event loop never waits for
// thousands of them at once.
class Reaper : public QObject
{
public:
    void take(QWidget *widget)
    {
        going.append(widget);
        if (going.size() == 1)
            QTimer::singleShot(reap_after_ms, Qt::PreciseTimer, this, &Reaper::reap);
    }
    int count() const { return int(going.size()); }

private:
    void reap()
    {
        QElapsedTimer slice;
        slice.start();
        while (!going.isEmpty() && slice.elapsed() < 8)
            delete_apart(going.takeFirst().data());
        if (!going.isEmpty())
            QTimer::singleShot(reap_after_ms, Qt::PreciseTimer, this, &Reaper::reap);
    }

    // The grid's layout looks for every child that goes among all its cells, though an old
    // cell is no longer one of them: kept still, it does not look.
    static void delete_apart(QWidget *widget)
    {
        if (QWidget *parent = widget ? widget->parentWidget() : nullptr)
            keeping_places(parent, [widget] { delete widget; });
        else
            delete widget;
    }

    QList<QPointer<QWidget>> going;
};

Reaper *reaper()
{
    static QPointer<Reaper> one;
    if (!one) {
        one = new Reaper;
        one->setParent(QCoreApplication::instance());
    }
    return one;
}

} // namespace

void replace(QGridLayout *grid, const QList<Placed> &cells)
{
    // Laid out into a visible widget, every cell would queue a layout pass of its own.
    QWidget *widget = grid->parentWidget();
    const bool visible = widget->isVisible();
    if (visible)
        widget->hide();
    // The old cells stay children of the widget until they go: hidden, they are not shown again
    // with it, and they go without a hide event each.
    // Taken from the end: each item taken from the front moves all the others up. Deleted
    // from the front: each widget deleted is looked up among its parent's children, the old
    // cells first.
    QList<QWidget *> old_cells;
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(grid->count() - 1);
        if (QWidget *old = item->widget()) {
            old->hide();
            old_cells.append(old);
        }
        delete item;
    }
    for (auto old = old_cells.crbegin(); old != old_cells.crend(); ++old)
        reaper()->take(*old);
    // Polished when first shown, as the view comes near, not all of them now.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    for (const Placed &cell : cells) {
        // Hidden until the view comes near (show_cell()), but holding its place: a cell out of
        // view is neither polished nor painted.
        QSizePolicy policy = cell.widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        cell.widget->setSizePolicy(policy);
        cell.widget->hide();
        grid->addWidget(cell.widget, cell.row, cell.column);
    }
    if (visible) {
        widget->show();
        // Every widget shown asks to be painted on its own, and the painter weighs each request
        // against every sibling. One request for each window paints the same, the windows whose
        // requests went with them included.
        QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->update();
        }
    }
}

int going()
{
    return reaper()->count();
}

static const char *const pending_style = "pellavo_style_when_shown";

void style_when_shown(QWidget *widget, const QString &style_sheet)
{
    // A style sheet costs its widget a style of its own and a polish: not for a cell far from
    // the view, which may never be shown.
    widget->setProperty(pending_style, style_sheet);
}

void show_cell(QWidget *cell)
{
    const QVariant own = cell->property(pending_style);
    if (own.isValid()) {
        cell->setStyleSheet(own.toString());
        cell->setProperty(pending_style, QVariant());
    }
    for (QWidget *child : cell->findChildren<QWidget *>()) {
        const QVariant style = child->property(pending_style);
        if (style.isValid()) {
            child->setStyleSheet(style.toString());
            child->setProperty(pending_style, QVariant());
        }
    }
    cell->show();
}

void keeping_places(QWidget *grid_widget, const std::function<void()> &change)
{
    QLayout *layout = grid_widget->layout();
    if (!layout || !layout->isEnabled()) {
        change();
        return;
    }
    // Disabled, the layout lays out nothing as each cell is shown; the request the change posts
    // is dropped for the same reason. Only a resize lays the cells out again, and cellRect()
    // keeps the places of the last layout meanwhile. Nothing else changes the grid's layout
    // between rebuilds: the cells are of fixed size.
    layout->setEnabled(false);
    change();
    layout->setEnabled(true);
    QCoreApplication::removePostedEvents(grid_widget, QEvent::LayoutRequest);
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
    auto *cell = new FixedCell(grid->parentWidget());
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
    style_when_shown(name_label,
                     QStringLiteral("color: ") + text_color + QStringLiteral("; font-size: 9pt;"));
    container->addWidget(name_label);

    cell->setFixedSize(size);
    cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    *picture = img_label;
    return cell;
}

} // namespace grid_cells
