// The window follows the set's files on disk: a sticker saved again by another program shows by
// itself in both modes, with the order, the zoom and the background kept and the check following;
// a file written half-way, one gone or swapped for a pipe rebuilds nothing; entries added to or
// removed from the folder show a notice until the folder is read again; a quiet folder costs no
// rebuild and runs no timer; the rename's own moves are no change; the polling stands in where
// the file system tells of nothing.

#include "apng_chunks.h"
#include "check_fixtures.h"
#include "reorder_item.h"
#include "set_watch.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ui = test_support::ui;
using test_support::Modals;
using test_support::settle;

namespace {

QColor colour_of(int i)
{
    return QColor(QColor::fromHsv((i * 47) % 360, 200, 220).rgb()); // 8 bits, as decoded
}

QString sticker(const QString &folder, int number)
{
    return QDir(folder).filePath(QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')));
}

QByteArray png(const QColor &colour, const QSize &size = QSize(120, 100))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return test_support::png_bytes(image);
}

bool write_set(const QString &folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        if (!test_support::write_bytes(sticker(folder, i), png(colour_of(i))))
            return false;
    }
    return true;
}

// The colour in the middle of the picture of the cell captioned with path's file name, as the
// grid shows it now; invalid where there is no such cell or no picture.
QColor shown_colour(const Pellavo &window, const QString &path)
{
    const QString name = stamp_folder::caption_of(path);
    for (QWidget *cell : test_support::grid_widgets(window)) {
        const QList<QLabel *> labels = cell->findChildren<QLabel *>();
        const bool captioned = std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) {
            return label->text() == name;
        });
        if (!captioned)
            continue;
        for (const QLabel *label : labels) {
            if (!label->pixmap().isNull()) {
                const QImage image = label->pixmap().toImage();
                return image.pixelColor(image.width() / 2, image.height() / 2);
            }
        }
        return QColor();
    }
    return QColor();
}

QWidget *notice(const Pellavo &window)
{
    return window.findChild<QWidget *>(QStringLiteral("change_notice"));
}

QString notice_text(const Pellavo &window)
{
    const auto *label = window.findChild<QLabel *>(QStringLiteral("change_notice_label"));
    return label && label->isVisible() ? label->text() : QString();
}

int running_timers(const Pellavo &window)
{
    int running = 0;
    for (const QTimer *timer : window.findChildren<QTimer *>())
        running += timer->isActive();
    return running;
}

// Longer than the settle time and the longest wait together.
void wait_past_settling()
{
    QTest::qWait(SetWatch::longest_ms + 300);
}

// Counts rebuilds by the cells they add: cells_per_rebuild is measured by one rebuild asked for.
struct Rebuilds
{
    explicit Rebuilds(Pellavo &window)
        : counter(ui::grid_widget(window))
    {
        window.request_redraw();
        settle(window);
        per_rebuild = counter.count;
        counter.count = 0;
    }
    int count() const { return per_rebuild ? counter.count / per_rebuild : -1; }
    test_support::ChildAddedCounter counter;
    int per_rebuild = 0;
};

void enter_reorder_mode(Pellavo &window)
{
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(settle(window));
    QVERIFY(window.reorder_mode());
}

void swap_by_ticks(Pellavo &window, int a, int b)
{
    QTest::mouseClick(ui::reorder_grid(window)->items().at(a)->checkbox, Qt::LeftButton);
    QTest::mouseClick(ui::reorder_grid(window)->items().at(b)->checkbox, Qt::LeftButton);
    QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    QVERIFY(settle(window));
}

} // namespace

