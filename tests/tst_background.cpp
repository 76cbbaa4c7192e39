/*
 * Drives a Pellavo window through its background selector and checks the colour it stores, the
 * style sheet of the grid and the caption colour of the first cell. The colour and the grid style
 * sheet change at once, while the cells are replaced by a later redraw, so checks on captions wait
 * for the event loop. Tests that need a cell load the one picture that init() writes into a shared
 * temporary folder. The custom colour entry opens a modal dialog, so its handler is queued before
 * the selector is moved.
 */
#include "test_support.h"
#include "viewer.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace ui = test_support::ui;

class TestBackground : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again for each data row, so the picture is
    // rewritten every time; a failed check here skips the test that would follow.
    void init();
    void brightness_rule_data();
    void brightness_rule();
    void preset_restyles_grid_and_captions_data();
    void preset_restyles_grid_and_captions();
    void first_preset_applies_only_after_a_change();
    void colour_dialog_accepted();
    void colour_dialog_cancelled_changes_nothing();

private:
    QString caption_style(const Pellavo &window);
    // Lives as long as the test object, so all tests share one folder, which is deleted together
    // with its contents on destruction.
    QTemporaryDir dir;
};

void TestBackground::init()
{
    QVERIFY(dir.isValid());
    QVERIFY(test_support::write_png(dir.filePath("01.png"), 40, 30, Qt::blue));
}

// Reads the style of the second label in the first cell, which is the caption. A missing cell or a
// label count other than two yields an empty string, so a comparison fails, or is retried by
// QTRY_COMPARE, instead of reading past the list.
QString TestBackground::caption_style(const Pellavo &window)
{
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);
    if (!cell)
        return QString();
    const QList<QLabel *> labels = cell->findChildren<QLabel *>();
    return labels.size() == 2 ? labels[1]->styleSheet() : QString();
}

void TestBackground::brightness_rule_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("dark");

    QTest::newRow("white") << "#FFFFFF" << false;
    QTest::newRow("light preset") << "#F5F5F5" << false;
    QTest::newRow("light blue preset") << "#A3B9D3" << false;
    QTest::newRow("grey preset") << "#E6E6E6" << false;
    QTest::newRow("dark preset") << "#1F1F1F" << true;
    QTest::newRow("dark preset, lower case") << "#1f1f1f" << true;
    // 127.99999999999999 in double precision, summed red, green, then blue
    QTest::newRow("808080 just below 128") << "#808080" << true;
    QTest::newRow("818181") << "#818181" << false;
    // With weights 0.299, 0.587 and 0.114, the channels 4, 210 and 31 give 1.196 + 123.27 + 3.534
    // = 128, which counts as light: dark means strictly below 128.
    QTest::newRow("04D21F exactly 128") << "#04D21F" << false;
    QTest::newRow("04d21f exactly 128") << "#04d21f" << false;
    QTest::newRow("black") << "#000000" << true;
    QTest::newRow("every leading # removed") << "###1F1F1F" << true;
    QTest::newRow("no #") << "1F1F1F" << true;
    // Black in both rows, yet light: only six digits after the leading # signs are judged by
    // brightness.
    QTest::newRow("short form counts as light") << "#000" << false;
    QTest::newRow("too long counts as light") << "#0000000" << false;
}

void TestBackground::brightness_rule()
{
    QFETCH(QString, colour);
    QFETCH(bool, dark);
    Pellavo window;
    window.change_bg(colour);
    // The string is kept exactly as passed, including lower case, extra # signs and a wrong
    // length.
    QCOMPARE(window.current_bg(), colour);
    QCOMPARE(window.is_dark_bg(), dark);
}

void TestBackground::preset_restyles_grid_and_captions_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("caption_colour");

    QTest::newRow("LINEライトブルー背景") << 1 << "#A3B9D3"
                                          << "#333333";
    QTest::newRow("LINEグレー背景") << 2 << "#E6E6E6"
                                    << "#333333";
    QTest::newRow("LINEダーク背景") << 3 << "#1F1F1F"
                                    << "#FFFFFF";
}

