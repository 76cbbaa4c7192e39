/*
 * Declares the widget class behind the stamp grid, with the state that its two layouts, the plain
 * display and the reorder display, work from. State and widgets are public, so other code can
 * change them directly, but writing to a member notifies nobody. Apart from change_bg the slots
 * take no arguments, so a button or shortcut can connect to them as they are.
 */
#ifndef PELLAVO_VIEWER_H
#define PELLAVO_VIEWER_H

#include "image_cache.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QPoint;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class ReorderItem;

// The one window: holds the stamp set, the view settings and the mode, and owns every widget.
class Pellavo : public QWidget
{
    Q_OBJECT

public:
    Pellavo();

    bool is_dark_bg() const;

    QString base_dir;
    QStringList stamp_paths;
    // No value is a state of its own here, different from an empty path, so test the optional
    // before reading it.
    std::optional<QString> main_path;
    std::optional<QString> tab_path;
    std::optional<int> fixed_columns;
    double zoom = 1.0;
    QString current_bg;
    bool redraw_pending = false;
    bool reorder_mode = false;
    // Plain pointers: the list does not own the tiles and is not told when one is deleted.
    QList<ReorderItem *> reorder_items;
    ImageCache image_cache; // decodes again only the files that changed on disk

    // None of these widget pointers has a default value, so the constructor has to set each before
    // anything reads it.
    QPushButton *btn_load;
    QComboBox *bg_selector;
    QComboBox *column_selector;
    QComboBox *zoom_selector;
    QPushButton *btn_screenshot;
    QPushButton *btn_reorder_mode;
    QScrollArea *scroll;
    QWidget *grid_widget;
    QGridLayout *grid;
    QWidget *reorder_buttons_widget;
    QHBoxLayout *reorder_buttons_layout;
    QPushButton *btn_swap_selected;
    QPushButton *btn_rename;
    QPushButton *btn_reorder_save;
    QPushButton *btn_reorder_cancel;

public slots:
    void load_stamps();
    void change_bg_from_selector();
    void change_bg(const QString &color);
    void pick_color();
    void update_zoom();
    void zoom_in();
    void zoom_out();
    void update_columns();
    void save_screenshot();
    void request_redraw();
    void toggle_reorder_mode();
    void swap_selected_items();
    void confirm_rename();
    void exit_reorder_mode_save();
    void exit_reorder_mode_cancel();

public:
    void display_stamps();
    void display_stamps_reorder();
    void start_drag(int index, const QPoint &global_pos);
    void swap_items(ReorderItem *dragged_item, const QPoint &global_pos);
    // The tile whose grid cell holds the point, edges included.
    ReorderItem *tile_at(const QPoint &global_pos) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _do_redraw();
    void _clear_grid();
    QWidget *_caption_cell(const QString &image_path, const QString &caption, int img_w, int img_h,
                           int cell_w, int cell_h, const QString &text_color);

    // Held as a plain QObject, so using anything beyond that interface takes a cast.
    QObject *tile_drag;
};

#endif // PELLAVO_VIEWER_H
