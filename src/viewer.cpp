/*
 * Shows a folder of sticker images in a scrollable grid and lets the user view, reorder, rename
 * and capture them. The list stamp_paths is the single source of order: loading and swapping
 * change it, zoom, columns and background change view settings, and all of these end in
 * request_redraw, whose timer runs _do_redraw to rebuild the cells from that state. Tiles are
 * therefore throwaway, and each carries the list index it was built for. A mouse drag runs from
 * the event filter through start_drag and swap_items to tile_at, then back into the list.
 * Reordering stays in memory until confirm_rename passes the order on to the sticker files.
 */
#include "viewer.h"

#include "failure_text.h"
#include "reorder_item.h"
#include "stamp_folder.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cstdio>

namespace {

// Drag to swap: a press on a tile and a release over another tile swap the two stickers. Kept
// outside the tile and the window so that neither needs mouse handlers of its own.
class TileDragFilter : public QObject
{
public:
    // The window is the parent as well as the target, so the filter is deleted along with it and
    // needs no owner of its own.
    explicit TileDragFilter(Pellavo *window)
        : QObject(window)
        , window(window)
    {}

protected:
    // Returning true keeps the event from the tile, false lets it through. One gesture is tracked
    // at a time: begin on the press, follow on the moves, finish on the release. Moves and
    // releases that don't belong to the pressed tile pass through untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *tile = qobject_cast<ReorderItem *>(watched);
        if (!tile)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            // Global coordinates are used for the whole gesture, since the press, the ghost in the
            // window and the cells in the grid each live in a different widget's coordinates.
            begin(tile, mouse->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // While a button is held, Qt keeps sending moves to the widget that was pressed, so
            // tile is the dragged one here even when the cursor is over another.
            if (tile != pressed_tile || !(mouse->buttons() & Qt::LeftButton))
                return false;
            const QPoint pos = mouse->globalPosition().toPoint();
            // Below the platform's drag distance the press still counts as a click. With a
            // distance of 10, a move by (6, 3) adds up to 9 and shows nothing, while (6, 4) adds
            // up to 10 and starts the drag. Once the ghost exists the distance is no longer
            // tested, so coming back near the start doesn't end the drag.
            if (!ghost && (pos - press_pos).manhattanLength() < QApplication::startDragDistance())
                return true;
            follow(tile, pos);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (tile != pressed_tile || mouse->button() != Qt::LeftButton)
                return false;
            // Must be read before finish, which deletes the ghost and with it the only sign that
            // this was a drag and not a click.
            const bool dragged = ghost != nullptr;
            finish();
            // The index goes along rather than the tile, and the gesture is already cleared by
            // now, so nothing of it remains when the list changes.
            if (dragged)
                window->start_drag(tile->index, mouse->globalPosition().toPoint());
            return true;
        }
        default:
            return false;
        }
    }

private:
    void begin(ReorderItem *tile, const QPoint &global_pos)
    {
        finish(); // a drag whose release never came (a dialog took the mouse)
        pressed_tile = tile;
        press_pos = global_pos;
        // A rebuild during the gesture takes the tile away before its release arrives.
        connect(tile, &QObject::destroyed, this, &TileDragFilter::finish);
    }

    // The picture follows the cursor, and a band marks the tile it would swap with.
    void follow(ReorderItem *tile, const QPoint &global_pos)
    {
        if (!ghost) {
            ghost = new QLabel(window);
            ghost->setPixmap(
                    tile->pixmap.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            ghost->adjustSize();
            // The ghost sits right under the cursor; without this it could take mouse events meant
            // for the widgets below.
            ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
            ghost->show();
            // The band is a child of the grid widget so that a tile's geometry fits it unchanged.
            // The ghost is a child of the window instead, so it can be drawn outside the scrolled
            // area.
            marker = new QRubberBand(QRubberBand::Rectangle, window->grid_widget);
        }
        // Taking off the label's centre puts the middle of the picture under the cursor.
        ghost->move(window->mapFromGlobal(global_pos) - ghost->rect().center());
        ghost->raise();
        ReorderItem *target = window->tile_at(global_pos);
        // The band is hidden over the dragged tile itself and outside the tiles, the same cases in
        // which swap_items leaves the order alone.
        if (target && target != tile) {
            marker->setGeometry(target->geometry());
            marker->show();
        } else {
            marker->hide();
        }
    }

    // Ends a gesture in whatever state it is and may be called when none is running, since
    // deleting a null pointer does nothing. It runs on release, before a new press and when the
    // pressed tile is destroyed.
    void finish()
    {
        // Without the disconnect, a tile from an earlier gesture would end a later one when it is
        // destroyed. When the destroyed signal itself leads here, the QPointer already reads null
        // and there is nothing to disconnect.
        if (pressed_tile)
            disconnect(pressed_tile, &QObject::destroyed, this, &TileDragFilter::finish);
        pressed_tile = nullptr;
        delete ghost;
        ghost = nullptr;
        delete marker;
        marker = nullptr;
    }

    Pellavo *window;
    QPointer<QObject> pressed_tile; // no downcast: it may be mid-destruction in finish()
    QPoint press_pos;
    // Doubles as the flag that the press has become a drag. Ghost and marker are created together
    // and deleted together.
    QLabel *ghost = nullptr;
    QRubberBand *marker = nullptr;
};

