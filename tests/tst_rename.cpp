// "並び順でリネーム" through the real window: the boxes it shows, what it does on disk, and the
// tiles afterwards.

#include "failure_text.h"
#include "natural_order.h"
#include "reorder_item.h"
#include "stamp_folder.h"
#include "test_support.h"
#include "viewer.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace ui = test_support::ui;

using test_support::compare_trees;
using test_support::moved;
using test_support::snapshot;
using test_support::Tree;

namespace {

// The folder's name is relative to the loaded folder. The tests use it both to look for what a run
// left behind and to plant a file, folder or link in the way beforehand.
const QString temp_name = QStringLiteral("_temp_rename");
// Compared in full by check_question, so a change of a single character in the window's wording
// has to be made here too.
const QString question_text = QStringLiteral(
        "ファイル名を並び順に合わせて\n01.png 〜 に変更します。\n\nよろしいですか？");

// The position counts from 1, so callers pass index + 1. Two digits are a minimum width, not a
// limit: 1 gives "01.png", 12 gives "12.png" and 100 would give "100.png".
QString position_name(int position)
{
    return QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0'));
}

// Keeps the order of the paths, so the result can be compared place by place with what tile_names
// reads from the screen.
QStringList names_of(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return names;
}

// Reads the label's text instead of the item's path, so a test compares what the user sees. For a
// name that is not valid UTF-8 the two differ.
QStringList tile_names(const Pellavo &window)
{
    QStringList names;
    for (const ReorderItem *item : window.reorder_items())
        names.append(item->name_label->text());
    return names;
}

// The colour in the middle of each tile's picture, invalid where it has none.
QList<QColor> tile_colours(const Pellavo &window)
{
    QList<QColor> colours;
    for (const ReorderItem *item : window.reorder_items()) {
        // A tile whose picture has not arrived yields a null image. It still gets an entry, an
        // invalid colour, so that the list stays one to one with the tiles.
        const QImage image = item->pixmap.toImage();
        colours.append(image.isNull() ? QColor()
                                      : image.pixelColor(image.width() / 2, image.height() / 2));
    }
    return colours;
}

// Reads the pictures afresh from disk, as the counterpart of tile_colours. The two lists match
// only if each tile shows the content that now lies under its path.
QList<QColor> file_colours(const QStringList &paths)
{
    QList<QColor> colours;
    for (const QString &path : paths) {
        const QImage image(path);
        colours.append(image.isNull() ? QColor() : image.pixelColor(0, 0));
    }
    return colours;
}

// The captions the grid shows now: the tiles' in reorder mode, the gallery cells' otherwise.
QStringList shown_names(const Pellavo &window)
{
    if (window.reorder_mode())
        return tile_names(window);
    QStringList names;
    for (QWidget *cell : test_support::grid_widgets(window)) {
        // A grid widget without such a label is skipped, so the result can be shorter than the
        // list of widgets.
        if (auto *caption = cell->findChild<QLabel *>(QStringLiteral("name_label")))
            names.append(caption->text());
    }
    return names;
}

using test_support::Modals;

// Answers the message boxes in the order they open with answers ("ok", "cancel", "escape" or
// "close"), each once the grid had time to redraw under it, noting in tiles what the grid showed.
void answer_boxes(Modals &modals, const Pellavo &window, const QStringList &answers,
                  QList<QStringList> &tiles)
{
    for (const QString &answer : answers) {
        // The answer is captured by value because the handler runs long after this loop has ended.
        // The window and the tiles are captured by reference and must live until the last box is
        // answered.
        modals.then([&window, &tiles, answer](QWidget *modal) {
            // Long enough for a redraw requested before the box to have run under it.
            QTest::qWait(50);
            // Noted before the box is answered, because closing it lets the window go on and
            // redraw. Entry i of tiles is therefore the grid as it stood under the i-th box
            // answered here.
            tiles.append(shown_names(window));
            // Each Modals call returns a handler, which is then applied to this box. A string
            // other than the first three falls through to closing the window, so a misspelt answer
            // acts as "close".
            if (answer == QLatin1String("ok"))
                Modals::click(QMessageBox::Ok)(modal);
            else if (answer == QLatin1String("cancel"))
                Modals::click(QMessageBox::Cancel)(modal);
            else if (answer == QLatin1String("escape"))
                Modals::press_escape()(modal);
            else
                Modals::close_window()(modal);
        });
    }
}

// The colour in the middle of a picture, invalid where there is none.
QColor middle_colour(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// The stickers of folder as a read now gives them, in the natural order of their names.
QStringList listed_stickers(const QString &folder)
{
    // The directory is read unsorted because the order comes from natural_order alone. Names that
    // are not stickers, such as "main.png", are dropped afterwards, which leaves the order of the
    // others as it is.
    QStringList names;
    for (const QString &name :
         natural_order::sorted(QDir(folder).entryList(QDir::Files, QDir::Unsorted))) {
        if (stamp_folder::is_sticker_name(name))
            names.append(name);
    }
    return names;
}

// The system's move, failing with EIO from the second call on.
int moves_seen = 0;
// Has the signature of the stamp_folder::rename_noreplace hook and reports failure as the system
// call does, with -1 and errno. The counter is global because a plain function pointer can carry
// no state, so a test must set it to 0 before installing this function.
int second_move_fails(const char *from, const char *to)
{
    // The count is raised before the comparison: the first call sees 1 and moves the file for
    // real, the second sees 2 and fails, and so does each call after it.
    if (++moves_seen >= 2) {
        errno = EIO;
        return -1;
    }
    return stamp_folder::system_rename_noreplace(from, to);
}

// A failing QCOMPARE returns from the function it stands in. A mismatch here marks the test as
// failed, but the calling test runs on, so its later checks may report further failures.
void check_question(const Modals::Seen &box, const Pellavo &window)
{
    QCOMPARE(box.title, QStringLiteral("並び順でリネーム"));
    QCOMPARE(box.text, question_text);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // The box must belong to the window under test, which is what ties it to that window on
    // screen.
    QCOMPARE(box.parent, &window);
}

} // namespace

// Each test acts on a real window by clicks and judges the result three ways: the boxes that
// opened, the folder's tree before and after, and the names and pictures in the grid. Expected
// trees are built from the earlier snapshot, so a file that was lost, added or altered shows up as
// well.
class TestRename : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and, where it has a data function,
    // around each of its rows. No row sees the folder or the window of another.
    void init();
    void cleanup();

