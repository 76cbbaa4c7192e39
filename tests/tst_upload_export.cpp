// The upload archive exported from the check panel, through the real buttons and dialogs, read
// back with libzip: its entries in the order the grid shows, the question when the check found
// errors, the size limit, and failures that leave no archive and keep the one being replaced.

#include "animated_fixtures.h"
#include "check_fixtures.h"
#include "check_panel.h"
#include "reorder_item.h"
#include "test_support.h"
#include "upload_export.h"
#include "upload_zip.h"
#include "viewer.h"
#include "zip_contents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <optional>
#include <unistd.h>

namespace ui = test_support::ui;

using check_rules::Kind;
using test_support::Modals;
using test_support::read_bytes;
using test_support::settle;
using test_support::snapshot;

// QFETCH and addColumn keep their values in a QVariant, so the enum must be known as a metatype.
// The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(check_rules::Kind)

namespace {

// The title shared by the boxes and the save dialog of one export. The tests compare it to tell
// the export's own modals from others.
const QString title = QStringLiteral("申請用ZIPを書き出す");

// What the save dialog showed when it opened.
struct SaveDialog
{
    // Stays false unless save_as reached the name field, so a test can also prove that no save
    // dialog came up.
    bool opened = false;
    QString directory;
    QString file_name;
    QStringList filters;
    // Starts at the opposite of what an export needs, so the comparison with AcceptSave cannot
    // pass on an untouched value.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// Answers the save dialog with path typed into its name field, noting what it proposed.
Modals::Step save_as(const QString &path, SaveDialog &seen)
{
    // The path is copied into the step but seen is held by reference, so the SaveDialog must
    // outlive the Modals that run the step. The tests declare it first for that reason.
    return [path, &seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // fileNameEdit is the object name inside Qt's own file dialog. Any other modal, or a
        // dialog without that field, is dismissed, and opened stays false.
        auto *name_edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                                 : nullptr;
        if (!name_edit) {
            Modals::dismiss(modal);
            return;
        }
        seen.opened = true;
        // The proposal is noted before setText below; read afterwards, the name field would give
        // back the test's own path.
        seen.directory = dialog->directory().absolutePath();
        seen.file_name = name_edit->text();
        seen.filters = dialog->nameFilters();
        seen.mode = dialog->acceptMode();
        name_edit->setText(path);
        // QFileDialog makes accept protected, hence the call through QDialog. It is virtual, so
        // the file dialog's version still runs, with its question about a name already taken.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, the public slot
    };
}

// Loads the folder with the load button and opens the check panel. A failed QVERIFY returns from
// this helper alone, so the tests call it through CHECKED.
void open_with_panel(Pellavo &window, const QString &folder)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::load_through_button(window, folder));
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    // The check must have finished before a test reads the report or presses the export button,
    // which asks its question by the errors found.
    QVERIFY(settle(window));
    QVERIFY(ui::check_panel(window)->isVisible());
}

// The entries an archive of the window's set must hold, in order: main, tab, the stickers.
QList<QPair<QString, QByteArray>> expected_entries(const Pellavo &window, check_rules::Kind kind)
{
    // Built from the window's paths and the kind's row, without upload_zip's own layout function,
    // so a mistake there cannot hide in the expected list.
    const check_rules::Layout &files = check_rules::row(kind).files;
    QList<QPair<QString, QByteArray>> entries;
    // A main image that was loaded is still left out when the kind's row has no place for it, as
    // with the emoji kinds.
    if (files.main && window.main_path())
        entries.append({"main.png", read_bytes(*window.main_path())});
    if (window.tab_path())
        entries.append({"tab.png", read_bytes(*window.tab_path())});
    // Names come from the position, not from the file on disk: the first sticker is 01.png with 2
    // digits and 001.png with 3.
    for (int i = 0; i < window.stamp_paths().size(); ++i)
        entries.append({QStringLiteral("%1.png").arg(i + 1, files.digits, 10, QLatin1Char('0')),
                        read_bytes(window.stamp_paths()[i])});
    return entries;
}

void compare_archive(const QString &path, const QList<QPair<QString, QByteArray>> &expected)
{
    const zip_contents::Contents archive = zip_contents::read(path);
    QVERIFY2(archive.opened, qPrintable(path));
    QStringList expected_names;
    for (const auto &entry : expected)
        expected_names.append(entry.first);
    // Comparing the names first also settles the count: a mismatch returns here, so the index into
    // archive.entries below stays in range.
    QCOMPARE(archive.names(), expected_names);
    // Compared with == so that a failure prints the entry's name instead of image bytes.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(archive.entries[i].second == expected[i].second, qPrintable(expected_names[i]));
}

