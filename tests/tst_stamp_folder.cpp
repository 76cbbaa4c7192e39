// The rename run on a real folder, without a window. After every case cleanup() checks that each
// file the folder held is still there, in the folder or in "_temp_rename", byte for byte, and that
// nothing was copied or overwritten.

#include "native_name.h"
#include "stamp_folder.h"
#include "test_files.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using test_support::compare_trees;
using test_support::moved;
using test_support::read_bytes;
using test_support::snapshot;
using test_support::Tree;
using test_support::write_bytes;

namespace {

const QString temp_name = QLatin1String(stamp_folder::temp_folder_name);

// The contents without their names, the temporary folder itself left out.
QList<QByteArray> contents(Tree tree)
{
    // The tree is taken by value, so dropping the key here leaves the caller's snapshot as it was.
    tree.remove(temp_name);
    QList<QByteArray> values = tree.values();
    // Sorted because a moved file changes its key and with it its place in the map. Equal contents
    // stay in the list as separate entries, so a file that was copied shows up as one value too
    // many.
    std::sort(values.begin(), values.end());
    return values;
}

// The width is a minimum, not a limit: position 1 gives "01.png", 99 gives "99.png" and 100 gives
// "100.png".
QString position_name(int position)
{
    return QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0'));
}

// Where the files are after the first `done` of the 2n moves: the move-out goes in listing order,
// the move-back in display order.
QMap<QString, QString> moves_done(const QStringList &listing, const QStringList &shown, int done)
{
    // Keyed by the original name, so the move-back overwrites the entry its file got from the
    // move-out. With listing a, b, c, d, shown d, c, b, a and done = 5, the first loop sends all
    // four to the temporary folder and the second changes d.png to "01.png", leaving a, b and c
    // waiting.
    QMap<QString, QString> moves;
    const int n = int(listing.size());
    for (int i = 0; i < std::min(done, n); ++i)
        moves[listing[i]] = temp_name + QLatin1Char('/') + listing[i];
    // While done is at most n the bound is zero or negative and the loop does not run, so callers
    // that stop during the move-out may pass any list as shown.
    for (int i = 0; i < done - n; ++i)
        moves[shown[i]] = position_name(i + 1);
    return moves;
}

// Has to be called before the run it describes. Qt Test swallows the matching warning and fails
// the case if it does not come, so this checks the report as well as silencing it. Path and error
// text are escaped because a path contains dots, which a pattern would read as wildcards.
void expect_report(const QString &path, int error)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Pellavo: rename stopped .* at ")
                                            + QRegularExpression::escape(path) + QStringLiteral(".*")
                                            + QRegularExpression::escape(
                                                    QString::fromLocal8Bit(strerror(error)))));
}

// State for the seams; a plain function pointer carries none of its own.
int seam_calls = 0;
int seam_fail_at = 0; // 0: every call
// init() leaves this one alone, so a case that installs failing_move sets it first.
int seam_errno = 0;
// Chooses how dying_move() ends the process: true for SIGKILL, false for _exit(42).
bool seam_kill = false;

// Stands in for the no-replace rename and keeps its contract: -1 with errno set on failure. Calls
// are counted from 1, so seam_fail_at = 5 lets four moves through, fails the fifth and lets later
// ones through again. The count also shows whether the run tried anything after the failure.
int failing_move(const char *from, const char *to)
{
    ++seam_calls;
    if (seam_fail_at == 0 || seam_calls == seam_fail_at) {
        errno = seam_errno;
        return -1;
    }
    return stamp_folder::system_rename_noreplace(from, to);
}

int link_calls = 0;
int link_errno = 0; // 0: the real link()
int rename_calls = 0;

// With link_errno at 0 this is a plain counter around the real link(), which lets a case prove
// that the fallback was or was not reached.
int failing_link(const char *from, const char *to)
{
    ++link_calls;
    if (link_errno != 0) {
        errno = link_errno;
        return -1;
    }
    return stamp_folder::system_link(from, to);
}

// Wraps the rename that would replace an existing target. It has no failure mode of its own; the
// cases look at how often it was called.
int counting_rename(const char *from, const char *to)
{
    ++rename_calls;
    return stamp_folder::system_rename(from, to);
}

// Dies before the move after the first seam_fail_at ones, as a killed or crashed run would.
int dying_move(const char *from, const char *to)
{
    // Checked before counting, so seam_fail_at is the number of moves that are complete on disk
    // when the process ends: 0 dies before the first move, 5 after the fifth.
    if (seam_calls == seam_fail_at) {
        if (seam_kill)
            raise(SIGKILL);
        // _exit() skips exit handlers, destructors and buffered output inherited from the test
        // process. The value 42 tells the parent that the seam ended the run, as a run that gets
        // through ends with 0.
        _exit(42);
    }
    ++seam_calls;
    return stamp_folder::system_rename_noreplace(from, to);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() and cleanup()
// around each data row. A slot ending in "_data" is not a case but fills the table for the slot
// named before the suffix. The helpers stand outside the slots section so that they are not run as
// cases.
class TestStampFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void renames_in_display_order_data();
    void renames_in_display_order();
    void rename_twice_keeps_names();
    void empty_list_touches_nothing();

    void stops_when_temp_name_is_taken_data();
    void stops_when_temp_name_is_taken();
    void stale_temp_file_stops_the_move_out();
    void vanished_sticker_stops_the_move_back();
    void entry_added_after_listing_data();
    void entry_added_after_listing();

    void move_never_replaces_data();
    void move_never_replaces();
    void link_fallback_moves_data();
    void link_fallback_moves();
    void link_fallback_refuses_folders();
    void injected_failure_data();
    void injected_failure();
    void crash_leaves_every_file_data();
    void crash_leaves_every_file();

    void non_utf8_names_keep_their_bytes();
    void non_utf8_name_is_renamed();
    void exists_looks_at_the_bytes();
    void rename_never_creates_the_folder_data();
    void rename_never_creates_the_folder();
    void last_resort_moves_data();
    void last_resort_moves();

    void leftover_count_data();
    void leftover_count();
    void recovery_moves_everything_back();
    void recovery_never_replaces_data();
    void recovery_never_replaces();
    void recovery_stops_at_a_failing_move();
    void recovery_after_a_killed_rename();

private:
    // Files with distinct bytes; a name ending in "/" is a folder holding one file.
    void create(const QStringList &names);
    QStringList listing();
    QStringList paths_of(const QStringList &names) const;
    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    void take_snapshot() { before = snapshot(folder); }

    std::unique_ptr<QTemporaryDir> dir;
    // Where create(), path() and listing() work. It is normally the temporary directory itself,
    // but rename_never_creates_the_folder() points it at a subfolder for the length of the case.
    QString folder;
    // Stays empty until take_snapshot() is called, and cleanup() skips its comparison while it is
    // empty. A case therefore takes it after its last deliberate change to the folder and before
    // the run.
    Tree before;
    // Not reset by init(), so it keeps rising through the whole program and no two create()
    // entries share a number.
    int seed = 0;
};

