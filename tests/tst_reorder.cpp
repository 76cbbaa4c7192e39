/*
 * Drives a real Pellavo window with simulated clicks, drags and key presses to check its reorder
 * mode: the numbered tiles, swapping two stickers by ticks or by dragging, and the ways out by
 * confirming, cancelling or quitting. A typical test writes a picture set to a temporary folder,
 * loads it, enters the mode, acts, and compares stamp_paths(), reorder_items() and the grid with a
 * permutation of the list taken before. A redraw replaces the tile objects, so the helpers let the
 * window settle and the grid lay itself out before tiles are fetched again or screen points
 * computed. Message boxes are answered by a Modals object, created before the click that may open
 * one.
 */
#include "failure_text.h"
#include "natural_order.h"
#include "reorder_item.h"
#include "stamp_folder.h"
#include "test_support.h"
#include "viewer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRubberBand>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace ui = test_support::ui;

using test_support::grid_widget_at;
using test_support::grid_widgets;
using test_support::settle;

namespace {

// Compared as a whole string with the tile's style sheet in caption_colours(), so even a changed
// space or property order on either side makes that test fail.
const QString number_style = QStringLiteral(
        "background-color: rgba(0,0,0,0.3); color: #FFFFFF; font-size: 9pt; padding-left: 4px;");
// Differs from number_style in property order and has no padding. Both matter, because the
// comparison is by text and not by what the style means.
const QString name_style = QStringLiteral(
        "font-size: 9pt; color: #FFFFFF; background-color: rgba(0,0,0,0.3);");

// Stickers "s1.png" to "s<count>.png" in distinct colours, and main.png and tab.png if asked.
bool make_set(const QString &folder, int count, bool with_main, bool with_tab)
{
    // Counting from 1 gives s1.png for the tile numbered 1. A count of 0 skips the loop, which is
    // how a folder with only main.png and tab.png is made. Hues advance by 30 degrees, so they
    // stay distinct up to 12 stickers; the 13th would get 13 * 30 % 360 = 30, the hue of the
    // first.
    for (int i = 1; i <= count; ++i) {
        if (!test_support::write_png(QDir(folder).filePath(QStringLiteral("s%1.png").arg(i)), 64,
                                     48, QColor::fromHsv(i * 30 % 360, 200, 200)))
            return false;
    }
    if (with_main && !test_support::write_png(QDir(folder).filePath("main.png"), 240, 240, Qt::red))
        return false;
    if (with_tab && !test_support::write_png(QDir(folder).filePath("tab.png"), 96, 74, Qt::blue))
        return false;
    return true;
}

// The folder's stickers as a read now gives them, in the natural order of their names.
QStringList listed_stickers(const QString &folder)
{
    QStringList paths;
    // The listing is asked for unsorted because natural_order::sorted alone decides the order.
    // Hidden files are included, so a sticker whose name starts with a dot is expected too.
    const QStringList names = natural_order::sorted(
            QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted));
    for (const QString &name : names) {
        // The lower-case copy serves only the tests; the path keeps the name's own spelling.
        // "UPPER.PNG" is therefore listed as it is, while "MAIN.png" and "Tab.PNG" are left out
        // like their lower-case forms.
        const QString lower = name.toLower();
        if (lower.endsWith(QLatin1String(".png")) && lower != QLatin1String("main.png")
            && lower != QLatin1String("tab.png"))
            paths.append(folder + QLatin1Char('/') + name);
    }
    return paths;
}

// Entry k of the order is the old position of the path that ends up at k: {1, 0, 2} turns a, b, c
// into b, a, c. Each index must lie within the list, since at() does not accept others.
QStringList permuted(const QStringList &paths, const QList<int> &order)
{
    QStringList result;
    for (int i : order)
        result.append(paths.at(i));
    return result;
}

// The order that changes nothing: identity(4) is {0, 1, 2, 3} and identity(0) is empty. Test rows
// use it where an action must leave the stickers as they were.
QList<int> identity(int count)
{
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order.append(i);
    return order;
}

