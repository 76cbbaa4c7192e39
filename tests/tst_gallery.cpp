/*
 * Drives a real window and inspects the grid of sticker cells it lays out: cell and picture sizes,
 * column counts, and when the grid is rebuilt. Most tests follow one path: write PNG files into a
 * temporary folder, load it through the button, change a selector or the window size, settle, then
 * look at cells by row and column. Settling matters because changes only request a redraw, which a
 * timer carries out later; before that the old cells are still in place. A new pointer at row 0,
 * column 0 serves as the proof that a rebuild took place.
 */
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace ui = test_support::ui;

namespace {

// Cells per row of the gallery as laid out: the cells of row 0.
int columns_shown(const Pellavo &window)
{
    // Stops at the first empty place in row 0. With fewer stickers than fit in a row this gives
    // the number of stickers, so a test of the column count needs enough of them.
    int columns = 0;
    while (test_support::grid_widget_at(window, 0, columns))
        ++columns;
    return columns;
}

} // namespace

// Each test and each data row loads its own folder into a new window, so no selection or scroll
// position carries over.
class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cell_sizes_follow_zoom_data();
    void cell_sizes_follow_zoom();
    void images_fit_their_box_data();
    void images_fit_their_box();
    void automatic_columns_follow_window_width_data();
    void automatic_columns_follow_window_width();
    void fixed_four_columns_at_any_width();
    void one_sticker_and_none();
    void requests_are_coalesced();
    void resize_rebuilds_in_every_mode();
    void rebuild_keeps_the_scroll_position_data();
    void rebuild_keeps_the_scroll_position();

private:
    void make_set(int count);
    std::optional<QTemporaryDir> dir;
};

void TestGallery::init()
{
    dir.emplace(); // a fresh folder for every test and row
    QVERIFY(dir->isValid());
}

// Writes count stickers named from 00.png upwards, plus main.png and tab.png, which the gallery
// must leave out. The hue moves 30 degrees per sticker and repeats after twelve.
void TestGallery::make_set(int count)
{
    for (int i = 0; i < count; ++i)
        QVERIFY(test_support::write_png(dir->filePath(QString("%1.png").arg(i, 2, 10, QChar('0'))),
                                        100, 100, QColor::fromHsv(i * 30 % 360, 200, 200)));
    QVERIFY(test_support::write_png(dir->filePath("main.png"), 10, 10, Qt::black));
    QVERIFY(test_support::write_png(dir->filePath("tab.png"), 10, 10, Qt::black));
}

void TestGallery::cell_sizes_follow_zoom_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QSize>("image");

    // A 100 x 100 sticker is fitted to the image box: its height decides.
    QTest::newRow("25%") << 0 << 0.25 << QSize(97, 90) << QSize(80, 80);
    QTest::newRow("50%") << 1 << 0.5 << QSize(195, 181) << QSize(160, 160);
    // 292.5 by 271.5 before cutting; rounding to nearest would give 293 × 272 and fail here.
    QTest::newRow("75%") << 2 << 0.75 << QSize(292, 271) << QSize(240, 240);
    QTest::newRow("100%") << 3 << 1.0 << QSize(390, 362) << QSize(320, 320);
    QTest::newRow("150%") << 4 << 1.5 << QSize(585, 543) << QSize(480, 480);
    QTest::newRow("200%") << 5 << 2.0 << QSize(780, 724) << QSize(640, 640);
}

void TestGallery::cell_sizes_follow_zoom()
{
    QFETCH(int, index);
    QFETCH(double, zoom);
    QFETCH(QSize, cell);
    QFETCH(QSize, image);

    make_set(1);
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // Choosing the index already selected emits no change, so the selector is first moved
    // elsewhere: to 0 for the 100 % row, to 3 for the others.
    ui::zoom_selector(window)->setCurrentIndex(index == 3 ? 0 : 3); // make the next pick a change
    QVERIFY(test_support::settle(window));
    ui::zoom_selector(window)->setCurrentIndex(index);
    // The zoom value changes at once while the cells wait for the redraw, so both are checked
    // before settling.
    QCOMPARE(window.zoom(), zoom);
    QVERIFY(window.redraw_pending());
    QVERIFY(test_support::settle(window));

    QWidget *widget = test_support::grid_widget_at(window, 0, 0);
    QVERIFY(widget);
    QCOMPARE(widget->size(), cell);
    // Equal minimum and maximum fix the cell's size, so the layout cannot stretch it to fill a
    // wide window.
    QCOMPARE(widget->minimumSize(), cell);
    QCOMPARE(widget->maximumSize(), cell);
    // Children come in the order they were added: the picture first, then the file name. Other
    // tests here also rely on these two positions.
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->pixmap().size(), image);
    QCOMPARE(labels[0]->alignment(), Qt::AlignCenter);
    QCOMPARE(labels[1]->text(), QStringLiteral("00.png"));
    QCOMPARE(labels[1]->alignment(), Qt::AlignCenter);
    // The name keeps its size at every zoom.
    QCOMPARE(labels[1]->styleSheet(), QStringLiteral("color: #333333; font-size: 9pt;"));
    QCOMPARE(ui::grid(window)->count(), 1); // never main or tab
}

