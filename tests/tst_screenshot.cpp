/*
 * Presses the screenshot button of a real Pellavo window and checks what the user gets: the save
 * dialog, the PNG on disk, the line on standard output and the warning when saving fails. A Modals
 * script holds the answers for the dialogs in the order they will open; its steps record what they
 * saw into plain structs, and the test compares these after the click has returned. Standard
 * output is redirected around the click alone. Each row starts with a fresh temporary folder and
 * without a picture at the proposed path.
 */
#include "failure_text.h"
#include "png_file.h"
#include "test_support.h"
#include "viewer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace ui = test_support::ui;

namespace {

// Compared with the start of the saved file, so a picture written in another format under the
// chosen name is caught.
const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);

// The handler that was active before initTestCase() put drop_platform_noise() in front of it.
QtMessageHandler test_log_handler = nullptr;

// The offscreen platform warns whenever a dialog opens; that says nothing about Pellavo and would
// land in the captured standard output through the test log.
void drop_platform_noise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The whole text must match, so any other warning still goes on to the previous handler.
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    // Passing messages on keeps Qt Test's own handler at work, which ignoreMessage() relies on.
    test_log_handler(type, context, message);
}

// Everything written to file descriptor 1 between construction and take(), the test log
// included: a stray warning in that span shows up as unexpected output.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        // Text that is already buffered belongs to the old target. Without this flush it would
        // come out later, in the captured file.
        std::fflush(stdout);
        // Keeps a second descriptor on the real output, so that restore() can put it back after
        // dup2() has replaced it.
        saved_fd = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    QByteArray take()
    {
        // Restoring comes first because it flushes the C buffer into the file; reading earlier
        // could miss the last lines.
        restore();
        return test_support::read_bytes(file.fileName());
    }

private:
    void restore()
    {
        // Makes a second call harmless: after take() the destructor finds -1 and does nothing.
        if (saved_fd < 0)
            return;
        // Must come before descriptor 1 is switched back, or the buffered text would go to the
        // real output instead of the file.
        std::fflush(stdout);
        ::dup2(saved_fd, STDOUT_FILENO);
        ::close(saved_fd);
        // Marks the redirection as undone.
        saved_fd = -1;
    }

    // Receives the output and is deleted together with the capture.
    QTemporaryFile file;
    // The saved copy of the real output, or -1 while nothing is redirected.
    int saved_fd = -1;
};

using test_support::Modals;

// What the save dialog showed. Steps only record and close; the test checks afterwards.
struct SaveDialogSeen
{
    // Stays false when the step did not run or met another kind of window, so tests check it
    // before they rely on the other fields.
    bool is_file_dialog = false;
    QWidget *parent = nullptr;
    QString title;
    QString directory;
    QString file_name;
    QStringList selected;
    QStringList filters;
    // Starts as the opposite of what is expected, so AcceptSave can only come from the dialog
    // itself.
    QFileDialog::AcceptMode accept_mode = QFileDialog::AcceptOpen;
};

// Records the save dialog, then accepts path, or cancels when path is empty.
Modals::Step save_dialog_step(SaveDialogSeen &seen, const QString &path)
{
    // The record is captured by reference and has to outlive the script; the tests declare it
    // before the Modals object. The path is copied.
    return [&seen, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // This is the object name of the name field in Qt's own, non-native file dialog.
        auto *name_edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                                 : nullptr;
        if (!name_edit) {
            // An unexpected window is closed and the record left untouched, so the test fails on
            // its checks instead of waiting at an open dialog.
            Modals::dismiss(modal);
            return;
        }
        seen.is_file_dialog = true;
        seen.parent = dialog->parentWidget();
        seen.title = dialog->windowTitle();
        seen.directory = dialog->directory().absolutePath();
        seen.file_name = name_edit->text();
        seen.selected = dialog->selectedFiles();
        seen.filters = dialog->nameFilters();
        seen.accept_mode = dialog->acceptMode();
        // The record is complete before the dialog is closed, for cancelling as well as for
        // accepting.
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The absolute path replaces the proposal, folder included. If the file exists, accept()
        // raises the question about replacing it, which the next step of the script has to answer.
        name_edit->setText(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public slot
    };
}

struct MessageBoxSeen
{
    // False means that no message box was seen, which the tests for a new file rely on for the
    // question.
    bool is_message_box = false;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Kept beside the standard buttons because a button added with a custom role would not show up
    // in that set.
    int button_count = 0;
    QMessageBox::StandardButtons standard_buttons;
};

// Records the message box, then clicks its answer button.
Modals::Step message_box_step(MessageBoxSeen &seen, QMessageBox::StandardButton answer)
{
    // As with the save dialog, the record is held by reference and must outlive the script.
    return [&seen, answer](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            Modals::dismiss(modal);
            return;
        }
        seen.is_message_box = true;
        seen.parent = box->parentWidget();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.button_count = int(box->buttons().size());
        seen.standard_buttons = box->standardButtons();
        // button() gives null when the box lacks the wanted answer. The box is then rejected, so
        // the test goes on to its checks.
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->reject();
    };
}