// Cuts at the last slash only, so a backslash stays in the name, as it must on Linux. Without a
// slash lastIndexOf gives -1, and mid(0) returns the whole text.
QString file_name(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// QVERIFY returns only from the function it stands in, so a failure here does not by itself stop
// the test. Callers wrap this helper, and the others built on QVERIFY, in CHECKED.
void show_window(Pellavo &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(settle(window));
}

// Can also be used while reorder mode is on: empty_stamp_list() loads a second folder that way and
// expects the mode to stay.
void load(Pellavo &window, const QString &folder)
{
    QVERIFY(test_support::load_through_button(window, folder));
}

// Every widget of the grid sits in its cell once the layout has run.
bool laid_out(const Pellavo &window)
{
    // Items without a widget are skipped, and a grid without items counts as laid out, so the wait
    // also ends for an empty window.
    for (int k = 0; k < ui::grid(window)->count(); ++k) {
        int row = 0, column = 0, row_span = 0, column_span = 0;
        // Only row and column are used; the spans are fetched because the call has to be given
        // somewhere to put them.
        ui::grid(window)->getItemPosition(k, &row, &column, &row_span, &column_span);
        const QWidget *widget = ui::grid(window)->itemAt(k)->widget();
        // Tests the centre and not the whole rectangle, so a widget may be smaller than its cell
        // or aligned within it. Before the layout has run, new widgets still have geometry that
        // does not match their cells.
        if (widget && !ui::grid(window)->cellRect(row, column).contains(widget->geometry().center()))
            return false;
    }
    return true;
}

// QTRY_VERIFY keeps the event loop running while it polls, which gives the pending layout the
// chance to happen; it gives up after the Qt Test timeout.
void wait_laid_out(Pellavo &window)
{
    QTRY_VERIFY(laid_out(window));
}

void enter_reorder_mode(Pellavo &window)
{
    // The button is a toggle: a click with the mode already on would leave it. Checking first
    // makes such a wrong call fail here and not somewhere later.
    QVERIFY(!window.reorder_mode());
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    // The mode must be on as soon as the click returns; only the tiles may come later, which is
    // what the two waits below are for.
    QVERIFY(window.reorder_mode());
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
}

// Chooses an entry the way a user does: opens the list and clicks the entry.
void pick(QComboBox *combo, const QString &text)
{
    // findText gives -1 for an unknown entry. The message then names the entry that was looked
    // for.
    const int row = combo->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    // The entry's rectangle is of use only once the list is open and has its final size, so this
    // wait comes before visualRect.
    QTRY_VERIFY(view->isVisible());
    // On the part of the entry the list shows: a narrow selector's list is narrower than the
    // entry's own rectangle.
    const QRect rect = view->visualRect(view->model()->index(row, 0))
                               .intersected(view->viewport()->rect());
    // Empty when the entry lies wholly outside the visible part of the list; a click at its centre
    // would then hit something else.
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
    // Read after the list has closed, when the click has taken effect. Picking the entry that is
    // already current passes too, but QComboBox then reports no index change, so nothing is
    // redrawn because of it.
    QCOMPARE(combo->currentIndex(), row);
}

// In reorder mode a change of zoom or background rebuilds the tiles. Take pointers from
// reorder_items() after this call, not before it.
void pick_and_settle(Pellavo &window, QComboBox *combo, const QString &text)
{
    CHECKED(pick(combo, text));
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
}

// The usual start: the folder loaded, small tiles so that all fit, reorder mode on.
void open_small_in_reorder_mode(Pellavo &window, const QString &folder)
{
    // The order counts: loading needs a shown window, and the zoom is set before the mode so that
    // the tiles are built at 112 x 122 pixels from the start. Tests that press, drag or compare
    // screen points rely on tiles being in view.
    CHECKED(show_window(window));
    CHECKED(load(window, folder));
    CHECKED(pick_and_settle(window, ui::zoom_selector(window), QStringLiteral("25%")));
    CHECKED(enter_reorder_mode(window));
}

// The positions must be distinct and unticked, because a click toggles the box: naming a position
// twice would untick it. The check before the click makes that a failure.
void tick(Pellavo &window, const QList<int> &positions)
{
    for (int i : positions) {
        // Checked before at(), which would abort the whole run on an index outside the list and
        // not fail just this test.
        QVERIFY(i < window.reorder_items().size());
        ReorderItem *tile = window.reorder_items().at(i);
        QVERIFY(!tile->is_checked());
        QTest::mouseClick(tile->checkbox, Qt::LeftButton);
        QVERIFY(tile->is_checked());
    }
}

// The result is in ascending order whatever the order of the clicks, so expected ticks have to be
// sorted before they are compared with it.
QList<int> ticked(const Pellavo &window)
{
    QList<int> positions;
    for (int i = 0; i < window.reorder_items().size(); ++i) {
        if (window.reorder_items().at(i)->is_checked())
            positions.append(i);
    }
    return positions;
}

// Reads the grid itself and not the window's own list, so a replaced tile left behind in the
// layout is noticed. The cast drops the main and tab cells, which are not ReorderItems.
QList<ReorderItem *> tiles_in_grid(const Pellavo &window)
{
    QList<ReorderItem *> tiles;
    for (QWidget *widget : grid_widgets(window)) {
        if (auto *tile = qobject_cast<ReorderItem *>(widget))
            tiles.append(tile);
    }
    return tiles;
}

// Each tile shows its own position and the sticker now at that position.
void check_tiles_follow(const Pellavo &window, const QStringList &order)
{
    // The sizes come first because the loop indexes both lists by the same i. Checking the grid as
    // well as reorder_items() catches surplus tiles that the window no longer lists.
    QCOMPARE(window.reorder_items().size(), order.size());
    QCOMPARE(tiles_in_grid(window).size(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        ReorderItem *tile = window.reorder_items().at(i);
        // Four tiles a row at every width and zoom: tile 5 belongs at row 5 / 4 = 1, column 5 % 4
        // = 1.
        QCOMPARE(grid_widget_at(window, i / 4, i % 4), tile);
        QCOMPARE(tile->index, i);
        QCOMPARE(tile->number_label->text(), QString::number(i + 1));
        QCOMPARE(tile->filename, file_name(order.at(i)));
        QCOMPARE(tile->name_label->text(), file_name(order.at(i)));
        // Makes this check fit only for fresh tiles; calling it between ticking and swapping would
        // fail.
        QVERIFY(!tile->is_checked());
    }
}

// The caption label of a main or tab cell.
QLabel *caption_of(QWidget *cell, const QString &caption)
{
    // A missing cell gives a null label, so callers can pass the result of grid_widget_at straight
    // in and test once for both a missing cell and a missing caption.
    if (!cell)
        return nullptr;
    // The search goes down through all levels of the cell, and the text has to match exactly,
    // including case.
    for (QLabel *label : cell->findChildren<QLabel *>()) {
        if (label->text() == caption)
            return label;
    }
    return nullptr;
}

// Counts visible bands only, so a band that is kept hidden between drags is no mark.
QList<QRubberBand *> visible_bands(const Pellavo &window)
{
    QList<QRubberBand *> bands;
    for (QRubberBand *band : window.findChildren<QRubberBand *>()) {
        if (band->isVisible())
            bands.append(band);
    }
    return bands;
}

// Pictures floating over the window outside the grid, as a drag shows them.
QList<QLabel *> floating_labels(const Pellavo &window)
{
    QList<QLabel *> labels;
    // Direct children only: labels inside tiles, cells or bars lie deeper and are not counted. The
    // drag tests expect exactly one during a drag and none after it, so a permanent visible label
    // placed directly in the window would upset them.
    for (QLabel *label : window.findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->isVisible())
            labels.append(label);
    }
    return labels;
}

using test_support::Modals;

void check_asked_for_two(const Modals &modals, const Pellavo &window)
{
    // Comes first, since first() below needs an entry. The box is the same for no tick, one tick
    // or too many: the title says "swap" and the text asks to choose two.
    QCOMPARE(modals.seen.size(), 1);
    const Modals::Seen &box = modals.seen.first();
    QCOMPARE(box.title, QStringLiteral("入れ替え"));
    QCOMPARE(box.text, QStringLiteral("2つ選んでください。"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &window);
}

// Ticks two tiles and presses the swap button; a message box would be a failure, not a hang.
void swap_by_ticks(Pellavo &window, int a, int b)
{
    // The arguments are positions, not stickers, and must differ, or tick() finds the second box
    // already ticked. The swap leaves fresh, unticked tiles, so the helper can be called again at
    // once, but tile pointers taken earlier are no longer valid.
    CHECKED(tick(window, {a, b}));
    Modals modals;
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    QVERIFY(modals.seen.isEmpty());
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
}

// Where the tile at position i of the grid is, in global coordinates.
QPoint tile_centre(const Pellavo &window, int i)
{
    // Meaningful only after wait_laid_out(); before that the tile has no settled place on the
    // screen.
    const ReorderItem *tile = window.reorder_items().at(i);
    return tile->mapToGlobal(tile->rect().center());
}

QPoint cell_point(const Pellavo &window, int row, int column, bool far_corner = false)
{
    // Taken from the grid's cell and not from a widget, so it also works for a cell that holds
    // nothing. QRect::bottomRight() is the last pixel inside the rectangle, so the far corner
    // still belongs to the cell.
    const QRect cell = ui::grid(window)->cellRect(row, column);
    return ui::grid_widget(window)->mapToGlobal(far_corner ? cell.bottomRight() : cell.topLeft());
}

} // namespace

// Qt Test calls the private slots in the order declared here, and a slot named with _data supplies
// the rows for the slot of the same name, which runs once per row. The class has no members: each
// test makes its own window and folders, so any one of them can be run alone.
class TestReorder : public QObject
{
    Q_OBJECT

private slots:
    void grid_positions_data();
    void grid_positions();
    void sizes_per_zoom_data();
    void sizes_per_zoom();
    void number_labels_follow_order();
    void tile_names_data();
    void tile_names();
    void caption_colours_data();
    void caption_colours();
    void unreadable_sticker_gives_empty_tile();
    void mode_widgets_data();
    void mode_widgets();
    void four_tiles_a_row_data();
    void four_tiles_a_row();
    void empty_stamp_list_data();
    void empty_stamp_list();
    void swap_selected_data();
    void swap_selected();
    void swap_twice_restores();
    void ticks_gone_after_redraw_data();
    void ticks_gone_after_redraw();
    void cancel_reads_folder_again_data();
    void cancel_reads_folder_again();
    void cancel_without_stamps_leaves_mode();
    void scrambled_listing_in_natural_order_data();
    void scrambled_listing_in_natural_order();
    void quitting_asks_for_an_unsaved_order_data();
    void quitting_asks_for_an_unsaved_order();
    void cancel_after_folder_deleted_keeps_mode_data();
    void cancel_after_folder_deleted_keeps_mode();
    void drag_data();
    void drag();
    void rebuild_during_drag_swaps_nothing_data();
    void rebuild_during_drag_swaps_nothing();
    void plain_click_does_nothing_data();
    void plain_click_does_nothing();
    void tick_box_keeps_its_clicks();
};

void TestReorder::grid_positions_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("with_main");
    QTest::addColumn<bool>("with_tab");
    QTest::addColumn<QPoint>("main_cell"); // (column, row); (-1, -1) for none
    QTest::addColumn<QPoint>("tab_cell");

    const QPoint none(-1, -1);
    // Main and tab share the first row after the last row of tiles. Nine tiles take rows 0 to 2,
    // the last holding one, so the pair starts in row 3. A tab without a main moves up to column 0
    // and leaves no gap.
    QTest::newRow("9, main and tab") << 9 << true << true << QPoint(0, 3) << QPoint(1, 3);
    QTest::newRow("9, tab only") << 9 << false << true << none << QPoint(0, 3);
    QTest::newRow("9, main only") << 9 << true << false << QPoint(0, 3) << none;
    QTest::newRow("9, neither") << 9 << false << false << none << none;
    // Eight tiles fill rows 0 and 1 exactly. Main and tab then belong in row 2, which catches a
    // row count that is one too high for multiples of four.
    QTest::newRow("8, main and tab") << 8 << true << true << QPoint(0, 2) << QPoint(1, 2);
    QTest::newRow("8, tab only") << 8 << false << true << none << QPoint(0, 2);
    QTest::newRow("8, neither") << 8 << false << false << none << none;
    QTest::newRow("1, main and tab") << 1 << true << true << QPoint(0, 1) << QPoint(1, 1);
    QTest::newRow("1, tab only") << 1 << false << true << none << QPoint(0, 1);
    QTest::newRow("1, neither") << 1 << false << false << none << none;
}