// Runs before each row and resets the counters. The function pointers are put back in cleanup()
// instead.
void TestStampFolder::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    folder = dir->path();
    before.clear();
    seam_calls = 0;
    seam_fail_at = 0;
    seam_kill = false;
    link_calls = 0;
    link_errno = 0;
    rename_calls = 0;
}

void TestStampFolder::cleanup()
{
    // The seams are restored before the first check, because a failing QCOMPARE or QVERIFY returns
    // from the function at once. Left for later, a failing move could stay installed for the cases
    // that follow.
    stamp_folder::rename_noreplace = stamp_folder::system_rename_noreplace;
    stamp_folder::link_entry = stamp_folder::system_link;
    stamp_folder::rename_entry = stamp_folder::system_rename;
    if (!before.isEmpty()) {
        const Tree after = snapshot(folder);
        // contains() counts as 0 or 1 here, so the temporary folder's own entry is taken out of
        // both sides. A run may create or remove that folder without the number of files having
        // changed.
        QCOMPARE(after.size() - after.contains(temp_name),
                 before.size() - before.contains(temp_name));
        QVERIFY2(contents(after) == contents(before), "a file's bytes were lost or duplicated");
        // Equal contents do not show where a file ended up, so the names are checked too. An entry
        // passes if its top-level name existed before, is a sticker name, or is the temporary
        // folder with nothing or a sticker name below it. For "_temp_rename/03.png", top is
        // "_temp_rename" and second is "03.png".
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const QString top = it.key().section(QLatin1Char('/'), 0, 0);
            const QString second = it.key().section(QLatin1Char('/'), 1, 1);
            QVERIFY2(before.contains(top) || stamp_folder::is_sticker_name(top)
                             || (top == temp_name
                                 && (second.isEmpty() || stamp_folder::is_sticker_name(second))),
                     qPrintable(it.key()));
        }
    }
    // Uses dir->path() and not folder, since a case that failed early may have left folder
    // pointing at a subfolder.
    QVERIFY(test_support::remove_tree(dir->path()));
    dir.reset();
}

// Names are made in the order given, so a folder has to come before a file inside it, as in
// "sub/", "sub/02.png". A check that fails in here marks the case as failed but returns from this
// helper alone; the calling case carries on.
void TestStampFolder::create(const QStringList &names)
{
    for (const QString &name : names) {
        ++seed;
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(folder).mkpath(name));
            // Gives the folder contents of its own, so that moving it as a whole can be checked
            // like any file. A case that needs an empty folder uses mkdir() or deletes this file
            // afterwards.
            QVERIFY(write_bytes(path(name + QStringLiteral("inside.txt")),
                                "inside " + QByteArray::number(seed)));
        } else if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            // The low 16 bits of the seed go into red and green, so neighbouring images differ in
            // their pixels: seed 300 gives red 44 and green 1.
            QVERIFY(test_support::write_png(path(name), 4, 4,
                                            QColor(seed & 0xff, (seed >> 8) & 0xff, 0x80)));
        } else {
            QVERIFY(write_bytes(path(name), "other " + QByteArray::number(seed)));
        }
    }
}

// The sticker names in the order the file system lists them, as the rename moves them out.
QStringList TestStampFolder::listing()
{
    // Deliberately unsorted. Cases work out from this order which file moves first, so they call
    // it on the folder as the run will find it; a file added or removed afterwards can change the
    // order.
    QStringList listed;
    if (stamp_folder::list_names(folder, listed) != 0)
        return {};
    QStringList names;
    for (const QString &name : std::as_const(listed)) {
        if (stamp_folder::is_sticker_name(name))
            names.append(name);
    }
    return names;
}

QStringList TestStampFolder::paths_of(const QStringList &names) const
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(path(name));
    return paths;
}

void TestStampFolder::renames_in_display_order_data()
{
    QTest::addColumn<QStringList>("stickers");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("others");

    const QStringList five = {"01.png", "02.png", "03.png", "04.png", "05.png"};
    // Current and target names overlap: 04.png becomes 01.png while 01.png becomes 03.png.
    // Renaming straight to the final name would hit files that have not moved yet, which is why
    // the run goes through the temporary folder.
    QTest::newRow("01.png shown third")
            << five << QStringList{"04.png", "05.png", "01.png", "03.png", "02.png"}
            << QStringList();
    // The extension is matched in any case, but the new names end in lower-case ".png".
    QTest::newRow("upper-case extensions")
            << QStringList{"b.PNG", "a.Png", "C.PNG"} << QStringList{"C.PNG", "a.Png", "b.PNG"}
            << QStringList();
    // The reserved names are left alone in any case as well, and "x.png.bak" shows that ".png" has
    // to be the end of the name.
    QTest::newRow("main, tab and non-stickers stay")
            << QStringList{"x.png", "y.png"} << QStringList{"y.png", "x.png"}
            << QStringList{"main.png",  "tab.png",   "MAIN.PNG",  "Tab.Png",
                           "notes.txt", "x.png.bak", "photo.jpg", "sub/"};
    QTest::newRow("stickers in a subfolder are not searched")
            << QStringList{"a.png"} << QStringList{"a.png"} << QStringList{"sub/", "sub/02.png"};
    QTest::newRow("empty _temp_rename is reused")
            << five << five << QStringList{temp_name + QLatin1Char('/')};
    // A folder whose name looks like a sticker's is moved like one, with its contents. The
    // trailing slash tells create() to make a folder and is not part of the name.
    QTest::newRow("folder named 05.png")
            << QStringList{"01.png", "02.png", "03.png", "04.png", "05.png/"}
            << QStringList{"05.png", "01.png", "02.png", "03.png", "04.png"} << QStringList();

    // Crosses from two digits to three. Reversed, s120.png becomes 01.png and s021.png, at index
    // 99, becomes 100.png.
    QStringList many;
    for (int i = 1; i <= 120; ++i)
        many.append(QStringLiteral("s%1.png").arg(i, 3, 10, QLatin1Char('0')));
    QStringList reversed = many;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("120 stickers") << many << reversed << QStringList();
}