// At 100 % the picture box is 370 × 320, and the smaller of the two ratios decides the scale,
// upwards as well as downwards.
void TestGallery::images_fit_their_box_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("square enlarged") << QSize(100, 100) << QSize(320, 320);
    // The ratios are 370 / 740 = 0.5 and 320 / 320 = 1, so the width decides: 370 × 160.
    QTest::newRow("wide reduced") << QSize(740, 320) << QSize(370, 160);
    QTest::newRow("box size kept") << QSize(370, 320) << QSize(370, 320);
    // The ratios are 370 / 50 = 7.4 and 320 / 400 = 0.8, so the height decides: 40 × 320.
    QTest::newRow("tall") << QSize(50, 400) << QSize(40, 320);
}

void TestGallery::images_fit_their_box()
{
    QFETCH(QSize, source);
    QFETCH(QSize, shown);
    QVERIFY(test_support::write_png(dir->filePath("a.png"), source.width(), source.height(),
                                    Qt::darkCyan));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QLabel *image = test_support::grid_widget_at(window, 0, 0)->findChildren<QLabel *>().value(0);
    QCOMPARE(image->pixmap().size(), shown);
    // A pixmap of the right size could still be blank, so the middle pixel must have the source's
    // colour. The source is one flat colour, which scaling leaves as it is.
    QCOMPARE(image->pixmap().toImage().pixelColor(shown.width() / 2, shown.height() / 2),
             QColor(Qt::darkCyan));
}

// The neighbouring widths pin the exact switching points. At 100 % a new column appears at 903,
// 1293 and 1683, each 390 pixels on, which is one cell width.
void TestGallery::automatic_columns_follow_window_width_data()
{
    QTest::addColumn<int>("zoom_index");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");

    QTest::newRow("100% at 1292") << 3 << 1292 << 2;
    QTest::newRow("100% at 1293") << 3 << 1293 << 3;
    QTest::newRow("100% at 902") << 3 << 902 << 1;
    QTest::newRow("100% at 903") << 3 << 903 << 2;
    QTest::newRow("100% at 1683") << 3 << 1683 << 4;
    QTest::newRow("25% at 800") << 0 << 800 << 7;
    QTest::newRow("25% at 1920") << 0 << 1920 << 19;
    QTest::newRow("50% at 1200") << 1 << 1200 << 5;
    QTest::newRow("75% at 1600") << 2 << 1600 << 5;
    QTest::newRow("150% at 1600") << 4 << 1600 << 2;
    QTest::newRow("200% at 1920") << 5 << 1920 << 2;
    QTest::newRow("200% at 1200") << 5 << 1200 << 1;
}

void TestGallery::automatic_columns_follow_window_width()
{
    QFETCH(int, zoom_index);
    QFETCH(int, width);
    QFETCH(int, columns);

    // One more than the largest column count expected, 19, so row 0 is full in every data row.
    make_set(20);
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    ui::zoom_selector(window)->setCurrentIndex(zoom_index);
    window.resize(width, 600);
    QVERIFY(test_support::settle(window));
    // Confirms that the window really took the requested width; otherwise the column count would
    // be judged against the wrong number.
    QCOMPARE(window.width(), width);
    QCOMPARE(columns_shown(window), columns);
    // Row by row in list order, the last row possibly shorter.
    for (int i = 0; i < window.stamp_paths().size(); ++i) {
        // Position i belongs in row i / columns and column i % columns: with 5 columns, sticker 7
        // is in row 1, column 2.
        QWidget *cell = test_support::grid_widget_at(window, i / columns, i % columns);
        QVERIFY(cell);
        QCOMPARE(cell->findChildren<QLabel *>().value(1)->text(),
                 QFileInfo(window.stamp_paths()[i]).fileName());
    }
}

void TestGallery::fixed_four_columns_at_any_width()
{
    make_set(9);
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    ui::zoom_selector(window)->setCurrentIndex(0);
    ui::column_selector(window)->setCurrentIndex(1);
    QCOMPARE(window.fixed_columns(), std::optional<int>(4));
    // With automatic columns these widths give 7 and 19 at this zoom, so four at both shows that
    // the fixed setting wins.
    for (int width : {800, 1920}) {
        window.resize(width, 600);
        QVERIFY(test_support::settle(window));
        QCOMPARE(columns_shown(window), 4);
        // Nine stickers in fours fill rows of 4, 4 and 1: the third row has its first place taken
        // and its second empty.
        QVERIFY(test_support::grid_widget_at(window, 2, 0));
        QVERIFY(!test_support::grid_widget_at(window, 2, 1));
        QCOMPARE(ui::grid(window)->count(), 9);
    }
    ui::column_selector(window)->setCurrentIndex(0);
    // The automatic setting is an empty optional, not a number.
    QVERIFY(!window.fixed_columns());
    QVERIFY(test_support::settle(window));
    QCOMPARE(columns_shown(window), 9); // 25 % at 1920 fits more than nine
}