void TestReorder::grid_positions()
{
    QFETCH(int, count);
    QFETCH(bool, with_main);
    QFETCH(bool, with_tab);
    QFETCH(QPoint, main_cell);
    QFETCH(QPoint, tab_cell);

    // Declared before the window and so destroyed after it: the folder is still there for as long
    // as the window exists.
    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), count, with_main, with_tab));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    // main.png and tab.png are not part of the sticker list, so the count stays the same with or
    // without them.
    QCOMPARE(window.stamp_paths().size(), count);
    CHECKED(enter_reorder_mode(window));

    CHECKED(check_tiles_follow(window, window.stamp_paths()));
    // Only the tiles and the main and tab cells, nothing else.
    QCOMPARE(grid_widgets(window).size(), count + int(with_main) + int(with_tab));

    if (with_main) {
        // The point holds the column as x and the row as y, while grid_widget_at takes the row
        // first.
        QWidget *cell = grid_widget_at(window, main_cell.y(), main_cell.x());
        QVERIFY(cell);
        QVERIFY(!qobject_cast<ReorderItem *>(cell));
        QVERIFY(caption_of(cell, QStringLiteral("main.png")));
        QVERIFY(!window.reorder_items().contains(cell));
    }
    if (with_tab) {
        QWidget *cell = grid_widget_at(window, tab_cell.y(), tab_cell.x());
        QVERIFY(cell);
        QVERIFY(!qobject_cast<ReorderItem *>(cell));
        QVERIFY(caption_of(cell, QStringLiteral("tab.png")));
    }
}

void TestReorder::sizes_per_zoom_data()
{
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QSize>("cell");

    // A tile is its picture plus a fixed 20 by 42 pixels, here 92 + 20 = 112 and 80 + 42 = 122. In
    // a main or tab cell these extras shrink with the zoom, fractions dropped: 20 * 0.25 = 5 and
    // 42 * 0.25 = 10.5, cut to 10, which gives 97 by 90.
    QTest::newRow("25%") << "25%" << QSize(92, 80) << QSize(112, 122) << QSize(97, 90);
    QTest::newRow("50%") << "50%" << QSize(185, 160) << QSize(205, 202) << QSize(195, 181);
    QTest::newRow("75%") << "75%" << QSize(277, 240) << QSize(297, 282) << QSize(292, 271);
    // The one zoom at which tile and cell are equal, because the scaled extras are then the full
    // 20 and 42. Mixing up the two kinds of size would pass unnoticed with this row alone.
    QTest::newRow("100%") << "100%" << QSize(370, 320) << QSize(390, 362) << QSize(390, 362);
    QTest::newRow("150%") << "150%" << QSize(555, 480) << QSize(575, 522) << QSize(585, 543);
    QTest::newRow("200%") << "200%" << QSize(740, 640) << QSize(760, 682) << QSize(780, 724);
}

void TestReorder::sizes_per_zoom()
{
    QFETCH(QString, zoom);
    QFETCH(QSize, picture);
    QFETCH(QSize, tile);
    QFETCH(QSize, cell);

    QTemporaryDir folder;
    // Five stickers fill row 0 and one place of row 1, so the main and tab cells are looked for in
    // row 2.
    QVERIFY(make_set(folder.path(), 5, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    CHECKED(enter_reorder_mode(window));
    // The window starts at 100%, so that row checks the tiles as built on entering the mode, while
    // the others check them after a zoom change within it.
    if (zoom != QLatin1String("100%"))
        CHECKED(pick_and_settle(window, ui::zoom_selector(window), zoom));

    QCOMPARE(window.reorder_items().size(), 5);
    for (ReorderItem *item : std::as_const(window.reorder_items())) {
        QCOMPARE(item->size(), tile);
        QCOMPARE(item->image_label->size(), picture);
    }
    // The main and tab cells scale their margin and caption with the zoom; the tiles do not.
    QWidget *main_cell = grid_widget_at(window, 2, 0);
    QWidget *tab_cell = grid_widget_at(window, 2, 1);
    QVERIFY(main_cell && tab_cell);
    QCOMPARE(main_cell->size(), cell);
    QCOMPARE(tab_cell->size(), cell);
}

void TestReorder::number_labels_follow_order()
{
    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, false, false));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));

    // Read as the user does: left to right, then top to bottom on the screen.
    const auto on_screen = [&window] {
        // Goes by pixel positions and not by grid indices, so a tile that is listed correctly but
        // drawn in the wrong place would show up.
        QList<ReorderItem *> tiles = tiles_in_grid(window);
        // Comparing y first and x second gives reading order. It relies on the tiles of one row
        // having the same y, which holds because they are all the same size.
        std::sort(tiles.begin(), tiles.end(), [](ReorderItem *a, ReorderItem *b) {
            return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
        });
        QStringList numbers, names;
        for (ReorderItem *tile : tiles) {
            numbers.append(tile->number_label->text());
            names.append(tile->name_label->text());
        }
        return std::make_pair(numbers, names);
    };
    const QStringList numbers = {"1", "2", "3", "4", "5", "6"};
    QStringList names;
    for (const QString &path : std::as_const(window.stamp_paths()))
        names.append(file_name(path));
    QCOMPARE(on_screen().first, numbers);
    QCOMPARE(on_screen().second, names);

    CHECKED(swap_by_ticks(window, 0, 5));
    // Only the names are swapped in the expectation. The numbers belong to the places and must
    // still read 1 to 6, while the names travel with the stickers.
    names.swapItemsAt(0, 5);
    QCOMPARE(on_screen().first, numbers);
    QCOMPARE(on_screen().second, names);
}

void TestReorder::tile_names_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "plain.png"
                           << "plain.png";
    // Left to detect the format itself, a QLabel could take this text for markup and swallow the
    // tag. The name must appear letter by letter.
    QTest::newRow("markup") << "<b>x.png"
                            << "<b>x.png";
    // On Linux a backslash is part of the name, not a separator: the tile shows the name.
    QTest::newRow("backslash") << "left\\right.png"
                               << "left\\right.png";
}

void TestReorder::tile_names()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 1, false, false));
    QVERIFY(test_support::write_png(folder.filePath(file), 40, 40, Qt::darkGreen));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    CHECKED(enter_reorder_mode(window));

    // Looked up by path, because the place the odd name sorts to is not what is tested here. A
    // result of -1 means the file was not taken as a sticker.
    const int index = int(window.stamp_paths().indexOf(folder.filePath(file)));
    QVERIFY(index >= 0);
    ReorderItem *tile = window.reorder_items().at(index);
    QCOMPARE(tile->filename, shown);
    QCOMPARE(tile->name_label->text(), shown);
    // Checked apart from the text, since text() returns the same string whichever way the label
    // draws it.
    QCOMPARE(tile->name_label->textFormat(), Qt::PlainText);
}

void TestReorder::caption_colours_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("colour");

    // Each row starts from a background other than the one it tests, so that the choice made in
    // the mode is a real change. Only the dark background asks for white captions.
    QTest::newRow("dark") << "LINEライト背景"
                          << "LINEダーク背景"
                          << "#FFFFFF";
    QTest::newRow("light") << "LINEダーク背景"
                           << "LINEライト背景"
                           << "#333333";
    QTest::newRow("light blue") << "LINEダーク背景"
                                << "LINEライトブルー背景"
                                << "#333333";
    QTest::newRow("grey") << "LINEダーク背景"
                          << "LINEグレー背景"
                          << "#333333";
}

void TestReorder::caption_colours()
{
    QFETCH(QString, before);
    QFETCH(QString, background);
    QFETCH(QString, colour);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 2, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    // Chosen before entering the mode, so the cells are first built with the other background and
    // the second choice has to recolour them.
    CHECKED(pick_and_settle(window, ui::bg_selector(window), before));
    CHECKED(enter_reorder_mode(window));
    CHECKED(pick_and_settle(window, ui::bg_selector(window), background));

    // Matched as a whole string, spaces included. The 9pt holds at the starting zoom of 100%,
    // since these captions scale with the zoom; choosing another zoom in this test would need
    // another size here.
    const QString expected = QStringLiteral("color: ") + colour
                             + QStringLiteral("; font-size: 9pt;");
    // Two stickers leave main and tab in row 1. The captions are fetched after the last choice
    // because the redraw may have replaced the cells.
    QLabel *main_caption = caption_of(grid_widget_at(window, 1, 0), QStringLiteral("main.png"));
    QLabel *tab_caption = caption_of(grid_widget_at(window, 1, 1), QStringLiteral("tab.png"));
    QVERIFY(main_caption);
    QVERIFY(tab_caption);
    QCOMPARE(main_caption->styleSheet(), expected);
    QCOMPARE(tab_caption->styleSheet(), expected);

    // The tiles keep white on translucent black on every background.
    for (ReorderItem *tile : std::as_const(window.reorder_items())) {
        QCOMPARE(tile->number_label->styleSheet(), number_style);
        QCOMPARE(tile->name_label->styleSheet(), name_style);
    }
}

