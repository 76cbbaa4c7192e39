#ifndef PELLAVO_REORDER_ITEM_H
#define PELLAVO_REORDER_ITEM_H

#include <QFrame>
#include <QPixmap>
#include <QString>

class QCheckBox;
class QLabel;

// One sticker in reorder mode: tick box and position number, the picture, the file name.
class ReorderItem : public QFrame
{
    Q_OBJECT

public:
    ReorderItem(const QPixmap &pixmap, const QString &filename, int index, int img_w, int img_h,
                QWidget *parent = nullptr);
    // The same tile with its picture box showing shown, pixmap already stretched to img_w x img_h,
    // so that the box need not stretch it again at its first paint. In a grid, its style sheets
    // wait until grid_cells::show_cell() shows it.
    enum class Styles { Now, WhenShown };
    ReorderItem(const QPixmap &pixmap, const QPixmap &shown, const QString &filename, int index,
                int img_w, int img_h, QWidget *parent, Styles styles = Styles::Now);

    bool is_checked() const;

    // Its fixed size, told without asking its layout: the grid asks every tile, and asking the
    // layout would polish the tile and its children out of view.
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }
    bool hasHeightForWidth() const override { return false; }

    // The tile's picture from now on: the fitted one, and shown stretched to the box.
    void show_picture(const QPixmap &fitted, const QPixmap &shown);

    static const QString checkbox_style;

    QPixmap pixmap; // fitted; none while the picture is out of view
    const QString filename;
    const int index;

    QCheckBox *checkbox;
    QLabel *number_label;
    QLabel *image_label;
    QLabel *name_label;
};

#endif // PELLAVO_REORDER_ITEM_H