QString program_folder()
{
    // The running application is the test itself, so this is the folder of the test's executable.
    return QCoreApplication::applicationDirPath();
}

QByteArray success_line(const QString &path)
{
    // The tests compare this with the complete output, so an extra line or a missing newline fails
    // as well.
    return (QStringLiteral("スクリーンショット保存: ") + path + QLatin1Char('\n')).toUtf8();
}

QColor shown_color(const Pellavo &window, const QPoint &pos)
{
    // Grabs the window the way a user's eye gets it, from the screen. The position counts image
    // pixels, which match widget coordinates at a device pixel ratio of 1.
    return QApplication::primaryScreen()->grabWindow(window.winId()).toImage().pixelColor(pos);
}

QPoint grid_centre(const Pellavo &window)
{
    // Converted to the window's coordinates, because both the grab and the saved picture start at
    // the window's top left corner.
    return ui::grid_widget(window)->mapTo(&window, ui::grid_widget(window)->rect().center());
}

} // namespace

class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole run; the returned handler is what messages are passed on to.
    void initTestCase() { test_log_handler = qInstallMessageHandler(drop_platform_noise); }
    void init();
    void cleanup();
    void dialog_proposes_pellavo_png_in_program_folder_and_cancel_is_silent_data();
    void dialog_proposes_pellavo_png_in_program_folder_and_cancel_is_silent();
    void saves_png_under_exactly_the_chosen_name_data();
    void saves_png_under_exactly_the_chosen_name();
    void failed_save_is_reported_not_announced_data();
    void failed_save_is_reported_not_announced();
    void failed_write_keeps_the_old_file_data();
    void failed_write_keeps_the_old_file();
    void picture_is_the_whole_window_data();
    void picture_is_the_whole_window();

private:
    // Lies outside the temporary folder, so init() and cleanup() have to remove it by name.
    QString proposed_path() const { return program_folder() + QStringLiteral("/pellavo.png"); }
    // Replaced for each row, so that listings of the folder show just what this row made.
    std::unique_ptr<QTemporaryDir> temp;
};

void TestScreenshot::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    // A picture left by an aborted run would make the dialog ask about replacing it, and the
    // script has no answer ready for that.
    QFile::remove(proposed_path());
}

void TestScreenshot::cleanup()
{
    QFile::remove(proposed_path());
    // Deletes the folder with its contents now rather than at the next init().
    temp.reset();
}

void TestScreenshot::dialog_proposes_pellavo_png_in_program_folder_and_cancel_is_silent_data()
{
    QTest::addColumn<bool>("load_first");
    QTest::newRow("fresh window") << false;
    // The proposal stays with the program's folder, not with the last folder the user opened.
    QTest::newRow("after loading a set elsewhere") << true;
}