void TestReorder::unreadable_sticker_gives_empty_tile()
{
    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 2, false, false));
    // The name alone makes this a sticker; the contents cannot be decoded as a picture.
    QVERIFY(test_support::write_bytes(folder.filePath("broken.png"), "not an image"));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    // All three files count, the broken one included. The ban on warnings is set only after this
    // point, so it covers the building of the tiles and not the load before it.
    QCOMPARE(window.stamp_paths().size(), 3);

    // An unreadable file is quietly an empty picture.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Pp]ixmap|broken")));
    CHECKED(enter_reorder_mode(window));
    CHECKED(check_tiles_follow(window, window.stamp_paths()));
    const int broken = int(window.stamp_paths().indexOf(folder.filePath("broken.png")));
    QVERIFY(broken >= 0);
    ReorderItem *tile = window.reorder_items().at(broken);
    QVERIFY(tile->image_label->pixmap().isNull());
    // The same sizes as for a readable picture at 100%, so one broken file does not push the other
    // tiles out of line.
    QCOMPARE(tile->image_label->size(), QSize(370, 320));
    QCOMPARE(tile->size(), QSize(390, 362));
}

void TestReorder::mode_widgets_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<int>("gallery_columns"); // in a window 1000 pixels wide at 100 %
    QTest::addColumn<QString>("leave_by");

    // Three ways out times two column choices gives six rows. The entries are button captions: the
    // first belongs to the mode button while the mode is on, the other two to buttons in the bar,
    // for confirming the order and for cancelling.
    for (const QString leave_by :
         {"並び替え終了", "並び順を確定して戻る", "キャンセル（並び替えを破棄）"}) {
        QTest::addRow("auto, %s", qPrintable(leave_by)) << "自動調整" << 2 << leave_by;
        QTest::addRow("fixed, %s", qPrintable(leave_by)) << "4列固定" << 4 << leave_by;
    }
}

void TestReorder::mode_widgets()
{
    QFETCH(QString, columns);
    QFETCH(int, gallery_columns);
    QFETCH(QString, leave_by);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    window.resize(1000, 800);
    // The window system may apply a resize later, and the automatic column count depends on the
    // width, so the width is awaited before the load.
    QTRY_COMPARE(window.width(), 1000);
    CHECKED(load(window, folder.path()));
    CHECKED(pick_and_settle(window, ui::column_selector(window), columns));

    // The state before the mode, checked so that the same checks after leaving show a return to
    // it.
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替えモード"));
    QVERIFY(ui::column_selector(window)->isEnabled());
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());

    CHECKED(enter_reorder_mode(window));
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替え終了"));
    QVERIFY(!ui::column_selector(window)->isEnabled());
    // The selector is disabled but keeps its text: the mode always uses four columns, and the
    // choice made here has to come back with the gallery.
    QCOMPARE(ui::column_selector(window)->currentText(), columns);
    QVERIFY(ui::reorder_buttons_widget(window)->isVisible());
    // The bar comes right after the scroll area and sits below it.
    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(ui::reorder_buttons_widget(window)),
             layout->indexOf(ui::scroll(window)) + 1);
    QTRY_VERIFY(ui::reorder_buttons_widget(window)->geometry().top()
                > ui::scroll(window)->geometry().bottom());
    // The bar has to fit inside the window as well, not merely lie below the scroll area.
    QVERIFY(ui::reorder_buttons_widget(window)->geometry().bottom() <= window.rect().bottom());
    // findChildren says nothing about places on the screen, so the buttons are sorted by x before
    // their captions are compared from left to right.
    QList<QPushButton *> buttons = ui::reorder_buttons_widget(window)->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList captions;
    for (QPushButton *button : std::as_const(buttons)) {
        QVERIFY(button->isVisible());
        captions.append(button->text());
    }
    QCOMPARE(captions, QStringList({"選択した2つを入れ替える", "並び順でリネーム",
                                    "並び順を確定して戻る", "キャンセル（並び替えを破棄）"}));

    // Stays the mode button unless a button in the bar carries the wanted caption. The caption for
    // ending the mode is not in the bar, so for those rows the loop changes nothing.
    QPushButton *leave = ui::btn_reorder_mode(window);
    for (QPushButton *button : std::as_const(buttons)) {
        if (button->text() == leave_by)
            leave = button;
    }
    QTest::mouseClick(leave, Qt::LeftButton);
    // The mode, the caption and the bar must have changed when the click returns. Only the
    // gallery's cells may need the settling below.
    QVERIFY(!window.reorder_mode());
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替えモード"));
    QVERIFY(ui::column_selector(window)->isEnabled());
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());
    QVERIFY(settle(window));

    // The gallery again, with the column choice made before.
    QCOMPARE(ui::column_selector(window)->currentText(), columns);
    QVERIFY(tiles_in_grid(window).isEmpty());
    // The gallery grid holds the six stickers alone; main and tab have cells in it only during
    // reorder mode.
    QCOMPARE(grid_widgets(window).size(), 6);
    // Proves the exact column count: places 0 to gallery_columns - 1 are filled and the next one
    // is empty. Six stickers need a second row with 2 columns as well as with 4, so row 1 must
    // have a first cell.
    for (int column = 0; column < gallery_columns; ++column)
        QVERIFY(grid_widget_at(window, 0, column));
    QVERIFY(!grid_widget_at(window, 0, gallery_columns));
    QVERIFY(grid_widget_at(window, 1, 0));
}

void TestReorder::four_tiles_a_row_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("width");

    // The rows take widths at which a free choice of columns would not give four: at 25% twelve
    // tiles of 112 pixels would fit into 1400, while at 200% four tiles of 760 need 3040 and the
    // window has 800.
    QTest::newRow("auto, 25 %, wide") << "自動調整"
                                      << "25%" << 1400;
    QTest::newRow("auto, 100 %, narrow") << "自動調整"
                                         << "100%" << 800;
    QTest::newRow("auto, 50 %, medium") << "自動調整"
                                        << "50%" << 1000;
    QTest::newRow("fixed, 25 %, wide") << "4列固定"
                                       << "25%" << 1400;
    QTest::newRow("fixed, 200 %, narrow") << "4列固定"
                                          << "200%" << 800;
}

void TestReorder::four_tiles_a_row()
{
    QFETCH(QString, columns);
    QFETCH(QString, zoom);
    QFETCH(int, width);

    QTemporaryDir folder;
    // Ten tiles make rows of 4, 4 and 2, so a wrong column count misplaces tiles from the first
    // row break on.
    QVERIFY(make_set(folder.path(), 10, false, false));
    Pellavo window;
    CHECKED(show_window(window));
    window.resize(width, 800);
    QVERIFY(settle(window));
    CHECKED(load(window, folder.path()));
    CHECKED(pick_and_settle(window, ui::column_selector(window), columns));
    CHECKED(pick_and_settle(window, ui::zoom_selector(window), zoom));
    CHECKED(enter_reorder_mode(window));
    CHECKED(check_tiles_follow(window, window.stamp_paths()));

    // A resize while in the mode does not change it either.
    window.resize(window.width() + 300, 800);
    // Had the column count followed the new width, tile 4 would no longer be at row 1, column 0,
    // and the check below would fail.
    QVERIFY(settle(window));
    CHECKED(check_tiles_follow(window, window.stamp_paths()));
}

void TestReorder::empty_stamp_list_data()
{
    QTest::addColumn<bool>("load_stickers_first");
    QTest::addColumn<bool>("load_main_and_tab");

    QTest::newRow("nothing loaded") << false << false;
    QTest::newRow("only main and tab") << false << true;
    // The only row that loads a folder with the mode already on: five tiles have to go without the
    // mode ending.
    QTest::newRow("stickers replaced by main and tab only") << true << true;
}