// Ticks the tiles at positions a and b and presses the swap button.
void swap(Pellavo &window, int a, int b)
{
    // The tile is looked up by its present position, so after an earlier swap a and b mean places
    // in the grid, not particular files.
    for (const int i : {a, b}) {
        QTest::mouseClick(window.reorder_items().value(i)->checkbox, Qt::LeftButton);
        QVERIFY(window.reorder_items().value(i)->is_checked());
    }
    // No step is queued: the swap button is expected to act without asking anything.
    Modals modals;
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    QVERIFY(modals.seen.isEmpty());
    // The new order must be in place before the caller reads stamp_paths or swaps again.
    QVERIFY(settle(window));
}

} // namespace

class TestUploadExport : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before each test function and again for each data row, so no row sees the
    // files of another.
    void init();
    void proposed_path_data();
    void proposed_path();
    void archive_of_the_set_as_shown_data();
    void archive_of_the_set_as_shown();
    void order_after_two_swaps_in_reorder_mode();
    void errors_are_asked_about_first_data();
    void errors_are_asked_about_first();
    void half_renamed_set_is_an_error();
    void set_over_the_size_limit_is_refused();
    void failure_leaves_no_archive_and_keeps_the_old_one_data();
    void failure_leaves_no_archive_and_keeps_the_old_one();
    void nothing_loaded();

private:
    // Held in an optional so that emplace can remove the previous row's folder and make a new one
    // in its place.
    std::optional<QTemporaryDir> set_dir;
    std::optional<QTemporaryDir> out_dir;
    QString folder;
};

void TestUploadExport::init()
{
    set_dir.emplace();
    out_dir.emplace();
    QVERIFY(set_dir->isValid() && out_dir->isValid());
    // The set sits one level below set_dir, so the archive proposed beside it falls in set_dir
    // itself. The space in the name must come through into "my set.zip".
    folder = set_dir->filePath("my set");
    QVERIFY(QDir().mkpath(folder));
}

void TestUploadExport::proposed_path_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("folder") << "/home/a/うさぎ"
                            << "/home/a/うさぎ.zip";
    // The slash goes before the ending is added; otherwise the proposal would be a file named .zip
    // inside the set's own folder.
    QTest::newRow("trailing slash") << "/home/a/set/"
                                    << "/home/a/set.zip";
    QTest::newRow("top level") << "/set"
                               << "/set.zip";
}

void TestUploadExport::proposed_path()
{
    // This local folder comes from the row and hides the member that init fills.
    QFETCH(QString, folder);
    QFETCH(QString, proposed);
    QCOMPARE(upload_export::proposed_path(folder), proposed);
}

void TestUploadExport::archive_of_the_set_as_shown_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("names");
    // Nine names: tab.png and eight stickers. There is no main.png, which both emoji kinds leave
    // out.
    const QStringList three_digits{"tab.png", "001.png", "002.png", "003.png", "004.png",
                                   "005.png", "006.png", "007.png", "008.png"};
    QTest::newRow("stickers") << Kind::Stickers
                              << QStringList{"main.png", "tab.png", "01.png", "02.png", "03.png",
                                             "04.png",   "05.png",  "06.png", "07.png", "08.png"};
    QTest::newRow("emoji, main.png left out") << Kind::Emoji << three_digits;
    QTest::newRow("animated") << Kind::Animated
                              << QStringList{"main.png", "tab.png", "01.png", "02.png", "03.png",
                                             "04.png",   "05.png",  "06.png", "07.png", "08.png"};
    QTest::newRow("animated emoji, main.png left out") << Kind::AnimatedEmoji << three_digits;
}

