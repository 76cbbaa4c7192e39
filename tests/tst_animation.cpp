// Playing animated stickers through the real 「アニメ再生」 button: each sticker on its own delays
// and plays, resting on its last frame; rebuilds that go on without decoding again; off shows
// the first frames as before.

#include "animation_player.h"
#include "apng_chunks.h"
#include "reorder_item.h"
#include "test_support.h"
#include "viewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <optional>

namespace ui = test_support::ui;
using apng_chunks::filled;
using apng_chunks::Frame;

namespace {

// Frame i of a test animation is filled with colours[i], so the colour at a picture's centre tells
// which frame is showing. It also caps an animation at five frames, since a higher count would
// index past the end.
const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};

// An animation of solid frames in the first count colours above, each shown delay_ms.
QByteArray solid_animation(int count, int delay_ms, quint32 plays, const QSize &size = {40, 30})
{
    QList<Frame> frames;
    // APNG gives a delay as a fraction of a second, so a delay_ms of 400 goes in as 400/1000. The
    // cast limits delay_ms to 65535.
    for (int i = 0; i < count; ++i)
        frames.append(Frame(filled(size, colours[i].rgba()), QPoint(), quint16(delay_ms), 1000));
    apng_chunks::Options options;
    // A plays of 0 means without end, as in the APNG format.
    options.plays = plays;
    return apng_chunks::apng(size, frames, options);
}

// Gives the middle pixel of the label's picture. The frames are one solid colour, so the middle is
// enough at whatever size the picture was scaled to.
QColor centre_of(const QLabel *label)
{
    // No label or no picture gives an invalid colour, which equals none of the frame colours. A
    // QTRY_COMPARE then goes on polling through a rebuild instead of reaching through a null
    // pointer.
    if (!label || label->pixmap().isNull())
        return QColor();
    const QImage image = label->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// columns must be the number of columns the grid shows now, as the index is turned into a row and
// a column with it: index 2 with two columns is row 1, column 0. Null when that place is empty or
// holds no img_label.
QLabel *cell_picture(const Pellavo &window, int index, int columns = 1)
{
    QWidget *cell = test_support::grid_widget_at(window, index / columns, index % columns);
    return cell ? cell->findChild<QLabel *>("img_label") : nullptr;
}

QColor cell_colour(const Pellavo &window, int index, int columns = 1)
{
    return centre_of(cell_picture(window, index, columns));
}

// The timers of the window that are running now; the redraw's single shot is not among them.
int running_timers(const Pellavo &window)
{
    int running = 0;
    // findChildren searches the whole object tree below the window, so a timer owned by a nested
    // widget counts as well. isActive() adds 0 or 1.
    for (const QTimer *timer : window.findChildren<QTimer *>())
        running += timer->isActive();
    return running;
}

} // namespace

// Qt Test runs the private slots in turn, with init() before each test function and each of its
// data rows; a slot ending in _data supplies the rows of the function it is named after. The tests
// share only the temporary folder, and each builds its own window on it.
class TestAnimation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void off_by_default_nothing_plays();
    void plays_its_frames_then_rests_on_the_last_data();
    void plays_its_frames_then_rests_on_the_last();
    void each_sticker_keeps_its_own_delays();
    void main_and_tiles_play_in_reorder_mode();
    void a_rebuild_goes_on_without_decoding_again_data();
    void a_rebuild_goes_on_without_decoding_again();
    void off_shows_the_first_frame_and_on_starts_again();
    void one_timer_for_every_sticker();
    void a_file_changed_on_disk_plays_from_its_start();
    void within_the_bound_and_the_window_says_so_data();
    void within_the_bound_and_the_window_says_so();
    void the_still_shows_until_the_frames_are_ready();

private:
    void write(const QString &name, const QByteArray &bytes);
    std::optional<QTemporaryDir> dir;
};

