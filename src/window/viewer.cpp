#include "viewer.h"

#include "animation_player.h"
#include "build_progress.h"
#include "cell_geometry.h"
#include "check_panel.h"
#include "failure_text.h"
#include "grid_animation.h"
#include "grid_cells.h"
#include "grid_loader.h"
#include "layout_limit.h"
#include "natural_order.h"
#include "png_file.h"
#include "reorder_grid.h"
#include "reorder_item.h"
#include "set_watch.h"
#include "stamp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Binds the platform's own keys for a standard action, or the usual ones where it has none.
// Returns the first of them as the user reads it, for tooltips.
template<typename Slot>
QString add_shortcut(Pellavo *window, QKeySequence::StandardKey key, const char *fallback, Slot slot)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty())
        keys.append(QKeySequence(QLatin1String(fallback)));
    auto *shortcut = new QShortcut(window);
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
    base_dir_ = QCoreApplication::applicationDirPath();
    QDir::setCurrent(base_dir_);
    current_bg_ = QStringLiteral("#FFFFFF");
    // Pellavo keeps no settings, but Qt's file and colour dialogs keep their history in the
    // user's QtProject.conf: a folder that cannot exist, under a device, takes it nowhere.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/pellavo"));

    auto *layout = new QVBoxLayout(this);
    auto *top_buttons = new QHBoxLayout;

    btn_load = new QPushButton(QStringLiteral("スタンプ読み込み"));
    btn_load->setObjectName(QStringLiteral("btn_load"));
    btn_load->setFixedWidth(130);
    btn_screenshot = new QPushButton(QStringLiteral("スクショ保存"));
    btn_screenshot->setObjectName(QStringLiteral("btn_screenshot"));
    btn_screenshot->setFixedWidth(130);
    btn_reorder_mode = new QPushButton(QStringLiteral("並び替えモード"));
    btn_reorder_mode->setObjectName(QStringLiteral("btn_reorder_mode"));
    btn_reorder_mode->setFixedWidth(130);
    connect(btn_load, &QPushButton::clicked, this, &Pellavo::load_stamps);
    connect(btn_screenshot, &QPushButton::clicked, this, &Pellavo::save_screenshot);
    connect(btn_reorder_mode, &QPushButton::clicked, this, &Pellavo::toggle_reorder_mode);

    bg_selector = new QComboBox;
    bg_selector->setObjectName(QStringLiteral("bg_selector"));
    bg_selector->addItem(QStringLiteral("LINEライト背景"), QStringLiteral("#F5F5F5"));
    bg_selector->addItem(QStringLiteral("LINEライトブルー背景"), QStringLiteral("#A3B9D3"));
    bg_selector->addItem(QStringLiteral("LINEグレー背景"), QStringLiteral("#E6E6E6"));
    bg_selector->addItem(QStringLiteral("LINEダーク背景"), QStringLiteral("#1F1F1F"));
    bg_selector->addItem(QStringLiteral("任意色"), QStringLiteral("custom"));
    connect(bg_selector, &QComboBox::currentIndexChanged, this, &Pellavo::change_bg_from_selector);

    column_selector = new QComboBox;
    column_selector->setObjectName(QStringLiteral("column_selector"));
    column_selector->addItem(QStringLiteral("自動調整"), QStringLiteral("auto"));
    column_selector->addItem(QStringLiteral("4列固定"), QStringLiteral("4"));
    connect(column_selector, &QComboBox::currentIndexChanged, this, &Pellavo::update_columns);

    zoom_selector = new QComboBox;
    zoom_selector->setObjectName(QStringLiteral("zoom_selector"));
    zoom_selector->addItem(QStringLiteral("25%"), 0.25);
    zoom_selector->addItem(QStringLiteral("50%"), 0.5);
    zoom_selector->addItem(QStringLiteral("75%"), 0.75);
    zoom_selector->addItem(QStringLiteral("100%"), 1.0);
    zoom_selector->addItem(QStringLiteral("150%"), 1.5);
    zoom_selector->addItem(QStringLiteral("200%"), 2.0);
    zoom_selector->setCurrentIndex(3);
    connect(zoom_selector, &QComboBox::currentIndexChanged, this, &Pellavo::update_zoom);

    // Off, the grid shows every sticker's first frame and nothing plays.
    btn_animation = new QPushButton(QStringLiteral("アニメ再生"));
    btn_animation->setObjectName(QStringLiteral("btn_animation"));
    // Like btn_check: as wide as its neighbours where there is room, squeezed in a narrow window
    // rather than holding it wider than it could be without it.
    btn_animation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btn_animation->setMinimumWidth(24);
    btn_animation->setMaximumWidth(130);
    btn_animation->setCheckable(true);
    btn_animation->setToolTip(QStringLiteral("アニメーションスタンプを再生"));
    animation_player = new AnimationPlayer(this);
    connect(btn_animation, &QPushButton::toggled, this, &Pellavo::toggle_animation);

    top_buttons->addWidget(btn_load);
    top_buttons->addWidget(bg_selector);
    top_buttons->addWidget(column_selector);
    top_buttons->addWidget(zoom_selector);
    top_buttons->addWidget(btn_animation);
    top_buttons->addWidget(btn_screenshot);
    top_buttons->addWidget(btn_reorder_mode);
    layout->addLayout(top_buttons);

    btn_check = new QPushButton(QStringLiteral("入稿チェック"));
    btn_check->setObjectName(QStringLiteral("btn_check"));
    // As wide as its neighbours where there is room; a narrow window squeezes it rather than
    // growing wider than it could be without it.
    btn_check->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btn_check->setMinimumWidth(24);
    btn_check->setMaximumWidth(130);
    btn_check->setCheckable(true);
    btn_check->setToolTip(QStringLiteral("LINEの申請ルールでセットを確かめる"));
    connect(btn_check, &QPushButton::clicked, this, &Pellavo::toggle_check_panel);
    top_buttons->addWidget(btn_check);

    // One line each over the grid, in the window's layout only while there is something to say.
    for (QLabel **notice : {&animation_notice, &height_notice}) {
        *notice = new QLabel(this);
        (*notice)->setTextFormat(Qt::PlainText);
        (*notice)->setStyleSheet(QStringLiteral("color: #8A4B00;"));
        (*notice)->hide();
    }
    animation_notice->setObjectName(QStringLiteral("animation_notice"));
    height_notice->setObjectName(QStringLiteral("height_notice"));
    connect(animation_player, &AnimationPlayer::notice_changed, this,
            &Pellavo::_show_animation_notice);

    scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    grid_widget = new QWidget;
    grid_widget->setObjectName(QStringLiteral("grid_widget"));
    grid = new QGridLayout(grid_widget);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    scroll->setWidget(grid_widget);

    reorder_buttons_widget = new QWidget;
    reorder_buttons_widget->setObjectName(QStringLiteral("reorder_buttons_widget"));
    reorder_buttons_layout = new QHBoxLayout(reorder_buttons_widget);
    reorder_buttons_layout->setObjectName(QStringLiteral("reorder_buttons_layout"));
    reorder_buttons_layout->setContentsMargins(10, 10, 10, 10);
    reorder_buttons_layout->setSpacing(10);
    btn_swap_selected = new QPushButton(QStringLiteral("選択した2つを入れ替える"));
    btn_swap_selected->setObjectName(QStringLiteral("btn_swap_selected"));
    btn_rename = new QPushButton(QStringLiteral("並び順でリネーム"));
    btn_rename->setObjectName(QStringLiteral("btn_rename"));
    btn_reorder_save = new QPushButton(QStringLiteral("並び順を確定して戻る"));
    btn_reorder_save->setObjectName(QStringLiteral("btn_reorder_save"));
    btn_reorder_cancel = new QPushButton(QStringLiteral("キャンセル（並び替えを破棄）"));
    btn_reorder_cancel->setObjectName(QStringLiteral("btn_reorder_cancel"));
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

    grid_loader = new GridLoader(scroll, image_cache_, this);
    gallery_grid.emplace(grid, image_cache_, *grid_loader);
    reorder_grid = new ReorderGrid(grid, image_cache_, *grid_loader, this);
    connect(reorder_grid, &ReorderGrid::dropped, this, &Pellavo::start_drag);
    connect(grid_loader, &GridLoader::picture_shown, animation_player,
            &AnimationPlayer::still_shown);
    connect(grid_loader, &GridLoader::pictures_in, this, &Pellavo::_check_when_pictures_in);
    check_panel = new CheckPanel(stamps, image_cache_, current_bg_, scroll, this);
    connect(check_panel, &CheckPanel::open_requested, this, &Pellavo::open_folder);

    // A sticker saved again in the drawing program shows without a nudge.
    set_watch = new SetWatch(this);
    set_watch->setObjectName(QStringLiteral("set_watch"));
    connect(set_watch, &SetWatch::contents_changed, this, &Pellavo::_show_saved_files);
    connect(set_watch, &SetWatch::listing_changed, this, &Pellavo::_show_change_notice);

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

    change_bg(QStringLiteral("#FFFFFF"));
}