    void nothing_to_rename_data();
    void nothing_to_rename();
    void refusing_changes_nothing_data();
    void refusing_changes_nothing();
    void ok_renames_in_the_swapped_order();
    void failure_warns_and_redraws_data();
    void failure_warns_and_redraws();
    void folder_gone_creates_nothing_data();
    void folder_gone_creates_nothing();
    void name_that_is_not_utf8_is_shown_and_renamed();
    void leftovers_are_offered_back_data();
    void leftovers_are_offered_back();
    void leftovers_partly_back_show_with_counts();
    void nothing_to_offer_back_data();
    void nothing_to_offer_back();

private:
    void create(const QStringList &names);
    // A plain join, so the name may hold a slash: "_temp_rename/zz.png" gives a path inside the
    // temporary folder.
    QString path(const QString &name) const { return dir->path() + QLatin1Char('/') + name; }
    // An empty folder stands for the test's own directory. The one test that loads a subfolder
    // passes its path.
    void load_and_enter_reorder_mode(const QString &folder = QString());

    // Declared before the window, so that it is destroyed after it: members go in reverse order,
    // and the window is gone before its folder is deleted.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Pellavo> window;
    // Grows with each file written and is not reset between tests, so that files written one after
    // another differ in content and a mix-up shows in the comparison of trees.
    int seed = 0;
};

void TestRename::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<Pellavo>();
    window->show();
    QVERIFY(test_support::settle(*window));
}

void TestRename::cleanup()
{
    // One test swaps this global hook for a failing function. Restoring it here rather than in
    // that test works even when a check there returned early; otherwise the tests that follow
    // would move files through the failing function.
    stamp_folder::rename_noreplace = stamp_folder::system_rename_noreplace;
    window.reset();
    dir.reset();
}

// Names are relative to the test's directory and may lead into a subfolder, which the tests make
// first. A failed write returns from here only, marking the test as failed without stopping it.
void TestRename::create(const QStringList &names)
{
    for (const QString &name : names) {
        ++seed;
        // The comparison is case-sensitive, so "C.PNG" gets plain bytes and not a picture. For
        // pictures the red part is seed * 40 % 256: seed 1 gives 40, seed 2 gives 80 and seed 7
        // gives 24. It repeats after 32 files.
        if (name.endsWith(QLatin1String(".png")))
            QVERIFY(test_support::write_png(path(name), 8, 8, QColor(seed * 40 % 256, 0x60, 0x90)));
        else
            QVERIFY(test_support::write_bytes(path(name), "other " + QByteArray::number(seed)));
    }
}

void TestRename::load_and_enter_reorder_mode(const QString &folder)
{
    QVERIFY(test_support::load_through_button(*window, folder.isEmpty() ? dir->path() : folder));
    QTest::mouseClick(ui::btn_reorder_mode(*window), Qt::LeftButton);
    QVERIFY(window->reorder_mode());
    // The tiles may be built after the click has returned, so this waits for their captions. Tests
    // that go on from here can index the tiles by the position of their path. With no stickers
    // both lists are empty and it passes at once.
    QTRY_COMPARE(tile_names(*window), names_of(window->stamp_paths()));
}

void TestRename::nothing_to_rename_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("no folder loaded") << false;
    QTest::newRow("folder without stickers") << true;
}