void TestScreenshot::dialog_proposes_pellavo_png_in_program_folder_and_cancel_is_silent()
{
    QFETCH(bool, load_first);
    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString set = temp->filePath(QStringLiteral("set"));
    // Made in both rows, because the listing at the end looks into it either way.
    QVERIFY(QDir().mkpath(set));
    if (load_first) {
        QVERIFY(test_support::write_png(set + QStringLiteral("/01.png"), 40, 40, Qt::red));
        Modals script;
        // Answers the folder dialog of the load button. This script ends with the block, before
        // the one for the save dialog is made.
        script.then([set](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->setDirectory(set);
                static_cast<QDialog *>(dialog)->accept();
            } else {
                Modals::dismiss(modal);
            }
        });
        QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
        QCOMPARE(script.answered, 1);
        // Shows that the set was really loaded; otherwise the row would repeat the fresh window.
        QCOMPARE(window.stamp_paths().size(), 1);
    }
    // Lets the window come to rest first, so that output from loading does not fall into the
    // captured span.
    QVERIFY(test_support::settle(window));

    SaveDialogSeen dialog;
    Modals script;
    // An empty path makes the step cancel the dialog.
    script.then(save_dialog_step(dialog, QString()));
    QByteArray output;
    {
        StdoutCapture capture;
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
        // Read inside the block, while the capture still exists.
        output = capture.take();
    }

    QCOMPARE(script.answered, 1);
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(dialog.is_file_dialog);
    QCOMPARE(dialog.parent, &window);
    QCOMPARE(dialog.title, QStringLiteral("スクリーンショットを保存"));
    QCOMPARE(dialog.accept_mode, QFileDialog::AcceptSave);
    QCOMPARE(dialog.directory, program_folder());
    QCOMPARE(dialog.file_name, QStringLiteral("pellavo.png"));
    // The complete proposed path, to show that folder and name belong together and not just each
    // on its own.
    QCOMPARE(dialog.selected, QStringList{proposed_path()});
    QCOMPARE(dialog.filters, QStringList{QStringLiteral("PNG Files (*.png)")});

    QCOMPARE(output, QByteArray());
    QVERIFY(!QFileInfo::exists(proposed_path()));
    // The loaded folder gets no picture either; hidden files are listed too, so a temporary one
    // would show.
    QCOMPARE(QDir(set).entryList(QDir::Files | QDir::Hidden),
             load_first ? QStringList{QStringLiteral("01.png")} : QStringList());
}

void TestScreenshot::saves_png_under_exactly_the_chosen_name_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder; empty: the proposed path
    QTest::addColumn<bool>("exists");

    // An empty name stands for the proposed path; the other rows save into the temporary folder.
    QTest::newRow("proposed name") << QString() << false;
    QTest::newRow("without suffix") << QStringLiteral("shot") << false;
    // The suffix is kept and does not choose the format: the file named .jpg must still hold a
    // PNG.
    QTest::newRow("other suffix") << QStringLiteral("shot.jpg") << false;
    QTest::newRow("Japanese name with spaces") << QStringLiteral("スクショ 1 .png") << false;
    QTest::newRow("over an existing file") << QStringLiteral("old.png") << true;
}