// A clean set goes straight to the dialog, which proposes the folder's name beside it; the
// archive holds exactly main, tab and the stickers in the grid's order, byte for byte.
void TestUploadExport::archive_of_the_set_as_shown()
{
    QFETCH(Kind, kind);
    QFETCH(QStringList, names);
    QVERIFY(animated_fixtures::write_clean_set_of(kind, folder));
    // Kinds without a main image get a main.png in the folder all the same, so its absence from
    // the archive is the layout's doing and not a missing file.
    if (!check_rules::row(kind).files.main)
        QVERIFY(check_fixtures::clean_sticker(0, QSize(240, 240), 4)
                        .save(QDir(folder).filePath("main.png")));
    Pellavo window;
    CHECKED(open_with_panel(window, folder));
    // The kind is picked by the name stored with the item, so neither the order of the list nor
    // its labels matter here.
    ui::kind_selector(window)->setCurrentIndex(
            ui::kind_selector(window)->findData(check_rules::kind_name(kind)));
    QVERIFY(settle(window)); // the check runs on a thread of its own
    QCOMPARE(ui::check_panel(window)->kind(), kind);
    // The steps queued below rely on this: a single error would bring the export's question up
    // first, and save_as would meet that box instead of the save dialog.
    QCOMPARE(ui::check_panel(window)->report().errors, 0);
    const QString target = out_dir->filePath("upload.zip");

    SaveDialog dialog;
    Modals modals;
    // Steps answer the modals in the order they come: first the save dialog, then the box that
    // reports the finished archive.
    modals.then(save_as(target, dialog)).then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.seen.size(), 2);
    QCOMPARE(modals.seen[0].title, title);
    QCOMPARE(modals.seen[0].parent, &window);
    QVERIFY(dialog.opened);
    // The directory proposed is the parent of the set, not the set's folder.
    QCOMPARE(dialog.directory, set_dir->path());
    QCOMPARE(dialog.file_name, QStringLiteral("my set.zip"));
    QCOMPARE(dialog.filters, QStringList{"ZIP (*.zip)"});
    QCOMPARE(dialog.mode, QFileDialog::AcceptSave);

    const auto expected = expected_entries(window, kind);
    QCOMPARE(modals.seen[1].title, title);
    QCOMPARE(modals.seen[1].icon, QMessageBox::Information);
    QCOMPARE(modals.seen[1].parent, &window);
    QVERIFY2(modals.seen[1].text.contains(target), qPrintable(modals.seen[1].text));
    // The box counts all entries, not just stickers: 10 for the kinds with main.png (main, tab and
    // 8 stickers), 9 for the emoji kinds.
    QVERIFY2(modals.seen[1].text.contains(QStringLiteral("%1 ファイル").arg(expected.size())),
             qPrintable(modals.seen[1].text));
    // A single key means the temporary file used for writing is gone too.
    QCOMPARE(snapshot(out_dir->path()).keys(), QStringList{"upload.zip"});
    CHECKED(compare_archive(target, expected));
    QStringList expected_names;
    for (const auto &[name, bytes] : expected)
        expected_names.append(name);
    // Ties expected_entries to the names written out in the data rows. Without this, the archive
    // and the helper could share a wrong name and still agree.
    QCOMPARE(expected_names, names);
}

// Reorder mode's order is the archive's order, without a file renamed on disk.
void TestUploadExport::order_after_two_swaps_in_reorder_mode()
{
    QVERIFY(check_fixtures::write_clean_set(folder, 8));
    Pellavo window;
    CHECKED(open_with_panel(window, folder));
    // The listing order, kept before any swap; the expected order below is written in its indices.
    const QStringList listed = window.stamp_paths();
    const test_support::Tree before = snapshot(folder);
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(settle(window));
    CHECKED(swap(window, 0, 3));
    CHECKED(swap(window, 1, 5));
    // Traced: the swap of 0 and 3 gives 3 1 2 0 4 5 6 7, and the swap of 1 and 5 then gives 3 5 2
    // 0 4 1 6 7.
    const QStringList shown = {listed[3], listed[5], listed[2], listed[0],
                               listed[4], listed[1], listed[6], listed[7]};
    QCOMPARE(window.stamp_paths(), shown);

    const QString target = out_dir->filePath("order.zip");
    SaveDialog dialog;
    Modals modals;
    modals.then(save_as(target, dialog)).then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.answered, 2);
    CHECKED(compare_archive(target, expected_entries(window, Kind::Stickers)));
    const zip_contents::Contents archive = zip_contents::read(target);
    // Entries 0 and 1 are main.png and tab.png, so the stickers start at 2. These two checks use
    // the old listing and so do not depend on the order the window reports now.
    QCOMPARE(archive.entries.value(2).second, read_bytes(listed[3])); // 01.png
    QCOMPARE(archive.entries.value(3).second, read_bytes(listed[5])); // 02.png
    QCOMPARE(snapshot(folder), before);
}

void TestUploadExport::errors_are_asked_about_first_data()
{
    QTest::addColumn<bool>("anyway");
    QTest::newRow("cancel") << false;
    QTest::newRow("export anyway") << true;
}