void TestRename::nothing_to_rename()
{
    QFETCH(bool, load);
    // Two of these are pictures, yet none counts as a sticker, so even the loaded row ends up with
    // an empty list. That is checked below, before the click that matters.
    create({"main.png", "tab.png", "notes.txt"});
    const Tree before = snapshot(dir->path());
    if (load) {
        load_and_enter_reorder_mode();
    } else {
        QTest::mouseClick(ui::btn_reorder_mode(*window), Qt::LeftButton);
        QVERIFY(test_support::settle(*window));
    }
    QVERIFY(window->stamp_paths().isEmpty());

    Modals modals;
    QList<QStringList> tiles;
    // One answer is enough, because the notice is expected as the first and only box. Had the
    // question come first, the title and text compared below would not match.
    answer_boxes(modals, *window, {"ok"}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 1); // no question box
    const Modals::Seen &box = modals.seen[0];
    QCOMPARE(box.title, QStringLiteral("リネーム"));
    QCOMPARE(box.text, QStringLiteral("スタンプが読み込まれていません。"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, window.get());
    compare_trees(snapshot(dir->path()), before);
}

void TestRename::refusing_changes_nothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the box") << "close";
}

void TestRename::refusing_changes_nothing()
{
    QFETCH(QString, answer);
    // Stickers that do not already bear the names 01.png to 03.png, so that a rename carried out
    // in spite of the refusal would change the tree.
    create({"b.png", "a.png", "c.png", "main.png"});
    load_and_enter_reorder_mode();
    const QStringList loaded = window->stamp_paths();
    const Tree before = snapshot(dir->path());

    Modals modals;
    QList<QStringList> tiles;
    answer_boxes(modals, *window, {answer}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 1);
    check_question(modals.seen[0], *window);
    QCOMPARE(window->stamp_paths(), loaded);
    compare_trees(snapshot(dir->path()), before);
    QVERIFY(!QFileInfo::exists(path(temp_name)));
}

void TestRename::ok_renames_in_the_swapped_order()
{
    // Names that the new names reuse: a picture kept by name would show the wrong sticker.
    create({"01.png", "02.png", "03.png", "04.png", "05.png", "main.png", "tab.png", "notes.txt"});
    load_and_enter_reorder_mode();
    const QStringList in_place = {"01.png", "02.png", "03.png", "04.png", "05.png"};
    QStringList shown;
    int other = 0;
    // Looks for a swap with the first tile that does not put the names in place, since the rename
    // would then change nothing. Loaded as 01 to 05, candidate 3 gives 04, 02, 03, 01, 05 and is
    // taken at once. Loaded as 04, 02, 03, 01, 05, it would give 01 to 05, and candidate 1 is
    // tried next. Two different swaps cannot both give the same order, so the second try is bound
    // to do.
    for (const int candidate : {3, 1, 2, 4}) {
        shown = names_of(window->stamp_paths());
        shown.swapItemsAt(0, candidate);
        other = candidate;
        if (shown != in_place)
            break;
    }
    // The swap acts on the checked tiles, so exactly the pair worked out above is ticked: the
    // first tile and the candidate.
    QTest::mouseClick(window->reorder_items()[0]->checkbox, Qt::LeftButton);
    QTest::mouseClick(window->reorder_items()[other]->checkbox, Qt::LeftButton);
    QVERIFY(window->reorder_items()[0]->is_checked()
            && window->reorder_items()[other]->is_checked());
    QTest::mouseClick(ui::btn_swap_selected(*window), Qt::LeftButton);
    QTRY_COMPARE(tile_names(*window), shown);
    QVERIFY(test_support::settle(*window));
    // Taken after the swap, which changes the order on screen; what differs from here on is the
    // work of the rename.
    const Tree before = snapshot(dir->path());

    Modals modals;
    QList<QStringList> tiles;
    answer_boxes(modals, *window, {"ok", "ok"}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 2);
    check_question(modals.seen[0], *window);
    const Modals::Seen &done = modals.seen[1];
    QCOMPARE(done.title, QStringLiteral("リネーム"));
    QCOMPARE(done.text, QStringLiteral("リネームが完了しました。"));
    QCOMPARE(done.icon, QMessageBox::Information);
    QCOMPARE(done.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(done.parent, window.get());
    QCOMPARE(tiles.value(1), shown); // the redraw waits until the box is closed

    // Maps each old name to the one its position gives. With 04, 02, 03, 01, 05 on screen, 04.png
    // becomes 01.png, 01.png becomes 04.png and the rest keep their names. Such a cycle cannot be
    // done by direct moves that refuse to overwrite.
    QMap<QString, QString> moves;
    QStringList new_names;
    for (int i = 0; i < shown.size(); ++i) {
        moves[shown[i]] = position_name(i + 1);
        new_names.append(position_name(i + 1));
    }
    compare_trees(snapshot(dir->path()), moved(before, moves, false));
    QVERIFY(!QFileInfo::exists(path(temp_name)));
    QCOMPARE(names_of(window->stamp_paths()), new_names);
    // The paths are new as soon as the last box is closed, but the tiles follow with a later
    // redraw, hence the wait.
    QTRY_COMPARE(tile_names(*window), new_names);
    // Once the tiles' pictures have come, none is the picture of the old name.
    QTRY_COMPARE(tile_colours(*window), file_colours(window->stamp_paths()));
    // A finished rename leaves the user in reorder mode, with its buttons and the label that ends
    // it still there.
    QVERIFY(window->reorder_mode());
    QVERIFY(ui::reorder_buttons_widget(*window)->isVisible());
    QCOMPARE(ui::btn_reorder_mode(*window)->text(), QStringLiteral("並び替え終了"));
}

void TestRename::failure_warns_and_redraws_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("placement"); // the box's last lines: where the stickers are

    const QString waiting_one = QStringLiteral("1個のファイルは元の名前のまま、スタンプフォルダ内の"
                                               "「_temp_rename」フォルダにあります。");
    // The run takes out all five stickers now in the folder, but only the four that were loaded
    // have a position. They come back as 01.png to 04.png, and the late one keeps the temporary
    // folder from being removed.
    QTest::newRow("png added after loading")
            << "added"
            << QStringLiteral("4個のファイルは新しい名前 01.png 〜 04.png になっています。\n")
                       + waiting_one;
    QTest::newRow("file named _temp_rename")
            << "temp file" << QStringLiteral("ファイルは移動していません。");
    // Three of the four loaded stickers can be moved out. The first two come back under new names,
    // the run stops at the missing third, and the fourth is left waiting.
    QTest::newRow("sticker deleted after loading")
            << "deleted"
            << QStringLiteral("2個のファイルは新しい名前 01.png 〜 02.png になっています。\n")
                       + waiting_one;
    // A file of a sticker's name left in "_temp_rename" since loading.
    QTest::newRow("first move out blocked")
            << "blocked 0" << QStringLiteral("ファイルは移動していません。");
    QTest::newRow("third move out blocked")
            << "blocked 2"
            << QStringLiteral("2個のファイルは元の名前のまま、スタンプフォルダ内の「_temp_rename」"
                              "フォルダにあります。\n"
                              "2個のファイルは元の名前のまま、スタンプフォルダにあります。");
}

