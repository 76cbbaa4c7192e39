// 「修正して書き出す」 from the check panel, through the real dialogs: what the dialog lists and
// shows, the opt-in fixes, the copy written in the grid's order after a swap and opened in the
// window, the archive instead of a folder, the button on for every kind, and an animated set
// played, fixed and opened.

#include "animated_fixtures.h"
#include "check_fixtures.h"
#include "fix_animation.h"
#include "fix_dialog.h"
#include "frame_preview.h"
#include "reorder_item.h"
#include "set_watch.h"
#include "test_support.h"
#include "viewer.h"
#include "zip_contents.h"

#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <optional>

namespace ui = test_support::ui;

using test_support::Modals;
using test_support::read_bytes;
using test_support::settle;
using test_support::snapshot;

namespace {

// Drives the fix-and-export flow of a real window through its buttons and modal dialogs. A test
// writes a set into a temporary folder, loads it, queues the answers for the modals in the order
// they will open, and only then clicks btn_fix_export, because the modals open and are answered
// before that click returns. The queued in_dialog step fills a Shown while the fix dialog is still
// there; after the click the test compares that record, the texts seen by Modals, the files
// written and snapshots of the folders.
const QString title = QStringLiteral("修正して書き出す");

// Brings the window to the state most tests start from: exposed, the folder loaded, the check
// panel showing. A failed QVERIFY returns from this function alone, so callers wrap the call in
// CHECKED.
void open_with_panel(Pellavo &window, const QString &folder)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::load_through_button(window, folder));
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    // A click that left the panel hidden stops the test here, before btn_fix_export is pressed.
    QVERIFY(settle(window));
    QVERIFY(ui::check_panel(window)->isVisible());
}

// Swaps two grid positions as a user would, by ticking both items and pressing the swap button. It
// needs reorder mode on, which the caller switches on first, and both positions must exist, since
// the item is used without a test.
void swap(Pellavo &window, int a, int b)
{
    for (const int i : {a, b})
        QTest::mouseClick(window.reorder_items().value(i)->checkbox, Qt::LeftButton);
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    QVERIFY(settle(window));
}

// What the fix dialog showed when it opened, and after its steps.
struct Shown
{
    QStringList lines; // every item of the list, indented by depth
    QString summary;
    // The picture flags hold only whether the label had a pixmap; what the pictures look like is
    // judged through before_red and the images a test grabs itself.
    bool before_picture = false;
    bool after_picture = false;
    QString main_from;
    bool main_from_enabled = false;
    QStringList boxes;
    QString background;
    // Kept because the caption gains a suffix about the red marking when the background is to be
    // removed.
    QString before_caption;
    int before_red = 0; // pixels of the before picture in the red that marks a rim
};

// Flattens the tree two levels deep. The two leading spaces let a test find a file's line by its
// exact text and then read the lines after it as that file's, up to the next one without them:
// "05.png" is followed by "  修正: …".
QStringList list_lines(QTreeWidget *tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        lines.append(group->text(0));
        for (int j = 0; j < group->childCount(); ++j)
            lines.append(QStringLiteral("  ") + group->child(j)->text(0));
    }
    return lines;
}

// Waits until the dialog's list is made for its options as they are.
void until_prepared(QWidget *dialog)
{
    // The cast gives null for any other widget. The failed QVERIFY then leaves only this function,
    // with the test marked as failed.
    const auto *fix = qobject_cast<FixDialog *>(dialog);
    QVERIFY(fix);
    // qWaitFor keeps the event loop running, so the preparation can finish while this waits. The
    // two minutes are an upper bound; it returns as soon as preparing() is false.
    QVERIFY(QTest::qWaitFor([fix] { return !fix->preparing(); }, 120000));
}

// Copies everything out of the dialog as plain values, so that the tests can compare it after the
// dialog has closed. Call it once the list is prepared, or it records the state in between.
Shown look_at(QWidget *dialog)
{
    Shown shown;
    shown.lines = list_lines(test_support::named<QTreeWidget>(*dialog, "fix_list"));
    shown.summary = test_support::named<QLabel>(*dialog, "fix_summary")->text();
    const auto *before = test_support::named<QLabel>(*dialog, "fix_before");
    shown.before_picture = !before->pixmap().isNull();
    shown.before_caption = test_support::named<QLabel>(*dialog, "before_caption")->text();
    // Without a pixmap the image is null and its height 0, so the loops do not run and before_red
    // stays 0.
    const QImage picture = before->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // The comparison adds 1 or 0. A pixel of 230, 40, 60 counts; white fails on its green,
            // and the blue 30, 60, 200 of the white-ground sticker fails on its red.
            shown.before_red += qRed(pixel) > 200 && qGreen(pixel) < 150 && qBlue(pixel) < 160;
        }
    }
    shown.after_picture = !test_support::named<QLabel>(*dialog, "fix_after")->pixmap().isNull();
    shown.background = before->styleSheet();
    const auto *main_from = test_support::named<QComboBox>(*dialog, "main_from_selector");
    shown.main_from = main_from->currentText();
    shown.main_from_enabled = main_from->isEnabled();
    // The order of these names is the order in which the tests expect the labels in boxes.
    for (const char *name : {"fix_remove_background", "fix_remove_specks", "fix_remove_halo"})
        shown.boxes.append(test_support::named<QCheckBox>(*dialog, name)->text());
    return shown;
}