class TestLiveRefresh : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void a_saved_sticker_shows_by_itself_data();
    void a_saved_sticker_shows_by_itself();
    void the_check_follows_the_saved_file();
    void playing_stickers_go_on();
    void no_new_contents_no_rebuild_data();
    void no_new_contents_no_rebuild();
    void a_quiet_folder_costs_nothing();
    void added_and_removed_entries_show_a_notice_data();
    void added_and_removed_entries_show_a_notice();
    void reading_again_in_reorder_mode_asks_first_data();
    void reading_again_in_reorder_mode_asks_first();
    void the_rename_is_no_change();
    void the_watch_moves_with_the_set();
    void polling_stands_in_without_notifications();
    void a_name_that_is_not_utf8_is_watched();
    void a_big_folder_takes_two_watches();
    void the_folder_is_followed_by_its_path_data();
    void the_folder_is_followed_by_its_path();
    void telling_a_complete_png_data();
    void telling_a_complete_png();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestLiveRefresh::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    SetWatch::notifies = &SetWatch::system_notifies;
}

void TestLiveRefresh::cleanup()
{
    SetWatch::notifies = &SetWatch::system_notifies;
    // QDir cannot remove a name that is not UTF-8.
    test_support::remove_tree(dir->path());
    dir.reset();
}

void TestLiveRefresh::a_saved_sticker_shows_by_itself_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::addColumn<bool>("in_place");
    QTest::newRow("gallery, renamed over") << false << false;
    QTest::newRow("gallery, written in place") << false << true;
    QTest::newRow("reorder mode, renamed over") << true << false;
    QTest::newRow("reorder mode, written in place") << true << true;
}

// One rebuild shows the new pixels; the order made, the zoom, the background, the scroll
// position and the other pictures stay.
void TestLiveRefresh::a_saved_sticker_shows_by_itself()
{
    QFETCH(bool, reorder);
    QFETCH(bool, in_place);
    QVERIFY(write_set(dir->path(), 12));
    Pellavo window;
    window.resize(900, 500);
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    ui::zoom_selector(window)->setCurrentIndex(1); // 50 %
    ui::bg_selector(window)->setCurrentIndex(3);   // dark
    QVERIFY(settle(window));
    QStringList order = window.stamp_paths();
    if (reorder) {
        CHECKED(enter_reorder_mode(window));
        CHECKED(swap_by_ticks(window, 0, 2));
        order.swapItemsAt(0, 2);
    }
    Rebuilds rebuilds(window);
    if (reorder) // the focus on a tile out of view, too
        QTest::mouseClick(ui::reorder_grid(window)->items().at(1)->checkbox, Qt::LeftButton);
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    QCOMPARE(window.stamp_paths(), order);

    const QString changed = sticker(dir->path(), 1);
    const QColor before = shown_colour(window, changed);
    QCOMPARE(before, colour_of(1));
    const QColor now(10, 200, 30);
    QVERIFY(in_place ? test_support::write_bytes(changed, png(now))
                     : test_support::save_by_rename(changed, png(now)));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, changed), now, 3000);
    wait_past_settling();
    QVERIFY(settle(window));

    QCOMPARE(rebuilds.count(), 1);
    QCOMPARE(window.stamp_paths(), order);
    QCOMPARE(window.reorder_mode(), reorder);
    QCOMPARE(window.zoom(), 0.5);
    QCOMPARE(window.current_bg(), QStringLiteral("#1F1F1F"));
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(shown_colour(window, sticker(dir->path(), 2)), colour_of(2));
    QVERIFY(!notice(window));
    if (reorder) {
        // The tick made stays on its sticker.
        QList<int> ticked;
        for (const ReorderItem *item : ui::reorder_grid(window)->items()) {
            if (item->is_checked())
                ticked.append(item->index);
        }
        QCOMPARE(ticked, QList<int>{1});
    }

    // Written in place next: the watch goes on with the file that replaced the first.
    const QColor later(200, 20, 90);
    QVERIFY(test_support::write_bytes(changed, png(later)));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, changed), later, 3000);
    QCOMPARE(window.stamp_paths(), order);
}