void TestRename::failure_warns_and_redraws()
{
    QFETCH(QString, fault);
    QFETCH(QString, placement);
    create({"a.png", "b.png", "c.png", "d.png", "main.png"});
    load_and_enter_reorder_mode();
    const QStringList loaded = names_of(window->stamp_paths());
    // A QPointer turns null when its object is destroyed. That reveals a redraw even in the rows
    // where the captions before and after are the same.
    const QPointer<ReorderItem> old_tile = window->reorder_items().value(0);

    // What the folder should hold afterwards, where the run stops, and what the warning must name.
    QMap<QString, QString> moves;
    // These are the captions by position, not what lies on disk. In the "deleted" row the last two
    // keep their old names, although one file is gone and the other waits in the temporary folder.
    QStringList tiles_after;
    QString named;
    stamp_folder::RenameOutcome expected;
    if (fault == QLatin1String("added")) {
        create({"zz.png"});
        for (int i = 0; i < loaded.size(); ++i) {
            moves[loaded[i]] = position_name(i + 1);
            tiles_after.append(position_name(i + 1));
        }
        moves[QStringLiteral("zz.png")] = temp_name + QStringLiteral("/zz.png");
        named = QStringLiteral("zz.png");
        // The three counts are the files under new names, those waiting in the temporary folder
        // and those that were not moved: 4, 1 and 0 here. ENOTEMPTY is the error of removing a
        // folder that still holds the late sticker.
        expected = {stamp_folder::RenameOutcome::RemoveTemp,
                    path(temp_name + QStringLiteral("/zz.png")),
                    ENOTEMPTY,
                    4,
                    1,
                    0};
    } else if (fault == QLatin1String("temp file")) {
        // Without the ".png" ending this writes an ordinary file, which then occupies the name the
        // run needs for its folder.
        create({temp_name});
        tiles_after = loaded;
        named = temp_name;
        expected = {stamp_folder::RenameOutcome::TempFolder, path(temp_name), ENOTDIR, 0, 0, 0};
    } else if (fault == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(path(loaded[2])));
        tiles_after = QStringList{position_name(1), position_name(2), loaded[2], loaded[3]};
        moves[loaded[0]] = position_name(1);
        moves[loaded[1]] = position_name(2);
        moves[loaded[3]] = temp_name + QLatin1Char('/') + loaded[3];
        named = loaded[2];
        // The path named is the one inside the temporary folder, because the step that fails is
        // the move back from there, where the deleted sticker did not arrive.
        expected = {stamp_folder::RenameOutcome::MoveBack,
                    path(temp_name + QLatin1Char('/') + loaded[2]),
                    ENOENT,
                    2,
                    1,
                    0};
    } else {
        // The move-out goes in the order the folder lists its stickers now.
        const int blocked = fault.section(QLatin1Char(' '), 1).toInt();
        QVERIFY(QDir(dir->path()).mkdir(temp_name));
        QStringList listing;
        // Listed after the folder was made and without sorting, to get the order in which the run
        // will meet the files. Only "main.png" has to be left out, as the other files here are all
        // stickers.
        for (const QString &name : QDir(dir->path()).entryList(QDir::Files, QDir::Unsorted)) {
            if (name != QLatin1String("main.png"))
                listing.append(name);
        }
        named = listing.value(blocked);
        // A move that does not replace fails with EEXIST on this file. Its content differs from
        // the sticker's, so an overwrite would show in the comparison of trees.
        QVERIFY(test_support::write_bytes(path(temp_name + QLatin1Char('/') + named), "older"));
        for (int i = 0; i < blocked; ++i)
            moves[listing[i]] = temp_name + QLatin1Char('/') + listing[i];
        tiles_after = loaded;
        // With four stickers, "blocked 2" gives the counts 0, 2 and 2, and "blocked 0" gives 0, 0
        // and 4, which the warning words as nothing moved.
        expected = {stamp_folder::RenameOutcome::MoveOut, path(named), EEXIST, 0, blocked,
                    int(listing.size()) - blocked};
    }
    // Taken once the fault is in place, so that the planted or deleted file counts as part of the
    // starting state.
    const Tree before = snapshot(dir->path());

    // Has to be registered before the click that causes the message. Qt Test also fails the test
    // if the message does not come, so this checks the log as well. The name is escaped because
    // its dot would match any character.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Pellavo: rename stopped .*")
                                            + QRegularExpression::escape(named)));
    Modals modals;
    QList<QStringList> tiles;
    answer_boxes(modals, *window, {"ok", "ok"}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 2); // no completion box after the warning
    check_question(modals.seen[0], *window);
    const Modals::Seen &warning = modals.seen[1];
    QCOMPARE(warning.title, QStringLiteral("並び順でリネーム"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(warning.parent, window.get());
    QVERIFY2(warning.text.contains(named), qPrintable(warning.text));
    // Exactly where the files are: none moved, or how many are in which place.
    QVERIFY2(warning.text.endsWith(QStringLiteral("\n\n") + placement), qPrintable(warning.text));
    // Compares with the text made from the expected outcome, which pins down the step, path, error
    // and counts. The checks above hold the wording itself, so an error in failure_text would not
    // pass on both sides.
    QCOMPARE(warning.text, failure_text::rename_failure(expected));

    // The sticker added after loading, or the one after the deleted one, stays in the temporary
    // folder; a file of that name stops the run before it.
    compare_trees(snapshot(dir->path()), moved(before, moves, fault != QLatin1String("temp file")));
    QTRY_VERIFY(old_tile.isNull()); // redrawn, even where no name changed
    QCOMPARE(tile_names(*window), tiles_after);
    QVERIFY(window->reorder_mode());
}

void TestRename::folder_gone_creates_nothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("error");

    QTest::newRow("folder deleted") << "delete" << ENOENT;
    QTest::newRow("folder moved away") << "move" << ENOENT;
    // Looking up a name below an ordinary file fails with ENOTDIR, whereas a path that is missing
    // altogether gives ENOENT.
    QTest::newRow("a file where the folder was") << "file" << ENOTDIR;
}