// Binds the platform's own keys for a standard action, or the usual ones where it has none.
// Returns the first of them as the user reads it, for tooltips.
template<typename Slot>
QString add_shortcut(Pellavo *window, QKeySequence::StandardKey key, const char *fallback, Slot slot)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    // Also guarantees that keys.first() below has an element to return.
    if (keys.isEmpty())
        keys.append(QKeySequence(QLatin1String(fallback)));
    auto *shortcut = new QShortcut(window);
    // All bindings of the platform are set, though only the first is returned for the tooltip.
    shortcut->setKeys(keys);
    QObject::connect(shortcut, &QShortcut::activated, window, slot);
    return keys.first().toString(QKeySequence::NativeText);
}

} // namespace

Pellavo::Pellavo()
    : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Pellavo"));
    resize(1200, 800);

    // The tile's style sheet names its tick image relative to the program's folder.
    base_dir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(base_dir);

    // An empty optional has a meaning in each case: no such image for main_path and tab_path,
    // automatic columns for fixed_columns.
    stamp_paths.clear();
    main_path.reset();
    tab_path.reset();
    fixed_columns.reset();
    zoom = 1.0;
    current_bg = QStringLiteral("#FFFFFF");
    redraw_pending = false;
    reorder_mode = false;

    auto *layout = new QVBoxLayout(this);
    auto *top_buttons = new QHBoxLayout;

    btn_load = new QPushButton(QStringLiteral("スタンプ読み込み"));
    btn_load->setFixedWidth(130);
    btn_screenshot = new QPushButton(QStringLiteral("スクショ保存"));
    btn_screenshot->setFixedWidth(130);
    btn_reorder_mode = new QPushButton(QStringLiteral("並び替えモード"));
    btn_reorder_mode->setFixedWidth(130);
    connect(btn_load, &QPushButton::clicked, this, &Pellavo::load_stamps);
    connect(btn_screenshot, &QPushButton::clicked, this, &Pellavo::save_screenshot);
    connect(btn_reorder_mode, &QPushButton::clicked, this, &Pellavo::toggle_reorder_mode);

    bg_selector = new QComboBox;
    bg_selector->addItem(QStringLiteral("LINEライト背景"), QStringLiteral("#F5F5F5"));
    bg_selector->addItem(QStringLiteral("LINEライトブルー背景"), QStringLiteral("#A3B9D3"));
    bg_selector->addItem(QStringLiteral("LINEグレー背景"), QStringLiteral("#E6E6E6"));
    bg_selector->addItem(QStringLiteral("LINEダーク背景"), QStringLiteral("#1F1F1F"));
    bg_selector->addItem(QStringLiteral("任意色"), QStringLiteral("custom"));
    // Connected only after the items are in: adding the first item to an empty combo box moves its
    // index from -1 to 0, which would already call the slot while grid_widget doesn't exist yet.
    // The two selectors below keep the same order.
    connect(bg_selector, &QComboBox::currentIndexChanged, this, &Pellavo::change_bg_from_selector);

    column_selector = new QComboBox;
    // The slots read the item data, not the label. Here it is either "auto" or a number as text,
    // which update_columns parses.
    column_selector->addItem(QStringLiteral("自動調整"), QStringLiteral("auto"));
    column_selector->addItem(QStringLiteral("4列固定"), QStringLiteral("4"));
    connect(column_selector, &QComboBox::currentIndexChanged, this, &Pellavo::update_columns);

    zoom_selector = new QComboBox;
    // Keep these in ascending order, because zoom_in and zoom_out simply step to the next or
    // previous index.
    zoom_selector->addItem(QStringLiteral("25%"), 0.25);
    zoom_selector->addItem(QStringLiteral("50%"), 0.5);
    zoom_selector->addItem(QStringLiteral("75%"), 0.75);
    zoom_selector->addItem(QStringLiteral("100%"), 1.0);
    zoom_selector->addItem(QStringLiteral("150%"), 1.5);
    zoom_selector->addItem(QStringLiteral("200%"), 2.0);
    // Index 3 is 100% and must agree with the zoom of 1.0 set above; the slot isn't connected yet,
    // so it won't bring them in line.
    zoom_selector->setCurrentIndex(3);
    connect(zoom_selector, &QComboBox::currentIndexChanged, this, &Pellavo::update_zoom);

    top_buttons->addWidget(btn_load);
    top_buttons->addWidget(bg_selector);
    top_buttons->addWidget(column_selector);
    top_buttons->addWidget(zoom_selector);
    top_buttons->addWidget(btn_screenshot);
    top_buttons->addWidget(btn_reorder_mode);
    layout->addLayout(top_buttons);

    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    grid_widget = new QWidget;
    grid = new QGridLayout(grid_widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    scroll->setWidget(grid_widget);

    reorder_buttons_widget = new QWidget;
    reorder_buttons_layout = new QHBoxLayout(reorder_buttons_widget);
    reorder_buttons_layout->setContentsMargins(10, 10, 10, 10);
    reorder_buttons_layout->setSpacing(10);
    btn_swap_selected = new QPushButton(QStringLiteral("選択した2つを入れ替える"));
    btn_rename = new QPushButton(QStringLiteral("並び順でリネーム"));
    btn_reorder_save = new QPushButton(QStringLiteral("並び順を確定して戻る"));
    btn_reorder_cancel = new QPushButton(QStringLiteral("キャンセル（並び替えを破棄）"));
    connect(btn_swap_selected, &QPushButton::clicked, this, &Pellavo::swap_selected_items);
    connect(btn_rename, &QPushButton::clicked, this, &Pellavo::confirm_rename);
    connect(btn_reorder_save, &QPushButton::clicked, this, &Pellavo::exit_reorder_mode_save);
    connect(btn_reorder_cancel, &QPushButton::clicked, this, &Pellavo::exit_reorder_mode_cancel);
    reorder_buttons_layout->addWidget(btn_swap_selected);
    reorder_buttons_layout->addWidget(btn_rename);
    reorder_buttons_layout->addWidget(btn_reorder_save);
    reorder_buttons_layout->addWidget(btn_reorder_cancel);
    layout->addWidget(reorder_buttons_widget);
    reorder_buttons_widget->hide();

    // One filter serves the tiles of every rebuild. It has to exist before display_stamps_reorder
    // installs it on them.
    tile_drag = new TileDragFilter(this);

    const QString open_key = add_shortcut(this, QKeySequence::Open, "Ctrl+O", &Pellavo::load_stamps);
    const QString save_key = add_shortcut(this, QKeySequence::Save, "Ctrl+S",
                                          &Pellavo::save_screenshot);
    const QString zoom_in_key = add_shortcut(this, QKeySequence::ZoomIn, "Ctrl++",
                                             &Pellavo::zoom_in);
    const QString zoom_out_key = add_shortcut(this, QKeySequence::ZoomOut, "Ctrl+-",
                                              &Pellavo::zoom_out);
    add_shortcut(this, QKeySequence::Quit, "Ctrl+Q", &QWidget::close);
    btn_load->setToolTip(QStringLiteral("スタンプフォルダを開く（%1）").arg(open_key));
    btn_screenshot->setToolTip(
            QStringLiteral("ウィンドウのスクリーンショットを保存（%1）").arg(save_key));
    zoom_selector->setToolTip(
            QStringLiteral("表示倍率（拡大 %1 ／ 縮小 %2）").arg(zoom_in_key, zoom_out_key));

    // Sets the style sheet of grid_widget and requests the first redraw, so it comes after the
    // grid has been built.
    change_bg(QStringLiteral("#FFFFFF"));
}