void TestReorder::empty_stamp_list()
{
    QFETCH(bool, load_stickers_first);
    QFETCH(bool, load_main_and_tab);

    QTemporaryDir stickers;
    QTemporaryDir main_and_tab;
    QVERIFY(make_set(stickers.path(), 5, true, true));
    // A count of 0 writes no stickers, which gives a folder that can be loaded but yields an empty
    // sticker list.
    QVERIFY(make_set(main_and_tab.path(), 0, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    // A QPointer becomes null when its object is destroyed, which a plain pointer could not tell.
    QList<QPointer<ReorderItem>> old_tiles;
    // In this branch the mode is entered once, before the second load. The check for
    // reorder_mode() after the branches therefore also shows that loading did not end it.
    if (load_stickers_first) {
        CHECKED(load(window, stickers.path()));
        CHECKED(enter_reorder_mode(window));
        QCOMPARE(window.reorder_items().size(), 5);
        for (ReorderItem *tile : std::as_const(window.reorder_items()))
            old_tiles.append(tile);
        if (load_main_and_tab)
            CHECKED(load(window, main_and_tab.path()));
    } else {
        if (load_main_and_tab)
            CHECKED(load(window, main_and_tab.path()));
        CHECKED(enter_reorder_mode(window));
    }

    QVERIFY(window.reorder_mode());
    QVERIFY(ui::reorder_buttons_widget(window)->isVisible());
    QVERIFY(window.stamp_paths().isEmpty());
    QVERIFY(window.reorder_items().isEmpty());
    QVERIFY(tiles_in_grid(window).isEmpty());
    // Retried, because the old tiles may be deleted only when the event loop runs again. Without
    // earlier tiles the list is empty and nothing is checked.
    for (const QPointer<ReorderItem> &tile : std::as_const(old_tiles))
        QTRY_VERIFY(tile.isNull());
    // Without tiles, main and tab take the first row.
    if (load_main_and_tab) {
        QCOMPARE(grid_widgets(window).size(), 2);
        QVERIFY(caption_of(grid_widget_at(window, 0, 0), QStringLiteral("main.png")));
        QVERIFY(caption_of(grid_widget_at(window, 0, 1), QStringLiteral("tab.png")));
    } else {
        QVERIFY(grid_widgets(window).isEmpty());
    }
}

void TestReorder::swap_selected_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("ticks");
    QTest::addColumn<bool>("asks_for_two");
    QTest::addColumn<QList<int>>("order"); // positions before the swap, in their new order

    // The first five rows have some other number of ticks than two: none, one, three, all four,
    // and none for lack of tiles. Each must bring the message and leave order and ticks alone.
    QTest::newRow("no tick") << 6 << QList<int>{} << true << identity(6);
    QTest::newRow("one tick") << 6 << QList<int>{3} << true << identity(6);
    QTest::newRow("three ticks") << 6 << QList<int>{0, 2, 4} << true << identity(6);
    QTest::newRow("all ticked") << 4 << QList<int>{0, 1, 2, 3} << true << identity(4);
    QTest::newRow("no tiles") << 0 << QList<int>{} << true << identity(0);
    QTest::newRow("first and last")
            << 9 << QList<int>{0, 8} << false << QList<int>{8, 1, 2, 3, 4, 5, 6, 7, 0};
    QTest::newRow("same row") << 6 << QList<int>{1, 2} << false << QList<int>{0, 2, 1, 3, 4, 5};
    // Position 2 is in row 0 and position 5 is in row 1, column 1, so the swap crosses a row break
    // and the tiles between keep their places.
    QTest::newRow("two rows") << 9 << QList<int>{2, 5} << false
                              << QList<int>{0, 1, 5, 3, 4, 2, 6, 7, 8};
    // The ticks are made in the order 7, 1, and the outcome is the same as for 1, 7: the order of
    // ticking has no effect.
    QTest::newRow("ticked right to left")
            << 9 << QList<int>{7, 1} << false << QList<int>{0, 7, 2, 3, 4, 5, 6, 1, 8};
}

void TestReorder::swap_selected()
{
    QFETCH(int, count);
    QFETCH(QList<int>, ticks);
    QFETCH(bool, asks_for_two);
    QFETCH(QList<int>, order);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), count, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    // With a count of 0 the folder still holds main.png and tab.png, but it is not loaded, so that
    // row tests a window in which nothing was ever opened.
    if (count > 0)
        CHECKED(load(window, folder.path()));
    CHECKED(pick_and_settle(window, ui::zoom_selector(window), QStringLiteral("25%")));
    CHECKED(enter_reorder_mode(window));
    const QStringList before = window.stamp_paths();
    QCOMPARE(before.size(), count);
    CHECKED(tick(window, ticks));
    // A copy of the tile pointers. If reorder_items() still equals it afterwards, the tiles were
    // not rebuilt, which equal names alone would not prove.
    const QList<ReorderItem *> tiles = window.reorder_items();

    // Set up before the click, as the box has to be answered while the click is still being
    // handled. For a real swap no answer is queued, and the check for an empty list catches a box
    // that should not come.
    Modals modals;
    if (asks_for_two)
        modals.then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    if (asks_for_two) {
        CHECKED(check_asked_for_two(modals, window));
        // Nothing changes, not even the ticks.
        QVERIFY(!window.redraw_pending());
        QCOMPARE(window.stamp_paths(), before);
        QCOMPARE(window.reorder_items(), tiles);
        // ticked() reports ascending positions, so a sorted copy lets a row list its ticks in any
        // order.
        QList<int> sorted_ticks = ticks;
        std::sort(sorted_ticks.begin(), sorted_ticks.end());
        QCOMPARE(ticked(window), sorted_ticks);
        return;
    }
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
    QVERIFY(modals.seen.isEmpty());
    // For "first and last" the order begins with 8 and ends with 0: the path once at position 8
    // comes first, the one from position 0 last, and the seven between stay.
    QCOMPARE(window.stamp_paths(), permuted(before, order));
    // Fresh tiles, none ticked, each numbered by its new position.
    CHECKED(check_tiles_follow(window, window.stamp_paths()));
    QVERIFY(ticked(window).isEmpty());
    // Memory only: the folder keeps its files and names.
    QCOMPARE(listed_stickers(folder.path()), before);
}

void TestReorder::swap_twice_restores()
{
    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 9, false, false));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    const QStringList before = window.stamp_paths();

    CHECKED(swap_by_ticks(window, 1, 6));
    // Position 1 now holds what was at 6 and the other way round. Swapping the same two positions
    // again undoes this, as a swap is its own inverse.
    QCOMPARE(window.stamp_paths(), permuted(before, {0, 6, 2, 3, 4, 5, 1, 7, 8}));

    // The same two stickers, now at each other's places.
    CHECKED(swap_by_ticks(window, 1, 6));
    QCOMPARE(window.stamp_paths(), before);
    CHECKED(check_tiles_follow(window, before));
}

void TestReorder::ticks_gone_after_redraw_data()
{
    QTest::addColumn<QString>("cause");

    QTest::newRow("zoom change") << "zoom";
    QTest::newRow("window resize") << "resize";
    QTest::newRow("background change") << "background";
}

void TestReorder::ticks_gone_after_redraw()
{
    QFETCH(QString, cause);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    CHECKED(enter_reorder_mode(window));
    const QStringList before = window.stamp_paths();
    // Exactly two ticks, so that they would be enough for a swap. If they outlived the redraw, the
    // button pressed at the end would swap positions 1 and 2 and ask nothing.
    CHECKED(tick(window, {1, 2}));
    QList<QPointer<ReorderItem>> old_tiles;
    for (ReorderItem *tile : std::as_const(window.reorder_items()))
        old_tiles.append(tile);

    // Each cause is a real change: from 100% to 50%, a window slightly larger in both directions,
    // or another background. The resize leaves four columns, yet the tiles are expected to be new
    // all the same.
    if (cause == QLatin1String("zoom")) {
        CHECKED(pick_and_settle(window, ui::zoom_selector(window), QStringLiteral("50%")));
    } else if (cause == QLatin1String("resize")) {
        window.resize(window.width() + 40, window.height() + 20);
        QVERIFY(settle(window));
    } else {
        CHECKED(pick_and_settle(window, ui::bg_selector(window), QStringLiteral("LINEグレー背景")));
    }

    // Shows that the tiles were replaced and not merely cleared of their ticks; retried because
    // deletion may wait for the event loop.
    for (const QPointer<ReorderItem> &tile : std::as_const(old_tiles))
        QTRY_VERIFY(tile.isNull());
    QCOMPARE(window.reorder_items().size(), 6);
    QVERIFY(ticked(window).isEmpty());

    Modals modals;
    modals.then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    CHECKED(check_asked_for_two(modals, window));
    QCOMPARE(window.stamp_paths(), before);
}

void TestReorder::cancel_reads_folder_again_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");

    QTest::newRow("folder unchanged") << QStringList() << QStringList();
    // Named by the same rule as loading: any case of ".png", never main or tab.
    QTest::newRow("files added") << QStringList{"added.png", "UPPER.PNG", "MAIN.png", "Tab.PNG",
                                                "notes.txt"}
                                 << QStringList();
    // The sticker has to vanish from the list. For main.png the opposite holds: the window keeps
    // the path it found when loading, though the file is gone.
    QTest::newRow("sticker and main.png removed")
            << QStringList() << QStringList{"s3.png", "main.png"};
}