// The run makes "_temp_rename" only inside a folder that is there: a folder deleted or moved
// since loading is not made again at its old place.
void TestRename::folder_gone_creates_nothing()
{
    QFETCH(QString, change);
    QFETCH(int, error);
    // The stickers lie one level down, so that their folder can be deleted or moved while the
    // test's directory stays and can be compared as a whole.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("set")));
    create({"set/a.png", "set/b.png", "set/c.png", "set/main.png"});
    const QString folder = path(QStringLiteral("set"));
    load_and_enter_reorder_mode(folder);
    const QStringList loaded = window->stamp_paths();

    if (change == QLatin1String("delete")) {
        QVERIFY(test_support::remove_tree(folder));
    } else if (change == QLatin1String("move")) {
        // The stickers are intact under the other name. The snapshot taken next includes them, so
        // a run that followed the folder and renamed them there would be noticed.
        QVERIFY(QDir(dir->path()).rename(QStringLiteral("set"), QStringLiteral("elsewhere")));
    } else {
        QVERIFY(test_support::remove_tree(folder));
        QVERIFY(test_support::write_bytes(folder, "not a folder"));
    }
    const Tree before = snapshot(dir->path());

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Pellavo: rename stopped .*")
                                            + QRegularExpression::escape(folder)));
    Modals modals;
    QList<QStringList> tiles;
    answer_boxes(modals, *window, {"ok", "ok"}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 2);
    check_question(modals.seen[0], *window);
    const Modals::Seen &warning = modals.seen[1];
    QCOMPARE(warning.title, QStringLiteral("並び順でリネーム"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(warning.parent, window.get());
    // The folder is gone, nothing moved, and nothing waits in a "_temp_rename".
    QVERIFY2(warning.text.startsWith(QStringLiteral("スタンプフォルダが見つからないため")),
             qPrintable(warning.text));
    QVERIFY2(warning.text.endsWith(QStringLiteral("\n\nファイルは移動していません。")),
             qPrintable(warning.text));
    QVERIFY2(!warning.text.contains(temp_name), qPrintable(warning.text));
    // The path is the loaded folder itself, not one inside "_temp_rename", and all counts are 0
    // because the run stops before its first move.
    QCOMPARE(warning.text, failure_text::rename_failure({stamp_folder::RenameOutcome::FolderGone,
                                                         folder, error, 0, 0, 0}));

    compare_trees(snapshot(dir->path()), before); // nothing made, nothing moved
    QCOMPARE(QFileInfo(folder).isDir(), false);
    // The window keeps its list although no file is behind it any more; a failed rename does not
    // empty the grid.
    QCOMPARE(window->stamp_paths(), loaded);
    QVERIFY(window->reorder_mode());
}

// A name as archives made elsewhere leave it: its bytes reach the picture and the move, its
// caption shows it readably.
void TestRename::name_that_is_not_utf8_is_shown_and_renamed()
{
    // The bytes ff and fe cannot occur in UTF-8, so each is shown as one U+FFFD, two in the
    // caption. The full stop ends the second escape; a hex digit in its place would be read as
    // part of it.
    const QByteArray raw_name("bad\xff\xfe.png");
    // The path is joined as bytes and decoded as a whole, the form in which the window's own list
    // must hold it for the search below to succeed.
    const QString bad = native_name::decode(native_name::encode(dir->path()) + '/' + raw_name);
    const QString caption = QStringLiteral("bad\uFFFD\uFFFD.png");
    QVERIFY(test_support::write_png(bad, 30, 20, Qt::blue));
    create({"a.png", "c.png", "main.png"});
    QVERIFY(test_support::load_through_button(*window, dir->path()));
    const qsizetype at = window->stamp_paths().indexOf(bad);
    QVERIFY2(at >= 0, "the listing keeps the name's bytes");
    QCOMPARE(native_name::encode(window->stamp_paths()[at]),
             native_name::encode(dir->path()) + '/' + raw_name);

    // For an index out of range, value gives a null pointer, which the next check reports instead
    // of crashing. The same index serves for path, cell and tile, as the grid follows the order of
    // the paths.
    QWidget *cell = test_support::grid_widgets(*window).value(at);
    QVERIFY(cell);
    QCOMPARE(cell->findChild<QLabel *>(QStringLiteral("name_label"))->text(), caption);
    QCOMPARE(middle_colour(cell->findChild<QLabel *>(QStringLiteral("img_label"))->pixmap()),
             QColor(Qt::blue));

    // Done by hand here, because load_and_enter_reorder_mode waits for captions equal to the file
    // names, and for this name the two differ.
    QTest::mouseClick(ui::btn_reorder_mode(*window), Qt::LeftButton);
    QVERIFY(test_support::settle(*window));
    QCOMPARE(window->reorder_items().size(), 3);
    QCOMPARE(window->reorder_items()[at]->name_label->text(), caption);
    QCOMPARE(middle_colour(window->reorder_items()[at]->pixmap), QColor(Qt::blue));
    const QStringList shown = names_of(window->stamp_paths());
    const Tree before = snapshot(dir->path());

    Modals modals;
    QList<QStringList> tiles;
    answer_boxes(modals, *window, {"ok", "ok"}, tiles);
    QTest::mouseClick(ui::btn_rename(*window), Qt::LeftButton);

    QCOMPARE(modals.seen.size(), 2);
    check_question(modals.seen[0], *window);
    QCOMPARE(modals.seen[1].title, QStringLiteral("リネーム"));
    QCOMPARE(modals.seen[1].text, QStringLiteral("リネームが完了しました。"));
    QMap<QString, QString> moves;
    QStringList new_names;
    for (int i = 0; i < shown.size(); ++i) {
        moves[shown[i]] = position_name(i + 1);
        new_names.append(position_name(i + 1));
    }
    compare_trees(snapshot(dir->path()), moved(before, moves, false)); // bytes intact
    QCOMPARE(names_of(window->stamp_paths()), new_names);
    QTRY_COMPARE(tile_names(*window), new_names);
    QVERIFY(test_support::settle(*window)); // and the pictures of the new tiles
    // The position is the same as before the rename, so the tile there must still show the blue
    // picture, now read from a file with a plain name.
    QCOMPARE(middle_colour(window->reorder_items()[at]->pixmap), QColor(Qt::blue));
}

void TestRename::leftovers_are_offered_back_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("name_taken");
    QTest::addColumn<bool>("reorder");

    QTest::newRow("Ok: they come back and show") << "ok" << false << false;
    QTest::newRow("Ok in reorder mode: they come back as tiles") << "ok" << false << true;
    QTest::newRow("Cancel leaves everything") << "cancel" << false << false;
    QTest::newRow("Escape leaves everything") << "escape" << false << true;
    QTest::newRow("Ok with a name taken: stops and says which") << "ok" << true << false;
}