void Pellavo::resizeEvent(QResizeEvent *event)
{
    // The automatic column count depends on the window's width. The redraw runs later from the
    // timer, so it sees the new size.
    request_redraw();
    QWidget::resizeEvent(event);
}

void Pellavo::load_stamps()
{
    const QString folder = QFileDialog::getExistingDirectory(this,
                                                             QStringLiteral(
                                                                     "スタンプフォルダを選択"),
                                                             base_dir, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    const std::optional<QStringList> listed = stamp_folder::list_stamps(folder);
    // Nothing has been changed up to here, so a cancelled dialog or a folder that can't be listed
    // leaves the current set on screen.
    if (!listed)
        return;
    stamp_paths = *listed;
    // Reset first, so that a folder without these images doesn't keep those of the folder before
    // it.
    main_path.reset();
    tab_path.reset();
    const QString main_candidate = stamp_folder::join_path(folder, QStringLiteral("main.png"));
    if (QFileInfo::exists(main_candidate))
        main_path = main_candidate;
    const QString tab_candidate = stamp_folder::join_path(folder, QStringLiteral("tab.png"));
    if (QFileInfo::exists(tab_candidate))
        tab_path = tab_candidate;
    request_redraw();
}

void Pellavo::change_bg_from_selector()
{
    const QString data = bg_selector->currentData().toString();
    if (data == QLatin1String("custom"))
        pick_color();
    else
        change_bg(data);
}

void Pellavo::change_bg(const QString &color)
{
    current_bg = color;
    grid_widget->setStyleSheet(QStringLiteral("background-color: ") + color + QStringLiteral(";"));
    // The caption colour is chosen while the cells are built, so a new background needs a rebuild
    // and not just the style sheet.
    request_redraw();
}

void Pellavo::pick_color()
{
    const QColor color = QColorDialog::getColor();
    // A cancelled dialog returns an invalid colour, and the old background stays. QColor::name
    // gives the #RRGGBB form that is_dark_bg can read.
    if (color.isValid())
        change_bg(color.name());
}

// Weighs red, green and blue by how bright they look and calls a result under 128 dark. #1F1F1F
// gives 31 and is dark; #A3B9D3 (163, 185, 211) gives about 181 and is light. Text that isn't six
// hex digits after the # counts as light, so captions are then dark.
bool Pellavo::is_dark_bg() const
{
    QString hex = current_bg;
    while (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() != 6)
        return false;
    bool ok_r = false, ok_g = false, ok_b = false;
    const int r = hex.mid(0, 2).toInt(&ok_r, 16);
    const int g = hex.mid(2, 2).toInt(&ok_g, 16);
    const int b = hex.mid(4, 2).toInt(&ok_b, 16);
    if (!ok_r || !ok_g || !ok_b)
        return false;
    double luminance = 0.299 * r + 0.587 * g;
    luminance += 0.114 * b;
    return luminance < 128;
}

void Pellavo::update_zoom()
{
    zoom = zoom_selector->currentData().toDouble();
    request_redraw();
}

void Pellavo::zoom_in()
{
    // Only the selector is moved; its signal leads to update_zoom. At the last entry the index
    // stays the same, no signal is sent and nothing is redrawn.
    zoom_selector->setCurrentIndex(
            std::min(zoom_selector->currentIndex() + 1, zoom_selector->count() - 1));
}

void Pellavo::zoom_out()
{
    // Stops at index 0 in the same way.
    zoom_selector->setCurrentIndex(std::max(zoom_selector->currentIndex() - 1, 0));
}

void Pellavo::update_columns()
{
    const QString mode = column_selector->currentData().toString();
    if (mode == QLatin1String("auto"))
        fixed_columns.reset();
    else
        fixed_columns = mode.toInt();
    request_redraw();
}

void Pellavo::save_screenshot()
{
    // Taken before the dialog opens, so the dialog is never in the picture.
    const QPixmap shot = QApplication::primaryScreen()->grabWindow(winId());
    const QString path
            = QFileDialog::getSaveFileName(this, QStringLiteral("スクリーンショットを保存"),
                                           stamp_folder::join_path(base_dir,
                                                                   QStringLiteral("pellavo.png")),
                                           QStringLiteral("PNG Files (*.png)"));
    // Cancelling drops the picture already taken; nothing has been written yet.
    if (path.isEmpty())
        return;
    if (!shot.save(path, "PNG")) {
        qWarning().noquote() << "Pellavo: cannot save screenshot to" << path;
        QMessageBox::warning(this, QStringLiteral("スクリーンショットを保存"),
                             QStringLiteral("スクリーンショットを保存できませんでした。\n\n")
                                     + path);
        return;
    }
    std::fputs(qUtf8Printable(QStringLiteral("スクリーンショット保存: ") + path + '\n'), stdout);
    // Standard output is usually buffered when it goes to a pipe or file; the flush makes the line
    // appear right away.
    std::fflush(stdout);
}

// Gathers requests: the first starts a 10 ms timer, and those that follow before it fires are
// dropped, so a burst of resize events costs one rebuild. The delay also lets a mouse handler
// return before the tile it was called for is replaced.
void Pellavo::request_redraw()
{
    if (redraw_pending)
        return;
    redraw_pending = true;
    QTimer::singleShot(10, this, &Pellavo::_do_redraw);
}

void Pellavo::_do_redraw()
{
    // Cleared before the work starts, so that a request made during the rebuild schedules another
    // one instead of being lost.
    redraw_pending = false;
    // A copy, because main and tab are in use by the cache but must not become part of the sticker
    // order.
    QStringList set_paths = stamp_paths;
    if (main_path)
        set_paths.append(*main_path);
    if (tab_path)
        set_paths.append(*tab_path);
    image_cache.keep_only(set_paths);
    if (reorder_mode)
        display_stamps_reorder();
    else
        display_stamps();
}

void Pellavo::_clear_grid()
{
    // takeAt hands the layout item to the caller, and deleting that item doesn't delete its
    // widget, so both are let go separately. The widget goes through deleteLater because events
    // for it may still be under way.
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(0);
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The tiles are among the widgets just let go; no list may point at them after this.
    reorder_items.clear();
}

// Builds one cell with the picture above its caption, as a child of grid_widget. The caller has to
// place it in the grid, since _clear_grid finds what to delete through the layout.
QWidget *Pellavo::_caption_cell(const QString &image_path, const QString &caption, int img_w,
                                int img_h, int cell_w, int cell_h, const QString &text_color)
{
    auto *cell = new QWidget(grid_widget);
    auto *container = new QVBoxLayout(cell);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);

    // Children made in place: moving them in later would re-apply the style sheets.
    auto *img_label = new QLabel(cell);
    img_label->setPixmap(image_cache.scaled(image_path, QSize(img_w, img_h)));
    img_label->setAlignment(Qt::AlignCenter);
    container->addWidget(img_label);

    // A file name is shown as it is, never read as markup.
    auto *name_label = new QLabel(caption, cell);
    name_label->setTextFormat(Qt::PlainText);
    name_label->setAlignment(Qt::AlignCenter);
    name_label->setStyleSheet(QStringLiteral("color: ") + text_color
                              + QStringLiteral("; font-size: 9pt;"));
    container->addWidget(name_label);

    // The fixed size keeps the columns even, however long a file name is.
    cell->setFixedSize(cell_w, cell_h);
    return cell;
}