// The question says how many errors; Cancel ends the export with nothing written.
void TestUploadExport::errors_are_asked_about_first()
{
    QFETCH(bool, anyway);
    QVERIFY(check_fixtures::write_clean_set(folder, 8));
    // Two clean stickers are replaced by images of 121x100 and 120x101. Each adds one error, which
    // makes the 2 in the question below.
    QVERIFY(check_fixtures::clean_sticker(3, QSize(121, 100)).save(QDir(folder).filePath("03.png")));
    QVERIFY(check_fixtures::clean_sticker(4, QSize(120, 101)).save(QDir(folder).filePath("04.png")));
    Pellavo window;
    CHECKED(open_with_panel(window, folder));
    const QString target = out_dir->filePath("anyway.zip");

    SaveDialog dialog;
    Modals modals;
    // Cancel must be the only modal. Going on adds two more: the save dialog and the closing box.
    modals.then(Modals::click(anyway ? QMessageBox::Ok : QMessageBox::Cancel));
    if (anyway)
        modals.then(save_as(target, dialog)).then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.seen.size(), anyway ? 3 : 1);
    const Modals::Seen &question = modals.seen[0];
    QCOMPARE(question.title, title);
    QCOMPARE(question.parent, &window);
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY2(question.text.contains(u"エラーが 2件"), qPrintable(question.text));
    // The question comes before the save dialog, so after Cancel the user has never been asked for
    // a path.
    QCOMPARE(dialog.opened, anyway);
    if (!anyway) {
        QVERIFY(snapshot(out_dir->path()).isEmpty());
        return;
    }
    CHECKED(compare_archive(target, expected_entries(window, Kind::Stickers)));
}

// A rename that stopped, its leftovers not taken back at loading: the panel and the export's
// question count them as an error, and the export writes nothing unless asked to anyway.
void TestUploadExport::half_renamed_set_is_an_error()
{
    QVERIFY(check_fixtures::write_half_renamed_set(folder));
    // Taken before loading, so the comparison at the end covers the load, the check and the export
    // together.
    const test_support::Tree before = snapshot(folder);
    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        // The block ends this Modals before the export below queues steps on another one.
        Modals modals;
        // The second modal is the offer to take the leftovers back. Cancel leaves them in
        // _temp_rename, which is the state under test.
        modals.then(Modals::choose_folder(folder)).then(Modals::click(QMessageBox::Cancel));
        QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
        QVERIFY(settle(window));
        QVERIFY(modals.unexpected.isEmpty());
        QCOMPARE(modals.answered, 2);
    }
    QCOMPARE(window.stamp_paths().size(), 8);
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    QVERIFY(settle(window));

    // The leftovers count as one error for the whole set, not one for each of the 8 files.
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 1件・警告 0件"));
    QTreeWidget *tree = ui::findings_tree(window);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("セット全体"));
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0),
             QStringLiteral("_temp_rename に 8 個のファイルが残っています — スタンプフォルダに戻す"
                            "までセットは揃いません（フォルダを読み込むと戻せます）"));

    SaveDialog dialog;
    Modals modals;
    // One step, Cancel: a save dialog after it would show up as a second modal in the count below.
    modals.then(Modals::click(QMessageBox::Cancel));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].title, title);
    QVERIFY2(modals.seen[0].text.contains(u"エラーが 1件"), qPrintable(modals.seen[0].text));
    QVERIFY(snapshot(out_dir->path()).isEmpty());
    QCOMPARE(snapshot(folder), before);
}

// Over 20 MB the archive is refused with its size, and nothing is written.
void TestUploadExport::set_over_the_size_limit_is_refused()
{
    QVERIFY(check_fixtures::write_clean_set(folder, 8));
    // Sparse stickers, 2.6 MB each: the set is over the limit, and far from a clean one.
    for (int i = 1; i <= 8; ++i) {
        const QByteArray path = QDir(folder).filePath(check_fixtures::sticker_name(i)).toUtf8();
        // truncate lengthens the file with zero bytes and writes no data. Eight files of 2,600,000
        // bytes make 20,800,000 before main, tab and the zip structure are added.
        QCOMPARE(::truncate(path.constData(), 2'600'000), 0);
    }
    Pellavo window;
    CHECKED(open_with_panel(window, folder));
    const QString target = out_dir->filePath("large.zip");
    const test_support::Tree before = snapshot(folder);

    SaveDialog dialog;
    Modals modals;
    // The lengthened stickers make the check report errors, so the question comes first. The
    // refusal is the third modal, after the target has been chosen.
    modals.then(Modals::click(QMessageBox::Ok))
            .then(save_as(target, dialog))
            .then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.seen.size(), 3);
    const Modals::Seen &refusal = modals.seen[2];
    QCOMPARE(refusal.title, title);
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QList<upload_zip::Entry> entries = upload_zip::entries_for_set(window.main_path(),
                                                                   window.tab_path(),
                                                                   window.stamp_paths(),
                                                                   check_rules::Kind::Stickers);
    // The sizes stand in the order of the entries, as archive_size takes them.
    QList<qint64> sizes;
    for (const upload_zip::Entry &entry : entries)
        sizes.append(QFileInfo(entry.source).size());
    const qint64 size = upload_zip::archive_size(entries, sizes);
    QVERIFY(size > upload_zip::size_limit);
    // Written with the Japanese locale's digit grouping, the form the message must show: 20800000
    // would read 20,800,000.
    const QString figure = QLocale(QLocale::Japanese, QLocale::Japan).toString(size);
    QVERIFY2(refusal.text.contains(figure), qPrintable(refusal.text));
    QVERIFY2(refusal.text.contains(u"20MB"), qPrintable(refusal.text));
    QVERIFY(snapshot(out_dir->path()).isEmpty());
    QCOMPARE(snapshot(folder), before);
}