void TestReorder::cancel_reads_folder_again()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, true, true));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder.path()));
    const QStringList loaded = window.stamp_paths();
    QCOMPARE(loaded, listed_stickers(folder.path()));
    const std::optional<QString> main_path = window.main_path();
    // There has to be a path at this point, or the comparison at the end would pass with two empty
    // values.
    QVERIFY(main_path);

    CHECKED(pick_and_settle(window, ui::zoom_selector(window), QStringLiteral("25%")));
    CHECKED(enter_reorder_mode(window));
    CHECKED(swap_by_ticks(window, 0, 5));
    CHECKED(swap_by_ticks(window, 1, 3));
    // Two swaps traced: exchanging 0 and 5 gives {5, 1, 2, 3, 4, 0}, and exchanging 1 and 3 in
    // that gives {5, 3, 2, 1, 4, 0}.
    QCOMPARE(window.stamp_paths(), permuted(loaded, {5, 3, 2, 1, 4, 0}));

    // Written after the load, so only a fresh read can find these files. They all get picture
    // data, notes.txt too, so that one is left out for its name and not for its contents.
    for (const QString &name : std::as_const(added)) {
        QVERIFY(test_support::write_png(folder.filePath(name), 30, 30, Qt::yellow));
    }
    for (const QString &name : std::as_const(removed)) {
        QVERIFY(QFile::remove(folder.filePath(name)));
    }
    // Taken before the click from the folder itself, so the expectation owes nothing to the
    // window's own reading.
    const QStringList now_listed = listed_stickers(folder.path());

    QTest::mouseClick(ui::btn_reorder_cancel(window), Qt::LeftButton);
    QVERIFY(!window.reorder_mode());
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替えモード"));
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());
    QVERIFY(ui::column_selector(window)->isEnabled());
    QCOMPARE(window.stamp_paths(), now_listed);
    if (added.isEmpty() && removed.isEmpty())
        QCOMPARE(window.stamp_paths(), loaded);
    for (const QString &name : std::as_const(added)) {
        // The naming rule is spelled out once more for each added file, so a slip in
        // listed_stickers() that matched one in the window would still be noticed.
        const bool sticker = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                             && name.compare(QLatin1String("main.png"), Qt::CaseInsensitive) != 0
                             && name.compare(QLatin1String("tab.png"), Qt::CaseInsensitive) != 0;
        QCOMPARE(window.stamp_paths().contains(folder.filePath(name)), sticker);
    }
    for (const QString &name : std::as_const(removed))
        QVERIFY(!window.stamp_paths().contains(folder.filePath(name)));
    // main.png is not looked up again.
    QCOMPARE(window.main_path(), main_path);

    QVERIFY(settle(window));
    QVERIFY(tiles_in_grid(window).isEmpty());
    // The gallery must show the list just read, not the tiles or the number of stickers from
    // before.
    QCOMPARE(grid_widgets(window).size(), now_listed.size());
}

void TestReorder::scrambled_listing_in_natural_order_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("loaded") << "load";
    QTest::newRow("cancelled after swaps") << "cancel";
    QTest::newRow("read again") << "reload";
    QTest::newRow("renamed without a swap") << "rename";
}

// Whatever order the folder lists its files in, a set read shows them by their names, and a
// rename without a swap keeps every name.
void TestReorder::scrambled_listing_in_natural_order()
{
    QFETCH(QString, how);

    QTemporaryDir folder(test_support::scrambled_root());
    QVERIFY(folder.isValid());
    QVERIFY(test_support::write_scrambled_set(folder.path()));
    QStringList in_order;
    // Two digits with a leading zero, 01.png to 16.png, in the order the window has to show them
    // whatever order they were written in.
    for (int number = 1; number <= 16; ++number)
        in_order.append(
                folder.filePath(QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0'))));
    // Only under /dev/shm is the raw listing checked to be out of order, with the file written
    // last coming first. Elsewhere the order is up to the file system, and the test looks just at
    // what the window makes of it.
    if (folder.path().startsWith(QLatin1String("/dev/shm/"))) {
        QStringList listed;
        QCOMPARE(stamp_folder::list_names(folder.path(), listed), 0);
        QCOMPARE(listed.first(), QStringLiteral("07.png")); // the last one written
    }

    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    QCOMPARE(window.stamp_paths(), in_order);
    CHECKED(check_tiles_follow(window, in_order));
    // The folder as it was before anything is done in the mode; the rename case compares with it.
    const test_support::Tree before = test_support::snapshot(folder.path());

    // The value "load" matches none of the branches: for that row the order straight after loading
    // is the whole test.
    if (how == QLatin1String("cancel")) {
        CHECKED(swap_by_ticks(window, 0, 15));
        CHECKED(swap_by_ticks(window, 3, 4));
        QTest::mouseClick(ui::btn_reorder_cancel(window), Qt::LeftButton);
        QVERIFY(!window.reorder_mode());
    } else if (how == QLatin1String("reload")) {
        QTest::mouseClick(ui::btn_reorder_save(window), Qt::LeftButton);
        QVERIFY(settle(window));
        // A sticker added brings the notice, whose button reads the folder again.
        QVERIFY(test_support::write_png(folder.filePath("00.png"), 64, 48, Qt::black));
        // "00.png" comes before "01.png", so the expected list grows at its front.
        in_order.prepend(folder.filePath("00.png"));
        QPushButton *reload = nullptr;
        // The button appears only once the window has noticed the new file, so the lookup is
        // repeated until it finds something. The inner parentheses mark the assignment as
        // intended, its value being the condition.
        QTRY_VERIFY((reload = window.findChild<QPushButton *>(QStringLiteral("btn_reload"))));
        QTest::mouseClick(reload, Qt::LeftButton);
    } else if (how == QLatin1String("rename")) {
        Modals modals;
        // A rename opens two boxes one after the other, and both answers have to be queued before
        // the click that starts it.
        modals.then(Modals::click(QMessageBox::Ok)).then(Modals::click(QMessageBox::Ok));
        QTest::mouseClick(ui::btn_rename(window), Qt::LeftButton);
        QCOMPARE(modals.answered, 2);
        QVERIFY(modals.unexpected.isEmpty());
        // With no swap made, the position of each sticker agrees with its name, so the tree must
        // be the same before and after.
        test_support::compare_trees(test_support::snapshot(folder.path()), before);
    }
    QVERIFY(settle(window));
    QCOMPARE(window.stamp_paths(), in_order);
    // While the mode is on, the tiles carry the names. After leaving it, as cancelling does, the
    // gallery's labels have to be read instead.
    if (window.reorder_mode()) {
        CHECKED(check_tiles_follow(window, in_order));
        return;
    }
    QStringList captions;
    for (QWidget *cell : grid_widgets(window)) {
        const QList<QLabel *> labels = cell->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            // Keeps only labels that show a file name and turns each into a full path for
            // comparison with in_order. The comparison also depends on the cells coming in the
            // order of the stickers.
            if (label->text().endsWith(QLatin1String(".png")))
                captions.append(folder.filePath(label->text()));
        }
    }
    QCOMPARE(captions, in_order);
}

void TestReorder::quitting_asks_for_an_unsaved_order_data()
{
    QTest::addColumn<QString>("before"); // what was done in reorder mode
    QTest::addColumn<bool>("by_key");    // Ctrl+Q, or the window closed
    QTest::addColumn<QString>("answer"); // the question's button; empty: no question
    QTest::addColumn<bool>("closes");

    QTest::newRow("no swap") << "" << true << "" << true;
    QTest::newRow("swapped, quit by key") << "swap" << true << "終了する" << true;
    QTest::newRow("swapped, window closed") << "swap" << false << "終了する" << true;
    QTest::newRow("swapped, cancelled") << "swap" << true << "キャンセル" << false;
    QTest::newRow("swapped, Escape") << "swap" << false << "Escape" << false;
    // The second swap restores the order the names give, so nothing would be lost and no question
    // may come.
    QTest::newRow("swapped back") << "swap back" << true << "" << true;
    // The rename has put the order into the file names, which is the other way for the question to
    // become needless.
    QTest::newRow("swapped and renamed") << "rename" << true << "" << true;
    // Going back to the gallery keeps the order in the window's memory only, so the question is
    // still due outside reorder mode.
    QTest::newRow("swapped, gallery shown") << "save" << false << "キャンセル" << false;
}

// A made order is lost at quitting unless the names hold it: the window asks, as editors do.
void TestReorder::quitting_asks_for_an_unsaved_order()
{
    QFETCH(QString, before);
    QFETCH(bool, by_key);
    QFETCH(QString, answer);
    QFETCH(bool, closes);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, true, true));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    // Every case except the first starts with the same swap of 0 and 4. The branches below then
    // undo it, rename by it or return to the gallery; "swap" itself adds nothing.
    if (!before.isEmpty())
        CHECKED(swap_by_ticks(window, 0, 4));
    if (before == QLatin1String("swap back")) {
        CHECKED(swap_by_ticks(window, 0, 4));
    } else if (before == QLatin1String("rename")) {
        Modals modals;
        modals.then(Modals::click(QMessageBox::Ok)).then(Modals::click(QMessageBox::Ok));
        QTest::mouseClick(ui::btn_rename(window), Qt::LeftButton);
        QCOMPARE(modals.answered, 2);
        QVERIFY(settle(window));
    } else if (before == QLatin1String("save")) {
        QTest::mouseClick(ui::btn_reorder_save(window), Qt::LeftButton);
        QVERIFY(settle(window));
    }
    // Taken before quitting is tried. Neither answer may alter the order, and it can still be read
    // after closing because the window object lives until the test ends.
    const QStringList order = window.stamp_paths();

    // A new object, separate from the one in the rename branch, so the count of answered boxes
    // starts from zero for the quitting itself.
    Modals modals;
    // For an empty answer nothing is queued: the checks of unexpected and answered below then fail
    // if a question does appear.
    if (answer == QLatin1String("Escape"))
        modals.then(Modals::press_escape());
    else if (!answer.isEmpty())
        modals.then(Modals::click_text(answer));
    if (by_key) {
        // A shortcut reaches only the active window, so the key sequence has to wait until
        // activation has taken place.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    } else
        window.close();
    // A window that closed is hidden, one whose closing was refused stays visible. Retried, since
    // the outcome may arrive through the event loop.
    QTRY_COMPARE(window.isVisible(), !closes);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.answered, answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        const Modals::Seen &box = modals.seen.first();
        // The text says that the changed order has not been saved and asks whether to quit.
        QCOMPARE(box.text, QStringLiteral("並び替えた順番は保存されていません。終了しますか？"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.parent, &window);
        QCOMPARE(box.button_count, 2);
    }
    QCOMPARE(window.stamp_paths(), order);
}