// Sizes are scaled by the zoom and cut to whole pixels. In automatic mode, a width of 1200 at 100%
// gives (1200 - 123) / 390 = 2 columns; at 50% it is (1200 - 61) / 195 = 5. A width of 400 at 100%
// would give 0, which is raised to 1 so that the row break below still works.
void Pellavo::display_stamps()
{
    const int IMG_W = int(370 * zoom);
    const int IMG_H = int(320 * zoom);
    const int MARGIN = int(20 * zoom);
    const int LABEL_H = int(22 * zoom);

    // A third of the image width is held back; each column needs a whole cell.
    const int columns = fixed_columns ? *fixed_columns
                                      : std::max(1, (width() - IMG_W / 3) / (IMG_W + MARGIN));
    const QString text_color = is_dark_bg() ? QStringLiteral("#FFFFFF") : QStringLiteral("#333333");

    _clear_grid();
    image_cache.drop_stretched(); // only the tiles show them

    int row = 0;
    int col = 0;
    for (const QString &path : std::as_const(stamp_paths)) {
        grid->addWidget(_caption_cell(path, stamp_folder::file_name_of(path), IMG_W, IMG_H,
                                      IMG_W + MARGIN, IMG_H + MARGIN + LABEL_H, text_color),
                        row, col);
        col += 1;
        if (col >= columns) {
            col = 0;
            row += 1;
        }
    }
}