// The panel checks the new file at the rebuild the save brings, and the fixed one again.
void TestLiveRefresh::the_check_follows_the_saved_file()
{
    QVERIFY(check_fixtures::write_clean_set(dir->path(), 8));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    QVERIFY(settle(window));
    const QString clean_summary = ui::summary_label(window)->text();
    QVERIFY(ui::check_panel(window)->report().findings.isEmpty());

    const QString path = sticker(dir->path(), 3);
    const QByteArray clean = test_support::read_bytes(path);
    // Opaque all over, and too big.
    QVERIFY(test_support::save_by_rename(path, png(Qt::red, QSize(400, 400))));
    QTRY_VERIFY_WITH_TIMEOUT(ui::summary_label(window)->text() != clean_summary, 3000);
    const auto &findings = ui::check_panel(window)->report().findings;
    QVERIFY(!findings.isEmpty());
    for (const auto &finding : findings)
        QCOMPARE(finding.file, path);
    QCOMPARE(ui::findings_tree(window)->topLevelItem(0)->text(0), QStringLiteral("03.png"));

    QVERIFY(test_support::write_bytes(path, clean));
    QTRY_COMPARE_WITH_TIMEOUT(ui::summary_label(window)->text(), clean_summary, 3000);
}

// The rebuild a save brings lets the animation that plays go on where it was.
void TestLiveRefresh::playing_stickers_go_on()
{
    const QList<QColor> frames = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QList<apng_chunks::Frame> drawn;
    for (const QColor &colour : frames)
        drawn.append(apng_chunks::Frame(apng_chunks::filled(QSize(40, 30), colour.rgba()), QPoint(),
                                        400, 1000));
    apng_chunks::Options options;
    options.plays = 1;
    const QString animated = sticker(dir->path(), 1);
    QVERIFY(test_support::write_bytes(animated, apng_chunks::apng(QSize(40, 30), drawn, options)));
    const QString still = sticker(dir->path(), 2);
    QVERIFY(test_support::write_bytes(still, png(Qt::gray)));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QTRY_COMPARE(shown_colour(window, animated), QColor(Qt::green));

    QVERIFY(test_support::save_by_rename(still, png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, still), QColor(10, 200, 30), 3000);
    QVERIFY(shown_colour(window, animated) != QColor(Qt::red));
    QTRY_COMPARE(shown_colour(window, animated), QColor(Qt::magenta));
}

void TestLiveRefresh::no_new_contents_no_rebuild_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("written half-way") << "half";
    QTest::newRow("written half-way, renamed over") << "half renamed";
    QTest::newRow("emptied") << "empty";
    QTest::newRow("a pipe renamed over it") << "fifo";
    QTest::newRow("the same bytes under the same identity") << "none";
}

// Only a readable regular file with new, complete contents rebuilds; the half-written one does
// once it is done.
void TestLiveRefresh::no_new_contents_no_rebuild()
{
    QFETCH(QString, change);
    QVERIFY(write_set(dir->path(), 4));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    Rebuilds rebuilds(window);

    const QString path = sticker(dir->path(), 2);
    const QByteArray done = png(QColor(10, 200, 30), QSize(360, 300));
    if (change == "half") {
        QVERIFY(test_support::write_bytes(path, done.left(done.size() / 2)));
    } else if (change == "half renamed") {
        QVERIFY(test_support::save_by_rename(path, done.left(done.size() - 1)));
    } else if (change == "empty") {
        QVERIFY(test_support::write_bytes(path, QByteArray()));
    } else if (change == "fifo") {
        const QString fifo = QDir(dir->path()).filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QCOMPARE(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(path).constData()),
                 0);
    } else {
        // Opened for writing and closed again.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.close();
    }
    wait_past_settling();
    QVERIFY(settle(window));
    QCOMPARE(rebuilds.count(), 0);
    QCOMPARE(shown_colour(window, path), colour_of(2));
    QVERIFY(!notice(window));
    QCOMPARE(running_timers(window), 0);

    if (change.startsWith("half") || change == "empty") {
        QVERIFY(test_support::write_bytes(path, done));
        QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, path), QColor(10, 200, 30), 3000);
        QCOMPARE(rebuilds.count(), 1);
    }
}

