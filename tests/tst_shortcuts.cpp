/*
 * Sends key sequences to a freshly shown window and checks what they bring about: a file dialog
 * with the expected caption, a new zoom level or a closed window. A last case reads the tooltips
 * that name the keys. Qt Test runs init() before and cleanup() after each test function and data
 * row, so no zoom level or stamp list carries over. init() waits for the window to become active
 * before any key goes out, because Qt matches shortcuts against the active window.
 */
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace ui = test_support::ui;

class TestShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keys_open_their_dialogs_data();
    void keys_open_their_dialogs();
    void zoom_keys_step_the_selector();
    void quit_key_closes_the_window();
    void tooltips_name_the_keys();

private:
    std::unique_ptr<Pellavo> window;
};

void TestShortcuts::init()
{
    window = std::make_unique<Pellavo>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(test_support::settle(*window));
}

void TestShortcuts::cleanup()
{
    window.reset();
}

void TestShortcuts::keys_open_their_dialogs_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("caption");

    QTest::newRow("open") << QKeySequence(Qt::CTRL | Qt::Key_O) << "スタンプフォルダを選択";
    QTest::newRow("save") << QKeySequence(Qt::CTRL | Qt::Key_S) << "スクリーンショットを保存";
}

void TestShortcuts::keys_open_their_dialogs()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, caption);
    QString seen;
    test_support::Modals modals;
    // The handler notes the caption first and then rejects the dialog, so no path is chosen and
    // stamp_paths() has to stay empty.
    modals.then([&](QWidget *modal) {
        seen = modal->windowTitle();
        QVERIFY(qobject_cast<QFileDialog *>(modal));
        static_cast<QDialog *>(modal)->reject();
    });
    QTest::keySequence(window.get(), keys);
    // Polls, since the handler may fill `seen` only after keySequence() has returned.
    QTRY_COMPARE(seen, caption);
    QVERIFY(window->stamp_paths().isEmpty());
}

void TestShortcuts::zoom_keys_step_the_selector()
{
    const QKeySequence zoom_in(Qt::CTRL | Qt::Key_Plus);
    const QKeySequence zoom_out(Qt::CTRL | Qt::Key_Minus);
    QTest::keySequence(window.get(), zoom_in);
    QCOMPARE(ui::zoom_selector(*window)->currentText(), QStringLiteral("150%"));
    QCOMPARE(window->zoom(), 1.5);
    QVERIFY(window->redraw_pending());
    QTest::keySequence(window.get(), zoom_in);
    QTest::keySequence(window.get(), zoom_in); // no step above 200 %
    QCOMPARE(ui::zoom_selector(*window)->currentText(), QStringLiteral("200%"));
    // From 200%, seven presses must end at exactly 25%; the levels in between are not checked.
    for (int i = 0; i < 7; ++i)
        QTest::keySequence(window.get(), zoom_out);
    QCOMPARE(ui::zoom_selector(*window)->currentText(), QStringLiteral("25%"));
    QCOMPARE(window->zoom(), 0.25);
}

void TestShortcuts::quit_key_closes_the_window()
{
    QKeySequence quit = QKeySequence(QKeySequence::Quit);
    if (quit.isEmpty())
        quit = QKeySequence(Qt::CTRL | Qt::Key_Q); // where the platform has no quit key
    QTest::keySequence(window.get(), quit);
    QTRY_VERIFY(!window->isVisible());
}

void TestShortcuts::tooltips_name_the_keys()
{
    QVERIFY(ui::btn_load(*window)->toolTip().contains("Ctrl+O"));
    QVERIFY(ui::btn_screenshot(*window)->toolTip().contains("Ctrl+S"));
    QVERIFY(ui::zoom_selector(*window)->toolTip().contains("Ctrl++"));
    QVERIFY(ui::zoom_selector(*window)->toolTip().contains("Ctrl+-"));
    // The captions stay as they are.
    QCOMPARE(ui::btn_load(*window)->text(), QStringLiteral("スタンプ読み込み"));
    QCOMPARE(ui::btn_screenshot(*window)->text(), QStringLiteral("スクショ保存"));
}

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