// What a rename that was stopped left in "_temp_rename" is offered back when the folder is
// loaded, under the names it has, never over a file of the same name.
void TestRename::leftovers_are_offered_back()
{
    QFETCH(QString, answer);
    QFETCH(bool, name_taken);
    QFETCH(bool, reorder);
    QVERIFY(QDir(dir->path()).mkdir(temp_name));
    // Three files wait, one of them no sticker. The question counts all three, since a text file
    // left there is offered back too.
    create({"a.png", "main.png", temp_name + "/b.png", temp_name + "/C.PNG",
            temp_name + "/notes.txt"});
    if (name_taken)
        create({"b.png"});
    const Tree before = snapshot(dir->path());
    const QStringList listed = listed_stickers(dir->path());
    // The mode is switched on before the folder is loaded, so the load has to fill the grid with
    // tiles instead of gallery cells.
    if (reorder) {
        QTest::mouseClick(ui::btn_reorder_mode(*window), Qt::LeftButton);
        QVERIFY(test_support::settle(*window));
    }

    Modals modals;
    QList<QStringList> under; // what the grid showed under each box
    // The folder dialog is the first modal, so in modals.seen the question is entry 1 and the
    // outcome entry 2. The list under is filled by answer_boxes alone and starts with the question
    // at 0.
    modals.then(Modals::choose_folder(dir->path()));
    answer_boxes(modals, *window, {answer}, under);
    if (answer == QLatin1String("ok"))
        answer_boxes(modals, *window, {"ok"}, under);
    if (name_taken)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recovery stopped .*b\\.png"));
    QTest::mouseClick(ui::btn_load(*window), Qt::LeftButton);
    QVERIFY(test_support::settle(*window));

    QCOMPARE(modals.unexpected, QStringList());
    QCOMPARE(modals.seen.size(), answer == QLatin1String("ok") ? 3 : 2);
    const Modals::Seen &question = modals.seen[1];
    QCOMPARE(question.title, QStringLiteral("スタンプ読み込み"));
    QCOMPARE(question.text, failure_text::leftover_question(3));
    QVERIFY2(question.text.contains(QStringLiteral("3個のファイル")), qPrintable(question.text));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(question.parent, window.get());
    QCOMPARE(under.value(0), listed); // the set as listed is on screen behind the question

    // A taken name leads to the same state as a refusal: the run stops before the first move, so
    // all three files are still waiting and the grid stays as it was listed.
    if (answer != QLatin1String("ok") || name_taken) {
        compare_trees(snapshot(dir->path()), before);
        QCOMPARE(names_of(window->stamp_paths()), listed);
        QCOMPARE(shown_names(*window), listed);
    }
    if (answer != QLatin1String("ok"))
        return;

    const Modals::Seen &outcome = modals.seen[2];
    QCOMPARE(outcome.parent, window.get());
    QCOMPARE(outcome.title, QStringLiteral("スタンプ読み込み"));
    QCOMPARE(outcome.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    if (name_taken) {
        QCOMPARE(outcome.icon, QMessageBox::Warning);
        QVERIFY2(outcome.text.contains(QStringLiteral("同じ名前のファイル:\nb.png\n")),
                 qPrintable(outcome.text));
        // Fields not set here keep their defaults. The path and the list of taken names give the
        // file in the stickers' folder, not the waiting one, and 3 says that none has left the
        // temporary folder.
        stamp_folder::RecoveryOutcome stopped;
        stopped.stop = stamp_folder::RecoveryOutcome::NameTaken;
        stopped.path = path("b.png");
        stopped.error = EEXIST;
        stopped.taken = QStringList{path("b.png")};
        stopped.left = 3;
        QCOMPARE(outcome.text, failure_text::recovery_failure(stopped));
        return;
    }
    QCOMPARE(outcome.icon, QMessageBox::Information);
    QCOMPARE(outcome.text, failure_text::leftover_recovered(3));

    // Back under their names, byte for byte, and on screen behind the notice.
    Tree expected;
    // Derives the tree after recovery from the one before: "_temp_rename/b.png" becomes "b.png",
    // names outside the folder stay as they are, and the folder's own entry is left out because it
    // must be gone.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() != temp_name)
            expected[QString(it.key()).remove(temp_name + QLatin1Char('/'))] = it.value();
    }
    compare_trees(snapshot(dir->path()), expected);
    const QStringList now = listed_stickers(dir->path());
    // Of the files now in the folder, a.png, b.png and C.PNG are stickers. The text file came back
    // as well, but shows only in the tree, not in the grid.
    QCOMPARE(now.size(), 3);
    QCOMPARE(names_of(window->stamp_paths()), now);
    QCOMPARE(under.value(1), now);
    QCOMPARE(shown_names(*window), now);
    QCOMPARE(window->reorder_mode(), reorder);
}