// Nothing changes: no rebuild and no timer; other files coming and going in the folder
// (a drawing program's own, a sub-folder) change nothing either.
void TestLiveRefresh::a_quiet_folder_costs_nothing()
{
    QVERIFY(write_set(dir->path(), 6));
    QVERIFY(test_support::write_bytes(QDir(dir->path()).filePath("main.png"), png(Qt::blue)));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    Rebuilds rebuilds(window);
    QVERIFY(!window.findChild<SetWatch *>("set_watch")->polling());

    wait_past_settling();
    QCOMPARE(rebuilds.count(), 0);
    QCOMPARE(running_timers(window), 0);

    const QString work = QDir(dir->path()).filePath("01.psd");
    for (int i = 0; i < 5; ++i) {
        QVERIFY(test_support::write_bytes(work, QByteArray(1000 * (i + 1), 'x')));
        QTest::qWait(30);
    }
    QVERIFY(QDir(dir->path()).mkdir("layers"));
    QVERIFY(QFile::remove(work));
    wait_past_settling();
    QVERIFY(settle(window));
    QCOMPARE(rebuilds.count(), 0);
    QVERIFY(!notice(window));
    QCOMPARE(running_timers(window), 0);
}

void TestLiveRefresh::added_and_removed_entries_show_a_notice_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("text");
    QTest::newRow("a sticker added") << QStringList{"05.png"} << QStringList()
                                     << "フォルダの中身が変わりました（追加 1・削除 0）";
    QTest::newRow("a sticker removed") << QStringList() << QStringList{"02.png"}
                                       << "フォルダの中身が変わりました（追加 0・削除 1）";
    QTest::newRow("main.png added, two removed")
            << QStringList{"main.png"} << QStringList{"01.png", "04.png"}
            << "フォルダの中身が変わりました（追加 1・削除 2）";
}

// Until 読み込み直す, the grid shows the set that was loaded; then the folder as it is now.
void TestLiveRefresh::added_and_removed_entries_show_a_notice()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    QFETCH(QString, text);
    QVERIFY(write_set(dir->path(), 4));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    const QStringList loaded = window.stamp_paths();
    Rebuilds rebuilds(window);
    QVERIFY(!notice(window));

    for (const QString &name : added)
        QVERIFY(test_support::write_bytes(QDir(dir->path()).filePath(name), png(Qt::yellow)));
    for (const QString &name : removed)
        QVERIFY(QFile::remove(QDir(dir->path()).filePath(name)));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(window), text, 3000);
    wait_past_settling();
    QVERIFY(settle(window));
    QCOMPARE(rebuilds.count(), 0);
    QCOMPARE(window.stamp_paths(), loaded);
    QCOMPARE(test_support::grid_widgets(window).size(), loaded.size());
    // Above the grid, in one line with its button.
    auto *layout = qobject_cast<QBoxLayout *>(window.layout());
    QCOMPARE(layout->indexOf(notice(window)), 1);
    QPushButton *reload = test_support::named<QPushButton>(window, "btn_reload");
    QCOMPARE(reload->text(), QStringLiteral("読み込み直す"));

    QTest::mouseClick(reload, Qt::LeftButton);
    QVERIFY(settle(window));
    QVERIFY(!notice(window));
    QCOMPARE(layout->count(), 3);
    const QStringList expected = *stamp_folder::list_stamps(dir->path());
    QCOMPARE(window.stamp_paths(), expected);
    QCOMPARE(window.main_path().has_value(), added.contains("main.png"));
    QCOMPARE(test_support::grid_widgets(window).size(), expected.size());
    wait_past_settling();
    QVERIFY(!notice(window));
}