void TestAnimation::init()
{
    // emplace() destroys the previous QTemporaryDir first, which removes its folder, so no test or
    // data row sees the files of the one before.
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestAnimation::write(const QString &name, const QByteArray &bytes)
{
    // A failed QVERIFY marks the test as failed but returns from this helper only; the calling
    // test goes on with its next line.
    QVERIFY(test_support::write_bytes(dir->filePath(name), bytes));
}

void TestAnimation::off_by_default_nothing_plays()
{
    write("01.png", solid_animation(3, 100, 0));
    QVERIFY(test_support::write_png(dir->filePath("02.png"), 40, 30, Qt::gray));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));

    QPushButton *button = ui::btn_animation(window);
    QCOMPARE(button->text(), QStringLiteral("アニメ再生"));
    QVERIFY(button->isCheckable());
    QVERIFY(!button->isChecked());
    // The first frame, as Qt's reader shows it, and nothing more.
    const int children = int(ui::grid_widget(window)->findChildren<QObject *>().size());
    QCOMPARE(cell_colour(window, 0), QColor(Qt::red));
    // 400 ms is one loop of three 100 ms frames and one frame more, so an animation that started
    // here would now stand on green.
    QTest::qWait(400);
    QCOMPARE(cell_colour(window, 0), QColor(Qt::red));
    QCOMPARE(cell_colour(window, 1, 2), QColor(Qt::gray)); // two columns in 1200 px
    const AnimationPlayer *player = ui::animation_player(window);
    // With playing off, the player has not even decoded the animated file, and nothing waits on a
    // timer.
    QCOMPARE(player->cache().decodes(), 0);
    QCOMPARE(player->playing(), 0);
    QVERIFY(!player->timer_active());
    QCOMPARE(running_timers(window), 0);
    // The same number of objects below the grid as before the wait shows that nothing was added
    // for playing.
    QCOMPARE(int(ui::grid_widget(window)->findChildren<QObject *>().size()), children);
}

void TestAnimation::plays_its_frames_then_rests_on_the_last_data()
{
    QTest::addColumn<int>("plays");
    // The list leaves out the opening red, so a finite row has plays * 3 - 1 colours: 2 for one
    // play, 5 for two.
    QTest::addColumn<QList<QColor>>("seen"); // after the first frame, in order

    const QColor r = Qt::red, g = Qt::green, b = Qt::blue;
    QTest::newRow("once") << 1 << QList<QColor>{g, b};
    QTest::newRow("twice") << 2 << QList<QColor>{g, b, r, g, b};
    // Seven colours after the first red reach into the third play, further than the row for two
    // plays goes.
    QTest::newRow("without end") << 0 << QList<QColor>{g, b, r, g, b, r, g};
}

void TestAnimation::plays_its_frames_then_rests_on_the_last()
{
    QFETCH(int, plays);
    QFETCH(QList<QColor>, seen);
    const int delay = 400; // long enough that a busy machine misses no frame
    write("01.png", solid_animation(3, delay, quint32(plays)));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));

    // Started before the click, so the measured time can only be longer than the playing time.
    // That makes the lower bounds below valid however slow the machine is.
    QElapsedTimer since_click;
    since_click.start();
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(ui::btn_animation(window)->isChecked());
    QVERIFY(test_support::settle(window));
    QCOMPARE(cell_colour(window, 0), QColor(Qt::red));
    for (int i = 0; i < seen.size(); ++i) {
        // Polls until the colour appears. Colour i is due after i + 1 delays: the fifth colour of
        // the row for two plays not before 5 * 400 = 2000 ms, less 5 ms of tolerance.
        QTRY_COMPARE(cell_colour(window, 0), seen[i]);
        // Never before its time: the frames before it have each stayed their delay.
        QVERIFY2(since_click.elapsed() >= (i + 1) * delay - 5,
                 qPrintable(QString::number(since_click.elapsed())));
    }

    const AnimationPlayer *player = ui::animation_player(window);
    // An animation without end never comes to rest, so this row ends here, with the sticker still
    // playing and its timer running.
    if (plays == 0) {
        QCOMPARE(player->playing(), 1);
        QVERIFY(player->timer_active());
        return;
    }
    // At rest on the last frame, with no timer left running.
    QTRY_COMPARE(player->playing(), 0);
    QVERIFY(!player->timer_active());
    QTest::qWait(3 * delay);
    QCOMPARE(cell_colour(window, 0), seen.last());
}