void TestStampFolder::renames_in_display_order()
{
    QFETCH(QStringList, stickers);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, others);
    create(stickers);
    create(others);
    if (others.contains(temp_name + QLatin1Char('/'))) // reused only while empty
        QVERIFY(QFile::remove(path(temp_name + QStringLiteral("/inside.txt"))));
    QStringList names = shown;
    for (QString &name : names)
        name.remove(QRegularExpression(QStringLiteral("/$")));
    // Makes sure that the row is consistent: shown must hold exactly the stickers on disk. A
    // sticker missing from it would be moved out without coming back, and the case would fail for
    // the wrong reason.
    QStringList sorted_listing = listing();
    sorted_listing.sort();
    QStringList sorted_names = names;
    sorted_names.sort();
    QCOMPARE(sorted_listing, sorted_names);
    take_snapshot();

    QStringList stamp_paths = paths_of(names);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QVERIFY(outcome.ok());
    QCOMPARE(outcome.renamed, int(names.size()));
    QCOMPARE(outcome.waiting, 0);
    QCOMPARE(outcome.unmoved, 0);
    QMap<QString, QString> moves;
    QStringList expected_paths;
    for (int i = 0; i < names.size(); ++i) {
        moves[names[i]] = position_name(i + 1);
        expected_paths.append(path(position_name(i + 1)));
    }
    // The list is updated in place, so after a full run it holds the new paths in the same display
    // order.
    QCOMPARE(stamp_paths, expected_paths);
    Tree expected = moved(before, moves, false);
    // In the row that reuses an empty temporary folder, the snapshot already has that folder. A
    // finished run removes it, so it must go from the expectation too.
    expected.remove(temp_name);
    compare_trees(snapshot(folder), expected);
    // Reached by the 120-sticker row alone. It reads the three-digit name directly and compares it
    // with the file shown at index 99.
    if (names.size() >= 100)
        QCOMPARE(read_bytes(path(QStringLiteral("100.png"))), before.value(names[99]));
}

void TestStampFolder::rename_twice_keeps_names()
{
    create({"c.png", "a.png", "b.png"});
    QStringList stamp_paths = paths_of(listing());
    QVERIFY(stamp_folder::rename_in_order(stamp_paths).ok());
    // Taken between the two runs, so both the comparison below and cleanup() measure the second
    // run against the result of the first.
    take_snapshot();
    const QStringList first = stamp_paths;

    QVERIFY(stamp_folder::rename_in_order(stamp_paths).ok());

    // The list already holds 01.png to 03.png in display order, so the second run moves each file
    // out and back to the name it had.
    QCOMPARE(stamp_paths, first);
    compare_trees(snapshot(folder), before);
}

// Nothing to rename has no folder: the run must not make one where the process happens to be.
void TestStampFolder::empty_list_touches_nothing()
{
    const QString cwd = QDir::currentPath();
    // With no paths there is no folder to derive, and a relative "_temp_rename" would land in the
    // current directory. Making the test folder current brings such a stray folder into the
    // snapshot.
    QVERIFY(QDir::setCurrent(folder));
    create({"a.png"});
    take_snapshot();
    QStringList stamp_paths;

    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    // Put back before the checks: a failing check would leave the case, and cleanup() deletes the
    // folder the process would still be in.
    QVERIFY(QDir::setCurrent(cwd));
    compare_trees(snapshot(folder), before);
    QVERIFY(outcome.ok());
    QVERIFY(stamp_paths.isEmpty());
}

void TestStampFolder::stops_when_temp_name_is_taken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    // Following this link would move the stickers into a folder outside the set.
    QTest::newRow("symlink to a folder elsewhere") << "symlink";
    // A test for existence that follows links would take this name for free, although the entry is
    // there.
    QTest::newRow("dangling symlink") << "dangling";
}

void TestStampFolder::stops_when_temp_name_is_taken()
{
    QFETCH(QString, kind);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    create({"a.png", "b.png", "c.png"});
    const QString temp_path = path(temp_name);
    if (kind == QLatin1String("file"))
        QVERIFY(write_bytes(temp_path, "not a folder"));
    else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(elsewhere.path(), temp_path));
    else
        QVERIFY(QFile::link(elsewhere.path() + QStringLiteral("/gone"), temp_path));
    QStringList stamp_paths = paths_of(listing());
    const QStringList loaded = stamp_paths;
    take_snapshot();

    // The same error is expected for all three kinds. Even a link to a real folder counts as not
    // being a folder, so the link itself is examined and not its target.
    expect_report(temp_path, ENOTDIR);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::TempFolder);
    QCOMPARE(outcome.path, temp_path);
    QCOMPARE(outcome.error, ENOTDIR);
    // unmoved is 0 too: a run that stops at the temporary folder has not started on the stickers
    // and counts none of them.
    QCOMPARE(outcome.renamed + outcome.waiting + outcome.unmoved, 0); // nothing moved
    QCOMPARE(stamp_paths, loaded);
    compare_trees(snapshot(folder), before);
    // Hidden and system entries are included, so anything at all that got through the link is
    // seen.
    QVERIFY(QDir(elsewhere.path())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// Left by an earlier run that stopped: the sticker of the same name must not replace it.
void TestStampFolder::stale_temp_file_stops_the_move_out()
{
    create({"01.png", "02.png", "03.png", "04.png"});
    QVERIFY(QDir(folder).mkdir(temp_name));
    create({temp_name + QStringLiteral("/03.png")});
    // The listing order depends on the file system, so the expected counts are worked out from the
    // position of 03.png. At index 2, two files are waiting and two are unmoved, the blocked one
    // among them.
    const QStringList listed = listing();
    QStringList stamp_paths = paths_of(listed);
    const QStringList loaded = stamp_paths;
    take_snapshot();

    expect_report(path(QStringLiteral("03.png")), EEXIST);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::MoveOut);
    QCOMPARE(outcome.path, path(QStringLiteral("03.png")));
    QCOMPARE(outcome.error, EEXIST);
    QCOMPARE(outcome.renamed, 0);
    QCOMPARE(outcome.waiting, int(listed.indexOf("03.png")));
    QCOMPARE(outcome.unmoved, int(listed.size() - listed.indexOf("03.png")));
    QCOMPARE(stamp_paths, loaded);
    // The run stops inside the move-out, so the display order plays no part and listed is passed
    // for both lists. The files already moved out stay in the temporary folder; nothing is rolled
    // back.
    compare_trees(snapshot(folder),
                  moved(before, moves_done(listed, listed, int(listed.indexOf("03.png"))), true));
}