void Pellavo::display_stamps_reorder()
{
    const int IMG_W = int(370 * zoom);
    const int IMG_H = int(320 * zoom);
    const int MARGIN = int(20 * zoom);
    const int LABEL_H = int(22 * zoom);
    // tile_at works out rows and columns with the same 4, so the two must be changed together. The
    // column selector has no effect here.
    const int columns = 4;
    const QString text_color = is_dark_bg() ? QStringLiteral("#FFFFFF") : QStringLiteral("#333333");

    _clear_grid(); // also empties reorder_items

    const QSize box(IMG_W, IMG_H);
    // The index is at once the place in stamp_paths, the place in reorder_items and the cell in
    // the grid. Swaps and hit tests rely on all three agreeing.
    for (int index = 0; index < stamp_paths.size(); ++index) {
        const QString &path = stamp_paths[index];
        auto *item = new ReorderItem(image_cache.scaled(path, box),
                                     stamp_folder::file_name_of(path), index, IMG_W, IMG_H,
                                     grid_widget);
        // The picture box would stretch the picture anew at the first paint of every new tile;
        // the cache keeps that same stretched picture from one rebuild to the next.
        item->image_label->setPixmap(image_cache.stretched(path, box));
        item->installEventFilter(tile_drag);
        reorder_items.append(item);
        grid->addWidget(item, index / columns, index % columns);
    }

    // Without tiles, main and tab take the first row rather than vanishing.
    const int extra_row = stamp_paths.isEmpty() ? 0 : int(stamp_paths.size() - 1) / columns + 1;
    // With 8 stickers extra_row is 7 / 4 + 1 = 2, the first row below the tiles; with 9 it is 3.
    // Main takes column 0 and tab the one after it, or column 0 when there is no main. Neither
    // joins reorder_items, so they can't be dragged or swapped.
    int next_col = 0;
    if (main_path && !main_path->isEmpty()) {
        grid->addWidget(_caption_cell(*main_path, QStringLiteral("main.png"), IMG_W, IMG_H,
                                      IMG_W + MARGIN, IMG_H + MARGIN + LABEL_H, text_color),
                        extra_row, next_col);
        next_col += 1;
    }
    if (tab_path && !tab_path->isEmpty()) {
        grid->addWidget(_caption_cell(*tab_path, QStringLiteral("tab.png"), IMG_W, IMG_H,
                                      IMG_W + MARGIN, IMG_H + MARGIN + LABEL_H, text_color),
                        extra_row, next_col);
    }
}

