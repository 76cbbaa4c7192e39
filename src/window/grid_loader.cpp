#include "grid_loader.h"

#include "grid_cells.h"
#include "image_cache.h"
#include "reorder_item.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

GridLoader::GridLoader(QScrollArea *scroll, ImageCache &image_cache, QObject *parent)
    : QObject(parent)
    , bar(scroll->verticalScrollBar())
    , viewport(scroll->viewport())
    , grid_widget(scroll->widget())
    , image_cache(image_cache)
{
    setObjectName(QStringLiteral("grid_loader"));
    image_cache.ready = [this](const QString &path) { ready(path); };
    // Straight from the scroll bar: the pictures of a part scrolled to are asked for at once.
    connect(bar, &QScrollBar::valueChanged, this, &GridLoader::look);
    connect(bar, &QScrollBar::rangeChanged, this, &GridLoader::look_soon);
    viewport->installEventFilter(this);
}

void GridLoader::show(const QList<Cell> &new_cells)
{
    cells = new_cells;
    index_of.clear();
    index_of.reserve(cells.size());
    for (int i = 0; i < cells.size(); ++i)
        index_of.insert(cells[i].picture.path, i);
    holding.clear();
    waiting.clear();
    shown_cells.clear();
    // The cells in view now, the rest of the two screens once the new grid is on screen.
    in_view_only = true;
    look_soon(); // again once the new grid has its height, and only then all in
    look();
}

void GridLoader::ask_first(const QStringList &paths, int columns, int row_height)
{
    if (!bar || !viewport || columns < 1 || row_height < 1)
        return;
    const qint64 height = std::max(1, viewport->height());
    const qint64 top = bar->value();
    const auto first_of_row = [&](qint64 y) {
        return std::clamp<qint64>(y / row_height * columns, 0, paths.size());
    };
    // From the view down to two screens below it, then the two screens above, as look() keeps.
    const qint64 view_first = first_of_row(top);
    const qint64 kept_end = first_of_row(top + 3 * height + row_height - 1);
    const qint64 kept_first = first_of_row(top - 2 * height);
    QStringList wanted;
    for (qint64 i = view_first; i < kept_end; ++i)
        wanted.append(paths[int(i)]);
    for (qint64 i = view_first - 1; i >= kept_first; --i)
        wanted.append(paths[int(i)]);
    image_cache.request(wanted);
}

bool GridLoader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport && event->type() == QEvent::Resize)
        look_soon();
    return false;
}

void GridLoader::look_soon()
{
    if (look_pending)
        return;
    look_pending = true;
    // A timer, not a posted call: the pictures that came and the paints they asked for go first.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this] {
        look_pending = false;
        look();
    });
}

std::pair<int, int> GridLoader::between(qint64 top, qint64 bottom) const
{
    const auto first = std::partition_point(cells.begin(), cells.end(), [top](const Cell &cell) {
        return qint64(cell.top) + cell.height <= top;
    });
    const auto end = std::partition_point(first, cells.end(),
                                          [bottom](const Cell &cell) { return cell.top < bottom; });
    return {int(first - cells.begin()), int(end - cells.begin()) - 1};
}