// A move back that fails part-way: what came back shows, and the box says how many are where.
void TestRename::leftovers_partly_back_show_with_counts()
{
    QVERIFY(QDir(dir->path()).mkdir(temp_name));
    create({"a.png", temp_name + "/b.png", temp_name + "/c.png"});
    // The unsorted listing gives the order in which the files will be moved back. The first entry
    // is thus the one that returns, and the second the one that fails, whichever names they have.
    const QStringList waiting = QDir(path(temp_name)).entryList(QDir::Files, QDir::Unsorted);
    QCOMPARE(waiting.size(), 2);
    const Tree before = snapshot(dir->path());
    // Reset before the hook goes in, so that the first file moved by this load is call number 1.
    moves_seen = 0;
    stamp_folder::rename_noreplace = second_move_fails;

    Modals modals;
    QList<QStringList> under;
    modals.then(Modals::choose_folder(dir->path()));
    answer_boxes(modals, *window, {"ok", "ok"}, under);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recovery stopped .*"
                                                          + QRegularExpression::escape(
                                                                  temp_name + '/' + waiting[1])));
    QTest::mouseClick(ui::btn_load(*window), Qt::LeftButton);
    QVERIFY(test_support::settle(*window));

    QCOMPARE(modals.unexpected, QStringList());
    QCOMPARE(modals.seen.size(), 3);
    const Modals::Seen &warning = modals.seen[2];
    QCOMPARE(warning.title, QStringLiteral("スタンプ読み込み"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY2(warning.text.endsWith(
                     QStringLiteral("\n\n1個のファイルはスタンプフォルダに戻りました。\n"
                                    "1個のファイルは「_temp_rename」フォルダに残っています。")),
             qPrintable(warning.text));
    stamp_folder::RecoveryOutcome stopped;
    stopped.stop = stamp_folder::RecoveryOutcome::MoveBack;
    stopped.path = path(temp_name + '/' + waiting[1]);
    stopped.error = EIO;
    stopped.moved = 1;
    stopped.left = 1;
    QCOMPARE(warning.text, failure_text::recovery_failure(stopped));

    Tree expected = before;
    // Moves one entry of the expected tree out of the temporary folder. The folder and the second
    // file stay in it, since a recovery that stopped must not clear away what is left.
    expected[waiting[0]] = expected.take(temp_name + '/' + waiting[0]);
    compare_trees(snapshot(dir->path()), expected);
    const QStringList now = listed_stickers(dir->path());
    QCOMPARE(now.size(), 2);
    QVERIFY(now.contains(waiting[0]));
    QCOMPARE(under.value(1), now); // behind the warning already
    QCOMPARE(names_of(window->stamp_paths()), now);
    QCOMPARE(shown_names(*window), now);
}

void TestRename::nothing_to_offer_back_data()
{
    QTest::addColumn<QString>("temp");
    QTest::addColumn<int>("error"); // the warning's reason; 0: no box at all
    QTest::newRow("empty _temp_rename") << "empty folder" << 0;
    // Nothing can be offered back from these, but files may wait there: the user is told.
    QTest::newRow("a file named _temp_rename") << "file" << ENOTDIR;
    QTest::newRow("a link named _temp_rename to a folder with files") << "link" << ENOTDIR;
}

void TestRename::nothing_to_offer_back()
{
    QFETCH(QString, temp);
    QFETCH(int, error);
    create({"a.png", "b.png"});
    if (temp == QLatin1String("empty folder")) {
        QVERIFY(QDir(dir->path()).mkdir(temp_name));
    } else if (temp == QLatin1String("file")) {
        create({temp_name});
    } else {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("other")));
        create({"other/c.png"});
        // The link leads to a real folder with a sticker in it, yet ENOTDIR is expected: the link
        // is not followed, and "other/c.png" is neither offered nor moved.
        QVERIFY(QFile::link(path(QStringLiteral("other")), path(temp_name)));
    }
    const Tree before = snapshot(dir->path());

    Modals modals;
    QList<QStringList> under;
    modals.then(Modals::choose_folder(dir->path()));
    // In the row without an error, the folder dialog is the only modal that may open, so no
    // further answer is queued and the count below must be 1.
    if (error != 0)
        answer_boxes(modals, *window, {"ok"}, under);
    QTest::mouseClick(ui::btn_load(*window), Qt::LeftButton);
    QVERIFY(test_support::settle(*window));

    QCOMPARE(modals.unexpected, QStringList()); // no question
    QCOMPARE(modals.seen.size(), error != 0 ? 2 : 1);
    if (error != 0) {
        const Modals::Seen &warning = modals.seen[1];
        QCOMPARE(warning.title, QStringLiteral("スタンプ読み込み"));
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(warning.text, failure_text::leftover_unreadable(path(temp_name), error));
        QVERIFY2(warning.text.startsWith(QStringLiteral(
                         "スタンプフォルダ内の「_temp_rename」フォルダを読めません。")),
                 qPrintable(warning.text));
        QCOMPARE(under.value(0), listed_stickers(dir->path())); // the set shows behind it
    }
    // The unusable "_temp_rename" does not spoil the load: the stickers of the folder itself are
    // read and shown as usual.
    QCOMPARE(names_of(window->stamp_paths()), listed_stickers(dir->path()));
    QCOMPARE(shown_names(*window), listed_stickers(dir->path()));
    compare_trees(snapshot(dir->path()), before);
}

// Makes a main function that runs the class under a QApplication. The moc file has to be included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRename)
#include "tst_rename.moc"