void TestUploadExport::failure_leaves_no_archive_and_keeps_the_old_one_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("reason");
    // The two "disk full" rows run under a file size limit, which makes the write fail with EFBIG
    // and needs no full disk.
    QTest::newRow("disk full, new file")
            << "file size limit" << false << "ファイルの大きさの上限を超えました。";
    QTest::newRow("disk full, replacing")
            << "file size limit" << true << "ファイルの大きさの上限を超えました。";
    QTest::newRow("sticker gone, replacing") << "sticker gone" << true << "が見つかりません。";
}

// The box says why; the target folder holds what it held, the old archive byte for byte.
void TestUploadExport::failure_leaves_no_archive_and_keeps_the_old_one()
{
    QFETCH(QString, fault);
    QFETCH(bool, existing);
    QFETCH(QString, reason);
    QVERIFY(check_fixtures::write_clean_set(folder, 8));
    Pellavo window;
    CHECKED(open_with_panel(window, folder));
    const QString target = out_dir->filePath("set.zip");
    if (existing)
        QVERIFY(test_support::write_bytes(target, "an archive from yesterday"));
    const bool gone = fault == QLatin1String("sticker gone");
    // The sticker is removed after the window has loaded it, so the export still holds the path of
    // a file that is gone.
    if (gone)
        QVERIFY(QFile::remove(window.stamp_paths().value(2)));
    const test_support::Tree before = snapshot(out_dir->path());

    SaveDialog dialog;
    Modals modals;
    if (gone) // the check finds the missing file first
        modals.then(Modals::click(QMessageBox::Ok));
    modals.then(save_as(target, dialog));
    if (existing) // the dialog's own question before it lets a taken name be chosen
        modals.then(Modals::click(QMessageBox::Yes));
    modals.then(Modals::click(QMessageBox::Ok));
    {
        // The limit is made just before the click, and the block ends its life right after it,
        // ahead of the checks below.
        std::optional<test_support::FileSizeLimit> limit;
        if (!gone) {
            limit.emplace(8000); // far less than the archive
            QVERIFY(limit->active);
        }
        QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    }
    QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
    // The save dialog and the failure box make 2; the check's question and the overwrite question
    // add one each. That is 2 for a new file, 3 when replacing and 4 with the sticker gone.
    QCOMPARE(modals.answered, int(gone) + 2 + int(existing));
    // The overwrite question follows the save dialog, which is at 0, or at 1 when the check's
    // question came first.
    if (existing)
        QCOMPARE(modals.seen[int(gone) + 1].class_name, QStringLiteral("QMessageBox"));
    const Modals::Seen &failure = modals.seen.last();
    QCOMPARE(failure.title, title);
    QCOMPARE(failure.icon, QMessageBox::Warning);
    QCOMPARE(failure.parent, &window);
    QVERIFY2(failure.text.startsWith(u"申請用ZIPを書き出せませんでした。"),
             qPrintable(failure.text));
    QVERIFY2(failure.text.contains(reason), qPrintable(failure.text));
    // The box must also carry the system's own text for the error, in the locale's encoding as
    // strerror gives it.
    if (!gone)
        QVERIFY2(failure.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(failure.text));
    // Equal trees mean no temporary file is left and the old archive, where there was one, has the
    // same bytes.
    QCOMPARE(snapshot(out_dir->path()), before);
}

void TestUploadExport::nothing_loaded()
{
    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    QVERIFY(settle(window));
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("スタンプが読み込まれていません"));
    Modals modals;
    // One step suffices: with no set there is neither a question about errors nor a save dialog.
    modals.then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].title, title);
    QCOMPARE(modals.seen[0].text, QStringLiteral("スタンプが読み込まれていません。"));
    QVERIFY(snapshot(out_dir->path()).isEmpty());
}

// Makes a QApplication, which the window and its dialogs need.
QTEST_MAIN(TestUploadExport)
#include "tst_upload_export.moc"