void TestStampFolder::vanished_sticker_stops_the_move_back()
{
    create({"a.png", "b.png", "c.png", "d.png", "e.png"});
    QStringList shown = listing();
    std::reverse(shown.begin(), shown.end());
    QStringList stamp_paths = paths_of(shown);
    const QStringList loaded = stamp_paths;
    // Gone from disk but still in the loaded list. The move-out follows what the folder holds, so
    // it passes without noticing, and the gap shows when the move-back asks for this file.
    QVERIFY(QFile::remove(stamp_paths[2]));
    // Listed again, because the move-out now covers four files and not five. The snapshot comes
    // after the removal for the same reason: cleanup() would otherwise miss the deleted file.
    const QStringList listed = listing();
    take_snapshot();

    const QString temp_path = path(temp_name + QLatin1Char('/') + shown[2]);
    expect_report(temp_path, ENOENT);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::MoveBack);
    QCOMPARE(outcome.path, temp_path);
    QCOMPARE(outcome.error, ENOENT);
    QCOMPARE(outcome.renamed, 2);
    QCOMPARE(outcome.waiting, 2); // four moved out, two of them back
    QCOMPARE(outcome.unmoved, 0);
    // Just the two files that came back have new paths. The others keep the paths they were loaded
    // with, even though they are now in the temporary folder or gone.
    QCOMPARE(stamp_paths,
             QStringList({path("01.png"), path("02.png"), loaded[2], loaded[3], loaded[4]}));
    QMap<QString, QString> moves = moves_done(listed, shown, int(listed.size()));
    moves[shown[0]] = QStringLiteral("01.png");
    moves[shown[1]] = QStringLiteral("02.png");
    compare_trees(snapshot(folder), moved(before, moves, true));
}

void TestStampFolder::entry_added_after_listing_data()
{
    QTest::addColumn<QString>("added");
    QTest::newRow("png file") << "zz.png";
    QTest::newRow("upper-case PNG") << "ZZ.PNG";
    QTest::newRow("folder named 05.png") << "05.png/";
}

// Moved out with the rest but never back: the folder stays, named by what is left in it.
void TestStampFolder::entry_added_after_listing()
{
    QFETCH(QString, added);
    create({"01.png", "02.png", "03.png", "04.png"});
    QStringList shown = listing();
    std::reverse(shown.begin(), shown.end());
    QStringList stamp_paths = paths_of(shown);
    // Made after the paths were collected, so the run meets a sticker that the display list does
    // not know.
    create({added});
    take_snapshot();

    QString added_name = added;
    added_name.remove(QRegularExpression(QStringLiteral("/$")));
    const QString left_path = path(temp_name + QLatin1Char('/') + added_name);
    // The report names the entry that was left over, not the temporary folder that could not be
    // removed.
    expect_report(left_path, ENOTEMPTY);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::RemoveTemp);
    QCOMPARE(outcome.path, left_path);
    QCOMPARE(outcome.error, ENOTEMPTY);
    QCOMPARE(outcome.renamed, 4);
    QCOMPARE(outcome.waiting, 1);
    QCOMPARE(outcome.unmoved, 0);
    // The run did not end well, yet all four loaded stickers have their final names, and the list
    // says so.
    QCOMPARE(stamp_paths, paths_of({"01.png", "02.png", "03.png", "04.png"}));
    QMap<QString, QString> moves;
    for (int i = 0; i < shown.size(); ++i)
        moves[shown[i]] = position_name(i + 1);
    moves[added_name] = temp_name + QLatin1Char('/') + added_name;
    compare_trees(snapshot(folder), moved(before, moves, true));
}

void TestStampFolder::move_never_replaces_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("how");
    // Four ways of moving against four kinds of target, sixteen rows in all. The name of the way
    // decides in move_never_replaces() which calls are made to fail.
    for (const char *how : {"renameat2", "link fallback", "no renameat2", "last resort"}) {
        QTest::addRow("%s: file", how) << "file" << how;
        QTest::addRow("%s: dangling symlink", how) << "dangling" << how;
        QTest::addRow("%s: symlink to a file", how) << "symlink" << how;
        QTest::addRow("%s: folder", how) << "folder" << how;
    }
}

void TestStampFolder::move_never_replaces()
{
    QFETCH(QString, target);
    QFETCH(QString, how);
    create({"a.png", "b.png", "other.txt"});
    const QString to = path(QStringLiteral("to.png"));
    if (target == QLatin1String("file"))
        create({"to.png"});
    else if (target == QLatin1String("dangling"))
        QVERIFY(QFile::link(path(QStringLiteral("ghost.png")), to));
    else if (target == QLatin1String("symlink"))
        QVERIFY(QFile::link(path(QStringLiteral("other.txt")), to));
    else
        create({"to.png/"});
    take_snapshot();
    // seam_fail_at is still 0 from init(), so the no-replace rename fails on every call. EINVAL
    // stands for a flag the file system does not support and ENOSYS for a missing system call;
    // both lead on to link(). For the last resort link() fails as well, which leaves the plain
    // rename.
    if (how != QLatin1String("renameat2")) {
        seam_errno = how == QLatin1String("no renameat2") ? ENOSYS : EINVAL;
        stamp_folder::rename_noreplace = failing_move;
    }
    if (how == QLatin1String("last resort"))
        link_errno = EPERM;
    // Installed for the plain row too, where link_errno is 0 and the wrappers merely count.
    stamp_folder::link_entry = failing_link;
    stamp_folder::rename_entry = counting_rename;

    QCOMPARE(stamp_folder::move_entry(path(QStringLiteral("a.png")), to), EEXIST);

    compare_trees(snapshot(folder), before);
    QCOMPARE(rename_calls, 0); // the name was seen taken before any replacing call
}

void TestStampFolder::link_fallback_moves_data()
{
    // Four stickers make eight moves: 1 to 4 go out and 5 to 8 come back. A value above 0 fails a
    // single move, so the fallback has to work in the middle of a run whose other moves go the
    // normal way.
    QTest::addColumn<int>("fail_at");
    QTest::newRow("every move") << 0;
    QTest::newRow("first move out") << 1;
    QTest::newRow("first move back") << 5;
    QTest::newRow("last move back") << 8;
}