void TestScreenshot::saves_png_under_exactly_the_chosen_name()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    const QString path = name.isEmpty() ? proposed_path() : temp->filePath(name);
    // The old content is no picture, so an image that loads afterwards can only be the new one.
    if (exists)
        QVERIFY(test_support::write_bytes(path, "not a picture, to be replaced"));

    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::settle(window));

    SaveDialogSeen dialog;
    MessageBoxSeen confirm;
    Modals script;
    // The order of the steps is the order of the dialogs: the question about replacing opens while
    // the save dialog is being accepted.
    script.then(save_dialog_step(dialog, path));
    if (exists)
        script.then(message_box_step(confirm, QMessageBox::Yes));
    QByteArray output;
    {
        StdoutCapture capture;
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
        output = capture.take();
    }

    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(dialog.is_file_dialog);
    if (exists) {
        // The dialog's own question before a file is replaced.
        QCOMPARE(script.answered, 2);
        QVERIFY(confirm.is_message_box);
        // The question has to name the file, so that the user knows what is about to be replaced.
        QVERIFY2(confirm.text.contains(QFileInfo(path).fileName()), qPrintable(confirm.text));
    }
    QCOMPARE(output, success_line(path));

    const QByteArray bytes = test_support::read_bytes(path);
    QVERIFY2(bytes.startsWith(png_signature), qPrintable(path));
    QImage image;
    // Naming the format forces the PNG decoder, whatever the file is called.
    QVERIFY(image.loadFromData(bytes, "PNG"));
    QCOMPARE(image.size(), window.size());
    // That name and no other: no suffix added, nothing beside it.
    if (!name.isEmpty())
        QCOMPARE(QDir(temp->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestScreenshot::failed_save_is_reported_not_announced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("obstacle"); // a regular file made first, or none

    // In one row the parent folder is absent, in the other a regular file stands where a folder
    // would have to be, so the path cannot be created in either.
    QTest::newRow("folder does not exist") << QStringLiteral("missing/shot.png") << QString();
    QTest::newRow("below a regular file")
            << QStringLiteral("file.txt/shot.png") << QStringLiteral("file.txt");
}

void TestScreenshot::failed_save_is_reported_not_announced()
{
    QFETCH(QString, name);
    QFETCH(QString, obstacle);
    const QString path = temp->filePath(name);
    if (!obstacle.isEmpty())
        QVERIFY(test_support::write_bytes(temp->filePath(obstacle), "plain text"));
    // Taken after the obstacle has been made, so any difference later comes from the attempt to
    // save.
    const QStringList before = QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden);

    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::settle(window));

    SaveDialogSeen dialog;
    MessageBoxSeen warning;
    Modals script;
    script.then(save_dialog_step(dialog, path));
    script.then(message_box_step(warning, QMessageBox::Ok));
    // The path is escaped because its dots and other signs mean something in a pattern. Qt Test
    // also fails if the message does not come, so this requires the warning in the log as well as
    // absorbing it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)));
    QByteArray output;
    {
        StdoutCapture capture;
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
        output = capture.take();
    }

    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.answered, 2);
    QVERIFY(dialog.is_file_dialog);
    // Neither a success line nor the log message may reach standard output.
    QCOMPARE(output, QByteArray());
    QVERIFY(warning.is_message_box);
    QCOMPARE(warning.parent, &window);
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("スクリーンショットを保存"));
    QVERIFY2(warning.text.startsWith(
                     QStringLiteral("スクリーンショットを保存できませんでした。\n\n")),
             qPrintable(warning.text));
    QVERIFY2(warning.text.contains(path), qPrintable(warning.text));
    QCOMPARE(warning.button_count, 1);
    QCOMPARE(warning.standard_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    QVERIFY(!QFileInfo::exists(path));
    // No missing folder was created on the way and no partial file left behind.
    QCOMPARE(QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QVERIFY(window.isVisible());
}

void TestScreenshot::failed_write_keeps_the_old_file_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("over an existing file, after the dialog's question") << true;
    QTest::newRow("new file") << false;
}