void Pellavo::resizeEvent(QResizeEvent *event)
{
    request_redraw();
    QWidget::resizeEvent(event);
}

// A made order lives in memory only until the rename writes it into the names.
void Pellavo::closeEvent(QCloseEvent *event)
{
    if (_order_unsaved()) {
        QMessageBox question(this);
        question.setWindowTitle(QStringLiteral("Pellavo"));
        question.setText(QStringLiteral("並び替えた順番は保存されていません。終了しますか？"));
        question.setIcon(QMessageBox::Question);
        QPushButton *quit = question.addButton(QStringLiteral("終了する"),
                                               QMessageBox::DestructiveRole);
        QPushButton *stay = question.addButton(QStringLiteral("キャンセル"),
                                               QMessageBox::RejectRole);
        question.setDefaultButton(stay);
        question.setEscapeButton(stay);
        question.exec();
        if (question.clickedButton() != quit) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

// A set read from its folder comes in the natural order of its names: any other order on
// screen was made here.
bool Pellavo::_order_unsaved() const
{
    return !std::is_sorted(stamps.stamp_paths.cbegin(), stamps.stamp_paths.cend(),
                           [](const QString &a, const QString &b) {
                               return natural_order::less(stamp_folder::file_name_of(a),
                                                          stamp_folder::file_name_of(b));
                           });
}

void Pellavo::load_stamps()
{
    const QString folder = QFileDialog::getExistingDirectory(this,
                                                             QStringLiteral(
                                                                     "スタンプフォルダを選択"),
                                                             base_dir_, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    open_folder(folder);
}

bool Pellavo::open_folder(const QString &folder)
{
    if (!_show_folder(folder))
        return false;
    _offer_leftovers_back(folder);
    return true;
}

bool Pellavo::_show_folder(const QString &folder)
{
    int error = 0;
    std::optional<StampSet> set = StampSet::read(folder, &error);
    if (!set) {
        QMessageBox::warning(this, QStringLiteral("スタンプ読み込み"),
                             failure_text::cannot_load(folder, error));
        return false;
    }
    stamps = std::move(*set);
    set_watch->follow(stamps);
    request_redraw();
    return true;
}

void Pellavo::_show_saved_files()
{
    // The saved files near the view are made again while the rebuild waits for its turn.
    grid_loader->refresh();
    keep_ticks_ = true;
    request_redraw();
}

// The set is what was loaded: entries added or removed wait for the user to read the folder again.
void Pellavo::_show_change_notice(int added, int removed)
{
    if (added == 0 && removed == 0) {
        if (change_notice) {
            layout()->removeWidget(change_notice);
            change_notice->hide();
            change_notice->deleteLater(); // its button may be the one being clicked
            change_notice = nullptr;
            change_notice_label = nullptr;
        }
        return;
    }
    if (!change_notice) {
        change_notice = new QWidget;
        change_notice->setObjectName(QStringLiteral("change_notice"));
        auto *row = new QHBoxLayout(change_notice);
        row->setContentsMargins(0, 0, 0, 0);
        change_notice_label = new QLabel;
        change_notice_label->setObjectName(QStringLiteral("change_notice_label"));
        change_notice_label->setTextFormat(Qt::PlainText);
        auto *btn_reload = new QPushButton(QStringLiteral("読み込み直す"));
        btn_reload->setObjectName(QStringLiteral("btn_reload"));
        connect(btn_reload, &QPushButton::clicked, this, &Pellavo::reload_folder);
        row->addWidget(change_notice_label, 1);
        row->addWidget(btn_reload);
        // Below the top bar, above the grid and the check panel.
        static_cast<QBoxLayout *>(layout())->insertWidget(1, change_notice);
    }
    change_notice_label->setText(QStringLiteral("フォルダの中身が変わりました（追加 %1・削除 %2）")
                                         .arg(added)
                                         .arg(removed));
}

void Pellavo::reload_folder()
{
    if (reorder_mode_) {
        QMessageBox question(this);
        question.setWindowTitle(QStringLiteral("読み込み直す"));
        question.setText(QStringLiteral(
                "並び替えた順番を破棄して、フォルダを読み込み直します。\n\nよろしいですか？"));
        question.setIcon(QMessageBox::Question);
        question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        if (question.exec() != QMessageBox::Ok)
            return;
    }
    const QString folder = stamps.folder; // the read replaces stamps
    open_folder(folder);
}

// Stickers that a stopped rename left in "_temp_rename" are out of view until they are back. The
// question opens over the set as listed: the pending rebuild runs under it.
void Pellavo::_offer_leftovers_back(const QString &folder)
{
    const int count = stamp_folder::leftover_count(folder);
    if (count == 0) {
        // Files may wait in there all the same: the user has to look.
        if (const int error = stamp_folder::leftover_error(folder))
            QMessageBox::warning(
                    this, QStringLiteral("スタンプ読み込み"),
                    failure_text::leftover_unreadable(
                            stamp_folder::join_path(folder,
                                                    QLatin1String(stamp_folder::temp_folder_name)),
                            error));
        return;
    }
    QMessageBox question(this);
    question.setWindowTitle(QStringLiteral("スタンプ読み込み"));
    question.setText(failure_text::leftover_question(count));
    question.setIcon(QMessageBox::Question);
    question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    if (question.exec() != QMessageBox::Ok)
        return;

    const stamp_folder::RecoveryOutcome outcome = stamp_folder::recover_leftovers(folder);
    if (outcome.moved > 0)
        _show_folder(folder); // the files that came back join the set
    if (outcome.ok()) {
        QMessageBox::information(this, QStringLiteral("スタンプ読み込み"),
                                 failure_text::leftover_recovered(outcome.moved));
    } else {
        QMessageBox::warning(this, QStringLiteral("スタンプ読み込み"),
                             failure_text::recovery_failure(outcome));
    }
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
    current_bg_ = color;
    grid_widget->setStyleSheet(QStringLiteral("background-color: ") + color + QStringLiteral(";"));
    request_redraw();
}

void Pellavo::pick_color()
{
    const QColor color = QColorDialog::getColor();
    if (color.isValid())
        change_bg(color.name());
}

bool Pellavo::is_dark_bg() const
{
    QString hex = current_bg_;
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
    zoom_ = zoom_selector->currentData().toDouble();
    request_redraw();
}

void Pellavo::zoom_in()
{
    zoom_selector->setCurrentIndex(
            std::min(zoom_selector->currentIndex() + 1, zoom_selector->count() - 1));
}

void Pellavo::zoom_out()
{
    zoom_selector->setCurrentIndex(std::max(zoom_selector->currentIndex() - 1, 0));
}

void Pellavo::update_columns()
{
    const QString mode = column_selector->currentData().toString();
    if (mode == QLatin1String("auto"))
        fixed_columns_.reset();
    else
        fixed_columns_ = mode.toInt();
    request_redraw();
}

// Every switch, on or off, rebuilds: off shows the stills again, on plays from the start.
void Pellavo::toggle_animation()
{
    animation_player->set_on(btn_animation->isChecked());
    request_redraw();
}

void Pellavo::save_screenshot()
{
    // Taken before the dialog opens, so the dialog is never in the picture.
    const QPixmap shot = QApplication::primaryScreen()->grabWindow(winId());
    const QString path
            = QFileDialog::getSaveFileName(this, QStringLiteral("スクリーンショットを保存"),
                                           stamp_folder::join_path(base_dir_,
                                                                   QStringLiteral("pellavo.png")),
                                           QStringLiteral("PNG Files (*.png)"));
    if (path.isEmpty())
        return;
    // Qt's own save reports success after a failed write; a file the user agreed to replace
    // would be gone.
    const png_file::SaveResult result = png_file::save(shot, path);
    if (!result.saved) {
        qWarning().noquote() << "Pellavo: cannot save screenshot to" << path << "-"
                             << (result.error != 0 ? QString::fromLocal8Bit(strerror(result.error))
                                                   : result.detail);
        QMessageBox::warning(this, QStringLiteral("スクリーンショットを保存"),
                             failure_text::screenshot_failure(path, result));
        return;
    }
    std::fputs(qUtf8Printable(QStringLiteral("スクリーンショット保存: ") + path + '\n'), stdout);
    std::fflush(stdout);
}

void Pellavo::request_redraw()
{
    if (redraw_pending_)
        return;
    redraw_pending_ = true;
    QTimer::singleShot(10, this, &Pellavo::_do_redraw);
}

void Pellavo::_do_redraw()
{
    redraw_pending_ = false;
    if (building_) {
        // The rebuild under way has let the event loop run: this one follows it.
        redraw_pending_ = true;
        redraw_deferred_ = true;
        return;
    }
    // A file saved again changes its picture only: the tiles ticked stay ticked, unless the
    // order changed meanwhile.
    QList<int> ticked;
    int focused = -1;
    if (keep_ticks_ && reorder_mode_ && stamps.stamp_paths == shown_stamps.stamp_paths) {
        for (const ReorderItem *item : reorder_items()) {
            if (item->is_checked())
                ticked.append(item->index);
            if (item->checkbox->hasFocus())
                focused = item->index;
        }
    }
    // A focused cell going away hands the focus on, and the scroll area scrolls to the next one.
    if (QWidget *focus = QApplication::focusWidget();
        keep_ticks_ && focus && grid_widget->isAncestorOf(focus))
        focus->clearFocus();
    keep_ticks_ = false;
    if (reorder_mode_)
        display_stamps_reorder();
    else
        display_stamps();
    for (ReorderItem *item : reorder_items()) {
        if (ticked.contains(item->index))
            item->checkbox->setChecked(true);
        if (item->index == focused)
            item->checkbox->setFocus();
    }
    _show_height_notice();
    // Files change on disk while the set is worked on: the check follows every rebuild, from
    // the pixels of the pictures in view once they are in.
    check_waits_ = check_panel->is_shown();
    _check_when_pictures_in();
}

void Pellavo::_check_when_pictures_in()
{
    if (!check_waits_ || !grid_loader->idle())
        return;
    check_waits_ = false;
    check_panel->run(reorder_mode_ ? reorder_grid->pictures() : gallery_grid->pictures());
}

// Shows text in notice under the top bar, the animation's line first; an empty text takes the
// line out of the layout again.
void Pellavo::_place_notice(QLabel *notice, const QString &text)
{
    auto *box = static_cast<QVBoxLayout *>(layout());
    const bool placed = box->indexOf(notice) >= 0;
    notice->setText(text);
    if (text.isEmpty() && placed) {
        box->removeWidget(notice);
        notice->hide();
    } else if (!text.isEmpty() && !placed) {
        const bool after = notice == height_notice && box->indexOf(animation_notice) >= 0;
        box->insertWidget(after ? 2 : 1, notice);
        notice->show();
    }
}

void Pellavo::_show_animation_notice()
{
    _place_notice(animation_notice, animation_player->notice());
}

// Rows past the layout's largest height stay whole; past a widget's, they would be drawn over one
// another without a word.
void Pellavo::_show_height_notice()
{
    const qint64 needed = layout_limit::needed_height(grid);
    layout_limit::hold_height(grid_widget, needed);
    _place_notice(height_notice, layout_limit::notice(needed, zoom_selector->currentIndex() > 0));
}

void Pellavo::display_stamps()
{
    if (building_)
        return;
    const CellGeometry geometry(zoom_);
    const int columns = fixed_columns_
                                ? *fixed_columns_
                                : geometry.auto_columns(width() - check_panel->width_taken());
    const QString text_color = grid_cells::text_color(is_dark_bg());
    // A long rebuild lets events in, and with them changes to the set: it works from a copy.
    const StampSet set = stamps;
    _build(set, int(set.stamp_paths.size()), [&](const grid_cells::Progress &progress) {
        image_cache_.drop_stretched(); // only the tiles show them
        if (!gallery_grid->fill(set.stamp_paths, geometry, columns, text_color, progress))
            return false;
        reorder_grid->forget_tiles();
        grid_loader->show(gallery_grid->cells_to_load());
        grid_animation::play_gallery(*animation_player, grid, set.stamp_paths, columns,
                                     geometry.image_box());
        return true;
    });
}

void Pellavo::display_stamps_reorder()
{
    if (building_)
        return;
    const CellGeometry geometry(zoom_);
    const QString text_color = grid_cells::text_color(is_dark_bg());
    const StampSet set = stamps;
    _build(set, int(set.all_paths().size()), [&](const grid_cells::Progress &progress) {
        if (!reorder_grid->fill(set, geometry, text_color, progress))
            return false;
        grid_loader->show(reorder_grid->cells_to_load());
        grid_animation::play_reorder(*animation_player, grid, reorder_grid->items(), set,
                                     geometry.image_box());
        return true;
    });
}

// Runs one grid build, with the event loop getting a turn now and then should it take long. A
// build that the user cancels leaves the grid and the set as they were shown.
void Pellavo::_build(const StampSet &set, int total,
                     const std::function<bool(const grid_cells::Progress &)> &fill)
{
    building_ = true;
    bool done;
    {
        BuildProgress progress(this, total);
        done = fill([&progress](int made, int) { return progress.step(made); });
    }
    building_ = false;
    if (done) {
        shown_stamps = set;
        image_cache_.keep_only(set.all_paths());
    } else {
        stamps = shown_stamps;
        set_watch->follow(stamps);
    }
    if (redraw_deferred_) {
        redraw_deferred_ = false;
        QTimer::singleShot(0, this, &Pellavo::_do_redraw);
    }
}

bool Pellavo::grid_busy() const
{
    return !grid_loader->idle() || grid_cells::going() > 0;
}

const QList<ReorderItem *> &Pellavo::reorder_items() const
{
    return reorder_grid->items();
}

void Pellavo::toggle_reorder_mode()
{
    _set_reorder_mode(!reorder_mode_);
}

void Pellavo::exit_reorder_mode_save()
{
    _set_reorder_mode(false);
}

void Pellavo::exit_reorder_mode_cancel()
{
    // Swaps changed the order in memory only: the folder's listing is the order to go back to.
    int error = 0;
    if (!stamps.reread_stickers(&error)) {
        QMessageBox::warning(this, QStringLiteral("並び替えモード"),
                             failure_text::cannot_restore_order(stamps.folder, error));
        return;
    }
    set_watch->follow(stamps);
    _set_reorder_mode(false);
}

void Pellavo::_set_reorder_mode(bool on)
{
    reorder_mode_ = on;
    btn_reorder_mode->setText(on ? QStringLiteral("並び替え終了")
                                 : QStringLiteral("並び替えモード"));
    column_selector->setEnabled(!on);
    reorder_buttons_widget->setVisible(on);
    request_redraw();
}

void Pellavo::swap_selected_items()
{
    QList<ReorderItem *> checked;
    for (ReorderItem *item : reorder_items()) {
        if (item->is_checked())
            checked.append(item);
    }
    if (checked.size() != 2) {
        QMessageBox::information(this, QStringLiteral("入れ替え"),
                                 QStringLiteral("2つ選んでください。"));
        return;
    }
    stamps.stamp_paths.swapItemsAt(checked[0]->index, checked[1]->index);
    request_redraw();
}

void Pellavo::start_drag(int index, const QPoint &global_pos)
{
    for (ReorderItem *item : reorder_items()) {
        if (item->index == index) {
            swap_items(item, global_pos);
            return;
        }
    }
}

void Pellavo::swap_items(ReorderItem *dragged_item, const QPoint &global_pos)
{
    const ReorderItem *target = reorder_grid->tile_at(global_pos);
    if (!target || target->index == dragged_item->index)
        return;
    stamps.stamp_paths.swapItemsAt(dragged_item->index, target->index);
    request_redraw();
}

void Pellavo::confirm_rename()
{
    if (stamps.stamp_paths.isEmpty()) {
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
    if (question.exec() != QMessageBox::Ok)
        return;

    // The rename's own moves are no change for the watch to tell.
    set_watch->stop();
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamps.stamp_paths);
    set_watch->follow(stamps);
    if (!outcome.ok()) {
        QMessageBox::warning(this, QStringLiteral("並び順でリネーム"),
                             failure_text::rename_failure(outcome));
        request_redraw(); // the tiles show the names the files have now
        return;
    }
    QMessageBox::information(this, QStringLiteral("リネーム"),
                             QStringLiteral("リネームが完了しました。"));
    request_redraw();
}

void Pellavo::toggle_check_panel()
{
    check_panel->set_shown(btn_check->isChecked());
    request_redraw();
}