// Where the file system cannot refuse to replace, link() + unlink() still moves each file.
void TestStampFolder::link_fallback_moves()
{
    QFETCH(int, fail_at);
    create({"a.png", "b.png", "c.png", "d.png"});
    QStringList shown = listing();
    std::reverse(shown.begin(), shown.end());
    QStringList stamp_paths = paths_of(shown);
    take_snapshot();
    seam_errno = EINVAL;
    seam_fail_at = fail_at;
    stamp_folder::rename_noreplace = failing_move;

    QVERIFY(stamp_folder::rename_in_order(stamp_paths).ok());

    // The no-replace rename is tried once for each of the eight moves: a failure neither stops it
    // from being tried for the next file nor causes a second try for the same one.
    QCOMPARE(seam_calls, 8);
    QCOMPARE(stamp_paths, paths_of({"01.png", "02.png", "03.png", "04.png"}));
    // With all eight moves done, each entry from the move-out has been overwritten, so the listing
    // order does not matter and shown can stand in for it.
    compare_trees(snapshot(folder), moved(before, moves_done(shown, shown, 8), false));
    for (const QString &renamed : std::as_const(stamp_paths)) {
        struct stat info;
        QCOMPARE(lstat(QFile::encodeName(renamed).constData(), &info), 0);
        QCOMPARE(info.st_nlink, nlink_t(1)); // no second name left behind
    }
}

// link() cannot take a folder; the run must stop rather than copy it.
void TestStampFolder::link_fallback_refuses_folders()
{
    create({"05.png/"});
    QStringList stamp_paths = paths_of({"05.png"});
    take_snapshot();
    seam_errno = EINVAL;
    stamp_folder::rename_noreplace = failing_move;

    // The injected EINVAL sends the move to the real link(), which refuses directories with EPERM
    // on Linux. That second error is the one reported.
    expect_report(path(QStringLiteral("05.png")), EPERM);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::MoveOut);
    QCOMPARE(outcome.error, EPERM);
    QCOMPARE(outcome.unmoved, 1);
    QCOMPARE(outcome.waiting, 0);
    QCOMPARE(stamp_paths, paths_of({"05.png"}));
    // No file has moved, but the temporary folder was made before the first move and is expected
    // to remain.
    compare_trees(snapshot(folder), moved(before, {}, true));
}

void TestStampFolder::injected_failure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("fail_at");
    // Four stickers: moves 1 to 4 go out in listing order, 5 to 8 come back in display order.
    const std::pair<int, const char *> errors[] = {{EXDEV, "EXDEV"},
                                                   {ENOSPC, "ENOSPC"},
                                                   {EEXIST, "EEXIST"}};
    // These errors say that this move failed, not that the flag is unsupported as EINVAL and
    // ENOSYS do. injected_failure() therefore expects the run to stop without trying link() or a
    // plain rename. The positions take in the first and last move of both directions.
    for (const auto &[error, name] : errors) {
        for (const int fail_at : {1, 3, 4, 5, 7, 8})
            QTest::addRow("%s at move %d", name, fail_at) << error << fail_at;
    }
}

void TestStampFolder::injected_failure()
{
    QFETCH(int, error);
    QFETCH(int, fail_at);
    create({"a.png", "b.png", "c.png", "d.png", "main.png"});
    const QStringList listed = listing();
    QStringList shown = listed;
    std::reverse(shown.begin(), shown.end());
    QStringList stamp_paths = paths_of(shown);
    const QStringList loaded = stamp_paths;
    take_snapshot();
    seam_errno = error;
    seam_fail_at = fail_at;
    stamp_folder::rename_noreplace = failing_move;
    stamp_folder::link_entry = failing_link;
    stamp_folder::rename_entry = counting_rename;

    const bool out = fail_at <= 4;
    // With fail_at = 7, back is 2: two files are renamed, two are waiting and none is unmoved.
    // With fail_at = 3 the run is still moving out: two are waiting, two are unmoved, and back is
    // negative, so the loop over expected_paths below does nothing.
    const int back = fail_at - 5; // the display position whose move back fails
    const QString failed = out ? path(listed[fail_at - 1])
                               : path(temp_name + QLatin1Char('/') + shown[back]);
    expect_report(failed, error);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop,
             out ? stamp_folder::RenameOutcome::MoveOut : stamp_folder::RenameOutcome::MoveBack);
    QCOMPARE(outcome.path, failed);
    QCOMPARE(outcome.error, error);
    // A run that went on to the next file or tried again would push the count past fail_at.
    QCOMPARE(seam_calls, fail_at); // no retry, no other way round
    QCOMPARE(link_calls + rename_calls, 0);
    QCOMPARE(outcome.renamed, out ? 0 : back);
    QCOMPARE(outcome.waiting, out ? fail_at - 1 : 4 - back);
    QCOMPARE(outcome.unmoved, out ? 4 - (fail_at - 1) : 0);
    QStringList expected_paths = loaded;
    for (int i = 0; i < back; ++i)
        expected_paths[i] = path(position_name(i + 1));
    QCOMPARE(stamp_paths, expected_paths);
    // The failing move changed nothing on disk, so the folder shows the fail_at - 1 moves before
    // it.
    compare_trees(snapshot(folder), moved(before, moves_done(listed, shown, fail_at - 1), true));
}

void TestStampFolder::crash_leaves_every_file_data()
{
    QTest::addColumn<int>("moves");
    QTest::addColumn<bool>("kill");
    for (const bool kill : {false, true}) {
        // 0 dies before anything moved, 4 between the two halves, and 7 with one file still
        // waiting. 8 would not work: the seam acts at the start of a move, and there is no ninth.
        for (const int moves : {0, 1, 3, 4, 5, 7})
            QTest::addRow("%s after %d moves", kill ? "SIGKILL" : "_exit", moves) << moves << kill;
    }
}

// A run that dies part-way leaves each file under one name, in the folder or in "_temp_rename".
void TestStampFolder::crash_leaves_every_file()
{
    QFETCH(int, moves);
    QFETCH(bool, kill);
    create({"a.png", "b.png", "c.png", "d.png", "tab.png", "notes.txt"});
    const QStringList listed = listing();
    QStringList shown = listed;
    std::reverse(shown.begin(), shown.end());
    take_snapshot();

    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child has its own copy of the seam variables, so setting them here does not touch the
    // parent. It must end in this block; going on would run the remaining cases and cleanup() a
    // second time on the same folder.
    if (child == 0) {
        seam_fail_at = moves;
        seam_kill = kill;
        stamp_folder::rename_noreplace = dying_move;
        QStringList stamp_paths = paths_of(shown);
        stamp_folder::rename_in_order(stamp_paths);
        _exit(0); // the seam should have ended the run
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Checks how the child ended, so a crash for another reason, or a run that never met the seam,
    // is not taken for the planned death.
    if (kill) {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGKILL);
    } else {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 42);
    }

    // Compared with the snapshot made before the fork. The parent looks at the folder after
    // waitpid() has returned, when the child can no longer move anything.
    compare_trees(snapshot(folder), moved(before, moves_done(listed, shown, moves), true));
}

