// A grid taller than Qt's layouts can be: its rows stay whole where their heights put them, and
// only a grid taller than a widget can be would have the window say so in a line over the grid.

#include "layout_limit.h"
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace ui = test_support::ui;

class TestLayoutLimit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows_stay_whole_past_the_layout_height_data();
    void rows_stay_whole_past_the_layout_height();
    void no_lower_zoom_to_ask_for();

private:
    QTemporaryDir dir;
};

void TestLayoutLimit::initTestCase()
{
    QVERIFY(dir.isValid());
    // Tall and one pixel wide: at 200 % each fits into 10 x 640, a small picture in a tall cell.
    QImage image(1, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray bytes = test_support::png_bytes(image);
    for (int i = 1; i <= 725; ++i)
        QVERIFY(test_support::write_bytes(dir.filePath(QStringLiteral("%1.png").arg(i, 4, 10,
                                                                                    QChar('0'))),
                                          bytes));
}

void TestLayoutLimit::rows_stay_whole_past_the_layout_height_data()
{
    // One column of cells 724 px tall at 200 %: 724 rows need 524,176 px, 725 need 524,900, past
    // the 524,287 a layout can give.
    QTest::addColumn<int>("stickers");
    QTest::newRow("725 rows, past a layout's height") << 725;
    QTest::newRow("724 rows") << 724; // the file the rows above had removed
}

void TestLayoutLimit::rows_stay_whole_past_the_layout_height()
{
    QFETCH(int, stickers);
    if (stickers < 725)
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("0725.png"))));

    Pellavo window;
    window.resize(600, 800); // one column at 200 %
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    ui::zoom_selector(window)->setCurrentIndex(5); // 200%
    QVERIFY(test_support::settle(window, 60000));
    QGridLayout *grid = ui::grid(window);
    QCOMPARE(grid->count(), stickers);
    QCOMPARE(grid->rowCount(), stickers);
    QCOMPARE(layout_limit::needed_height(grid), qint64(stickers) * 724);

    auto *label = window.findChild<QLabel *>("height_notice");
    QVERIFY(label);
    QVERIFY(!label->isVisible());
    QCOMPARE(window.layout()->indexOf(label), -1);
    QCOMPARE(window.layout()->count(), 3);
    QTRY_COMPARE(ui::grid_widget(window)->height(), stickers * 724);
    // Every row where its height puts it, the last one too, whole and with its picture and name
    // once scrolled to.
    for (const int row : {0, 1, stickers / 2, stickers - 2, stickers - 1}) {
        QWidget *cell = test_support::grid_widget_at(window, row, 0);
        QCOMPARE(cell->geometry(), QRect(0, row * 724, 780, 724));
    }
    QWidget *last = test_support::grid_widget_at(window, stickers - 1, 0);
    QVERIFY(test_support::scroll_to(window, last));
    QVERIFY(last->isVisible());
    auto *picture = last->findChild<QLabel *>("img_label");
    auto *name = last->findChild<QLabel *>("name_label");
    QVERIFY(!picture->pixmap().isNull());
    QCOMPARE(name->text(), QFileInfo(window.stamp_paths().last()).fileName());
    QVERIFY(name->geometry().bottom() < last->height());
    QVERIFY(name->height() > 0);

    // At 100 % the same grid fits a layout on its own.
    ui::zoom_selector(window)->setCurrentIndex(3);
    QVERIFY(test_support::settle(window, 60000));
    QVERIFY(!label->isVisible());
    QCOMPARE(ui::grid_widget(window)->minimumHeight(), 0);
}

void TestLayoutLimit::no_lower_zoom_to_ask_for()
{
    // Past the height a widget can have, the rows would overlap all the same; at 25 % there is
    // no lower zoom: the line says what is wrong and asks for nothing.
    QCOMPARE(layout_limit::notice(layout_limit::max_height + 1, true),
             QStringLiteral("一覧の高さが表示できる上限（16,777,215 px）を超えるため、下の方の行が"
                            "重なって正しく表示されません。倍率を下げてください。"));
    QCOMPARE(layout_limit::notice(layout_limit::max_height + 1, false),
             QStringLiteral("一覧の高さが表示できる上限（16,777,215 px）を超えるため、下の方の行が"
                            "重なって正しく表示されません。"));
    QVERIFY(layout_limit::notice(layout_limit::max_height, true).isEmpty());
}

QTEST_MAIN(TestLayoutLimit)
#include "tst_layout_limit.moc"
