#ifndef PELLAVO_VIEWER_H
#define PELLAVO_VIEWER_H

#include "gallery_grid.h"
#include "grid_cells.h"
#include "image_cache.h"
#include "stamp_set.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AnimationPlayer;
class CheckPanel;
class GridLoader;
class QCloseEvent;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPoint;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class ReorderGrid;
class ReorderItem;
class SetWatch;

// The one window: holds the stamp set, the view settings and the mode, owns every widget, and
// runs the flows behind its buttons. Its widgets carry their field names as object names.
class Pellavo : public QWidget
{
    Q_OBJECT

public:
    Pellavo();

    // Shows the set in folder, as the load button does once a folder is chosen, and offers back
    // what a stopped rename left in its "_temp_rename". False when the folder cannot be listed:
    // a warning says so, and the set shown stays.
    bool open_folder(const QString &folder);

    bool is_dark_bg() const;

    const QString &base_dir() const { return base_dir_; }
    const QStringList &stamp_paths() const { return stamps.stamp_paths; }
    const std::optional<QString> &main_path() const { return stamps.main_path; }
    const std::optional<QString> &tab_path() const { return stamps.tab_path; }
    std::optional<int> fixed_columns() const { return fixed_columns_; }
    double zoom() const { return zoom_; }
    const QString &current_bg() const { return current_bg_; }
    bool redraw_pending() const { return redraw_pending_; }
    bool reorder_mode() const { return reorder_mode_; }
    // The tiles of the current reorder grid in display order; empty outside reorder mode.
    const QList<ReorderItem *> &reorder_items() const;
    const ImageCache &image_cache() const { return image_cache_; }
    // Pictures near the view are still being made, or old cells still being deleted.
    bool grid_busy() const;

public slots:
    void load_stamps();
    void change_bg_from_selector();
    void change_bg(const QString &color);
    void pick_color();
    void update_zoom();
    void zoom_in();
    void zoom_out();
    void update_columns();
    void toggle_animation();
    void save_screenshot();
    void request_redraw();
    void toggle_reorder_mode();
    void swap_selected_items();
    void confirm_rename();
    void exit_reorder_mode_save();
    void exit_reorder_mode_cancel();
    void toggle_check_panel();
    void reload_folder();

public:
    // The two grid builds, which the redraw runs; public so that the benchmark can time one.
    void display_stamps();
    void display_stamps_reorder();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void start_drag(int index, const QPoint &global_pos);
    void swap_items(ReorderItem *dragged_item, const QPoint &global_pos);
    bool _show_folder(const QString &folder);
    void _offer_leftovers_back(const QString &folder);
    void _do_redraw();
    void _check_when_pictures_in();
    void _build(const StampSet &set, int total,
                const std::function<bool(const grid_cells::Progress &)> &fill);
    void _set_reorder_mode(bool on);
    bool _order_unsaved() const;
    void _show_saved_files();
    void _show_change_notice(int added, int removed);
    void _place_notice(QLabel *notice, const QString &text);
    void _show_animation_notice();
    void _show_height_notice();

    QString base_dir_;
    StampSet stamps;
    StampSet shown_stamps; // what the grid shows; a cancelled rebuild goes back to it
    std::optional<int> fixed_columns_;
    double zoom_ = 1.0;
    QString current_bg_;
    bool redraw_pending_ = false;
    bool reorder_mode_ = false;
    bool building_ = false;        // a long rebuild lets the event loop run
    bool redraw_deferred_ = false; // requested meanwhile: runs when the rebuild is done
    ImageCache image_cache_;       // decodes again only the files that changed on disk

    QPushButton *btn_load;
    QComboBox *bg_selector;
    QComboBox *column_selector;
    QComboBox *zoom_selector;
    QPushButton *btn_animation;
    QPushButton *btn_screenshot;
    QPushButton *btn_reorder_mode;
    QLabel *animation_notice; // shown while the memory bound keeps stickers from playing in full
    QLabel *height_notice;    // shown while the grid is taller than a layout can be
    QScrollArea *scroll;
    QWidget *grid_widget;
    QGridLayout *grid;
    QWidget *reorder_buttons_widget;
    QHBoxLayout *reorder_buttons_layout;
    QPushButton *btn_swap_selected;
    QPushButton *btn_rename;
    QPushButton *btn_reorder_save;
    QPushButton *btn_reorder_cancel;

    std::optional<GalleryGrid> gallery_grid; // made once grid exists
    ReorderGrid *reorder_grid;
    GridLoader *grid_loader;           // the grids' pictures, as the view comes to them
    AnimationPlayer *animation_player; // plays while btn_animation is checked

    QPushButton *btn_check;
    CheckPanel *check_panel; // beside the scroll area only while btn_check is down

    SetWatch *set_watch;              // follows the files of the set shown
    QWidget *change_notice = nullptr; // above the grid only while the folder differs from the set
    QLabel *change_notice_label = nullptr;
    bool keep_ticks_ = false;  // the redraw to come shows files saved again
    bool check_waits_ = false; // the check of the last rebuild waits for the pictures in view
};

#endif // PELLAVO_VIEWER_H