// Names as archives made on Windows leave them: Shift-JIS bytes, and bytes that decode to U+FFFD
// side by side with a real U+FFFD, which must stay two files.
void TestStampFolder::non_utf8_names_keep_their_bytes()
{
    // The last name is the valid UTF-8 form of U+FFFD and the one before it a single undecodable
    // byte. An ordinary lossy decoding gives both the same string, and one file would then hide
    // the other.
    const QList<QByteArray> raw = {"bad\xff\xfe.png", "\x82\xa0\x82\xa2.png", "\xff.png",
                                   "\xef\xbf\xbd.png"};
    QStringList names;
    for (const QByteArray &bytes : raw)
        names.append(native_name::decode(bytes));
    create(names);

    const std::optional<QStringList> listed = stamp_folder::list_stamps(folder);

    QVERIFY(listed);
    QCOMPARE(listed->size(), raw.size());
    QList<QByteArray> listed_bytes;
    for (const QString &listed_path : *listed) {
        listed_bytes.append(native_name::encode(listed_path));
        QVERIFY(!read_bytes(listed_path).isEmpty()); // the very file, found by its path
    }
    QList<QByteArray> expected;
    for (const QByteArray &bytes : raw)
        expected.append(native_name::encode(folder) + '/' + bytes);
    // The file system lists in its own order, so both sides are sorted and compared as raw bytes,
    // where no decoding can make two names look alike.
    std::sort(listed_bytes.begin(), listed_bytes.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed_bytes, expected);
    // The caption is for display: each of the two undecodable bytes becomes one U+FFFD. The next
    // two checks show different files with the same caption, so a caption cannot be used to find a
    // file.
    QCOMPARE(stamp_folder::caption_of(path(names[0])), QStringLiteral("bad\uFFFD\uFFFD.png"));
    QCOMPARE(stamp_folder::caption_of(path(names[2])), QStringLiteral("\uFFFD.png"));
    QCOMPARE(stamp_folder::caption_of(path(names[3])), QStringLiteral("\uFFFD.png"));
}

void TestStampFolder::non_utf8_name_is_renamed()
{
    const QString bad = native_name::decode("bad\xff\xfe.png");
    create({"a.png", bad, "c.png", "main.png"});
    QStringList shown = listing();
    QVERIFY(shown.contains(bad));
    // Moved to the front so that its new name is known: it must become 01.png, whatever the
    // listing order was.
    shown.move(shown.indexOf(bad), 0);
    QStringList stamp_paths = paths_of(shown);
    take_snapshot();
    // value() gives an empty array for a missing key. Without this check, the last comparison
    // could pass by setting one empty array against another.
    QVERIFY(!before.value(bad).isEmpty());

    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QVERIFY(outcome.ok());
    QCOMPARE(stamp_paths, paths_of({"01.png", "02.png", "03.png"}));
    QMap<QString, QString> moves;
    for (int i = 0; i < shown.size(); ++i)
        moves[shown[i]] = position_name(i + 1);
    Tree expected = moved(before, moves, false);
    compare_trees(snapshot(folder), expected);
    QCOMPARE(read_bytes(path(QStringLiteral("01.png"))), before.value(bad));
}

void TestStampFolder::exists_looks_at_the_bytes()
{
    const QString bad = native_name::decode("main\xff.png");
    create({bad, "sub/"});
    QVERIFY(QFile::link(path(QStringLiteral("gone.png")), path(QStringLiteral("dangling.png"))));
    // Opening a pipe for reading waits for a writer, so a check that opened the file would hang
    // here.
    QCOMPARE(::mkfifo(native_name::encode(path(QStringLiteral("pipe.png"))).constData(), 0644), 0);

    QVERIFY(stamp_folder::exists(path(bad)));
    // The name on disk has the byte 0xff, while this one has a real U+FFFD. They are different
    // names, although both would be shown alike.
    QVERIFY(!stamp_folder::exists(path(QStringLiteral("main\uFFFD.png"))));
    QVERIFY(stamp_folder::exists(path(QStringLiteral("sub"))));
    QVERIFY(stamp_folder::exists(path(QStringLiteral("pipe.png"))));
    // A link whose target is gone counts as absent here, unlike in move_entry(), where the same
    // kind of entry makes a name taken.
    QVERIFY(!stamp_folder::exists(path(QStringLiteral("dangling.png"))));
    QVERIFY(!stamp_folder::exists(path(QStringLiteral("main.png"))));
}

void TestStampFolder::rename_never_creates_the_folder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("error");
    QTest::newRow("deleted") << "deleted" << ENOENT;
    QTest::newRow("moved away") << "moved" << ENOENT;
    QTest::newRow("its parent deleted") << "parent" << ENOENT;
    QTest::newRow("replaced by a file") << "file" << ENOTDIR;
}

// Loaded, then gone from under the window: the run makes nothing, neither the folder nor
// "_temp_rename", anywhere.
void TestStampFolder::rename_never_creates_the_folder()
{
    QFETCH(QString, change);
    QFETCH(int, error);
    // The set is placed two levels down so that its parent can be deleted as well and all of it
    // still lies inside the temporary directory. take_snapshot() is not used, so cleanup()
    // compares nothing and the case does it itself.
    const QString root = folder;
    const QString parent = root + QStringLiteral("/parent");
    folder = parent + QStringLiteral("/set");
    QVERIFY(QDir().mkpath(folder));
    create({"a.png", "b.png", "c.png"});
    QStringList stamp_paths = paths_of(listing());
    const QStringList loaded = stamp_paths;
    const Tree set = snapshot(folder);
    const QString moved_to = root + QStringLiteral("/elsewhere");

    if (change == QLatin1String("deleted")) {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (change == QLatin1String("moved")) {
        QCOMPARE(::rename(QFile::encodeName(folder), QFile::encodeName(moved_to)), 0);
    } else if (change == QLatin1String("parent")) {
        QVERIFY(QDir(parent).removeRecursively());
    } else {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(write_bytes(folder, "a file now"));
    }
    // Taken of the whole root after the change. A folder made anew at the old path, or a temporary
    // folder anywhere below the root, shows up as a difference.
    const Tree everything = snapshot(root);

    expect_report(folder, error);
    const stamp_folder::RenameOutcome outcome = stamp_folder::rename_in_order(stamp_paths);

    QCOMPARE(outcome.stop, stamp_folder::RenameOutcome::FolderGone);
    // The report names the set's own folder even when it is the parent that has gone.
    QCOMPARE(outcome.path, folder);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.renamed + outcome.waiting + outcome.unmoved, 0);
    QCOMPARE(stamp_paths, loaded);
    compare_trees(snapshot(root), everything);
    // The files live on under the new place, and the run must not have followed them there.
    if (change == QLatin1String("moved"))
        compare_trees(snapshot(moved_to), set);
    folder = root;
}