void TestAnimation::each_sticker_keeps_its_own_delays()
{
    // Both have two frames and one play and differ only in their delay, so the moment each turns
    // green shows whose delay was used.
    write("01.png", solid_animation(2, 200, 1));
    write("02.png", solid_animation(2, 700, 1));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // With four columns both stickers are in row 0, and the lookups below must pass 4 to match.
    ui::column_selector(window)->setCurrentIndex(1); // four to a row
    QVERIFY(test_support::settle(window));

    QElapsedTimer since_click;
    since_click.start();
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QTRY_COMPARE(cell_colour(window, 0, 4), QColor(Qt::green));
    const qint64 first = since_click.elapsed();
    QTRY_COMPARE(cell_colour(window, 1, 4), QColor(Qt::green));
    const qint64 second = since_click.elapsed();
    QVERIFY2(first >= 195, qPrintable(QString::number(first)));
    // Both times count from the same click. Had the second sticker followed the first one's 200 ms
    // delay, it would have turned green far below 695 ms.
    QVERIFY2(second >= 695, qPrintable(QString::number(second)));
    QTRY_COMPARE(ui::animation_player(window)->playing(), 0);
}

void TestAnimation::main_and_tiles_play_in_reorder_mode()
{
    write("01.png", solid_animation(3, 400, 1));
    write("main.png", solid_animation(3, 400, 1, QSize(24, 24)));
    QVERIFY(test_support::write_png(dir->filePath("tab.png"), 24, 20, Qt::gray));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));

    // In this fixture the main picture's cell is at row 1, column 0 and the tab's beside it. The
    // labels are looked up after the last settle(), since a rebuild replaces the widgets that hold
    // them.
    QLabel *main_picture = test_support::grid_widget_at(window, 1, 0)
                                   ->findChild<QLabel *>("main_img");
    QLabel *tab_picture = test_support::grid_widget_at(window, 1, 1)->findChild<QLabel *>("tab_img");
    // value(0) gives null for an empty list, which the check below turns into a failure rather
    // than a crash.
    ReorderItem *tile = window.reorder_items().value(0);
    QVERIFY(main_picture && tab_picture && tile);
    QCOMPARE(centre_of(main_picture), QColor(Qt::red));
    QTRY_COMPARE(centre_of(main_picture), QColor(Qt::blue)); // its last frame
    // The tile's picture fills its box, as its still does.
    QCOMPARE(tile->image_label->pixmap().size(), tile->image_label->size());
    QTRY_COMPARE(centre_of(tile->image_label), QColor(Qt::blue));
    // The tab is a plain PNG, so it still has its one colour after its neighbours have played to
    // their ends.
    QCOMPARE(centre_of(tab_picture), QColor(Qt::gray));
    QTRY_COMPARE(ui::animation_player(window)->playing(), 0);
}

void TestAnimation::a_rebuild_goes_on_without_decoding_again_data()
{
    QTest::addColumn<QString>("rebuild");
    QTest::newRow("resize") << "resize";
    QTest::newRow("background") << "background";
    QTest::newRow("zoom, frames scaled again") << "zoom";
    QTest::newRow("swap") << "swap";
}

