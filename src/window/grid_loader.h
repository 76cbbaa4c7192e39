#ifndef PELLAVO_GRID_LOADER_H
#define PELLAVO_GRID_LOADER_H

#include "grid_picture.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class ImageCache;
class QLabel;
class QScrollArea;
class QScrollBar;
class QWidget;

// Puts the pictures into a freshly built grid as the view comes to them: those in view first,
// then a screen's worth ahead in the direction of scrolling and half a screen behind, then the
// rest of two screens either side, each shown as soon as the pool has made it. The labels
// farther than that from the view give their pictures back, so that memory follows what is
// shown; they get them again, from the cache or from the file, when the view returns.
class GridLoader : public QObject
{
    Q_OBJECT

public:
    GridLoader(QScrollArea *scroll, ImageCache &image_cache, QObject *parent);

    // One picture of the grid: its label, and the top and height of its row in the grid.
    struct Cell
    {
        GridPicture picture;
        bool stretched = false; // a tile's, stretched to fill its box
        int top = 0;
        int height = 0;
    };

    // The cells of a new grid, in display order (their tops never decreasing).
    void show(const QList<Cell> &cells);

    // Has the pool start on the pictures that will be in view and a screen below it, of a grid
    // about to be built of paths in display order, columns to a row of row_height: they are made
    // while the cells are.
    void ask_first(const QStringList &paths, int columns, int row_height);

    // Has the pictures near the view whose files changed made again now, ahead of the rebuild
    // that will show them.
    void refresh();

    // Nothing near the view waits for its picture.
    bool idle() const { return waiting.isEmpty() && !look_pending; }
    // The cells in view show their pictures; those around it may still wait.
    bool view_in() const;

signals:
    // The pictures near the view are all in.
    void pictures_in();

    // label shows the picture of path from now on.
    void picture_shown(QLabel *label, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void look();
    void look_soon();
    void ready(const QString &path);
    bool put(int index);
    void take_back(int index);
    QWidget *cell_of(int index) const;
    // The cells whose rows meet [top, bottom).
    std::pair<int, int> between(qint64 top, qint64 bottom) const;

    // Only the area's parts are used: while the area goes, it is no longer one.
    QPointer<QScrollBar> bar;
    QPointer<QWidget> viewport;
    QPointer<QWidget> grid_widget; // the cells' parent
    ImageCache &image_cache;
    QList<Cell> cells;
    QHash<QString, int> index_of;
    QSet<int> holding; // labels given their picture
    QSet<int> waiting; // near the view, their picture still to come
    QSet<int> shown_cells;
    std::pair<int, int> in_view{0, -1}; // the cells in view at the last look
    std::pair<int, int> kept{0, -1};    // and those near it
    int last_value = 0;
    int direction = 1; // down unless the last scroll went up
    bool look_pending = false;
    bool in_view_only = false; // the next look shows only the cells in view
};

#endif // PELLAVO_GRID_LOADER_H