void TestLiveRefresh::reading_again_in_reorder_mode_asks_first_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// The order made is lost by reading again: the window asks, and Cancel keeps order and notice.
void TestLiveRefresh::reading_again_in_reorder_mode_asks_first()
{
    QFETCH(bool, agree);
    QVERIFY(write_set(dir->path(), 4));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    CHECKED(enter_reorder_mode(window));
    CHECKED(swap_by_ticks(window, 0, 3));
    const QStringList made = window.stamp_paths();

    QVERIFY(test_support::write_bytes(sticker(dir->path(), 7), png(Qt::yellow)));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(window),
                              QStringLiteral("フォルダの中身が変わりました（追加 1・削除 0）"),
                              3000);
    Modals modals;
    modals.then(Modals::click(agree ? QMessageBox::Ok : QMessageBox::Cancel));
    QTest::mouseClick(test_support::named<QPushButton>(window, "btn_reload"), Qt::LeftButton);
    QVERIFY(settle(window));
    QCOMPARE(modals.seen.size(), 1);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(modals.seen[0].parent, &window);
    QCOMPARE(modals.seen[0].title, QStringLiteral("読み込み直す"));
    QCOMPARE(modals.seen[0].text,
             QStringLiteral(
                     "並び替えた順番を破棄して、フォルダを読み込み直します。\n\nよろしいですか？"));
    QCOMPARE(modals.seen[0].icon, QMessageBox::Question);
    QCOMPARE(modals.seen[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

    QVERIFY(window.reorder_mode());
    if (agree) {
        QCOMPARE(window.stamp_paths(), *stamp_folder::list_stamps(dir->path()));
        QVERIFY(!notice(window));
    } else {
        QCOMPARE(window.stamp_paths(), made);
        QVERIFY(notice(window));
    }
}

// Every sticker passes through _temp_rename: no notice, no rebuild but the rename's own, and the
// watch follows the new names.
void TestLiveRefresh::the_rename_is_no_change()
{
    QVERIFY(write_set(dir->path(), 8));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    CHECKED(enter_reorder_mode(window));
    CHECKED(swap_by_ticks(window, 0, 5));
    const QColor first_colour = shown_colour(window, window.stamp_paths().first());
    Rebuilds rebuilds(window);

    Modals modals;
    modals.then(Modals::click(QMessageBox::Ok)).then(Modals::click(QMessageBox::Ok));
    QTest::mouseClick(ui::btn_rename(window), Qt::LeftButton);
    QVERIFY(settle(window));
    QCOMPARE(modals.answered, 2);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(window.stamp_paths().first(), sticker(dir->path(), 1));
    wait_past_settling();
    QVERIFY(settle(window));
    QVERIFY(!notice(window));
    QVERIFY(rebuilds.count() <= 1);
    QCOMPARE(running_timers(window), 0);

    // 01.png is the file that was shown first.
    const QString first = sticker(dir->path(), 1);
    QCOMPARE(shown_colour(window, first), first_colour);
    QVERIFY(test_support::save_by_rename(first, png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, first), QColor(10, 200, 30), 3000);
}

// Another folder loaded: the old one's files change nothing, its notice goes.
void TestLiveRefresh::the_watch_moves_with_the_set()
{
    QTemporaryDir other;
    QVERIFY(write_set(dir->path(), 3));
    QVERIFY(write_set(other.path(), 3));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    QVERIFY(test_support::write_bytes(sticker(dir->path(), 9), png(Qt::yellow)));
    QTRY_VERIFY_WITH_TIMEOUT(notice(window), 3000);

    QVERIFY(test_support::load_through_button(window, other.path()));
    QVERIFY(!notice(window));
    Rebuilds rebuilds(window);
    QVERIFY(test_support::save_by_rename(sticker(dir->path(), 1), png(Qt::black)));
    QVERIFY(test_support::write_bytes(sticker(dir->path(), 10), png(Qt::yellow)));
    wait_past_settling();
    QVERIFY(settle(window));
    QCOMPARE(rebuilds.count(), 0);
    QVERIFY(!notice(window));

    QVERIFY(test_support::save_by_rename(sticker(other.path(), 1), png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, sticker(other.path(), 1)), QColor(10, 200, 30),
                              3000);
}

namespace {
bool never_notifies(const QString &)
{
    return false;
}
} // namespace

// Where the file system tells of nothing, a look every two seconds finds the saved file and the
// added one; the look runs only there.
void TestLiveRefresh::polling_stands_in_without_notifications()
{
    SetWatch::notifies = &never_notifies;
    QVERIFY(write_set(dir->path(), 4));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    auto *watch = window.findChild<SetWatch *>("set_watch");
    QVERIFY(watch->polling());
    Rebuilds rebuilds(window);

    QTest::qWait(SetWatch::poll_ms + 500);
    QCOMPARE(rebuilds.count(), 0);

    const QString path = sticker(dir->path(), 3);
    QVERIFY(test_support::save_by_rename(path, png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, path), QColor(10, 200, 30),
                              SetWatch::poll_ms + 1500);
    QCOMPARE(rebuilds.count(), 1);

    QVERIFY(test_support::write_bytes(sticker(dir->path(), 8), png(Qt::yellow)));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(window),
                              QStringLiteral("フォルダの中身が変わりました（追加 1・削除 0）"),
                              SetWatch::poll_ms + 1500);
    QCOMPARE(rebuilds.count(), 1);

    // A local folder goes back to notifications.
    SetWatch::notifies = &SetWatch::system_notifies;
    QTemporaryDir other;
    QVERIFY(write_set(other.path(), 2));
    QVERIFY(window.open_folder(other.path()));
    QVERIFY(settle(window));
    QVERIFY(!watch->polling());
}

