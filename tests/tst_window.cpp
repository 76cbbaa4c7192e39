/*
 * Checks what a newly built Pellavo window looks like and has set up before anyone touches it.
 * QTEST_MAIN makes the application and runs the private slots in turn; selectors_entries_data
 * fills a table, and selectors_entries then runs once per row of it. Each test builds its own
 * window, so widget state never passes from one test to the next; the process's working directory
 * is the one thing they share. Tests that depend on the screen or on the redraw wait for exposure
 * or call settle first, because showing and rebuilding finish in the event loop and not in the
 * constructor.
 */
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace ui = test_support::ui;

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void opens_as_a_plain_white_window();
    void top_bar_in_order();
    void selectors_entries_data();
    void selectors_entries();
    void reorder_bar_waits_below_the_grid();
    void construction_schedules_one_redraw_and_calls_no_slot();
    void working_directory_is_the_program_folder();
};

void TestWindow::opens_as_a_plain_white_window()
{
    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Pellavo"));
    QCOMPARE(window.size(), QSize(1200, 800));
    // White is not among the background selector's entries, so the window starts on a colour its
    // selector does not show: the current entry there carries #F5F5F5.
    QCOMPARE(window.current_bg(), QStringLiteral("#FFFFFF"));
    QCOMPARE(ui::grid_widget(window)->styleSheet(), QStringLiteral("background-color: #FFFFFF;"));
    // The pending first rebuild has to run before the grid is counted; otherwise a count of 0
    // would only show that nothing had been built yet.
    QVERIFY(test_support::settle(window));
    QCOMPARE(ui::grid(window)->count(), 0);
    QVERIFY(window.stamp_paths().isEmpty());
    QVERIFY(!window.main_path() && !window.tab_path() && !window.fixed_columns());
    QCOMPARE(window.zoom(), 1.0);
    QVERIFY(!window.reorder_mode());
    QVERIFY(ui::scroll(window)->widgetResizable());
    QCOMPARE(ui::scroll(window)->widget(), ui::grid_widget(window));
    QCOMPARE(ui::grid(window)->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(ui::grid(window)->spacing(), 0);
    // Only an initial size: the user may make it smaller or larger.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!window.isMaximized() && !window.isFullScreen());
}

void TestWindow::top_bar_in_order()
{
    Pellavo window;
    window.show();
    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3);
    QLayout *top = layout->itemAt(0)->layout();
    // layout() on a layout item gives null when the item holds a widget, so this also proves that
    // the bar is a nested layout before it is used below.
    QVERIFY(top);
    QCOMPARE(layout->itemAt(1)->widget(), ui::scroll(window));
    QCOMPARE(layout->itemAt(2)->widget(), ui::reorder_buttons_widget(window));

    const QList<QWidget *> expected = {ui::btn_load(window),         ui::bg_selector(window),
                                       ui::column_selector(window),  ui::zoom_selector(window),
                                       ui::btn_animation(window),    ui::btn_screenshot(window),
                                       ui::btn_reorder_mode(window), ui::btn_check(window)};
    // A failed QCOMPARE leaves the test, so comparing the counts first keeps expected[i] within
    // the list.
    QCOMPARE(top->count(), expected.size());
    QStringList shown;
    for (int i = 0; i < top->count(); ++i) {
        QWidget *widget = top->itemAt(i)->widget();
        QCOMPARE(widget, expected[i]);
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QCOMPARE(button->width(), 130);
            shown << button->text();
        } else {
            // The comparison above has already tied this widget to the expected list, where
            // whatever is not a push button is one of the three selectors.
            shown << qobject_cast<QComboBox *>(widget)->currentText();
        }
    }
    QCOMPARE(shown, QStringList({"スタンプ読み込み", "LINEライト背景", "自動調整", "100%",
                                 "アニメ再生", "スクショ保存", "並び替えモード", "入稿チェック"}));
    // Left to right on screen, not just in the layout.
    for (int i = 1; i < expected.size(); ++i)
        QVERIFY(expected[i - 1]->x() < expected[i]->x());
}