void TestStampFolder::last_resort_moves_data()
{
    QTest::addColumn<int>("rename_error");
    QTest::addColumn<int>("link_error"); // 0: link() works
    const std::pair<int, const char *> renames[] = {{EINVAL, "EINVAL"}, {ENOSYS, "ENOSYS"}};
    const std::pair<int, const char *> links[] = {{0, "link works"},
                                                  {EPERM, "EPERM"},
                                                  {EOPNOTSUPP, "EOPNOTSUPP"},
                                                  {EMLINK, "EMLINK"}};
    // Each way the no-replace rename can be unsupported is paired with each answer from link(),
    // giving eight rows. In the two where link() works, the plain rename must not be used.
    for (const auto &[rename_error, rename_name] : renames) {
        for (const auto &[link_error, link_name] : links)
            QTest::addRow("renameat2 %s, link %s", rename_name, link_name)
                    << rename_error << link_error;
    }
}

// Neither the no-replace flag nor hard links, as on FAT through FUSE: every sticker still moves,
// under one name only.
void TestStampFolder::last_resort_moves()
{
    QFETCH(int, rename_error);
    QFETCH(int, link_error);
    create({"a.png", "b.png", "c.png", "d.png", "tab.png"});
    QStringList shown = listing();
    std::reverse(shown.begin(), shown.end());
    QStringList stamp_paths = paths_of(shown);
    take_snapshot();
    seam_errno = rename_error;
    stamp_folder::rename_noreplace = failing_move;
    link_errno = link_error;
    stamp_folder::link_entry = failing_link;
    stamp_folder::rename_entry = counting_rename;

    QVERIFY(stamp_folder::rename_in_order(stamp_paths).ok());

    // The three ways are tried in a fixed order for each move: no-replace rename, then link(),
    // then plain rename. All eight moves fail the first and reach the second; the third is reached
    // eight times if link() fails and not at all if it works.
    QCOMPARE(seam_calls, 8);
    QCOMPARE(link_calls, 8);
    QCOMPARE(rename_calls, link_error ? 8 : 0);
    QCOMPARE(stamp_paths, paths_of({"01.png", "02.png", "03.png", "04.png"}));
    compare_trees(snapshot(folder), moved(before, moves_done(shown, shown, 8), false));
    for (const QString &renamed : std::as_const(stamp_paths)) {
        struct stat info;
        QCOMPARE(lstat(QFile::encodeName(renamed).constData(), &info), 0);
        QCOMPARE(info.st_nlink, nlink_t(1));
    }
}

void TestStampFolder::leftover_count_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    // Separate from the count, because 0 alone cannot tell an empty temporary folder from one that
    // holds files but cannot be read. A missing folder is no error.
    QTest::addColumn<int>("error"); // why it cannot be listed, though it is there
    QTest::newRow("no _temp_rename") << "none" << 0 << 0;
    QTest::newRow("empty _temp_rename") << "empty" << 0 << 0;
    QTest::newRow("three entries") << "three" << 3 << 0;
    QTest::newRow("a file named _temp_rename") << "file" << 0 << ENOTDIR;
    QTest::newRow("a link to a folder with entries") << "link" << 0 << ENOTDIR;
    QTest::newRow("the folder itself gone") << "gone" << 0 << 0;
    QTest::newRow("not readable") << "unreadable" << 0 << EACCES;
}

void TestStampFolder::leftover_count()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, error);
    // Permission bits do not hold root back, so the expected EACCES would not come.
    if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("root reads any folder");
    QTemporaryDir elsewhere;
    create({"01.png", "tab.png"});
    if (kind == QLatin1String("empty") || kind == QLatin1String("three")
        || kind == QLatin1String("unreadable"))
        QVERIFY(QDir(folder).mkdir(temp_name));
    // The folder really holds a file, so the expected count of 0 means that it could not be
    // counted, and the error has to say so.
    if (kind == QLatin1String("unreadable"))
        create({temp_name + "/a.png"});
    // The entries are a file, a file whose name is not valid UTF-8, and a folder. The folder
    // counts as one entry, whatever is in it.
    if (kind == QLatin1String("three"))
        create({temp_name + "/a.png", temp_name + native_name::decode("/b\xff.png"),
                temp_name + "/c.png/"});
    if (kind == QLatin1String("file"))
        QVERIFY(write_bytes(path(temp_name), "not a folder"));
    if (kind == QLatin1String("link")) {
        QVERIFY(write_bytes(elsewhere.filePath(QStringLiteral("x.png")), "x"));
        QVERIFY(QFile::link(elsewhere.path(), path(temp_name)));
    }
    // Locked after its file has been made. No snapshot is taken in this row, so cleanup() does not
    // compare the folder either.
    if (kind == QLatin1String("unreadable"))
        QCOMPARE(::chmod(native_name::encode(path(temp_name)).constData(), 0), 0);
    else
        take_snapshot();

    const QString checked = kind == QLatin1String("gone") ? path("gone") : folder;
    QCOMPARE(stamp_folder::leftover_count(checked), count);
    QCOMPARE(stamp_folder::leftover_error(checked), error);

    // The permissions are given back so that cleanup() can read the folder and remove what is in
    // it.
    if (kind == QLatin1String("unreadable"))
        QCOMPARE(::chmod(native_name::encode(path(temp_name)).constData(), 0755), 0);
    else
        compare_trees(snapshot(folder), before);
}

void TestStampFolder::recovery_moves_everything_back()
{
    const QString bad = native_name::decode("bad\xff\xfe.png");
    create({"01.png", "main.png", "notes.txt"});
    QVERIFY(QDir(folder).mkdir(temp_name));
    // A plain file, a name that is not valid UTF-8, a folder and an upper-case extension: all four
    // must come back under the names they have here, not as numbered stickers.
    create({temp_name + "/b.png", temp_name + '/' + bad, temp_name + "/sub.png/",
            temp_name + "/C.PNG"});
    take_snapshot();
    QCOMPARE(stamp_folder::leftover_count(folder), 4);

    const stamp_folder::RecoveryOutcome outcome = stamp_folder::recover_leftovers(folder);

    QVERIFY(outcome.ok());
    QCOMPARE(outcome.moved, 4);
    QCOMPARE(outcome.left, 0);
    QVERIFY(outcome.taken.isEmpty());
    QMap<QString, QString> moves;
    Tree expected;
    // Builds the expected folder by cutting the prefix from the keys: "_temp_rename/b.png" becomes
    // "b.png". The entry of the temporary folder itself is left out, as a full recovery removes
    // it.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QString key = it.key();
        if (key.startsWith(temp_name + '/'))
            key.remove(0, temp_name.size() + 1);
        if (key != temp_name)
            expected[key] = it.value();
    }
    compare_trees(snapshot(folder), expected);
    QCOMPARE(stamp_folder::leftover_count(folder), 0);
    QStringList shown = listing();
    shown.sort();
    // Sorting goes by character code, so "C.PNG" comes before "b.png", and "b.png" before the name
    // starting with "bad", because a dot sorts before a letter.
    QCOMPARE(shown, QStringList({"01.png", "C.PNG", "b.png", bad, "sub.png"}));
}

