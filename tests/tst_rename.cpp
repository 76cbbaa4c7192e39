// "並び順でリネーム" through the real window: the boxes it shows, what it does on disk, and the
// tiles afterwards.

#include "failure_text.h"
#include "reorder_item.h"
#include "stamp_folder.h"
#include "test_support.h"
#include "viewer.h"

#include <QCheckBox>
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

const QString temp_name = QStringLiteral("_temp_rename");
const QString question_text = QStringLiteral(
        "ファイル名を並び順に合わせて\n01.png 〜 に変更します。\n\nよろしいですか？");

QString position_name(int position)
{
    return QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0'));
}

QStringList names_of(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return names;
}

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
        const QImage image = item->pixmap.toImage();
        colours.append(image.isNull() ? QColor()
                                      : image.pixelColor(image.width() / 2, image.height() / 2));
    }
    return colours;
}

QList<QColor> file_colours(const QStringList &paths)
{
    QList<QColor> colours;
    for (const QString &path : paths) {
        const QImage image(path);
        colours.append(image.isNull() ? QColor() : image.pixelColor(0, 0));
    }
    return colours;
}

using test_support::Modals;

// Answers the message boxes in the order they open with answers ("ok", "cancel", "escape" or
// "close"), each once the grid had time to redraw under it, noting in tiles what the grid showed.
void answer_boxes(Modals &modals, const Pellavo &window, const QStringList &answers,
                  QList<QStringList> &tiles)
{
    for (const QString &answer : answers) {
        modals.then([&window, &tiles, answer](QWidget *modal) {
            // Long enough for a redraw requested before the box to have run under it.
            QTest::qWait(50);
            tiles.append(tile_names(window));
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

void check_question(const Modals::Seen &box, const Pellavo &window)
{
    QCOMPARE(box.title, QStringLiteral("並び順でリネーム"));
    QCOMPARE(box.text, question_text);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.parent, &window);
}

} // namespace

class TestRename : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothing_to_rename_data();
    void nothing_to_rename();
    void refusing_changes_nothing_data();
    void refusing_changes_nothing();
    void ok_renames_in_the_swapped_order();
    void failure_warns_and_redraws_data();
    void failure_warns_and_redraws();

private:
    void create(const QStringList &names);
    QString path(const QString &name) const { return dir->path() + QLatin1Char('/') + name; }
    void load_and_enter_reorder_mode();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Pellavo> window;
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
    window.reset();
    dir.reset();
}

void TestRename::create(const QStringList &names)
{
    for (const QString &name : names) {
        ++seed;
        if (name.endsWith(QLatin1String(".png")))
            QVERIFY(test_support::write_png(path(name), 8, 8, QColor(seed * 40 % 256, 0x60, 0x90)));
        else
            QVERIFY(test_support::write_bytes(path(name), "other " + QByteArray::number(seed)));
    }
}

void TestRename::load_and_enter_reorder_mode()
{
    QVERIFY(test_support::load_through_button(*window, dir->path()));
    QTest::mouseClick(ui::btn_reorder_mode(*window), Qt::LeftButton);
    QVERIFY(window->reorder_mode());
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
    for (const int candidate : {3, 1, 2, 4}) {
        shown = names_of(window->stamp_paths());
        shown.swapItemsAt(0, candidate);
        other = candidate;
        if (shown != in_place)
            break;
    }
    QTest::mouseClick(window->reorder_items()[0]->checkbox, Qt::LeftButton);
    QTest::mouseClick(window->reorder_items()[other]->checkbox, Qt::LeftButton);
    QVERIFY(window->reorder_items()[0]->is_checked()
            && window->reorder_items()[other]->is_checked());
    QTest::mouseClick(ui::btn_swap_selected(*window), Qt::LeftButton);
    QTRY_COMPARE(tile_names(*window), shown);
    QVERIFY(test_support::settle(*window));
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

    QMap<QString, QString> moves;
    QStringList new_names;
    for (int i = 0; i < shown.size(); ++i) {
        moves[shown[i]] = position_name(i + 1);
        new_names.append(position_name(i + 1));
    }
    compare_trees(snapshot(dir->path()), moved(before, moves, false));
    QVERIFY(!QFileInfo::exists(path(temp_name)));
    QCOMPARE(names_of(window->stamp_paths()), new_names);
    QTRY_COMPARE(tile_names(*window), new_names);
    QCOMPARE(tile_colours(*window),
             file_colours(window->stamp_paths())); // no picture of the old name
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
    QTest::newRow("png added after loading")
            << "added"
            << QStringLiteral("4個のファイルは新しい名前 01.png 〜 04.png になっています。\n")
                       + waiting_one;
    QTest::newRow("file named _temp_rename")
            << "temp file" << QStringLiteral("ファイルは移動していません。");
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
    const QPointer<ReorderItem> old_tile = window->reorder_items().value(0);

    // What the folder should hold afterwards, where the run stops, and what the warning must name.
    QMap<QString, QString> moves;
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
        expected = {stamp_folder::RenameOutcome::RemoveTemp,
                    path(temp_name + QStringLiteral("/zz.png")),
                    ENOTEMPTY,
                    4,
                    1,
                    0};
    } else if (fault == QLatin1String("temp file")) {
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
        for (const QString &name : QDir(dir->path()).entryList(QDir::Files, QDir::Unsorted)) {
            if (name != QLatin1String("main.png"))
                listing.append(name);
        }
        named = listing.value(blocked);
        QVERIFY(test_support::write_bytes(path(temp_name + QLatin1Char('/') + named), "older"));
        for (int i = 0; i < blocked; ++i)
            moves[listing[i]] = temp_name + QLatin1Char('/') + listing[i];
        tiles_after = loaded;
        expected = {stamp_folder::RenameOutcome::MoveOut, path(named), EEXIST, 0, blocked,
                    int(listing.size()) - blocked};
    }
    const Tree before = snapshot(dir->path());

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
    QCOMPARE(warning.text, failure_text::rename_failure(expected));

    // The sticker added after loading, or the one after the deleted one, stays in the temporary
    // folder; a file of that name stops the run before it.
    compare_trees(snapshot(dir->path()), moved(before, moves, fault != QLatin1String("temp file")));
    QTRY_VERIFY(old_tile.isNull()); // redrawn, even where no name changed
    QCOMPARE(tile_names(*window), tiles_after);
    QVERIFY(window->reorder_mode());
}

QTEST_MAIN(TestRename)
#include "tst_rename.moc"