void TestReorder::cancel_without_stamps_leaves_mode()
{
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(enter_reorder_mode(window));

    // No folder was ever loaded, so there is nothing to read again. A warning that contains "list"
    // fails the test, and cancelling must still end the mode as usual.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("list")));
    QTest::mouseClick(ui::btn_reorder_cancel(window), Qt::LeftButton);
    QVERIFY(!window.reorder_mode());
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替えモード"));
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());
    QVERIFY(ui::column_selector(window)->isEnabled());
    QVERIFY(window.stamp_paths().isEmpty());
    QVERIFY(settle(window));
}

void TestReorder::cancel_after_folder_deleted_keeps_mode_data()
{
    QTest::addColumn<bool>("file_in_its_place");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // as the box must word it

    // The two rows make reading the folder fail differently: a path that is gone gives ENOENT, and
    // a plain file in the folder's place gives ENOTDIR. Each has its own wording in the box.
    QTest::newRow("folder deleted")
            << false << ENOENT << QStringLiteral("ファイルまたはフォルダが見つかりません。");
    QTest::newRow("a file where the folder was")
            << true << ENOTDIR
            << QStringLiteral("フォルダがあるべき場所に、フォルダではない項目があります。");
}

void TestReorder::cancel_after_folder_deleted_keeps_mode()
{
    QFETCH(bool, file_in_its_place);
    QFETCH(int, error);
    QFETCH(QString, reason);
    QTemporaryDir parent;
    // A folder inside the temporary one, so that it can be deleted and a file put at the same path
    // while the parent remains.
    const QString folder = parent.filePath(QStringLiteral("set"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(make_set(folder, 3, true, false));
    Pellavo window;
    CHECKED(show_window(window));
    CHECKED(load(window, folder));
    CHECKED(pick_and_settle(window, ui::zoom_selector(window), QStringLiteral("25%")));
    CHECKED(enter_reorder_mode(window));
    CHECKED(swap_by_ticks(window, 0, 2));
    // A swap was made before, so the order now differs from the names; keeping it can be told
    // apart from falling back to the loaded one.
    const QStringList swapped = window.stamp_paths();
    const QList<ReorderItem *> tiles = window.reorder_items();

    QVERIFY(QDir(folder).removeRecursively());
    if (file_in_its_place)
        QVERIFY(test_support::write_bytes(folder, "not a folder"));
    // Announced before the click that causes it. Qt Test also fails the test if no such warning
    // comes, so this demands the warning as well as hiding it. The path is escaped because it may
    // contain characters with a meaning in patterns.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(folder)));
    Modals modals;
    bool mode_on_under_box = false;
    // Runs while the box is open and records the state behind it: the mode still on and no redraw
    // asked for. It then presses OK by calling the function that Modals::click returns, or the box
    // would stay open.
    modals.then([&](QWidget *box) {
        mode_on_under_box = window.reorder_mode() && !window.redraw_pending();
        Modals::click(QMessageBox::Ok)(box);
    });
    QTest::mouseClick(ui::btn_reorder_cancel(window), Qt::LeftButton);

    // A warning says why; the mode, its bar and the order stay.
    QCOMPARE(modals.unexpected, QStringList());
    QCOMPARE(modals.seen.size(), 1);
    const Modals::Seen &box = modals.seen[0];
    QCOMPARE(box.title, QStringLiteral("並び替えモード"));
    // This compares with the same function that words such failures, so a wrong wording could
    // agree with itself. The three checks that follow look for the fixed phrase, the folder and
    // the reason independently of it.
    QCOMPARE(box.text, failure_text::cannot_restore_order(folder, error));
    QVERIFY2(box.text.contains(QStringLiteral("並び順を元に戻せませんでした")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(folder), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &window);
    QVERIFY(mode_on_under_box);
    QVERIFY(window.reorder_mode());
    QCOMPARE(ui::btn_reorder_mode(window)->text(), QStringLiteral("並び替え終了"));
    QVERIFY(ui::reorder_buttons_widget(window)->isVisible());
    QVERIFY(!ui::column_selector(window)->isEnabled());
    QCOMPARE(window.stamp_paths(), swapped);
    QVERIFY(!window.redraw_pending());
    // Gives a late redraw time to happen. The same tile pointers afterwards show that none did.
    QTest::qWait(50);
    QCOMPARE(window.reorder_items(), tiles);

    // The mode can still be left, keeping the order.
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    // Leaving by the mode button does not read the folder, so it works although the folder is
    // gone.
    QVERIFY(!window.reorder_mode());
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());
    QCOMPARE(window.stamp_paths(), swapped);
    QVERIFY(settle(window));
}

void TestReorder::drag_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<int>("target"); // the tile dropped on, or -1
    QTest::addColumn<QList<int>>("order");

    // 9 tiles: rows 0 and 1 full, tile 8 alone in row 2, main and tab in row 3.
    QTest::newRow("onto neighbour") << 0 << "tile" << 1 << QList<int>{1, 0, 2, 3, 4, 5, 6, 7, 8};
    // A drop exchanges two stickers and does not insert one: 1 and 6 trade places while 2 to 5
    // stay. An insertion would have shifted those four.
    QTest::newRow("across rows") << 1 << "tile" << 6 << QList<int>{0, 6, 2, 3, 4, 5, 1, 7, 8};
    QTest::newRow("last onto first") << 8 << "tile" << 0 << QList<int>{8, 1, 2, 3, 4, 5, 6, 7, 0};
    // The corner rows drop at the very edge of a cell. The whole cell has to count as its tile's
    // place, not just its middle.
    QTest::newRow("onto near corner of cell")
            << 2 << "near corner" << 5 << QList<int>{0, 1, 5, 3, 4, 2, 6, 7, 8};
    QTest::newRow("onto far corner of cell")
            << 7 << "far corner" << 4 << QList<int>{0, 1, 2, 3, 7, 5, 6, 4, 8};
    QTest::newRow("onto itself") << 3 << "itself" << -1 << identity(9);
    QTest::newRow("onto main cell") << 0 << "main" << -1 << identity(9);
    // Row 2 holds tile 8 in column 0 and nothing else, so the cell at row 2, column 2 is free.
    // Dropping there must not move the sticker to the end.
    QTest::newRow("onto empty cell") << 5 << "empty cell" << -1 << identity(9);
    QTest::newRow("outside the window") << 4 << "outside" << -1 << identity(9);
}

void TestReorder::drag()
{
    QFETCH(int, from);
    QFETCH(QString, onto);
    QFETCH(int, target);
    QFETCH(QList<int>, order);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 9, true, true));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    const QStringList before = window.stamp_paths();
    const QList<ReorderItem *> tiles = window.reorder_items();

    QPoint drop;
    // Turns the row's word into a point in global coordinates. For a cell the target is split into
    // row and column, so target 5 means row 1, column 1; whatever matches no other word ends 50
    // pixels beyond the window's lower right corner.
    if (onto == QLatin1String("tile"))
        drop = tile_centre(window, target);
    else if (onto == QLatin1String("near corner"))
        drop = cell_point(window, target / 4, target % 4);
    else if (onto == QLatin1String("far corner"))
        drop = cell_point(window, target / 4, target % 4, true);
    else if (onto == QLatin1String("itself"))
        drop = tile_centre(window, from) + QPoint(5, 5);
    else if (onto == QLatin1String("main") && grid_widget_at(window, 3, 0))
        drop = grid_widget_at(window, 3, 0)->mapToGlobal(QPoint(20, 20));
    else if (onto == QLatin1String("empty cell"))
        drop = cell_point(window, 2, 2) + QPoint(10, 10);
    else
        drop = window.mapToGlobal(window.rect().bottomRight() + QPoint(50, 50));
    // The fixture's own check: the drop point lies where the row says.
    const ReorderItem *under = target >= 0                       ? tiles.at(target)
                               : onto == QLatin1String("itself") ? tiles.at(from)
                                                                 : nullptr;
    // Checks the drop point with the grid's own lookup before any mouse event, so a layout that
    // changed under the test is not mistaken for a fault in dragging. Away from tiles the lookup
    // has to give null.
    QCOMPARE(ui::reorder_grid(window)->tile_at(drop), under);

    // The pressed tile grabs the mouse: every event goes to it, wherever the cursor is.
    ReorderItem *dragged = tiles.at(from);
    // The label's geometry is given in its parent's coordinates, which serve for the tile because
    // the press is sent to the tile itself.
    const QPoint press = dragged->image_label->geometry().center();
    QTest::mousePress(dragged, Qt::LeftButton, {}, press);
    // The cursor first visits another tile, tile 0 or, when that is the dragged one, tile 1. The
    // movement is then clearly a drag, even in the "itself" row, where the drop point lies near
    // the press.
    const QPoint away = dragged->mapFromGlobal(tile_centre(window, from == 0 ? 1 : 0));
    QTest::mouseMove(dragged, away);
    QTest::mouseMove(dragged, dragged->mapFromGlobal(drop));

    // While dragging, the picture follows the cursor and the tile it would land on is marked.
    const QList<QLabel *> floating = floating_labels(window);
    QCOMPARE(floating.size(), 1);
    QVERIFY(floating.first()->geometry().contains(window.mapFromGlobal(drop)));
    const QList<QRubberBand *> bands = visible_bands(window);
    if (target >= 0) {
        QCOMPARE(bands.size(), 1);
        // Both rectangles are relative to their parents, so the comparison holds only while band
        // and tiles share one coordinate system.
        QCOMPARE(bands.first()->geometry(), tiles.at(target)->geometry());
    } else {
        QVERIFY(bands.isEmpty());
    }

    QTest::mouseRelease(dragged, Qt::LeftButton, {}, dragged->mapFromGlobal(drop));
    // Picture and mark must be gone when the release returns, before any redraw, and for a drop
    // without effect just as for a swap.
    QVERIFY(floating_labels(window).isEmpty());
    QVERIFY(visible_bands(window).isEmpty());
    // Without a target there must be no redraw even waiting, and the very same tile objects
    // remain.
    if (target < 0) {
        QVERIFY(!window.redraw_pending());
        QCOMPARE(window.reorder_items(), tiles);
        QCOMPARE(window.stamp_paths(), before);
        return;
    }
    // From here on the pointers in tiles are out of date, since the swap rebuilds the grid; the
    // checks below fetch the tiles anew.
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
    QCOMPARE(window.stamp_paths(), permuted(before, order));
    CHECKED(check_tiles_follow(window, window.stamp_paths()));
}