// Leaving the mode by this button keeps the new order, just as exit_reorder_mode_save does.
void Pellavo::toggle_reorder_mode()
{
    reorder_mode = !reorder_mode;
    if (reorder_mode) {
        btn_reorder_mode->setText(QStringLiteral("並び替え終了"));
        // Only disabled, so the chosen column setting is still there when the normal view returns.
        column_selector->setEnabled(false);
        reorder_buttons_widget->show();
    } else {
        btn_reorder_mode->setText(QStringLiteral("並び替えモード"));
        column_selector->setEnabled(true);
        reorder_buttons_widget->hide();
    }
    request_redraw();
}

// There is no order to store here: each swap has already changed stamp_paths. It only leaves the
// mode and touches no file.
void Pellavo::exit_reorder_mode_save()
{
    reorder_mode = false;
    btn_reorder_mode->setText(QStringLiteral("並び替えモード"));
    column_selector->setEnabled(true);
    reorder_buttons_widget->hide();
    request_redraw();
}

// No copy of the earlier order is kept. The folder of the first sticker is listed again, which
// discards every swap not yet carried into the file names, including those from an earlier round
// in this mode. With no stickers loaded it just leaves the mode.
void Pellavo::exit_reorder_mode_cancel()
{
    if (!stamp_paths.isEmpty()) {
        const QString folder = stamp_folder::dir_of(stamp_paths.first());
        if (!folder.isEmpty()) {
            const std::optional<QStringList> listed = stamp_folder::list_stamps(folder);
            // If the folder can't be listed, the mode and the current order stay as they are.
            if (!listed)
                return;
            stamp_paths = *listed;
        }
    }
    exit_reorder_mode_save();
}