void TestAnimation::a_rebuild_goes_on_without_decoding_again()
{
    QFETCH(QString, rebuild);
    const bool swap = rebuild == "swap";
    // Five frames of 300 ms put the last one 1200 ms after the start, which leaves time for a
    // rebuild during the second frame with more frames still to come.
    write("01.png", solid_animation(5, 300, 1));
    write("02.png", solid_animation(5, 300, 1));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    if (swap) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(test_support::settle(window));
    }
    // Looks the label up anew at each call, because a rebuild deletes the old ones. In reorder
    // mode the pictures are in the tiles, otherwise in the grid's cells.
    auto picture = [&](int index) -> QLabel * {
        return swap ? window.reorder_items().value(index)->image_label
                    : cell_picture(window, index);
    };
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    const AnimationPlayer *player = ui::animation_player(window);
    QTRY_VERIFY(!player->cache().busy());
    // One decode for each of the two files. The count is taken once the cache is idle, as the base
    // for the comparison after the rebuild.
    QCOMPARE(player->cache().decodes(), 2);
    QTRY_COMPARE(centre_of(picture(0)), colours[1]);
    // The QPointer turns null when the label is deleted, which is how the test knows that the cell
    // was really rebuilt.
    const QPointer<QLabel> before = picture(0);
    // The path identifies the sticker after a swap, when its index is no longer 0.
    const QString first_path = window.stamp_paths().value(0);

    if (rebuild == "resize") {
        window.resize(window.width() + 40, window.height());
    } else if (rebuild == "background") {
        ui::bg_selector(window)->setCurrentIndex(3);
    } else if (rebuild == "zoom") {
        ui::zoom_selector(window)->setCurrentIndex(1);
    } else {
        window.reorder_items().value(0)->checkbox->setChecked(true);
        window.reorder_items().value(1)->checkbox->setChecked(true);
        QTest::mouseClick(ui::btn_swap_selected(window), Qt::LeftButton);
    }
    // Besides waiting for the rebuild, settle() delivers the deferred deletions; without them the
    // old label could still exist at the next check.
    QVERIFY(test_support::settle(window));
    QVERIFY(before.isNull()); // a new picture in a new cell
    // The same box has its frames at once; another has them scaled anew, behind the stills.
    if (rebuild == "zoom")
        QTRY_VERIFY(!player->cache().busy());
    QVERIFY(!player->cache().busy());
    QCOMPARE(player->cache().decodes(), 2);

    // The sticker that was playing goes on where it was, wherever it is now, and to its end.
    const int index = int(window.stamp_paths().indexOf(first_path));
    QCOMPARE(index, swap ? 1 : 0);
    // colours[0] here would mean that the rebuild had started the animation over.
    QVERIFY(centre_of(picture(index)) != colours[0]);
    QTRY_COMPARE(centre_of(picture(index)), colours[4]);
    QTRY_COMPARE(player->playing(), 0);
    // The width is the limit: 40 x 30 becomes 185 wide and 185 * 30 / 40 = 138 high in whole
    // numbers, within the 160 allowed.
    if (rebuild == "zoom")
        QCOMPARE(picture(index)->pixmap().size(), // scaled for the new box
                 QSize(40, 30).scaled(QSize(185, 160), Qt::KeepAspectRatio));
    QCOMPARE(player->cache().decodes(), 2);
}

void TestAnimation::off_shows_the_first_frame_and_on_starts_again()
{
    write("01.png", solid_animation(3, 400, 1));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // Taken before the button is pressed, to compare pixel by pixel with what is shown once
    // playing is off again.
    const QImage still = cell_picture(window, 0)->pixmap().toImage();

    QPushButton *button = ui::btn_animation(window);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::blue));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    QVERIFY(test_support::settle(window));
    // The very picture shown before anything played.
    QCOMPARE(cell_picture(window, 0)->pixmap().toImage(), still);
    QCOMPARE(ui::animation_player(window)->playing(), 0);
    QCOMPARE(running_timers(window), 0);
    // Switching off also gives up the frames held in memory.
    QCOMPARE(ui::animation_player(window)->cache().held_bytes(), 0);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    // The earlier run had reached blue, so red here shows a start from the first frame and not a
    // resumption.
    QCOMPARE(cell_colour(window, 0), QColor(Qt::red));
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::green));
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::blue));
}

void TestAnimation::one_timer_for_every_sticker()
{
    // The eight files get two to five frames, within the five colours, and delays from 60 to 130
    // ms, so their frame changes fall at different moments.
    for (int i = 1; i <= 8; ++i)
        write(QStringLiteral("%1.png").arg(i, 2, 10, QChar('0')),
              solid_animation(2 + i % 4, 50 + 10 * i, 0));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    QCOMPARE(ui::animation_player(window)->playing(), 8);
    // Ten samples over about 300 ms, more than twice the longest delay, so they span frame changes
    // of every sticker. Each sample must find exactly one timer for all eight.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(30);
        QCOMPARE(running_timers(window), 1);
    }
}