void TestReorder::rebuild_during_drag_swaps_nothing_data()
{
    QTest::addColumn<bool>("moved_first");

    QTest::newRow("rebuild before the picture follows") << false;
    QTest::newRow("rebuild while the picture follows") << true;
}

// A rebuild (here a zoom key held with the mouse button) replaces the pressed tile; the gesture
// must end with it, not carry on with whatever tile is under the cursor afterwards.
void TestReorder::rebuild_during_drag_swaps_nothing()
{
    QFETCH(bool, moved_first);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, false, false));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    const QStringList before = window.stamp_paths();

    ReorderItem *dragged = window.reorder_items().at(0);
    // Pressed and not released: the button counts as held throughout the zoom change below.
    QTest::mousePress(dragged, Qt::LeftButton, {}, dragged->image_label->geometry().center());
    if (moved_first)
        QTest::mouseMove(dragged, dragged->mapFromGlobal(tile_centre(window, 2)));
    // Set directly and not through pick(), whose own press and release would interfere with the
    // held button. The entry has to differ from the current 25%, or there would be no change and
    // no rebuild. Afterwards dragged must not be used any more.
    ui::zoom_selector(window)->setCurrentIndex(1);
    QVERIFY(settle(window));
    CHECKED(wait_laid_out(window));
    QVERIFY(floating_labels(window).isEmpty());
    QVERIFY(visible_bands(window).isEmpty());

    // The next events reach the tile now under the cursor; none of them may swap anything.
    ReorderItem *now_under = window.reorder_items().at(0);
    // This tile never received the press, so the movement to tile 3 and the release there belong
    // to no gesture. Had the old one survived the rebuild, 0 and 3 would now be swapped.
    QTest::mouseMove(now_under, now_under->mapFromGlobal(tile_centre(window, 3)));
    QTest::mouseRelease(now_under, Qt::LeftButton, {},
                        now_under->mapFromGlobal(tile_centre(window, 3)));
    QVERIFY(floating_labels(window).isEmpty());
    QVERIFY(!window.redraw_pending());
    QCOMPARE(window.stamp_paths(), before);
}

void TestReorder::plain_click_does_nothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QPoint>("jitter");

    QTest::newRow("picture") << "picture" << QPoint();
    QTest::newRow("number") << "number" << QPoint();
    QTest::newRow("file name") << "name" << QPoint();
    // A wobble of 2 pixels across and 1 down between press and release still has to count as a
    // click.
    QTest::newRow("picture, hand shaking") << "picture" << QPoint(2, 1);
}

void TestReorder::plain_click_does_nothing()
{
    QFETCH(QString, where);
    QFETCH(QPoint, jitter);

    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, false, false));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    const QStringList before = window.stamp_paths();
    const QList<ReorderItem *> tiles = window.reorder_items();

    ReorderItem *tile = tiles.at(2);
    // Chooses only the spot: the events go to the tile with a point over that part, and anything
    // other than "picture" or "number" means the file name.
    const QWidget *part = where == QLatin1String("picture")  ? tile->image_label
                          : where == QLatin1String("number") ? tile->number_label
                                                             : tile->name_label;
    const QPoint point = part->geometry().center();
    QTest::mousePress(tile, Qt::LeftButton, {}, point);
    // QPoint() is null, so the rows without jitter send no move event at all, just a press and a
    // release at one point.
    if (!jitter.isNull())
        QTest::mouseMove(tile, point + jitter);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, point + jitter);

    QVERIFY(!window.redraw_pending());
    // A short wait, so that a redraw started late would be seen as exchanged tile pointers.
    QTest::qWait(30);
    QCOMPARE(window.reorder_items(), tiles);
    QCOMPARE(window.stamp_paths(), before);
    // A click on the rest of the tile does not tick it either; only the tick box does that.
    QVERIFY(ticked(window).isEmpty());
    QVERIFY(floating_labels(window).isEmpty());
    QVERIFY(visible_bands(window).isEmpty());
}

void TestReorder::tick_box_keeps_its_clicks()
{
    QTemporaryDir folder;
    QVERIFY(make_set(folder.path(), 6, false, false));
    Pellavo window;
    CHECKED(open_small_in_reorder_mode(window, folder.path()));
    const QStringList before = window.stamp_paths();

    ReorderItem *tile = window.reorder_items().at(2);
    // A tick causes no redraw, so the same tile pointer serves for the second click, which takes
    // the tick away again.
    QTest::mouseClick(tile->checkbox, Qt::LeftButton);
    QCOMPARE(ticked(window), QList<int>{2});
    QTest::mouseClick(tile->checkbox, Qt::LeftButton);
    QVERIFY(ticked(window).isEmpty());

    // A drag that starts on the tick box is the tick box's: no swap, no tick.
    QCheckBox *box = tile->checkbox;
    QTest::mousePress(box, Qt::LeftButton);
    // The path leads from the box of tile 2 over tile 1 to tile 0, far enough that the same
    // movement started on the picture would be a drag.
    QTest::mouseMove(box, box->mapFromGlobal(tile_centre(window, 1) + QPoint(3, 0)));
    QTest::mouseMove(box, box->mapFromGlobal(tile_centre(window, 0)));
    // Released far outside the box. A check box changes only when the button is let go over it, so
    // no tick may remain.
    QTest::mouseRelease(box, Qt::LeftButton, {}, box->mapFromGlobal(tile_centre(window, 0)));
    QVERIFY(!window.redraw_pending());
    QCOMPARE(window.stamp_paths(), before);
    QVERIFY(ticked(window).isEmpty());
    QVERIFY(floating_labels(window).isEmpty());
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestReorder)
#include "tst_reorder.moc"