void Pellavo::swap_selected_items()
{
    QList<ReorderItem *> checked;
    for (ReorderItem *item : std::as_const(reorder_items)) {
        if (item->is_checked())
            checked.append(item);
    }
    // Fewer or more than two leaves no clear pair, so the order is untouched and the user is asked
    // to choose again.
    if (checked.size() != 2) {
        QMessageBox::information(this, QStringLiteral("入れ替え"),
                                 QStringLiteral("2つ選んでください。"));
        return;
    }
    // Only the list is changed; the tiles on screen keep their places until the redraw builds new
    // ones.
    stamp_paths.swapItemsAt(checked[0]->index, checked[1]->index);
    request_redraw();
}

// Tests the grid cells rather than the tiles, so the space around a tile inside its cell counts
// too. Entry 5 is looked up at row 1, column 1. Returns null outside all cells, and in the normal
// view, where reorder_items is empty.
ReorderItem *Pellavo::tile_at(const QPoint &global_pos) const
{
    for (int i = 0; i < reorder_items.size(); ++i) {
        const QRect cell = grid->cellRect(i / 4, i % 4);
        // Both corners are mapped to global coordinates. QRect treats its bottom right corner as
        // inside the rectangle, both when reading and when building it, so the size is kept.
        const QRect area(grid_widget->mapToGlobal(cell.topLeft()),
                         grid_widget->mapToGlobal(cell.bottomRight()));
        if (area.contains(global_pos))
            return reorder_items[i];
    }
    return nullptr;
}

// Finds the tile by the index it was built with; when none carries it, the drag has no effect.
void Pellavo::start_drag(int index, const QPoint &global_pos)
{
    for (ReorderItem *item : std::as_const(reorder_items)) {
        if (item->index == index) {
            swap_items(item, global_pos);
            return;
        }
    }
}

void Pellavo::swap_items(ReorderItem *dragged_item, const QPoint &global_pos)
{
    const ReorderItem *target = tile_at(global_pos);
    if (!target || target->index == dragged_item->index)
        return;
    // The two trade places and those between them don't move: in A B C D, dropping A on D gives D
    // B C A. A release outside the tiles or on the same tile has already returned above.
    stamp_paths.swapItemsAt(dragged_item->index, target->index);
    request_redraw();
}

void Pellavo::confirm_rename()
{
    if (stamp_paths.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("リネーム"),
                                 QStringLiteral("スタンプが読み込まれていません。"));
        return;
    }

    QMessageBox question(this);
    question.setWindowTitle(QStringLiteral("並び順でリネーム"));
    question.setText(QStringLiteral(
            "ファイル名を並び順に合わせて\n01.png 〜 に変更します。\n\nよろしいですか？"));
    question.setIcon(QMessageBox::Question);
    question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Escape and closing the box count as Cancel, so only a click on OK, or its key, goes on to
    // the files.
    if (question.exec() != QMessageBox::Ok)
        return;

    // Up to this call the order existed only in memory. The sequence of stamp_paths decides which
    // file gets which number.
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);
    if (!outcome.ok()) {
        QMessageBox::warning(this, QStringLiteral("並び順でリネーム"),
                             failure_text::rename_failure(outcome));
        request_redraw(); // the tiles show the names the files have now
        return;
    }
    QMessageBox::information(this, QStringLiteral("リネーム"),
                             QStringLiteral("リネームが完了しました。"));
    // Captions are taken from the paths while the cells are built, so new names appear only after
    // a rebuild.
    request_redraw();
}