void TestStampFolder::recovery_never_replaces_data()
{
    QTest::addColumn<QStringList>("in_folder");
    QTest::addColumn<QStringList>("taken");
    QTest::newRow("one file") << QStringList{"b.png"} << QStringList{"b.png"};
    QTest::newRow("two files") << QStringList{"a.png", "c.png"} << QStringList{"a.png", "c.png"};
    QTest::newRow("a folder") << QStringList{"a.png/"} << QStringList{"a.png"};
    QTest::newRow("a dangling link") << QStringList{"link:d.png"} << QStringList{"d.png"};
}

// A taken name stops the recovery before anything moves, and every taken name is given.
void TestStampFolder::recovery_never_replaces()
{
    QFETCH(QStringList, in_folder);
    QFETCH(QStringList, taken);
    QVERIFY(QDir(folder).mkdir(temp_name));
    create({temp_name + "/a.png", temp_name + "/b.png", temp_name + "/c.png", temp_name + "/d.png"});
    // A "link:" prefix asks for a dangling link in place of a file; mid(5) cuts it off, so
    // "link:d.png" makes d.png.
    for (const QString &entry : std::as_const(in_folder)) {
        if (entry.startsWith(QLatin1String("link:")))
            QVERIFY(QFile::link(path(QStringLiteral("gone")), path(entry.mid(5))));
        else
            create({entry});
    }
    take_snapshot();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Pellavo: recovery stopped .*")
                                            + QRegularExpression::escape(
                                                    QString::fromLocal8Bit(strerror(EEXIST)))));
    const stamp_folder::RecoveryOutcome outcome = stamp_folder::recover_leftovers(folder);

    QCOMPARE(outcome.stop, stamp_folder::RecoveryOutcome::NameTaken);
    QCOMPARE(outcome.error, EEXIST);
    // All four stay, even where a single name is taken: the names are looked at before the first
    // move, so the recovery does not end half done for this reason.
    QCOMPARE(outcome.moved, 0);
    QCOMPARE(outcome.left, 4);
    QStringList taken_paths = outcome.taken;
    // A sorted copy is compared because the order in which taken names are found is left open. The
    // path check below uses the original list, whose first entry is the one reported.
    taken_paths.sort();
    QCOMPARE(taken_paths, paths_of(taken));
    QCOMPARE(outcome.path, outcome.taken.first());
    compare_trees(snapshot(folder), before);
}

void TestStampFolder::recovery_stops_at_a_failing_move()
{
    QVERIFY(QDir(folder).mkdir(temp_name));
    create({temp_name + "/a.png", temp_name + "/b.png", temp_name + "/c.png"});
    // In the order the file system lists them, as the recovery moves them.
    QStringList waiting_names;
    // Read before the recovery, so that the case knows which file the second move will concern.
    QCOMPARE(stamp_folder::list_names(path(temp_name), waiting_names), 0);
    QStringList waiting_paths;
    for (const QString &name : std::as_const(waiting_names))
        waiting_paths.append(path(temp_name + '/' + name));
    const QStringList *waiting = &waiting_paths;
    take_snapshot();
    seam_errno = EIO;
    seam_fail_at = 2;
    stamp_folder::rename_noreplace = failing_move;

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Pellavo: recovery stopped .* at ")
                                            + QRegularExpression::escape(waiting->at(1))));
    const stamp_folder::RecoveryOutcome outcome = stamp_folder::recover_leftovers(folder);

    QCOMPARE(outcome.stop, stamp_folder::RecoveryOutcome::MoveBack);
    QCOMPARE(outcome.path, waiting->at(1));
    QCOMPARE(outcome.error, EIO);
    QCOMPARE(outcome.moved, 1);
    // The file whose move failed is still in the temporary folder and counts as left, together
    // with the one not yet tried.
    QCOMPARE(outcome.left, 2);
    const QString first = stamp_folder::file_name_of(waiting->at(0));
    Tree expected = before;
    // take() removes the old key and hands over its bytes, which puts the one recovered file at
    // the top level and leaves the other two where they were.
    expected[first] = expected.take(temp_name + '/' + first);
    compare_trees(snapshot(folder), expected);
}

// A run killed part-way, as after a crash: the next load finds the files waiting and brings them
// back, and a rename then goes through.
void TestStampFolder::recovery_after_a_killed_rename()
{
    create({"a.png", "b.png", "c.png", "d.png", "tab.png", "notes.txt"});
    const QStringList listed = listing();
    QStringList shown = listed;
    std::reverse(shown.begin(), shown.end());
    take_snapshot();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        seam_fail_at = 5; // all four out, one back
        stamp_folder::rename_noreplace = dying_move;
        QStringList stamp_paths = paths_of(shown);
        stamp_folder::rename_in_order(stamp_paths);
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 42);
    // Four files went out and one came back before the child died.
    QCOMPARE(stamp_folder::leftover_count(folder), 3);

    QVERIFY(stamp_folder::recover_leftovers(folder).ok());

    QMap<QString, QString> moves;
    // The file that had come back keeps 01.png. The recovery returns the other three to their
    // original names and does not undo that rename.
    moves[shown[0]] = position_name(1);
    Tree expected = moved(before, moves, false);
    compare_trees(snapshot(folder), expected);
    QCOMPARE(stamp_folder::leftover_count(folder), 0);
    // Loaded anew: the old paths no longer fit, since one sticker now has the name 01.png. The
    // second run starts from this mix of new and original names.
    QStringList stamp_paths = paths_of(listing());
    QCOMPARE(stamp_paths.size(), 4);
    QVERIFY(stamp_folder::rename_in_order(stamp_paths).ok());
    QCOMPARE(stamp_paths, paths_of({"01.png", "02.png", "03.png", "04.png"}));
}

// Makes a main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestStampFolder)
#include "tst_stamp_folder.moc"