void GridLoader::look()
{
    // The scroll area goes before the loader, its bar and viewport one by one.
    if (!bar || !viewport)
        return;
    const int value = bar->value();
    if (value != last_value)
        direction = value > last_value ? 1 : -1;
    last_value = value;
    const qint64 height = std::max(1, viewport->height());
    const qint64 top = value;
    const qint64 bottom = top + height;

    kept = between(top - 2 * height, bottom + 2 * height);
    const auto [kept_first, kept_last] = kept;
    in_view = between(top, bottom);
    for (const int index : QList<int>(holding.begin(), holding.end())) {
        if (index < kept_first || index > kept_last)
            take_back(index);
    }
    // Cells are shown, and so polished and painted, only near the view.
    const auto show_near = [&] {
        for (const int index : QList<int>(shown_cells.begin(), shown_cells.end())) {
            if (index < kept_first || index > kept_last) {
                shown_cells.remove(index);
                if (QWidget *cell = cell_of(index))
                    cell->hide();
            }
        }
        const auto [show_first, show_last] = in_view_only ? in_view : kept;
        for (int i = show_first; i <= show_last; ++i) {
            if (!shown_cells.contains(i)) {
                shown_cells.insert(i);
                if (QWidget *cell = cell_of(i))
                    grid_cells::show_cell(cell);
            }
        }
    };
    if (grid_widget)
        grid_cells::keeping_places(grid_widget, show_near);
    else
        show_near();
    in_view_only = false;

    const auto [view_first, view_last] = in_view;
    const auto [ahead_first, ahead_last] = direction > 0 ? between(bottom, bottom + height)
                                                         : between(top - height, top);
    const auto [behind_first, behind_last] = direction > 0 ? between(top - height / 2, top)
                                                           : between(bottom, bottom + height / 2);
    waiting.clear();
    QStringList wanted;
    const auto want = [&](int index) {
        if (holding.contains(index) || waiting.contains(index))
            return;
        if (!put(index)) {
            waiting.insert(index);
            wanted.append(cells[index].picture.path);
        }
    };
    for (int i = view_first; i <= view_last; ++i)
        want(i);
    // Nearest to the view first, on either side.
    if (direction > 0) {
        for (int i = ahead_first; i <= ahead_last; ++i)
            want(i);
        for (int i = behind_last; i >= behind_first; --i)
            want(i);
    } else {
        for (int i = ahead_last; i >= ahead_first; --i)
            want(i);
        for (int i = behind_first; i <= behind_last; ++i)
            want(i);
    }
    // Then the rest of what is kept, last: the part a scroll reaches next.
    for (int i = view_last + 1; i <= kept_last; ++i)
        want(i);
    for (int i = view_first - 1; i >= kept_first; --i)
        want(i);
    image_cache.set_near(kept_first, kept_last);
    image_cache.request(wanted);
    if (idle())
        emit pictures_in();
}

void GridLoader::refresh()
{
    // In view first, then the rest of what is kept, as look() asks.
    QStringList near;
    for (int i = std::max(in_view.first, 0); i <= kept.second && i < cells.size(); ++i)
        near.append(cells[i].picture.path);
    for (int i = std::min(in_view.first, int(cells.size())) - 1; i >= std::max(kept.first, 0); --i)
        near.append(cells[i].picture.path);
    image_cache.request(near); // what is held as the file is now is not made again
}

bool GridLoader::view_in() const
{
    if (look_pending)
        return false;
    return std::none_of(waiting.cbegin(), waiting.cend(), [this](int index) {
        return index >= in_view.first && index <= in_view.second;
    });
}

void GridLoader::ready(const QString &path)
{
    const auto it = index_of.constFind(path);
    if (it == index_of.constEnd() || !waiting.contains(*it))
        return;
    if (!put(*it)) {
        look_soon(); // the file changed meanwhile: asked for again
        return;
    }
    waiting.remove(*it);
    if (idle())
        emit pictures_in();
}

QWidget *GridLoader::cell_of(int index) const
{
    QLabel *label = cells[index].picture.label;
    return label ? label->parentWidget() : nullptr;
}

// Shows the picture when the cache holds it; false while it has still to be made.
bool GridLoader::put(int index)
{
    const Cell &cell = cells[index];
    QLabel *label = cell.picture.label;
    if (!label)
        return true; // gone with its grid
    const std::optional<QPixmap> fitted = image_cache.picture(cell.picture.path, false);
    if (!fitted)
        return false;
    if (cell.stretched) {
        const std::optional<QPixmap> shown = image_cache.picture(cell.picture.path, true);
        if (!shown)
            return false;
        if (auto *tile = qobject_cast<ReorderItem *>(label->parentWidget()))
            tile->show_picture(*fitted, *shown);
    } else {
        label->setPixmap(*fitted);
    }
    holding.insert(index);
    emit picture_shown(label, cell.picture.path);
    return true;
}

void GridLoader::take_back(int index)
{
    holding.remove(index);
    const Cell &cell = cells[index];
    QLabel *label = cell.picture.label;
    if (!label)
        return;
    if (cell.stretched) {
        if (auto *tile = qobject_cast<ReorderItem *>(label->parentWidget()))
            tile->show_picture(QPixmap(), QPixmap());
    } else {
        label->setPixmap(QPixmap());
    }
}