// The extremes of the list: a single sticker with four columns set, then a folder without
// pictures, which must load without error and clear the grid.
void TestGallery::one_sticker_and_none()
{
    make_set(1);
    Pellavo window;
    window.show();
    ui::column_selector(window)->setCurrentIndex(1);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QVERIFY(test_support::grid_widget_at(window, 0, 0));
    QCOMPARE(ui::grid(window)->count(), 1);

    QTemporaryDir empty;
    QVERIFY(test_support::load_through_button(window, empty.path()));
    QCOMPARE(ui::grid(window)->count(), 0);
    QCOMPARE(ui::grid_widget(window)->findChildren<QWidget *>().size(), 0); // old cells deleted
}

// However many changes arrive before the redraw timer fires, the grid is built once.
void TestGallery::requests_are_coalesced()
{
    make_set(1);
    QFile::remove(dir->filePath("main.png"));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // With one sticker each rebuild adds one child to the grid widget, so counting added children
    // counts rebuilds. The counter is attached after loading, so the first build is not included.
    test_support::ChildAddedCounter rebuilds(ui::grid_widget(window));

    window.request_redraw();
    window.request_redraw();
    QVERIFY(test_support::settle(window));
    // Leaves time for a second rebuild that came late; without the wait it would go unnoticed.
    QTest::qWait(30);
    QCOMPARE(rebuilds.count, 1);

    window.request_redraw(); // after the timer fired: a second rebuild
    QVERIFY(test_support::settle(window));
    QCOMPARE(rebuilds.count, 2);

    window.request_redraw();
    window.resize(1000, 700); // while one is pending: adds none
    ui::zoom_selector(window)->setCurrentIndex(4);
    ui::bg_selector(window)->setCurrentIndex(3);
    QVERIFY(test_support::settle(window));
    QTest::qWait(30);
    QCOMPARE(rebuilds.count, 3);
    // The replaced cells must be deleted and not just taken out of the layout, so one direct child
    // is left after all the rebuilds.
    QCOMPARE(ui::grid_widget(window)
                     ->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                     .size(),
             1);
}

// A resize has to rebuild the grid even with a fixed column count, where the number of columns
// stays the same, and in reorder mode too.
void TestGallery::resize_rebuilds_in_every_mode()
{
    make_set(9);
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    ui::column_selector(window)->setCurrentIndex(1);
    QVERIFY(test_support::settle(window));
    // Kept only to compare addresses; the rebuild deletes this cell, so it must not be used
    // afterwards.
    QWidget *before = test_support::grid_widget_at(window, 0, 0);
    window.resize(1300, 900);
    QVERIFY(window.redraw_pending());
    QVERIFY(test_support::settle(window));
    QVERIFY(test_support::grid_widget_at(window, 0, 0) != before);
    QCOMPARE(columns_shown(window), 4);

    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    QWidget *tile = test_support::grid_widget_at(window, 0, 0);
    window.resize(1400, 900);
    QVERIFY(window.redraw_pending());
    QVERIFY(test_support::settle(window));
    QVERIFY(test_support::grid_widget_at(window, 0, 0) != tile);
    QCOMPARE(window.reorder_items().size(), 9);
}

// Two modes times two causes of a rebuild: a new background and a new window size.
void TestGallery::rebuild_keeps_the_scroll_position_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::addColumn<QString>("change");
    QTest::newRow("gallery, background") << false << "background";
    QTest::newRow("gallery, resize") << false << "resize";
    QTest::newRow("reorder mode, background") << true << "background";
    QTest::newRow("reorder mode, resize") << true << "resize";
}

// The grid is filled out of sight and shown once: the view stays where the user scrolled it.
void TestGallery::rebuild_keeps_the_scroll_position()
{
    QFETCH(bool, reorder);
    QFETCH(QString, change);
    make_set(40);
    Pellavo window;
    window.show();
    // The mode is chosen before loading, so the first grid built is already the one under test.
    if (reorder)
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    // The range has to reach well past 1500. In a shorter one setValue() would stop at the end and
    // the final comparison would fail for the wrong reason.
    QVERIFY(bar->maximum() > 2000);
    bar->setValue(1500);
    QWidget *before = test_support::grid_widget_at(window, 0, 0);
    if (change == QLatin1String("background"))
        ui::bg_selector(window)->setCurrentIndex(3);
    else
        window.resize(window.width() + 1, window.height());
    QVERIFY(test_support::settle(window));
    // Without this the scroll check could pass simply because nothing had been rebuilt.
    QVERIFY(test_support::grid_widget_at(window, 0, 0) != before);
    QCOMPARE(bar->value(), 1500);
    // As the cells are filled in while hidden, this makes sure they were shown again.
    QVERIFY(test_support::grid_widget_at(window, 0, 0)->isVisible());
}

QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