void TestAnimation::a_file_changed_on_disk_plays_from_its_start()
{
    write("01.png", solid_animation(3, 400, 0));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    // Waits until the old animation is past its first frame, so that a position carried over to
    // the new file would show.
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::green));

    // Other frames of the same size: only the file's identity tells.
    QList<Frame> frames;
    for (const QColor colour : {Qt::cyan, Qt::black, Qt::white})
        frames.append(Frame(filled(QSize(40, 30), colour.rgba()), QPoint(), 400, 1000));
    write("01.png", apng_chunks::apng(QSize(40, 30), frames));
    // The resize brings a rebuild, as in the test above, but this time with a different file under
    // the same path.
    window.resize(window.width() + 40, window.height());
    QVERIFY(test_support::settle(window));
    QTRY_VERIFY(!ui::animation_player(window)->cache().busy());
    // One decode for the old content and one for the new, where a rebuild over unchanged files
    // adds none.
    QCOMPARE(ui::animation_player(window)->cache().decodes(), 2);
    QCOMPARE(cell_colour(window, 0), QColor(Qt::cyan));
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::black));
}

void TestAnimation::within_the_bound_and_the_window_says_so_data()
{
    // Three stickers of five frames of 40 x 30, at 100 %: a frame kept costs its 4,800 bytes
    // decoded and 409,960 scaled to 370 x 277, and a decode its canvas, 4,800 more.
    QTest::addColumn<QByteArray>("mib");
    QTest::addColumn<QList<QColor>>("first_plays"); // the first sticker's frames, in order
    QTest::addColumn<bool>("third_still");
    QTest::addColumn<QString>("notice");

    const QColor r = Qt::red, g = Qt::green, b = Qt::blue, y = Qt::yellow, m = Qt::magenta;
    // All fifteen frames cost 15 * 414,760 bytes and three canvases, 6,235,800 in all: well within
    // 16 MiB but too much for 4 MiB.
    QTest::newRow("room for all") << QByteArray("16") << QList<QColor>{r, g, b, y, m} << false
                                  << QString();
    // Frames 0, 2 and 4 of each sticker are kept. Nine frames and three canvases come to 3,747,240
    // bytes, within the 4,194,304 of 4 MiB.
    QTest::newRow("every second frame")
            << QByteArray("4") << QList<QColor>{r, b, m} << false
            << QStringLiteral("メモリの上限（4 MB）に収めるため、3 個のアニメはコマを間引いて再生"
                              "しています");
    // Only the first and last frames are kept. Three stickers would need 6 * 414,760 = 2,488,560
    // bytes, over the 2,097,152 of 2 MiB; two need 1,668,640 with their canvases, so the third is
    // not animated.
    QTest::newRow("the last left still")
            << QByteArray("2") << QList<QColor>{r, m} << true
            << QStringLiteral("メモリの上限（2 MB）に収めるため、2 個のアニメはコマを間引いて再生"
                              "し、1 個は静止画のままです");
}