// A name that is not UTF-8 is watched like any other: its file written in place shows without
// the two-second poll.
void TestLiveRefresh::a_name_that_is_not_utf8_is_watched()
{
    QVERIFY(write_set(dir->path(), 2));
    const QString odd = dir->path() + QLatin1Char('/') + native_name::decode("\xff\xfe.png");
    QVERIFY(test_support::write_bytes(odd, png(Qt::blue)));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    QCOMPARE(shown_colour(window, odd), QColor(Qt::blue));
    QVERIFY(!window.findChild<SetWatch *>("set_watch")->polling());

    QVERIFY(test_support::write_bytes(odd, png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, odd), QColor(10, 200, 30), 3000);
}

namespace {
// The watches of this process's inotify instances, as the kernel lists them.
int inotify_watches()
{
    int watches = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
        if (!QFile::symLinkTarget(fd.filePath()).contains(QLatin1String("inotify")))
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd.fileName());
        if (info.open(QIODevice::ReadOnly))
            watches += int(info.readAll().count("inotify wd:"));
    }
    return watches;
}
} // namespace

// A folder of many stickers is followed with the watches of one: its own and its parent's, so
// that following it costs no more than following a small one.
void TestLiveRefresh::a_big_folder_takes_two_watches()
{
    QVERIFY(write_set(dir->path(), 60));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(dir->path()));
    QVERIFY(settle(window));
    QCOMPARE(inotify_watches(), 2);

    const QString path = sticker(dir->path(), 1);
    QVERIFY(test_support::write_bytes(path, png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, path), QColor(10, 200, 30), 3000);
}

void TestLiveRefresh::the_folder_is_followed_by_its_path_data()
{
    QTest::addColumn<QString>("going");  // "deleted" or "renamed away"
    QTest::addColumn<QString>("coming"); // "made again", "back", "another, one fewer"
    QTest::newRow("deleted and made again") << "deleted"
                                            << "made again";
    QTest::newRow("renamed away and back") << "renamed away"
                                           << "back";
    QTest::newRow("renamed away, another made") << "renamed away"
                                                << "another, one fewer";
}