void TestBackground::preset_restyles_grid_and_captions()
{
    QFETCH(int, index);
    QFETCH(QString, colour);
    QFETCH(QString, caption_colour);

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    // A new window is white, so captions start dark. The two light presets expect this same style
    // again, and only the third row changes it.
    QCOMPARE(caption_style(window), QStringLiteral("color: #333333; font-size: 9pt;"));
    // Kept only to compare addresses later; the redraw replaces this cell, so it must not be
    // dereferenced after that.
    QWidget *before = test_support::grid_widget_at(window, 0, 0);

    ui::bg_selector(window)->setCurrentIndex(index);
    QCOMPARE(window.current_bg(), colour);
    QCOMPARE(ui::grid_widget(window)->styleSheet(), "background-color: " + colour + ";");
    QVERIFY(window.redraw_pending());
    // Waiting for a new cell matters for the light presets, whose old caption would already
    // satisfy the next check.
    QTRY_VERIFY(test_support::grid_widget_at(window, 0, 0) != before);
    QCOMPARE(caption_style(window), "color: " + caption_colour + "; font-size: 9pt;");
    // The colour reaches the whole visible grid area.
    QCOMPARE(ui::grid_widget(window)->grab().toImage().pixelColor(ui::grid_widget(window)->width()
                                                                          - 2,
                                                                  ui::grid_widget(window)->height()
                                                                          - 2),
             QColor(colour));
}

void TestBackground::first_preset_applies_only_after_a_change()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
    // The combo box emits no index change when the index stays the same, so the first preset,
    // #F5F5F5, is not applied over the initial white.
    ui::bg_selector(window)->setCurrentIndex(0); // already current: no change, white stays
    QCOMPARE(window.current_bg(), QStringLiteral("#FFFFFF"));
    QVERIFY(!window.redraw_pending());
    // Moving away and back makes index 0 a real change.
    ui::bg_selector(window)->setCurrentIndex(2);
    ui::bg_selector(window)->setCurrentIndex(0);
    QCOMPARE(window.current_bg(), QStringLiteral("#F5F5F5"));
}

void TestBackground::colour_dialog_accepted()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));

    QString title;
    // Starts as true so that the check below fails if the handler never runs.
    bool had_parent = true;
    QColor initial;
    test_support::Modals modals;
    // Must be queued first, because the dialog blocks inside setCurrentIndex() until it is closed.
    // By the time that call returns, the captured variables are filled.
    modals.then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QColorDialog *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        had_parent = dialog->parentWidget() != nullptr;
        initial = dialog->currentColor();
        dialog->setCurrentColor(QColor(0x80, 0x80, 0x80));
        dialog->accept();
    });
    ui::bg_selector(window)->setCurrentIndex(4);
    QCOMPARE(initial, QColor(Qt::white));
    QVERIFY(!had_parent);
    QVERIFY(!title.isEmpty()); // Qt's own title
    QCOMPARE(window.current_bg(), QStringLiteral("#808080"));
    QCOMPARE(ui::grid_widget(window)->styleSheet(), QStringLiteral("background-color: #808080;"));
    // The style sheet above is already updated, but the caption turns white only once the cells
    // are rebuilt; #808080 falls just under the dark limit.
    QTRY_COMPARE(caption_style(window), QStringLiteral("color: #FFFFFF; font-size: 9pt;"));
    QCOMPARE(ui::bg_selector(window)->currentText(), QStringLiteral("任意色"));

    // Choosing the current entry again changes no index and opens nothing.
    ui::bg_selector(window)->setCurrentIndex(4);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(modals.seen.size(), 1);
}

void TestBackground::colour_dialog_cancelled_changes_nothing()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    // Starting from a preset other than white shows that cancelling keeps the current colour
    // rather than returning to the initial one.
    ui::bg_selector(window)->setCurrentIndex(3);
    // The redraw caused by the preset has to finish before the cell is remembered, or it would
    // replace that cell and break the comparison at the end.
    QVERIFY(test_support::settle(window));
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);

    test_support::Modals modals;
    modals.then([](QWidget *modal) {
        QVERIFY(qobject_cast<QColorDialog *>(modal));
        static_cast<QDialog *>(modal)->reject();
    });
    ui::bg_selector(window)->setCurrentIndex(4);
    QCOMPARE(window.current_bg(), QStringLiteral("#1F1F1F"));
    QCOMPARE(ui::grid_widget(window)->styleSheet(), QStringLiteral("background-color: #1F1F1F;"));
    QVERIFY(!window.redraw_pending());
    // Gives a delayed redraw time to run, so an unchanged cell means that none was queued.
    QTest::qWait(50);
    QCOMPARE(test_support::grid_widget_at(window, 0, 0), cell);
    // The selector stays on the custom entry after a cancel, although the colour is still that of
    // the third preset.
    QCOMPARE(ui::bg_selector(window)->currentText(), QStringLiteral("任意色"));
}

// Creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TestBackground)
#include "tst_background.moc"