void TestAnimation::within_the_bound_and_the_window_says_so()
{
    QFETCH(QByteArray, mib);
    QFETCH(QList<QColor>, first_plays);
    QFETCH(bool, third_still);
    QFETCH(QString, notice);
    for (const char *name : {"01.png", "02.png", "03.png"})
        write(name, solid_animation(5, 300, 1));
    // The variable is set only while the window is constructed, so the limit has to be read there.
    // Unsetting it at once keeps it from later windows.
    qputenv("PELLAVO_ANIMATION_MB", mib);
    Pellavo window;
    qunsetenv("PELLAVO_ANIMATION_MB");
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // The window shows two columns here, so the third sticker is at row 1, column 0. Its picture
    // is kept to tell later whether it ever played.
    const QImage third_still_image = cell_picture(window, 2, 2)->pixmap().toImage();
    auto *label = window.findChild<QLabel *>("animation_notice");
    QVERIFY(label);
    QVERIFY(!label->isVisible());

    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    const AnimationPlayer *player = ui::animation_player(window);
    QTRY_VERIFY(!player->cache().busy());
    QVERIFY(player->cache().held_bytes() <= mib.toLongLong() * 1024 * 1024);
    // What stays still is not decoded at all.
    QCOMPARE(player->cache().decodes(), third_still ? 2 : 3);
    QCOMPARE(label->text(), notice);
    QCOMPARE(label->isVisible(), !notice.isEmpty());
    // indexOf() gives -1 for a widget that is not in the layout. The notice is put in as the
    // second item only when it has something to say.
    QCOMPARE(window.layout()->indexOf(label), notice.isEmpty() ? -1 : 1);

    // The first sticker shows the frames kept, each for as long as those left out after it.
    QElapsedTimer since;
    since.start();
    // The first colour is skipped, since the sticker may already be past it once the cache is
    // idle.
    for (const QColor &colour : first_plays.mid(1)) {
        QTRY_COMPARE(cell_colour(window, 0, 2), colour);
    }
    // Leaving frames out must not shorten the play. With red, blue and magenta kept, red and blue
    // each stand for 600 ms, so magenta still comes at 1200 ms. The clock starts only after the
    // wait for the cache, hence the 350 ms allowed.
    QVERIFY2(since.elapsed() >= 4 * 300 - 350, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(player->cache().clip(window.stamp_paths().value(0)).frames, first_plays.size());
    QTRY_COMPARE(player->playing(), 0);
    // A sticker that played rests on its magenta last frame and so differs from its red still; one
    // left out is unchanged.
    QCOMPARE(cell_picture(window, 2, 2)->pixmap().toImage() == third_still_image, third_still);

    // Off, the notice goes with the playing.
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    QVERIFY(!label->isVisible());
    QCOMPARE(window.layout()->indexOf(label), -1);
    // Without the notice the window's layout has three items again, so nothing is left in its
    // place.
    QCOMPARE(window.layout()->count(), 3);
}

void TestAnimation::the_still_shows_until_the_frames_are_ready()
{
    write("01.png", solid_animation(3, 300, 1));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QImage still = cell_picture(window, 0)->pixmap().toImage();

    // Every thread of the frames' pool held up: nothing can be read or decoded.
    QThreadPool *pool = AnimationCache::pool();
    // One blocking task is needed for each thread the pool may run; with fewer, a free thread
    // could decode the file.
    const int threads = pool->maxThreadCount();
    QSemaphore gate;
    // Each blocking task releases this once when it starts, so the test can tell when all the
    // threads are taken.
    QSemaphore holding;
    // Opened again however the test ends, so that no later test waits on the pool.
    struct Open
    {
        QSemaphore &gate;
        int threads;
        bool done = false;
        void now()
        {
            // now() runs in the test and again in the destructor; done makes sure the permits are
            // released only once.
            if (!done)
                gate.release(threads);
            done = true;
        }
        ~Open() { now(); }
    } open{gate, threads};
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            holding.release();
            gate.acquire();
        });
    }
    // Playing must not be switched on before every thread is held. After 5 s without that, the
    // test fails here and the destructor of open lets the tasks go.
    QVERIFY(holding.tryAcquire(threads, 5000));

    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window)); // the window goes on meanwhile
    const AnimationPlayer *player = ui::animation_player(window);
    // Longer than the first frame's 300 ms, so an animation that had started would have moved on
    // from its still.
    QTest::qWait(400);
    QCOMPARE(player->waiting(), 1);
    QCOMPARE(cell_picture(window, 0)->pixmap().toImage(), still);

    open.now();
    QTRY_COMPARE(player->waiting(), 0);
    QCOMPARE(player->cache().decodes(), 1);
    // Green and then blue: the time spent waiting did not use up the animation's frames.
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::green));
    QTRY_COMPARE(cell_colour(window, 0), QColor(Qt::blue));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestAnimation)
#include "tst_animation.moc"