// As on a full disk, where Qt's own save reported success: write() takes part of the picture,
// then fails.
void TestScreenshot::failed_write_keeps_the_old_file()
{
    QFETCH(bool, exists);
    const QString path = temp->filePath(QStringLiteral("shot.png"));
    // A valid small PNG, so the old file is a picture that would be a real loss.
    const QByteArray old_bytes = test_support::png_bytes(QImage(8, 8, QImage::Format_RGB32));
    if (exists)
        QVERIFY(test_support::write_bytes(path, old_bytes));
    const QStringList before = QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden);

    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::settle(window));
    constexpr int limit = 4096;
    // The window is encoded here just to learn the size of the file that will be attempted.
    const QByteArray whole = test_support::png_bytes(
            QApplication::primaryScreen()->grabWindow(window.winId()).toImage());
    // Twice the limit of 4096 bytes leaves room for the program's encoding to come out smaller
    // than this one and still hit the limit midway.
    QVERIFY2(whole.size() > 2 * limit, "the picture must not fit under the limit");

    SaveDialogSeen dialog;
    MessageBoxSeen confirm;
    MessageBoxSeen warning;
    Modals script;
    script.then(save_dialog_step(dialog, path));
    if (exists)
        script.then(message_box_step(confirm, QMessageBox::Yes));
    // The warning comes last, after the save dialog and, for an existing file, the question.
    script.then(message_box_step(warning, QMessageBox::Ok));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)));
    QByteArray output;
    {
        StdoutCapture capture;
        // The limit lives as long as this block, so it covers the saving and not the checks after
        // it.
        const test_support::FileSizeLimit guard{limit};
        QVERIFY(guard.active);
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
        output = capture.take();
    }

    QCOMPARE(script.unexpected, QStringList());
    // Three dialogs when a file is replaced: save, question, warning. Without the question there
    // are two.
    QCOMPARE(script.answered, exists ? 3 : 2);
    QVERIFY(dialog.is_file_dialog);
    QCOMPARE(confirm.is_message_box, exists);
    QCOMPARE(output, QByteArray()); // no success line
    QVERIFY(warning.is_message_box);
    QCOMPARE(warning.parent, &window);
    QCOMPARE(warning.title, QStringLiteral("スクリーンショットを保存"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.standard_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    png_file::SaveResult failed;
    // EFBIG is the error that write() gives beyond a file size limit; kept_file tells whether
    // there was an old file to keep.
    failed.error = EFBIG;
    failed.kept_file = exists;
    QCOMPARE(warning.text, failure_text::screenshot_failure(path, failed));
    // These sentences are spelled out because the comparison above would still agree if
    // failure_text itself lost them.
    QVERIFY2(warning.text.contains(QStringLiteral("ファイルが大きすぎます。")),
             qPrintable(warning.text));
    QCOMPARE(warning.text.contains(QStringLiteral("元のファイルはそのままです。")), exists);

    // The old picture byte for byte, or no file at all; no cut-off or temporary file beside it.
    QCOMPARE(QDir(temp->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    if (exists)
        QCOMPARE(test_support::read_bytes(path), old_bytes);
    QVERIFY(window.isVisible());
}

void TestScreenshot::picture_is_the_whole_window_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<bool>("reorder");
    QTest::addColumn<QColor>("expected");

    const QString dark = QStringLiteral("LINEダーク背景");
    QTest::newRow("dark") << dark << false << QColor(0x1F, 0x1F, 0x1F);
    QTest::newRow("light blue") << QStringLiteral("LINEライトブルー背景") << false
                                << QColor(0xA3, 0xB9, 0xD3);
    // Reorder mode adds its own row of buttons, which has to be in the picture while the grid
    // keeps its colour.
    QTest::newRow("dark, reorder mode") << dark << true << QColor(0x1F, 0x1F, 0x1F);
}

void TestScreenshot::picture_is_the_whole_window()
{
    QFETCH(QString, background);
    QFETCH(bool, reorder);
    QFETCH(QColor, expected);
    const QString path = temp->filePath(QStringLiteral("shot.png"));

    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::settle(window));
    const int index = ui::bg_selector(window)->findText(background);
    // findText() gives -1 for a name that is not in the list, and setting that index would clear
    // the selection.
    QVERIFY(index >= 0);
    ui::bg_selector(window)->setCurrentIndex(index);
    if (reorder)
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    // The picture comes from the screen: wait until the new colour is painted there.
    QTRY_COMPARE(shown_color(window, grid_centre(window)), expected);

    SaveDialogSeen dialog;
    Modals script;
    script.then(save_dialog_step(dialog, path));
    QByteArray output;
    {
        StdoutCapture capture;
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
        output = capture.take();
    }
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(dialog.is_file_dialog);
    QCOMPARE(output, success_line(path));

    QImage image;
    QVERIFY(image.load(path, "PNG"));
    QCOMPARE(image.size(), window.size());
    // The same point and colour that were seen on the screen just before, now read from the file.
    QCOMPARE(image.pixelColor(grid_centre(window)), expected);
    // The top bar is in the picture too: buttons and captions, not a plain strip.
    const QRect top_bar(0, 0, window.width(), ui::scroll(window)->y());
    QVERIFY(!top_bar.isEmpty());
    // A plain strip has one colour and a border adds another, so more than two means that
    // something is drawn there.
    QVERIFY(test_support::colour_count(image.copy(top_bar)) > 2);
    if (reorder) {
        QVERIFY(ui::reorder_buttons_widget(window)->isVisible());
        QVERIFY(test_support::colour_count(
                        image.copy(ui::reorder_buttons_widget(window)->geometry()))
                > 2);
    }
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