// The set's folder by its path: gone, the notice counts every file as removed; there again, it
// counts against what is there, and saves and new files show as before.
void TestLiveRefresh::the_folder_is_followed_by_its_path()
{
    QFETCH(QString, going);
    QFETCH(QString, coming);
    const QString folder = dir->filePath("set");
    const QString away = dir->filePath("set.old");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(write_set(folder, 10));
    Pellavo window;
    window.show();
    QVERIFY(window.open_folder(folder));
    QVERIFY(settle(window));

    if (going == "deleted")
        QVERIFY(test_support::remove_tree(folder));
    else
        QVERIFY(QDir().rename(folder, away));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(window),
                              QStringLiteral("フォルダの中身が変わりました（追加 0・削除 10）"),
                              3000);

    QString text; // the notice expected once the folder is there again
    if (coming == "back") {
        QVERIFY(QDir().rename(away, folder));
    } else {
        // Made whole elsewhere and moved in, as a copy of the set is.
        const QString made = dir->filePath("made");
        QVERIFY(QDir().mkdir(made));
        QVERIFY(write_set(made, coming == "made again" ? 10 : 9));
        QVERIFY(test_support::write_bytes(sticker(made, 1), png(Qt::black)));
        QVERIFY(QDir().rename(made, folder));
        if (coming != "made again")
            text = QStringLiteral("フォルダの中身が変わりました（追加 0・削除 1）");
    }
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(window), text, 3000);
    if (coming != "back")
        QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, sticker(folder, 1)), QColor(Qt::black), 3000);

    // Followed again: a save shows, a new sticker is counted.
    QVERIFY(test_support::save_by_rename(sticker(folder, 2), png(QColor(10, 200, 30))));
    QTRY_COMPARE_WITH_TIMEOUT(shown_colour(window, sticker(folder, 2)), QColor(10, 200, 30), 3000);
    QVERIFY(test_support::write_bytes(sticker(folder, 20), png(Qt::yellow)));
    QTRY_VERIFY_WITH_TIMEOUT(notice_text(window).contains(QStringLiteral("追加 1")), 3000);
    // The folder renamed away no longer speaks for the set.
    if (QFileInfo::exists(away)) {
        QVERIFY(test_support::save_by_rename(sticker(away, 3), png(Qt::white)));
        wait_past_settling();
        QVERIFY(shown_colour(window, sticker(folder, 3)) != QColor(Qt::white));
    }
    wait_past_settling();
    QCOMPARE(running_timers(window), 0);
}

namespace {

// What the process has read so far, in bytes.
qint64 bytes_read()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

} // namespace

void TestLiveRefresh::telling_a_complete_png_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("grown_to"); // the file made that long before its last 12 bytes
    QTest::addColumn<bool>("complete");
    const QByteArray whole = png(QColor(10, 200, 30));
    QTest::newRow("whole") << whole << qint64(0) << true;
    QTest::newRow("cut in IEND's CRC") << whole.chopped(2) << qint64(0) << false;
    QTest::newRow("cut before IEND") << whole.chopped(12) << qint64(0) << false;
    QTest::newRow("bytes after its end") << whole + QByteArray(4000, 'x') << qint64(0) << true;
    QTest::newRow("three bytes of the signature") << whole.left(3) << qint64(0) << false;
    QTest::newRow("no PNG at all") << QByteArray("GIF89a, not a PNG") << qint64(0) << true;
    QTest::newRow("1 GB, ending as a PNG ends")
            << whole.chopped(12) << qint64(1024) * 1024 * 1024 << true;
}

// Complete is a PNG whose IEND chunk is whole near its end, told from its ends alone, however
// big it is; a file that is no PNG is as complete as it gets.
void TestLiveRefresh::telling_a_complete_png()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, grown_to);
    QFETCH(bool, complete);
    const QString path = sticker(dir->path(), 1);
    QVERIFY(test_support::write_bytes(path, png(Qt::red)));
    StampSet set;
    set.folder = dir->path();
    set.stamp_paths = QStringList{path};
    SetWatch watch;
    int told = 0;
    connect(&watch, &SetWatch::contents_changed, this, [&told] { ++told; });
    watch.follow(set);

    const qint64 read_before = bytes_read();
    if (grown_to > 0) {
        // Sparse: 1 GB that takes no room on disk.
        const QString saving = path + ".saving";
        QVERIFY(test_support::write_bytes(saving, bytes));
        QFile file(saving);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(grown_to));
        QVERIFY(file.seek(grown_to));
        QCOMPARE(file.write(png(Qt::red).right(12)), qint64(12));
        file.close();
        QCOMPARE(::rename(QFile::encodeName(saving).constData(),
                          QFile::encodeName(path).constData()),
                 0);
    } else {
        QVERIFY(test_support::save_by_rename(path, bytes));
    }
    wait_past_settling();
    QCOMPARE(told, complete ? 1 : 0);
    if (grown_to > 0 && read_before >= 0)
        QVERIFY2(bytes_read() - read_before < 1024 * 1024,
                 qPrintable(QString::number(bytes_read() - read_before)));
}

QTEST_MAIN(TestLiveRefresh)
#include "tst_live_refresh.moc"