// Looks at the dialog, does what more is asked, then presses 「書き出す」 or cancels.
Modals::Step in_dialog(Shown &shown, bool write, const std::function<void(QWidget *)> &more = {})
{
    // shown is held by reference and filled when the dialog opens, so it must outlive the run of
    // the modals. more is copied, so a temporary lambda can be passed.
    return [&shown, write, more](QWidget *modal) {
        // If another modal comes first it is dismissed and shown keeps its defaults, so the test's
        // later checks fail instead of this step acting on the wrong widget.
        if (modal->objectName() != QLatin1String("fix_dialog")) {
            Modals::dismiss(modal);
            return;
        }
        // Waited for twice: here so that more acts on a finished list, and again after it because
        // more may have changed an option and started a new preparation. Without the second wait
        // the record could hold the old list, and the write button could still be off.
        until_prepared(modal);
        if (more)
            more(modal);
        until_prepared(modal);
        shown = look_at(modal);
        // The click leads on to the save dialog or a refusal, so a test that passes true must
        // queue the answers for those as well. Cancelling ends the flow with this one modal.
        if (write)
            QTest::mouseClick(test_support::named<QPushButton>(*modal, "btn_fix_write"),
                              Qt::LeftButton);
        else
            Modals::dismiss(modal);
    };
}

} // namespace

class TestFixDialog : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> set_dir;
    // Apart from the set's own folder, so a snapshot of it shows exactly what the export wrote, or
    // that it wrote nothing.
    std::optional<QTemporaryDir> out_dir;
    QString folder;