// Each row names a selector by its object name and gives its entries' texts, the data behind them
// and the index selected at start. The texts and data are matched by position, so both lists need
// the same length and order.
void TestWindow::selectors_entries_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QVariantList>("data");
    QTest::addColumn<int>("current");

    QTest::newRow("background") << "bg_selector"
                                << QStringList{"LINEライト背景", "LINEライトブルー背景",
                                               "LINEグレー背景", "LINEダーク背景", "任意色"}
                                << QVariantList{"#F5F5F5", "#A3B9D3", "#E6E6E6", "#1F1F1F", "custom"}
                                << 0;
    // The column data are strings, "4" included, while the zoom data below are doubles; the test
    // compares the types as well as the values.
    QTest::newRow("columns") << "column_selector" << QStringList{"自動調整", "4列固定"}
                             << QVariantList{"auto", "4"} << 0;
    // Index 3 is 100% with the data 1.0, which agrees with the zoom a new window reports.
    QTest::newRow("zoom") << "zoom_selector"
                          << QStringList{"25%", "50%", "75%", "100%", "150%", "200%"}
                          << QVariantList{0.25, 0.5, 0.75, 1.0, 1.5, 2.0} << 3;
}

void TestWindow::selectors_entries()
{
    QFETCH(QString, selector);
    QFETCH(QStringList, texts);
    QFETCH(QVariantList, data);
    QFETCH(int, current);

    Pellavo window;
    QComboBox *combo = test_support::named<QComboBox>(window, qPrintable(selector));
    QCOMPARE(combo->count(), texts.size());
    for (int i = 0; i < combo->count(); ++i) {
        QCOMPARE(combo->itemText(i), texts[i]);
        // QVariant treats equal numbers of different types as equal, so an integer 1 would pass
        // for 1.0. Comparing the type ids catches such a change, which the value comparison alone
        // would let through.
        QCOMPARE(combo->itemData(i).typeId(), data[i].typeId());
        QCOMPARE(combo->itemData(i), data[i]);
    }
    QCOMPARE(combo->currentIndex(), current);
}

void TestWindow::reorder_bar_waits_below_the_grid()
{
    Pellavo window;
    window.show();
    // Children of a window that has not been shown are never visible, so without this wait the
    // next check would pass even for a bar that appears along with the window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!ui::reorder_buttons_widget(window)->isVisible());
    QCOMPARE(ui::reorder_buttons_layout(window)->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(ui::reorder_buttons_layout(window)->spacing(), 10);
    const QList<QPushButton *> buttons = {ui::btn_swap_selected(window), ui::btn_rename(window),
                                          ui::btn_reorder_save(window),
                                          ui::btn_reorder_cancel(window)};
    const QStringList texts = {"選択した2つを入れ替える", "並び順でリネーム",
                               "並び順を確定して戻る", "キャンセル（並び替えを破棄）"};
    QCOMPARE(ui::reorder_buttons_layout(window)->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ui::reorder_buttons_layout(window)->itemAt(i)->widget(), buttons[i]);
        QCOMPARE(buttons[i]->text(), texts[i]);
        QCOMPARE(buttons[i]->minimumWidth(), 0); // no fixed width
    }
}

void TestWindow::construction_schedules_one_redraw_and_calls_no_slot()
{
    QTemporaryDir dir;
    // The file must exist before open_folder reads the directory; one picture is enough, as the
    // test counts cells to count rebuilds.
    QVERIFY(test_support::write_png(dir.filePath("a.png"), 10, 10, Qt::red));
    Pellavo window;
    // The white background asked for the first rebuild; filling the selectors ran no slot
    // (the background selector's own first entry would have set #F5F5F5).
    QVERIFY(window.redraw_pending());
    QCOMPARE(window.current_bg(), QStringLiteral("#FFFFFF"));
    QCOMPARE(window.zoom(), 1.0);
    QVERIFY(!window.fixed_columns());

    // One sticker makes each rebuild add exactly one cell to count.
    QVERIFY(window.open_folder(dir.path()));
    // The counter starts after the folder is opened and before the event loop runs, so it sees the
    // cell of the pending rebuild. Whatever opening and showing ask for has to merge into that one
    // rebuild.
    test_support::ChildAddedCounter rebuilds(ui::grid_widget(window));
    window.show(); // its resize arrives while the first rebuild is pending
    QVERIFY(test_support::settle(window));
    // Keeps the event loop running a little longer, so that a second rebuild arriving late would
    // still be counted.
    QTest::qWait(50);
    QCOMPARE(rebuilds.count, 1);
}

void TestWindow::working_directory_is_the_program_folder()
{
    // Moving to the root first makes the test mean something: started from the program's folder,
    // it would pass even if the constructor left the directory alone.
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    Pellavo window;
    QCOMPARE(window.base_dir(), QCoreApplication::applicationDirPath());
    QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class; without it the meta-object code would be missing at link time.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
