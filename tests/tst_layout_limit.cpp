// A grid taller than Qt's layouts can be: its rows would be pushed onto one another without a
// word, so the window says so in a line over the grid, and lays out nothing differently.

#include "layout_limit.h"
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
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
    void a_line_over_a_grid_too_tall_data();
    void a_line_over_a_grid_too_tall();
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

void TestLayoutLimit::a_line_over_a_grid_too_tall_data()
{
    // One column of cells 724 px tall at 200 %: 724 rows need 524,176 px, 725 need 524,900, past
    // the 524,287 a layout can give.
    QTest::addColumn<int>("stickers");
    QTest::addColumn<bool>("notice");
    QTest::newRow("725 rows do not") << 725 << true;
    QTest::newRow("724 rows fit") << 724 << false; // the file the rows above had removed
}

void TestLayoutLimit::a_line_over_a_grid_too_tall()
{
    QFETCH(int, stickers);
    QFETCH(bool, notice);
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
    QCOMPARE(label->isVisible(), notice);
    QCOMPARE(window.layout()->indexOf(label), notice ? 1 : -1);
    QCOMPARE(window.layout()->count(), notice ? 4 : 3);
    if (notice) {
        QCOMPARE(label->text(),
                 QStringLiteral("一覧の高さが表示できる上限（524,287 px）を超えるため、下の方の行が"
                                "重なって正しく表示されません。倍率を下げてください。"));
        // What the notice warns of: the last row is not where its height puts it.
        QVERIFY(test_support::grid_widget_at(window, stickers - 1, 0)->y() < (stickers - 1) * 724);
    } else {
        QCOMPARE(test_support::grid_widget_at(window, stickers - 1, 0)->y(), (stickers - 1) * 724);
    }

    // At 100 % the same grid fits, and the line goes.
    ui::zoom_selector(window)->setCurrentIndex(3);
    QVERIFY(test_support::settle(window, 60000));
    QVERIFY(!label->isVisible());
    QCOMPARE(window.layout()->indexOf(label), -1);
}

void TestLayoutLimit::no_lower_zoom_to_ask_for()
{
    // At 25 % there is no lower zoom: the line says what is wrong and asks for nothing.
    QCOMPARE(layout_limit::notice(layout_limit::max_height + 1, false),
             QStringLiteral("一覧の高さが表示できる上限（524,287 px）を超えるため、下の方の行が"
                            "重なって正しく表示されません。"));
    QVERIFY(layout_limit::notice(layout_limit::max_height, true).isEmpty());
}

QTEST_MAIN(TestLayoutLimit)
#include "tst_layout_limit.moc"