private slots:
    // Qt Test runs this before each test function and each of its data rows. emplace destroys the
    // previous QTemporaryDir, which removes its folder, so no row sees files of another. The path
    // has a space in it on purpose of the name checks, and the fixtures fill the folder.
    void init()
    {
        set_dir.emplace();
        out_dir.emplace();
        folder = QDir(set_dir->path()).filePath("my set");
    }

    // The suffix goes on the folder's name, also when the path ends in a slash; appending it
    // blindly would give "my set/_LINE", a path inside the set.
    void proposed_path()
    {
        QCOMPARE(fix_dialog::proposed_path("/a/b/my set"), QStringLiteral("/a/b/my set_LINE"));
        QCOMPARE(fix_dialog::proposed_path("/a/b/my set/"), QStringLiteral("/a/b/my set_LINE"));
    }

    // The whole path once through: a set with one oversized sticker and no main.png is reordered,
    // fixed, written to a folder and opened. The grid's order, not the file names, decides the new
    // numbers and which sticker main.png is made from.
    void copy_in_the_grids_order_opened_in_the_window()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        QVERIFY(QFile::remove(QDir(folder).filePath("main.png")));
        const QString big = QDir(folder).filePath("03.png");
        // Twice 370 × 320 in both directions, so the copy of this sticker is expected at exactly
        // half its size.
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28), big));
        // Taken before the window exists, so that the comparison at the end covers loading,
        // swapping and exporting.
        const test_support::Tree before = snapshot(folder);
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        ui::bg_selector(window)->setCurrentIndex(1);
        QVERIFY(settle(window));
        // Reorder mode must be on before swap, which clicks the items' check boxes.
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(settle(window));
        const QStringList listed = window.stamp_paths();
        CHECKED(swap(window, 0, 3));
        const QStringList shown_order = window.stamp_paths();
        // Proves the swap took effect. Without it the order checks below could pass on an
        // unchanged grid.
        QCOMPARE(shown_order.value(0), listed.value(3));

        const QString target = out_dir->filePath("fixed");
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        // Three modals in order: the fix dialog, the save dialog, the box with the outcome. Their
        // places here are their indices in modals.seen.
        modals.then(in_dialog(shown, true))
                .then(Modals::save_file(target, save))
                .then(Modals::click_text(QStringLiteral("ウィンドウで開く")));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        // Checked before the count, so that a modal nobody expected is named in the failure.
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);
        QCOMPARE(modals.seen[0].title, title);
        QCOMPARE(modals.seen[0].parent, &window);

        // The list says what will be done, file by file; main.png from the first sticker shown.
        const QString first = stamp_folder::file_name_of(shown_order[0]);
        QCOMPARE(shown.main_from, first);
        QVERIFY(shown.main_from_enabled);
        QVERIFY2(shown.lines.contains(QStringLiteral("main.png（%1 から作ります）").arg(first)),
                 qPrintable(shown.lines.join('\n')));
        const int big_at = int(shown_order.indexOf(big));
        // The grid index is zero-based and the file number is one more, padded to two digits:
        // index 2 gives "03.png", index 9 gives "10.png".
        const QString big_name = QStringLiteral("%1.png").arg(big_at + 1, 2, 10, QLatin1Char('0'));
        // The original name is added only when it differs from the new one, so the line to look
        // for depends on where the grid put the big sticker.
        const qsizetype group = shown.lines.indexOf(
                big_name + (big_name == "03.png" ? QString() : QStringLiteral("（元: 03.png）")));
        // indexOf gives -1 for a missing line, and mid(0, 2) would then look at the wrong lines;
        // this check has to come first. Two lines are searched because the line for the new name
        // may stand before the fix.
        QVERIFY2(group >= 0, qPrintable(shown.lines.join('\n')));
        // Said as what will be done, the new name apart from the fixes.
        QVERIFY2(shown.lines.mid(group + 1, 2)
                         .contains(QStringLiteral(
                                 "  修正: 740 × 640 px を 370 × 320 px に縮小します")),
                 qPrintable(shown.lines.join('\n')));
        QVERIFY(shown.before_picture && shown.after_picture);
        // The before picture lies on the colour chosen in the window, so the dialog has to follow
        // the selector changed above.
        QCOMPARE(shown.background, QStringLiteral("background-color: %1;").arg(window.current_bg()));
        QCOMPARE(shown.boxes, (QStringList{"背景を透過する", "離れた点を消す", "白いふちを消す"}));

        QVERIFY(save.opened);
        // The save dialog starts in the folder that holds the set, with the proposed name, so
        // accepting it puts the copy beside the set and not inside it.
        QCOMPARE(save.directory, set_dir->path());
        QCOMPARE(save.file_name, QStringLiteral("my set_LINE"));
        QCOMPARE(modals.seen[2].title, title);
        QVERIFY2(modals.seen[2].text.contains(target), qPrintable(modals.seen[2].text));
        QVERIFY2(modals.seen[2].text.contains(QStringLiteral("問題は見つかりませんでした")),
                 qPrintable(modals.seen[2].text));

        // The copy numbers the stickers as the grid showed them; the set is as it was.
        for (int i = 0; i < shown_order.size(); ++i) {
            // Position i in the grid becomes number i + 1 in the copy. The big sticker is compared
            // by size because it was redrawn; the others must match byte for byte, which shows
            // that a sticker with nothing to fix is copied and not encoded again.
            const QString copy = QDir(target).filePath(
                    QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
            if (shown_order[i] == big)
                QCOMPARE(QImage(copy).size(), QSize(370, 320));
            else
                QVERIFY2(read_bytes(copy) == read_bytes(shown_order[i]), qPrintable(copy));
        }
        // main.png was deleted from the set, so this one was made by the export.
        QCOMPARE(QImage(QDir(target).filePath("main.png")).size(), QSize(240, 240));
        QCOMPARE(snapshot(folder), before);

        // And the window shows the copy.
        QVERIFY(settle(window));
        // The window now lists files from the copy, and the report checked next is that of the
        // copy.
        QCOMPARE(stamp_folder::dir_of(window.stamp_paths().value(0)), target);
        QCOMPARE(ui::check_panel(window)->report().errors, 0);
    }

    // Opens the dialog twice on the same window, once untouched and once with the background box
    // ticked, cancels both, and compares the two records. The difference between them is then due
    // to the box alone.
    void background_opt_in_changes_the_list()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        QVERIFY(check_fixtures::white_ground_sticker(QColor(30, 60, 200))
                        .save(QDir(folder).filePath("05.png")));
        const test_support::Tree before = snapshot(folder);
        Pellavo window;
        CHECKED(open_with_panel(window, folder));

        Shown plain, opted;
        {
            // Each opening has a Modals of its own in its own block, so the answered count starts
            // again at 0 and must be 1.
            Modals modals;
            modals.then(in_dialog(plain, false));
            QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
            QVERIFY(modals.unexpected.isEmpty());
            QCOMPARE(modals.answered, 1);
        }
        {
            Modals modals;
            modals.then(in_dialog(opted, false, [](QWidget *dialog) {
                QTest::mouseClick(test_support::named<QCheckBox>(*dialog, "fix_remove_background"),
                                  Qt::LeftButton);
                // The click starts a new list, so the items are looked up only after it is ready.
                until_prepared(dialog);
                // The white-ground sticker's preview, whatever its new name.
                auto *list = test_support::named<QTreeWidget>(*dialog, "fix_list");
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    const QString text = list->topLevelItem(i)->text(0);
                    // The sticker's line has one of two forms. A renamed one carries "（元:
                    // 05.png）"; an unrenamed one starts with "05.png". The second test rules out a
                    // line such as "05.png（元: 03.png）", which is another sticker that received the
                    // number 5.
                    if (text.contains(QStringLiteral("（元: 05.png）"))
                        || (text.startsWith(QLatin1String("05.png")) && !text.contains("元:")))
                        list->setCurrentItem(list->topLevelItem(i));
                }
            }));
            QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
            QVERIFY(modals.unexpected.isEmpty());
            QCOMPARE(modals.answered, 1);
        }

        // A new name is listed apart from the fixes.
        const auto lines_of = [](const Shown &shown, const QString &name) {
            // A group that is not listed gives -1, and the condition on at then keeps the result
            // empty instead of reading from the first line. The size checks on the results report
            // that case.
            const qsizetype at = shown.lines.indexOf(name);
            QStringList lines;
            for (qsizetype i = at + 1; at >= 0 && i < shown.lines.size()
                                       && shown.lines[i].startsWith(QLatin1String("  "));
                 ++i) {
                // Left out because the line is there only if the sticker changed its number, and
                // the expected count of one must hold in either case.
                if (!shown.lines[i].startsWith(QStringLiteral("  名前: ")))
                    lines.append(shown.lines[i].trimmed());
            }
            return lines;
        };
        // The new number comes from the grid's order, which the test does not assume to be the
        // order of the names.
        const int index = int(window.stamp_paths().indexOf(QDir(folder).filePath("05.png")));
        const QString name = QStringLiteral("%1.png").arg(index + 1, 2, 10, QLatin1Char('0'));
        const QString group = name == "05.png" ? name : name + QStringLiteral("（元: 05.png）");
        // Not ticked, the tick box that fixes it is named; ticked, it says what it will do.
        const QStringList kept = lines_of(plain, group);
        // Exactly one line, so kept[0] exists and no second finding hides behind the one being
        // checked.
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept[0].startsWith(QStringLiteral("『背景を透過する』で直せます: 透過の情報")),
                 qPrintable(kept[0]));
        const QStringList fixed = lines_of(opted, group);
        QCOMPARE(fixed.size(), 1);
        QVERIFY2(fixed[0].startsWith(QStringLiteral("修正: 背景の白を透明にします")),
                 qPrintable(fixed[0]));
        // On white, a white rim of the drawing cannot be told from the background: said, and
        // the before picture shows in red where one would go.
        QVERIFY2(fixed[0].endsWith(QStringLiteral("— 白いふちも背景と同じ色のため消えます")),
                 qPrintable(fixed[0]));
        QVERIFY2(opted.before_caption.endsWith(QStringLiteral("・赤: 白いふちなら消える所")),
                 qPrintable(opted.before_caption));
        QVERIFY(!plain.before_caption.contains(QStringLiteral("赤")));
        // The untouched dialog must show no red at all, so the red counted in the other record
        // comes from the marking and not from the drawing.
        QCOMPARE(plain.before_red, 0);
        QVERIFY2(opted.before_red > 100, qPrintable(QString::number(opted.before_red)));
        // How many files get a new number depends on the grid's order. This part is cut from both
        // summaries so that the rest can be compared exactly.
        const QRegularExpression renames(QStringLiteral("・名前の付け直し \\d+ 件"));
        // The same finding moves from the count of what a tick box can fix to the count of fixes,
        // and the middle part of the summary disappears once it is 0.
        QCOMPARE(QString(plain.summary).remove(renames),
                 QStringLiteral("修正 0 件・チェックで直せるもの 1 件・修正できないもの 0 件"));
        QCOMPARE(QString(opted.summary).remove(renames),
                 QStringLiteral("修正 1 件・修正できないもの 0 件"));
        // Cancelled: nothing written anywhere.
        QCOMPARE(snapshot(out_dir->path()), test_support::Tree());
        QCOMPARE(snapshot(folder), before);
    }

    // The list is made in the background: a tick box changed meanwhile is taken up by the next
    // one, the write waits for it, and the list and the copy follow the last choice.
    void changes_while_it_prepares_count()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        const QString white = QDir(folder).filePath("05.png");
        QVERIFY(check_fixtures::white_ground_sticker(QColor(30, 60, 200)).save(white));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));

        bool said = false, write_waits = false;
        const QString target = out_dir->filePath("fixed");
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        // Three clicks on a box that starts unticked: on, off, on. The last choice is the ticked
        // one, so a dialog that kept the result of the second click would list no background fix
        // and write a white corner.
        const auto change_twice = [&](QWidget *dialog) {
            auto *box = test_support::named<QCheckBox>(*dialog, "fix_remove_background");
            auto *write = test_support::named<QPushButton>(*dialog, "btn_fix_write");
            auto *summary = test_support::named<QLabel>(*dialog, "fix_summary");
            QTest::mouseClick(box, Qt::LeftButton);
            // Read straight after the first click with no wait between, while the list for the new
            // option is still being made. The write button must be off at that moment, or a copy
            // could be written from the old list.
            said = summary->text() == QStringLiteral("準備しています…");
            write_waits = !write->isEnabled();
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::mouseClick(box, Qt::LeftButton);
        };
        modals.then(in_dialog(shown, true, change_twice))
                .then(Modals::save_file(target, save))
                .then(Modals::click_text(QStringLiteral("閉じる")));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);
        QVERIFY(said);
        QVERIFY(write_waits);
        const int index = int(window.stamp_paths().indexOf(white));
        // Used twice below: in the line to look for, and as the name of the file in the copy.
        const QString name = QStringLiteral("%1.png").arg(index + 1, 2, 10, QLatin1Char('0'));
        const QString group = name == "05.png" ? name : name + QStringLiteral("（元: 05.png）");
        const qsizetype at = shown.lines.indexOf(group);
        QVERIFY2(at >= 0, qPrintable(shown.lines.join('\n')));
        QVERIFY2(shown.lines.value(at + 1).startsWith(
                         QStringLiteral("  修正: 背景の白を透明にします")),
                 qPrintable(shown.lines.join('\n')));
        const QImage copied(QDir(target).filePath(name));
        // The corner belongs to the white ground, so an alpha of 0 shows that the written file,
        // and not just the list, followed the last choice.
        QCOMPARE(qAlpha(copied.pixel(0, 0)), 0);
    }

    // A new name is no fix, a finding treated as intended is no fault, a finding a tick box
    // would fix names the box, and the box after the write names what stays in the copy.
    void plan_tells_renames_intended_and_what_stays_apart()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 9)); // a count that stays wrong
        const QDir dir(folder);
        // Gives one file a name without a number, so at least this one has to be renamed in the
        // copy.
        QVERIFY(QFile::rename(dir.filePath("09.png"), dir.filePath("nine.png")));
        QVERIFY(check_fixtures::save(check_fixtures::speck_sticker(), dir.filePath("05.png")));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));

        // 05.png's specks treated as intended, through the panel's context menu.
        QTreeWidget *tree = test_support::ui::findings_tree(window);
        // Looks in the group of 05.png only. The outer loop stops once an item is found, and a
        // null result fails the check before it is used.
        QTreeWidgetItem *speck_item = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !speck_item; ++i) {
            QTreeWidgetItem *group = tree->topLevelItem(i);
            for (int j = 0; j < group->childCount() && group->text(0) == "05.png"; ++j) {
                if (group->child(j)->text(0).startsWith(QStringLiteral("離れた小さな点")))
                    speck_item = group->child(j);
            }
        }
        QVERIFY(speck_item);
        // visualItemRect is in viewport coordinates, so an item scrolled out of view would be
        // missed by the click that follows.
        tree->scrollToItem(speck_item);
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                          tree->visualItemRect(speck_item).center());
        QAction *intended = nullptr;
        // The action is found by its object name and triggered directly, so no menu has to be
        // answered. Its enabled state is checked after the right click, as it has to apply to the
        // item clicked.
        for (QAction *action : tree->actions()) {
            if (action->objectName() == QLatin1String("action_intended"))
                intended = action;
        }
        QVERIFY(intended && intended->isEnabled());
        intended->trigger();

        const QString target = out_dir->filePath("fixed");
        Shown shown;
        // Copied out while the dialog is open and compared after it has closed.
        QImage checker, plain;
        Modals::SaveSeen save;
        Modals modals;
        modals.then(in_dialog(shown, true,
                              [&](QWidget *dialog) {
                                  checker = test_support::named<QLabel>(*dialog,
                                                                        "fix_before_checker")
                                                    ->pixmap()
                                                    .toImage();
                                  plain = test_support::named<QLabel>(*dialog, "fix_before")
                                                  ->pixmap()
                                                  .toImage();
                              }))
                .then(Modals::save_file(target, save))
                .then(Modals::click(QMessageBox::Close));
        QTest::mouseClick(test_support::ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);

        const QString all = shown.lines.join('\n');
        // The three checks belong together: the finding appears as intended, and neither as
        // something that cannot be fixed nor as something a tick box would fix.
        QVERIFY2(all.contains(QStringLiteral("意図的: 離れた小さな点")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("修正できません: 離れた小さな点")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("『離れた点を消す』で直せます")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("修正できません: スタンプ 9 個")), qPrintable(all));
        // Searching a QStringList with a regular expression wants the whole string to match. The
        // closing .* lets the rest of the line follow the original name; the pattern for 05.png
        // below has none, so it finds only a line that ends there.
        const qsizetype renamed = shown.lines.indexOf(
                QRegularExpression(QStringLiteral("0\\d\\.png（元: nine\\.png）.*")));
        QVERIFY2(renamed >= 0, qPrintable(all));
        QVERIFY2(shown.lines[renamed].endsWith(
                         QStringLiteral(" — 名前を変えてそのままコピーします")),
                 qPrintable(all));
        // With a finding that stays, the new name has its line.
        const qsizetype specks_group = shown.lines.indexOf(
                QRegularExpression(QStringLiteral("0\\d\\.png（元: 05\\.png）")));
        // If 05.png kept its number there is no such group and nothing to check.
        if (specks_group >= 0)
            QVERIFY2(shown.lines.value(specks_group + 1).startsWith(QStringLiteral("  名前: ")),
                     qPrintable(all));
        // Counts the positions whose file name differs from the number they will get. With 01.png
        // to 08.png in their places and nine.png last, only i = 8 differs, as it becomes "09.png",
        // and the count is 1.
        int renames = 0;
        for (int i = 0; i < window.stamp_paths().size(); ++i) {
            renames += stamp_folder::file_name_of(window.stamp_paths()[i])
                       != QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        }
        // Compared as a whole, so that each finding is counted once: the number of stickers under
        // what cannot be fixed, the specks under intended, and the new names apart from both.
        QCOMPARE(shown.summary, QStringLiteral("修正 0 件・名前の付け直し %1 件・修正できないもの "
                                               "1 件・意図的 1 件")
                                        .arg(renames));

        // The picture on a checkerboard beside the chat's colour: its clear corner shows the
        // board on one, nothing on the other.
        QVERIFY(!checker.isNull() && !plain.isNull());
        QCOMPARE(qAlpha(plain.pixel(0, 0)), 0);
        // White at x = 0 and grey at x = 8 in the same row: the board changes colour within the
        // first 8 pixels and can be seen through the clear corner.
        QCOMPARE(checker.pixel(0, 0), QColor(Qt::white).rgb());
        QCOMPARE(checker.pixel(8, 0), qRgb(0xcc, 0xcc, 0xcc));

        // The third modal is the box shown after the write, and its text speaks of the copy that
        // was just checked.
        const QString outcome = modals.seen[2].text;
        // One error for the nine stickers and no warning: the specks marked as intended in the set
        // stay intended in the copy.
        QVERIFY2(outcome.contains(QStringLiteral("エラー 1件・警告 0件")), qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("残っているもの:\nfixed: スタンプ 9 個")),
                 qPrintable(outcome));
        QVERIFY2(!outcome.contains(QStringLiteral("離れた小さな点")), qPrintable(outcome));
    }

    // The target's ending alone makes the difference here: the steps are those of a folder export,
    // but "fixed.zip" gives one archive.
    void archive_instead_of_a_folder()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(121, 100)),
                                     QDir(folder).filePath("02.png")));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        const QString target = out_dir->filePath("fixed.zip");
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        modals.then(in_dialog(shown, true))
                .then(Modals::save_file(target, save))
                .then(Modals::click(QMessageBox::Close));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY(modals.unexpected.isEmpty());
        QCOMPARE(modals.answered, 3);
        QCOMPARE(modals.seen[2].button_count, 1); // an archive is not opened in the window
        const zip_contents::Contents archive = zip_contents::read(target);
        QVERIFY(archive.opened);
        // The eight stickers and two more files.
        QCOMPARE(archive.names().size(), 10);
        // The archive is the only thing in the folder, so no unpacked copy or half-written file
        // was left beside it.
        QCOMPARE(snapshot(out_dir->path()).keys(), QStringList{"fixed.zip"});
        // The window still shows the original set.
        QCOMPARE(stamp_folder::dir_of(window.stamp_paths().value(0)), folder);
    }

    void a_sticker_saved_while_open_is_written_new_data()
    {
        QTest::addColumn<bool>("heard_of"); // the watch has told of it before 「書き出す」
        // In this row the write follows the rename with no wait for the list, so the export has to
        // take up the changed file by itself. The other row waits until the list shows it.
        QTest::newRow("written at once") << false;
        QTest::newRow("heard of first") << true;
    }

    // The copy holds the sticker as it is when written, not as it was when the dialog opened.
    void a_sticker_saved_while_open_is_written_new()
    {
        QFETCH(bool, heard_of);
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        const QString sticker = QDir(folder).filePath("02.png");
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        const QString target = out_dir->filePath("fixed");
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        modals.then(in_dialog(shown, true,
                              [&](QWidget *modal) {
                                  // Saved again as drawing programs do, twice the size now.
                                  const QString saving = sticker + ".saving";
                                  // Written in full under another name first, so the sticker's own
                                  // name never stands for a half-written file.
                                  QVERIFY(check_fixtures::save(
                                          check_fixtures::clean_sticker(5, QSize(740, 640), 28),
                                          saving));
                                  // The C function is used because it replaces an existing target,
                                  // which QFile::rename refuses to do. It takes bytes, so both
                                  // paths go through encodeName.
                                  QCOMPARE(::rename(QFile::encodeName(saving).constData(),
                                                    QFile::encodeName(sticker).constData()),
                                           0);
                                  // The list follows the file as the grid does.
                                  if (heard_of)
                                      QTRY_VERIFY_WITH_TIMEOUT(
                                              list_lines(
                                                      test_support::named<QTreeWidget>(*modal,
                                                                                       "fix_list"))
                                                      .join('\n')
                                                      .contains(QStringLiteral("740 × 640")),
                                              SetWatch::longest_ms + 1000);
                              }))
                .then(Modals::save_file(target, save))
                .then(Modals::click(QMessageBox::Close));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);
        // Half of 740 × 640, so the copy was made from the file saved while the dialog was open.
        QCOMPARE(QImage(QDir(target).filePath("02.png")).size(), QSize(370, 320));
        QVERIFY2(modals.seen[2].text.contains(QStringLiteral("問題は見つかりませんでした")),
                 qPrintable(modals.seen[2].text));
    }

    // A write that fails says so and leaves nothing; the dialog stays open to try again.
    void failed_write_leaves_nothing()
    {
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28),
                                     QDir(folder).filePath("03.png")));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        const QString target = out_dir->filePath("fixed");
        Shown shown;
        Modals::SaveSeen save;
        bool still_open = false;
        Modals modals;
        // Four modals: the fix dialog, the save dialog, the warning, and the fix dialog once more.
        // The last step records what is open before dismissing it, which also ends the click that
        // started the flow.
        modals.then(in_dialog(shown, true))
                .then(Modals::save_file(target, save))
                .then(Modals::click(QMessageBox::Ok))
                .then([&still_open](QWidget *modal) {
                    still_open = modal->objectName() == QLatin1String("fix_dialog");
                    Modals::dismiss(modal);
                });
        {
            // Lives only in this block, around the export, so the set above is written without the
            // limit. If it could not be put in place the write would succeed, so active is checked
            // before the click.
            const test_support::FileSizeLimit limit(4096);
            QVERIFY(limit.active);
            QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        }
        QVERIFY(modals.unexpected.isEmpty());
        QCOMPARE(modals.answered, 4);
        QCOMPARE(modals.seen[2].icon, QMessageBox::Warning);
        QCOMPARE(modals.seen[2].title, title);
        // The reason given is that of the failed write itself, not a general message.
        QVERIFY2(modals.seen[2].text.contains(QStringLiteral("ファイルの大きさの上限を超えました")),
                 qPrintable(modals.seen[2].text));
        QVERIFY(still_open);
        // An empty tree: neither the target folder nor any file begun in it remains.
        QCOMPARE(snapshot(out_dir->path()), test_support::Tree());
        QCOMPARE(stamp_folder::dir_of(window.stamp_paths().value(0)), folder);
    }

    // What the copy cannot be written to, or from: refused with the reason, nothing written,
    // the dialog still open.
    void refused_with_the_reason_data()
    {
        QTest::addColumn<bool>("half_renamed");
        QTest::addColumn<QString>("target"); // SET for the set's folder, OUT for the other; none:
                                             // refused before the save dialog
        QTest::addColumn<QString>("message");
        // The empty target means that no save dialog opens, because the refusal comes as soon as
        // the write button is pressed.
        QTest::newRow("stickers left in _temp_rename")
                << true << ""
                << "「_temp_rename」フォルダに残っているファイルがあるため";
        // SET and OUT stand for temporary paths that differ on every run; the test puts in the
        // real ones.
        QTest::newRow("into the set's folder") << false << "SET/copy"
                                               << "書き出し先がセットのフォルダの中です。";
        QTest::newRow("a file of that name") << false << "OUT/taken"
                                             << "「OUT/taken」は既にあります。";
    }

    void refused_with_the_reason()
    {
        QFETCH(bool, half_renamed);
        QFETCH(QString, target);
        QFETCH(QString, message);
        if (half_renamed)
            QVERIFY(check_fixtures::write_half_renamed_set(folder));
        else
            QVERIFY(check_fixtures::write_clean_set(folder, 8));
        // Written for each row, though only the last one aims at it. It is also part of the
        // snapshot, so an export that replaced it would show there.
        QVERIFY(test_support::write_bytes(out_dir->filePath("taken"), "kept"));
        // An empty target stays empty, which is what later tells the row without a save dialog
        // from the others.
        target.replace("SET", folder).replace("OUT", out_dir->path());
        message.replace("OUT", out_dir->path());
        Pellavo window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            Modals modals;
            // Loaded step by step and not through open_with_panel, because the half-renamed set
            // brings up one more question while loading. Cancelling it leaves the files in
            // _temp_rename, the state this row needs.
            modals.then(Modals::choose_folder(folder));
            if (half_renamed) // the offer to bring them back, declined
                modals.then(Modals::click(QMessageBox::Cancel));
            QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
            QVERIFY(modals.unexpected.isEmpty());
            QVERIFY(settle(window));
        }
        QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
        QVERIFY(settle(window));
        // The whole temporary folder and not just the set, so that a copy written beside the set
        // would be noticed too.
        const test_support::Tree before = snapshot(set_dir->path());
        const test_support::Tree outside = snapshot(out_dir->path());

        Shown shown;
        Modals::SaveSeen save;
        bool still_open = false;
        Modals modals;
        modals.then(in_dialog(shown, true));
        // Queued only if a save dialog will open; otherwise this step would meet the warning
        // instead.
        if (!target.isEmpty())
            modals.then(Modals::save_file(target, save));
        modals.then(Modals::click(QMessageBox::Ok)).then([&still_open](QWidget *modal) {
            still_open = modal->objectName() == QLatin1String("fix_dialog");
            Modals::dismiss(modal);
        });
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY(modals.unexpected.isEmpty());
        // The warning's index in modals.seen: 1 straight after the fix dialog, 2 when the save
        // dialog came between. With the dialog seen again after it, the count is box + 2, so 3 or
        // 4.
        const int box = target.isEmpty() ? 1 : 2;
        QCOMPARE(modals.answered, box + 2);
        QCOMPARE(modals.seen[box].icon, QMessageBox::Warning);
        QVERIFY2(modals.seen[box].text.contains(message), qPrintable(modals.seen[box].text));
        QVERIFY(still_open);
        QCOMPARE(snapshot(set_dir->path()), before);
        QCOMPARE(snapshot(out_dir->path()), outside);
    }

    // An archive of that name is replaced once the question is answered, and only then.
    void archive_replaced_when_asked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replaced") << true;
        QTest::newRow("kept") << false;
    }

    // The same export onto an existing file, with the question answered either way. The old
    // content is three bytes that are no archive, so whether the target opens as one tells which
    // of the two is there.
    void archive_replaced_when_asked()
    {
        QFETCH(bool, replace);
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        const QString target = out_dir->filePath("fixed.zip");
        QVERIFY(test_support::write_bytes(target, "old"));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        // The last step takes whichever modal follows the answer and closes it, so both rows have
        // four.
        modals.then(in_dialog(shown, true))
                .then(Modals::save_file(target, save))
                .then(Modals::click_text(replace ? QStringLiteral("置き換える")
                                                 : QStringLiteral("キャンセル")))
                .then([](QWidget *modal) { Modals::dismiss(modal); });
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY(modals.unexpected.isEmpty());
        QCOMPARE(modals.answered, 4);
        QCOMPARE(modals.seen[2].text,
                 QStringLiteral("「%1」は既にあります。置き換えますか？").arg(target));
        // Opens only if the new archive took the old file's place.
        QCOMPARE(zip_contents::read(target).opened, replace);
        if (!replace)
            QCOMPARE(read_bytes(target), QByteArray("old"));
        // In both rows the folder ends with the one file, so a new archive that was not wanted
        // leaves nothing behind.
        QCOMPARE(snapshot(out_dir->path()).keys(), QStringList{"fixed.zip"});
    }

    void on_for_every_kind_data()
    {
        QTest::addColumn<int>("kind"); // the selector's index
        QTest::newRow("emoji") << 1;
        QTest::newRow("animated stickers") << 2;
        QTest::newRow("animated emoji") << 3;
    }
    // The set on disk is the same for each row and only the selector changes, so the button must
    // not depend on whether the set suits the kind.
    void on_for_every_kind()
    {
        QFETCH(int, kind);
        QVERIFY(check_fixtures::write_clean_set(folder, 8));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        QCOMPARE(ui::btn_fix_export(window)->text(), title);
        ui::kind_selector(window)->setCurrentIndex(kind);
        QVERIFY(ui::btn_fix_export(window)->isEnabled());
        // The button carries no explanatory tooltip while it is on.
        QCOMPARE(ui::btn_fix_export(window)->toolTip(), QString());
    }

    // An animated set's frame folders are stickers of the copy: tab.png can be made from one.
    void tab_made_from_a_frame_folder()
    {
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 7));
        QVERIFY(QFile::remove(QDir(folder).filePath("tab.png")));
        const QDir frames(QDir(folder).filePath("08"));
        QVERIFY(QDir().mkpath(frames.path()));
        for (int i = 0; i < 8; ++i)
            QVERIFY(check_fixtures::save(animated_fixtures::clean_frame(8, i, 8, QSize(400, 300)),
                                         frames.filePath(QStringLiteral("%1.png").arg(i + 1))));
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        // The kind is set after loading and before the dialog opens, as the dialog takes the frame
        // folder for a sticker only in an animated set.
        ui::kind_selector(window)->setCurrentIndex(2);
        QVERIFY(settle(window));

        QStringList choices;
        bool enabled = false;
        const QString target = out_dir->filePath("fixed");
        Shown shown;
        Modals::SaveSeen save;
        Modals modals;
        const auto choose_the_folder = [&](QWidget *dialog) {
            auto *tab_from = test_support::named<QComboBox>(*dialog, "tab_from_selector");
            // The choices are copied out before the last one is picked. The last entry is the
            // frame folder, as the comparison with the grid's names confirms below.
            for (int i = 0; i < tab_from->count(); ++i)
                choices.append(tab_from->itemText(i));
            enabled = tab_from->isEnabled();
            tab_from->setCurrentIndex(tab_from->count() - 1);
        };
        modals.then(in_dialog(shown, true, choose_the_folder))
                .then(Modals::save_file(target, save))
                .then(Modals::click_text(QStringLiteral("閉じる")));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);
        QVERIFY(enabled);
        QStringList grid_names;
        for (const QString &path : window.stamp_paths())
            grid_names.append(stamp_folder::file_name_of(path));
        // The grid lists files only, so the folder comes after them, with a slash that tells it
        // from a file. The line in the list names it without the slash.
        QCOMPARE(choices, grid_names + QStringList{QStringLiteral("08/")});
        QVERIFY2(shown.lines.contains(QStringLiteral("tab.png（08 から作ります）")),
                 qPrintable(shown.lines.join('\n')));
        QVERIFY2(modals.seen[2].text.contains(QStringLiteral("問題は見つかりませんでした")),
                 qPrintable(modals.seen[2].text));
        QVERIFY(QFileInfo(QDir(target).filePath("tab.png")).isFile());
    }

    // An animated set of APNGs and one frame folder: the dialog plays before and after on the
    // background and on the checkerboard, lists the bytes, takes the frame rate, and writes a
    // copy that passes and opens in the window.
    void animated_set_played_fixed_and_opened()
    {
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 7));
        const QDir frames(QDir(folder).filePath("08"));
        QVERIFY(QDir().mkpath(frames.path()));
        // Numbered from 0001 to 0016. The padding keeps the order by name the same as the order by
        // number, where "10" would sort before "2".
        for (int i = 0; i < 16; ++i)
            QVERIFY(check_fixtures::save(animated_fixtures::clean_frame(8, i, 16, QSize(400, 300)),
                                         frames.filePath(
                                                 QStringLiteral("%1.png").arg(i + 1, 4, 10,
                                                                              QLatin1Char('0')))));
        const test_support::Tree before = snapshot(folder);
        Pellavo window;
        CHECKED(open_with_panel(window, folder));
        ui::kind_selector(window)->setCurrentIndex(2);
        QVERIFY(settle(window));
        QVERIFY(ui::btn_fix_export(window)->isEnabled());
        const QStringList shown_order = window.stamp_paths(); // the frame folder comes after

        const QString target = out_dir->filePath("fixed");
        Shown shown;
        int fps_before = 0;
        bool fps_enabled = false;
        bool plays_after = false, plays_on_checker = false;
        Modals::SaveSeen save;
        Modals modals;
        // The frame rate set to 8, the frame folder's sticker chosen, and both of its pictures
        // watched as they play.
        const auto play_frame_folder = [&](QWidget *dialog) {
            auto *fps = test_support::named<QSpinBox>(*dialog, "fix_fps");
            fps_before = fps->value();
            fps_enabled = fps->isEnabled();
            // 16 frames at 8 per second make 2 seconds, the length the finished file is checked
            // for. The value differs from the initial 12, so the setting has to reach the copy.
            fps->setValue(8);
            // The new rate starts another preparation; the sticker is chosen only from the list
            // that comes out of it.
            until_prepared(dialog);
            auto *list = test_support::named<QTreeWidget>(*dialog, "fix_list");
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->text(0).startsWith("08.png"))
                    list->setCurrentItem(list->topLevelItem(i));
            }
            auto *after = test_support::named<FramePreview>(*dialog, "fix_after");
            auto *checker = test_support::named<FramePreview>(*dialog, "fix_after_checker");
            // Any frame past the first shows that the picture plays. qWaitFor gives up after its
            // default of five seconds and returns false, which is checked after the dialog has
            // closed.
            plays_after = QTest::qWaitFor([after] { return after->current_frame() > 0; });
            // The picture on the checkerboard must hold the same number of frames as the other,
            // and at least five, so that a still picture does not pass.
            plays_on_checker = checker->frame_count() == after->frame_count()
                               && checker->frame_count() >= 5;
        };
        modals.then(in_dialog(shown, true, play_frame_folder))
                .then(Modals::save_file(target, save))
                .then(Modals::click_text(QStringLiteral("ウィンドウで開く")));
        QTest::mouseClick(ui::btn_fix_export(window), Qt::LeftButton);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(", ")));
        QCOMPARE(modals.answered, 3);
        QCOMPARE(fps_before, 12);
        QVERIFY(fps_enabled);
        QVERIFY(plays_after);
        QVERIFY(plays_on_checker);
        // The sizes before and after depend on the encoding, so only their form is checked: a
        // decimal number in KB or MB, then whole KB.
        const qsizetype group = shown.lines.indexOf(QRegularExpression(
                QStringLiteral("^08\\.png（元: 08）　[0-9.]+ [KM]B → [0-9]+ KB$")));
        QVERIFY2(group >= 0, qPrintable(shown.lines.join('\n')));
        QCOMPARE(shown.lines.value(group + 1),
                 QStringLiteral("  修正: 16 枚のフレームから 8 fps で APNG を作ります"));
        QVERIFY2(modals.seen[2].text.contains(QStringLiteral("問題は見つかりませんでした")),
                 qPrintable(modals.seen[2].text));

        QCOMPARE(shown_order.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const QString name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
            // The APNGs were in order, so they are copied byte for byte. The seven of them keep
            // the grid's order, and the frame folder takes number 8.
            QCOMPARE(read_bytes(QDir(target).filePath(name)), read_bytes(shown_order[i]));
        }
        // Reads the written file back into frames, so the check covers what is in the APNG and not
        // what the dialog claimed.
        const animated_frames::Animation made = fix_animation::frames_of(
                read_bytes(QDir(target).filePath("08.png")));
        QCOMPARE(made.frames.size(), 16);
        QCOMPARE(made.loop().seconds(), 2.0);
        QCOMPARE(snapshot(folder), before);

        QVERIFY(settle(window));
        QCOMPARE(stamp_folder::dir_of(window.stamp_paths().value(0)), target);
        // One more than before: the frame folder, which the grid did not list, is now the file
        // 08.png.
        QCOMPARE(window.stamp_paths().size(), 8);
        // The copy is opened as the kind of the set it came from, so the report without errors is
        // one made by the rules for animated stickers.
        QCOMPARE(ui::check_panel(window)->kind(), check_rules::Kind::Animated);
        QCOMPARE(ui::check_panel(window)->report().errors, 0);
    }
};

// Supplies main with the application object and runs the private slots. The .moc include after it
// is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFixDialog)
#include "tst_fix_dialog.moc"
