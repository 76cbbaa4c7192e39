/*
 * Checks what ImageCache decodes, keeps and lets go, and that the pixels it gives follow the file
 * on disk. A test writes small files of one colour into a fresh temporary folder, then either
 * calls prepare(), scaled() and stretched() on a cache directly or loads the folder into a Pellavo
 * window and reads pixels back from the grid. decode_count(), decoded_bytes() and held_bytes()
 * tell a picture that was reused from one that was read again. Lookups that could block run in a
 * child process first, or under an alarm. The cache bound in the environment and the delay of
 * BuildProgress are shared by the whole process, so the tests that set them put them back.
 */
#include "build_progress.h"
#include "image_cache.h"
#include "native_name.h"
#include "reorder_item.h"
#include "test_support.h"
#include "viewer.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui = test_support::ui;

namespace {

// Gives the colour in the middle of the top left cell's picture, or an invalid colour while the
// cell has no picture, which the rows for a removed or broken file expect. The first label found
// in the cell is taken as the picture and the second as the file name, so this depends on the
// order in which a cell makes its labels.
QColor shown_colour(const Pellavo &window)
{
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);
    const QPixmap pixmap = cell->findChildren<QLabel *>().value(0)->pixmap();
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Runs body in a child process and gives its exit status, or -1 when it had not returned after
// timeout_ms: a lookup that blocks on a pipe would otherwise hang the whole run. elapsed_ms
// receives how long the child took.
int status_of_child(const std::function<int()> &body, int timeout_ms, qint64 &elapsed_ms)
{
    QElapsedTimer timer;
    timer.start();
    // The child gets a copy of this process with its descriptors, so body can use open pipes and
    // captured variables, but what it changes in memory is not seen here. The exit status is the
    // one result that comes back.
    const pid_t child = fork();
    if (child < 0)
        return -2;
    // _exit and not exit: the child must not run the exit handlers it shares with the test
    // program, nor flush a second copy of output still buffered at the fork.
    if (child == 0)
        _exit(body());
    int status = 0;
    // With WNOHANG, waitpid gives 0 as long as the child still runs, so the loop can watch the
    // clock instead of blocking along with the child.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (timer.elapsed() > timeout_ms) {
            // SIGKILL cannot be caught or held off, so the second waitpid, which does block,
            // returns soon and leaves no zombie. elapsed_ms is not written on this path.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(1000);
    }
    elapsed_ms = timer.elapsed();
    // An exit status lies between 0 and 255, so the negative values stay apart from it: -1 for the
    // timeout, -2 for a failed fork, -3 for a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// A lookup blocked on a pipe never returns: while this lives, the run ends after `seconds`.
class BlockedRunAlarm
{
public:
    explicit BlockedRunAlarm(unsigned seconds)
    {
        // The handler goes in before the alarm is set. The default action of SIGALRM ends the
        // process without a word, so an alarm that came first would leave no message.
        old_handler = std::signal(SIGALRM, end_run);
        alarm(seconds);
    }
    // A process has one alarm and one handler for it, so the destructor of a copy would switch off
    // the alarm the first object still relies on.
    BlockedRunAlarm(const BlockedRunAlarm &) = delete;
    BlockedRunAlarm &operator=(const BlockedRunAlarm &) = delete;
    ~BlockedRunAlarm()
    {
        // The reverse of the constructor: the alarm is cancelled while end_run is still in place,
        // then the earlier handler comes back.
        alarm(0);
        std::signal(SIGALRM, old_handler);
    }

private:
    static void end_run(int)
    {
        // A signal can arrive in the middle of any call, so the handler keeps to write and _exit,
        // which are allowed there; printf or a Qt message could wait on a lock the interrupted
        // code holds. sizeof counts the closing zero byte, hence the minus one.
        static const char message[] = "blocked on a file that is not a regular file\n";
        (void) !write(STDERR_FILENO, message, sizeof message - 1);
        _exit(1);
    }
    void (*old_handler)(int) = SIG_DFL;
};

// A pipe whose write end stays open and silent: a read of it would wait for ever.
struct SilentPipe
{
    SilentPipe()
    {
        // A constructor has no result to return, so failure shows as -1 in both ends; the user of
        // the pipe checks ends[0] before linking to it.
        if (pipe(ends) != 0)
            ends[0] = ends[1] = -1;
    }
    // Two copies would close the same descriptor numbers twice, and by the second time a number
    // may belong to another file.
    SilentPipe(const SilentPipe &) = delete;
    SilentPipe &operator=(const SilentPipe &) = delete;
    ~SilentPipe()
    {
        for (const int end : ends) {
            if (end >= 0)
                close(end);
        }
    }
    // ends[0] is the read end and ends[1] the write end, as pipe() fills them. Once the write end
    // is closed a reader gets end of file instead of waiting, so the object has to outlive the
    // lookups it is meant to test.
    int ends[2] = {-1, -1};
};

// Only a.png has a picture: the gallery's cells, or the tiles and main and tab in reorder mode.
void check_only_a_png_shows(const Pellavo &window)
{
    // The checks in here leave only this function when they fail, which is why the test calls it
    // through CHECKED. It expects a set of exactly two stickers, a.png and x.png.
    QList<QPixmap> stickers;
    if (window.reorder_mode()) {
        for (const ReorderItem *item : window.reorder_items())
            stickers.append(item->pixmap);
        // The labels must exist and be empty. Looking for them by name first keeps a renamed label
        // from passing as one without a picture.
        for (const char *name : {"main_img", "tab_img"}) {
            const QLabel *label = window.findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QVERIFY2(label->pixmap().isNull(), name);
        }
    } else {
        for (QWidget *cell : test_support::grid_widgets(window))
            stickers.append(cell->findChild<QLabel *>(QStringLiteral("img_label"))->pixmap());
    }
    QCOMPARE(stickers.size(), 2);
    // Widgets are matched to stamp_paths() by position. One comparison covers both directions:
    // x.png must have no picture, and the other sticker must have one.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(stickers[i].isNull(), window.stamp_paths()[i].endsWith(QLatin1String("x.png")));
    }
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without it, which then runs
// once for each row and reads its values with QFETCH.
class TestImageCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rebuild_shows_the_file_as_it_is_now_data();
    void rebuild_shows_the_file_as_it_is_now();
    void zoom_change_rescales_the_same_picture();
    void holds_only_the_current_set();
    void over_the_bound_originals_go_first();
    void pool_gives_the_pixels_of_the_pixmap_calls_data();
    void pool_gives_the_pixels_of_the_pixmap_calls();
    void rewritten_files_show_their_new_pixels_data();
    void rewritten_files_show_their_new_pixels();
    void file_changed_while_the_pool_works();
    void set_larger_than_the_bound_data();
    void set_larger_than_the_bound();
    void cancelling_a_big_load_keeps_the_previous_set();
    void decoded_image_only_while_current();
    void never_opens_what_is_not_a_regular_file_data();
    void never_opens_what_is_not_a_regular_file();
    void fifo_in_a_set_gives_empty_cells_data();
    void fifo_in_a_set_gives_empty_cells();
    void name_that_is_not_utf8_is_shown();

private:
    // Held in an optional so that init() can replace it; the folder is deleted with its files when
    // its object goes.
    std::optional<QTemporaryDir> dir;
};

void TestImageCache::init()
{
    // Qt Test calls init() before each test function and each row of its table. emplace destroys
    // the earlier folder first, so no file of one row is there for the next.
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestImageCache::rebuild_shows_the_file_as_it_is_now_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QColor>("expected");

    // The colour is what the first cell has to show after the change; an invalid colour stands for
    // an empty cell. The last row guards against a rebuild that loses a picture nobody touched.
    QTest::newRow("rewritten with other pixels") << "rewrite" << QColor(Qt::blue);
    QTest::newRow("replaced by a file of the same size and time") << "replace" << QColor(Qt::blue);
    QTest::newRow("removed") << "remove" << QColor();
    QTest::newRow("no longer an image") << "garbage" << QColor();
    QTest::newRow("unchanged") << "none" << QColor(Qt::red);
}

void TestImageCache::rebuild_shows_the_file_as_it_is_now()
{
    QFETCH(QString, change);
    QFETCH(QColor, expected);
    const QString path = dir->filePath("a.png");
    QVERIFY(test_support::write_png(path, 50, 40, Qt::red));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QCOMPARE(shown_colour(window), QColor(Qt::red));

    if (change == "rewrite") {
        QVERIFY(test_support::write_png(path, 50, 40, Qt::blue)); // same dimensions and size
    } else if (change == "replace") {
        // Same size and modification time: only the inode and status-change time tell.
        const QString other = dir->filePath("other");
        QVERIFY(test_support::write_png(other, 50, 40, Qt::blue));
        // The row proves something only if the sizes agree. Two PNG files of the same dimensions
        // may compress to different lengths, and then the size alone would give the change away.
        QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
        struct stat old;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &old), 0);
        // The times of the old file are put on the new one before the rename, nanoseconds
        // included. rename then swaps the file under the name in one step, so the path is at no
        // moment without a file.
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        QVERIFY(::rename(QFile::encodeName(other), QFile::encodeName(path)) == 0);
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else if (change == "garbage") {
        QVERIFY(test_support::write_bytes(path, "not a png"));
    }

    window.resize(window.width() + 10, window.height()); // a rebuild with nothing else changed
    QVERIFY(test_support::settle(window));
    QCOMPARE(shown_colour(window), expected);
    const QList<QLabel *> labels = test_support::grid_widget_at(window, 0, 0)
                                           ->findChildren<QLabel *>();
    // The name stays in each row, also when the file is gone: the rebuild keeps the cell for its
    // path and just leaves the picture out.
    QCOMPARE(labels.value(1)->text(), QStringLiteral("a.png"));
}

void TestImageCache::zoom_change_rescales_the_same_picture()
{
    QVERIFY(test_support::write_png(dir->filePath("a.png"), 100, 100, Qt::green));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // Pairs of zoom index and expected side. The square picture of 100 pixels is enlarged to 640,
    // shrunk to 80 and enlarged to 320, so steps in both directions are covered.
    for (const auto &[index, side] : {std::pair{5, 640}, {0, 80}, {3, 320}}) {
        ui::zoom_selector(window)->setCurrentIndex(index);
        QVERIFY(test_support::settle(window));
        const QPixmap pixmap = test_support::grid_widget_at(window, 0, 0)
                                       ->findChildren<QLabel *>()
                                       .value(0)
                                       ->pixmap();
        QCOMPARE(pixmap.size(), QSize(side, side));
        QCOMPARE(pixmap.toImage().pixelColor(side / 2, side / 2), QColor(Qt::green));
    }
}

void TestImageCache::holds_only_the_current_set()
{
    QTemporaryDir other;
    for (const char *name : {"a.png", "b.png", "main.png", "tab.png"})
        QVERIFY(test_support::write_png(dir->filePath(name), 20, 20, Qt::red));
    QVERIFY(test_support::write_png(other.filePath("c.png"), 20, 20, Qt::red));

    Pellavo window;
    window.show();
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton); // shows main and tab too
    QVERIFY(test_support::load_through_button(window, dir->path()));
    // Two stickers and the main and tab pictures. After the second folder just c.png may remain,
    // and 20 x 20 pixels at 4 bytes give the 1600 decoded bytes checked below.
    QCOMPARE(window.image_cache().size(), 4);
    QVERIFY(test_support::load_through_button(window, other.path()));
    QCOMPARE(window.image_cache().size(), 1);
    QCOMPARE(window.image_cache().decoded_bytes(), qint64(20 * 20 * 4));
}

void TestImageCache::over_the_bound_originals_go_first()
{
    // Three opaque 10 x 10 stickers: 400 bytes decoded and 100 fitted to 5 x 5 each.
    ImageCache cache(800);
    QStringList paths;
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        paths << dir->filePath(name);
        QVERIFY(test_support::write_png(paths.last(), 10, 10, Qt::red));
    }
    cache.prepare({{paths[0]}, {paths[1]}, {paths[2]}}, QSize(5, 5));
    for (const QString &path : std::as_const(paths))
        QCOMPARE(cache.scaled(path, QSize(5, 5)).size(), QSize(5, 5));
    // The originals of the last shown went, every fitted picture stayed.
    QCOMPARE(cache.size(), 3);
    // All three originals and fitted pictures would take 1200 + 300 = 1500 bytes, and with two
    // originals it is still 1100, over the bound of 800. One original leaves 400 + 300 = 700. The
    // one that stays is a.png, the first asked for; the null result for c.png and the total of 400
    // show that the others went.
    QCOMPARE(cache.decoded_bytes(), qint64(400));
    QCOMPARE(cache.held_bytes(), qint64(400 + 3 * 100));
    QVERIFY(!cache.decoded_image(paths[0]).isNull());
    QVERIFY(cache.decoded_image(paths[2]).isNull());
    QCOMPARE(cache.decode_count(), 3);

    // The same box again decodes nothing, however often: no file's turn comes round.
    for (int round = 0; round < 3; ++round) {
        cache.prepare({{paths[0]}, {paths[1]}, {paths[2]}}, QSize(5, 5));
        for (const QString &path : std::as_const(paths))
            QCOMPARE(cache.scaled(path, QSize(5, 5)).size(), QSize(5, 5));
        QCOMPARE(cache.decode_count(), 3);
    }
    // Another box decodes again only the files whose original went.
    cache.prepare({{paths[0]}, {paths[1]}, {paths[2]}}, QSize(4, 4));
    for (const QString &path : std::as_const(paths))
        QCOMPARE(cache.scaled(path, QSize(4, 4)).size(), QSize(4, 4));
    // The original of a.png was still held, so b.png and c.png are the two read again: 3 + 2 = 5.
    QCOMPARE(cache.decode_count(), 5);
    QVERIFY(cache.held_bytes() <= cache.max_bytes());

    // Files no longer asked for go before any picture of the current set.
    cache.prepare({{paths[2]}}, QSize(4, 4));
    QCOMPARE(cache.scaled(paths[2], QSize(4, 4)).size(), QSize(4, 4));
    // keep_only() takes the files that may stay and drops the rest at once; the size goes to 1
    // although the bound does not ask for it.
    cache.keep_only({paths[2]});
    QCOMPARE(cache.size(), 1);

    // An image larger than the whole bound is still shown, just not kept decoded.
    ImageCache tiny(16);
    // The decoded image takes 400 bytes and the fitted one 1600, both far over the bound of 16.
    // The caller gets its picture all the same, and the next box works although no original was
    // kept.
    QCOMPARE(tiny.scaled(paths[0], QSize(20, 20)).size(), QSize(20, 20));
    QCOMPARE(tiny.decoded_bytes(), qint64(0));
    QCOMPARE(tiny.scaled(paths[0], QSize(4, 4)).size(), QSize(4, 4));
}

// Images of every kind Qt's PNG reader gives, with soft edges and odd sizes.
QImage kind_of_image(const QString &kind)
{
    // The size is odd in both directions, so that fitting and stretching have to round. With x up
    // to 36 and y up to 22, red reaches 252 and green 242, so neither runs over 8 bits; blue can,
    // and is taken modulo 256.
    QImage argb(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            // Alpha grows from the top left corner: 0 at (0, 0), 105 at (10, 5), and cut off at
            // 255 near the right edge. A picture thus has clear, half clear and solid pixels,
            // where rounding in premultiplied formats would show.
            const int alpha = kind.contains(QLatin1String("opaque")) ? 255
                                                                     : std::min(255, x * 9 + y * 3);
            argb.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, alpha));
        }
    }
    if (kind.startsWith(QLatin1String("rgba")) || kind == QLatin1String("opaque argb"))
        return argb;
    if (kind == QLatin1String("rgb opaque"))
        return argb.convertToFormat(QImage::Format_RGB32);
    if (kind.startsWith(QLatin1String("palette")))
        return argb.convertToFormat(QImage::Format_Indexed8);
    if (kind == QLatin1String("gray opaque"))
        return argb.convertToFormat(QImage::Format_Grayscale8);
    if (kind == QLatin1String("gray16 opaque"))
        return argb.convertToFormat(QImage::Format_Grayscale16);
    if (kind.startsWith(QLatin1String("rgba64")))
        return argb.convertToFormat(QImage::Format_RGBA64);
    if (kind == QLatin1String("mono opaque"))
        return argb.convertToFormat(QImage::Format_Mono);
    // Row 5 alone, 37 x 1. Fitted to a box 10 wide its height would be 10 / 37 of a pixel, the
    // edge case of keeping the aspect ratio.
    if (kind == QLatin1String("one pixel high"))
        return argb.copy(0, 5, 37, 1);
    // An unknown kind gives a null image, which the test refuses before it writes a file.
    return QImage();
}

void TestImageCache::pool_gives_the_pixels_of_the_pixmap_calls_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"rgba", "opaque argb", "rgb opaque", "palette", "palette opaque", "gray opaque",
          "gray16 opaque", "rgba64", "rgba64 opaque", "mono opaque", "one pixel high"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Decoded, fitted and stretched on the pool or on the GUI thread, a picture has exactly the
// pixels and the format of QPixmap loading, QPixmap::scaled and the stretch of a label.
void TestImageCache::pool_gives_the_pixels_of_the_pixmap_calls()
{
    QFETCH(QString, kind);
    const QString path = dir->filePath("a.png");
    const QImage image = kind_of_image(kind);
    QVERIFY(!image.isNull());
    QVERIFY(test_support::write_bytes(path, test_support::png_bytes(image)));

    // Compares raw bytes, not colours, so a difference of one step in one channel counts. Size and
    // format are compared first; memcmp then reads the same number of bytes from both images.
    const auto same = [](const QPixmap &actual, const QPixmap &expected) {
        const QImage a = actual.toImage();
        const QImage e = expected.toImage();
        return a.size() == e.size() && a.format() == e.format()
               && std::memcmp(a.constBits(), e.constBits(), size_t(a.sizeInBytes())) == 0;
    };
    const QPixmap decoded = QPixmap::fromImage(ImageCache::decode(path));
    QVERIFY(!decoded.isNull());
    // The boxes cover shrinking, enlarging, the image's own size of 37 x 23, a box much narrower
    // than the picture, and a single pixel.
    for (const QSize &box : {QSize(370, 320), QSize(92, 80), QSize(37, 23), QSize(10, 40),
                             QSize(740, 640), QSize(1, 1)}) {
        const QPixmap fitted = decoded.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The stretched picture is made from the fitted one, not from the original, and the cache
        // has to do the same, since scaling twice gives other pixels than scaling once. For the
        // box of 10 x 40, the image of 37 x 23 is first fitted to 10 x 6 and then stretched to 10
        // x 40.
        const QPixmap stretched = QPixmap::fromImage(
                fitted.toImage().scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        ImageCache pooled;
        pooled.prepare({{path, true}}, box);
        QVERIFY(same(pooled.scaled(path, box), fitted));
        QVERIFY(same(pooled.stretched(path, box), stretched));
        // A second cache without prepare(): scaled() and stretched() must do the whole work when
        // asked, with the same result.
        ImageCache direct;
        QVERIFY(same(direct.scaled(path, box), fitted));
        QVERIFY(same(direct.stretched(path, box), stretched));
        // A zoom change rescales the original held, on the pool.
        pooled.prepare({{path, true}}, QSize(50, 50));
        // The box of 50 x 50 is none of those in the list, so going there and back is a real
        // change each time. The count of 1 at the end shows that all of these pictures came from
        // one decode.
        QVERIFY(!pooled.scaled(path, QSize(50, 50)).isNull());
        pooled.prepare({{path, true}}, box);
        QVERIFY(same(pooled.scaled(path, box), fitted));
        QVERIFY(same(pooled.stretched(path, box), stretched));
        QCOMPARE(pooled.decode_count(), 1);
    }
}

// The colour a cell of the grid shows in its middle, by grid position.
QColor cell_colour(const Pellavo &window, int index)
{
    // Scrolled to as a user does; a rebuild meanwhile (a file saved again) makes new cells.
    QWidget *cell = test_support::grid_widgets(window).value(index);
    for (int tries = 0; cell && tries < 3; ++tries) {
        // A cell far from the view holds no picture, so it has to be scrolled to before its colour
        // means anything.
        if (!test_support::scroll_to(window, cell))
            return QColor();
        // The event loop runs while scrolling, and a rebuild in it replaces the widgets. The old
        // pointer is therefore compared with the widget now at this index and not used again if
        // they differ; the new cell is scrolled to in its turn, up to three times.
        QWidget *now = test_support::grid_widgets(window).value(index);
        if (now == cell)
            break;
        cell = now;
    }
    if (!cell)
        return QColor();
    QPixmap pixmap;
    if (auto *tile = qobject_cast<ReorderItem *>(cell)) {
        // The label can hold a stretched copy while the tile keeps the fitted picture. If the two
        // differ in identity and in size, the label's picture is the one on the screen and is the
        // one to judge.
        if (tile->image_label->pixmap().cacheKey() != tile->pixmap.cacheKey()
            && tile->image_label->pixmap().size() != tile->pixmap.size())
            pixmap = tile->image_label->pixmap(); // stretched
        else
            pixmap = tile->pixmap;
    } else {
        pixmap = cell->findChildren<QLabel *>().value(0)->pixmap();
    }
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Gives a sticker a colour by its number and the version of its file. Versions of one sticker lie
// 120 degrees of hue apart: number 10 has hue 10 in version 0, 130 in version 1 and 250 in version
// 2. As 37 and 360 share no factor, numbers below 360 get different hues within a version.
QColor sticker_colour(int index, int version)
{
    // As 8-bit channels hold it, so that it compares equal to a pixel's colour.
    return QColor(QColor::fromHsv((index * 37 + version * 120) % 360, 200, 220).rgb());
}

void TestImageCache::rewritten_files_show_their_new_pixels_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// With many files decoded at once, every file rewritten between two rebuilds shows its new
// pixels at the second one, and every other file its old ones.
void TestImageCache::rewritten_files_show_their_new_pixels()
{
    QFETCH(bool, reorder);
    const int count = 40;
    for (int i = 0; i < count; ++i)
        QVERIFY(test_support::write_png(dir->filePath(QString("%1.png").arg(i, 2, 10, QChar('0'))),
                                        60, 50, sticker_colour(i, 0)));
    Pellavo window;
    window.show();
    if (reorder)
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QStringList paths = window.stamp_paths();
    QCOMPARE(paths.size(), count);
    // The number comes from the file name and not from the position in the grid, so the expected
    // colour holds in whatever order the window lists the files.
    const auto index_of = [](const QString &path) { return QFileInfo(path).baseName().toInt(); };
    for (int cell = 0; cell < count; ++cell)
        QCOMPARE(cell_colour(window, cell), sticker_colour(index_of(paths[cell]), 0));

    for (int round = 1; round <= 2; ++round) {
        // Round 1 rewrites the cells 1, 4, 7 and so on up to 37, round 2 the cells 2, 5, 8 up to
        // 38. The cells 0, 3, 6 up to 39 keep their first file throughout.
        for (int i = round; i < count; i += 3)
            QVERIFY(test_support::write_png(paths[i], 60, 50,
                                            sticker_colour(index_of(paths[i]), round)));
        window.resize(window.width() + 10, window.height());
        QVERIFY(test_support::settle(window));
        for (int cell = 0; cell < count; ++cell) {
            int version = 0;
            // Works out which round last wrote the cell. In round 2, cell 4 matches r = 1 since 4
            // - 1 is a multiple of 3, and stays at version 1; cell 5 matches r = 2 and has version
            // 2; cell 6 matches neither and stays at 0.
            for (int r = 1; r <= round; ++r) {
                if (cell >= r && (cell - r) % 3 == 0)
                    version = r;
            }
            QCOMPARE(cell_colour(window, cell), sticker_colour(index_of(paths[cell]), version));
        }
    }
}

// Rewritten after the pool has read it and before the grid asks: the grid shows the new file.
void TestImageCache::file_changed_while_the_pool_works()
{
    const QString path = dir->filePath("a.png");
    QVERIFY(test_support::write_png(path, 50, 40, Qt::red));
    ImageCache cache;
    cache.prepare({{path, true}}, QSize(100, 80));
    // Without this wait the pool might read the file after it turned blue, and the test would pass
    // without a stale result ever having been made.
    ImageCache::pool()->waitForDone();
    QVERIFY(test_support::write_png(path, 50, 40, Qt::blue));
    // The box is exactly twice the file's 50 x 40, so the fitted and the stretched picture both
    // fill it and (50, 40) is the middle of either.
    QCOMPARE(cache.scaled(path, QSize(100, 80)).toImage().pixelColor(50, 40), QColor(Qt::blue));
    QCOMPARE(cache.stretched(path, QSize(100, 80)).toImage().pixelColor(50, 40), QColor(Qt::blue));

    // And a zoom change made from the original just as the file changes.
    cache.prepare({{path, true}}, QSize(50, 40));
    // By now the pool has made the smaller picture from the blue original. The file turns green
    // after that, so neither the original nor the new picture may be used.
    ImageCache::pool()->waitForDone();
    QVERIFY(test_support::write_png(path, 50, 40, Qt::green));
    QCOMPARE(cache.scaled(path, QSize(50, 40)).toImage().pixelColor(25, 20), QColor(Qt::green));
}

void TestImageCache::set_larger_than_the_bound_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// A bound of 1 MiB, and twelve stickers whose pictures alone need 4.7 MiB: every picture is
// shown, and a resize decodes nothing again.
void TestImageCache::set_larger_than_the_bound()
{
    QFETCH(bool, reorder);
    const int count = 12;
    for (int i = 0; i < count; ++i)
        QVERIFY(test_support::write_png(dir->filePath(QString("%1.png").arg(i, 2, 10, QChar('0'))),
                                        300, 200, sticker_colour(i, 0)));
    // The bound is set just while the window is constructed and removed right after, so that
    // windows made later in this process get their usual one. The comparison below shows that the
    // value counts in MiB.
    qputenv("PELLAVO_IMAGE_CACHE_MB", "1");
    Pellavo window;
    qunsetenv("PELLAVO_IMAGE_CACHE_MB");
    QCOMPARE(window.image_cache().max_bytes(), qint64(1024 * 1024));
    window.show();
    if (reorder)
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QStringList paths = window.stamp_paths();
    const auto check_every_picture = [&] {
        for (int cell = 0; cell < count; ++cell)
            QCOMPARE(cell_colour(window, cell),
                     sticker_colour(QFileInfo(paths[cell]).baseName().toInt(), 0));
    };
    check_every_picture();
    QCOMPARE(window.image_cache().decode_count(), count);
    // Pictures of the current set are kept even when they exceed the bound together; what gives
    // way is the originals, so fewer than twelve times 240000 decoded bytes are left.
    QVERIFY(window.image_cache().held_bytes() > window.image_cache().max_bytes());
    QVERIFY(window.image_cache().decoded_bytes() < qint64(count) * 300 * 200 * 4);

    for (int round = 0; round < 3; ++round) {
        window.resize(window.width() + 10, window.height());
        QVERIFY(test_support::settle(window));
        check_every_picture();
        // If shown pictures were dropped to meet the bound, each resize would have to decode files
        // again and the count would rise above 12.
        QCOMPARE(window.image_cache().decode_count(), count);
    }
    // A zoom change needs the originals: only those let go are decoded again.
    const int kept = int(window.image_cache().decoded_bytes() / (300 * 200 * 4));
    ui::zoom_selector(window)->setCurrentIndex(2);
    QVERIFY(test_support::settle(window));
    check_every_picture();
    QCOMPARE(window.image_cache().decode_count(), count + count - kept);
}

// A big folder opened by mistake: the progress dialog comes up while the old set is still
// shown and painted, and its cancel button leaves that set, its very widgets included.
void TestImageCache::cancelling_a_big_load_keeps_the_previous_set()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(test_support::write_png(dir->filePath(QString("%1.png").arg(i)), 60, 50,
                                        sticker_colour(i, 0)));
    QTemporaryDir big;
    const int count = 600;
    // Version 1 of the colours, while the small set has version 0: a picture from the cancelled
    // folder would be noticed in the old grid.
    for (int i = 0; i < count; ++i)
        QVERIFY(test_support::write_png(big.filePath(QString("%1.png").arg(i, 3, 10, QChar('0'))),
                                        40, 30, sticker_colour(i, 1)));

    // With no delay the dialog comes up however fast the machine is. The setting is static and
    // holds for later tests too, so it goes back to 2000 after the load.
    BuildProgress::set_show_after(0);
    Pellavo window;
    window.show();
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QStringList before = window.stamp_paths();
    // The widgets themselves are remembered, not just the paths, so that a set torn down and built
    // again with the same files is told from one left alone.
    const QList<QWidget *> widgets = test_support::grid_widgets(window);
    const QList<ReorderItem *> tiles = window.reorder_items();

    // Counts the paint events of the widget it is installed on. Returning false lets each event go
    // on to the widget, which still paints as usual.
    struct Painted : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } painted;
    QLabel *picture = tiles[0]->image_label;
    picture->installEventFilter(&painted);

    test_support::Modals modals;
    QString title, label;
    bool old_set_shown = false;
    // Registered before the folder is opened, because the dialog appears during the load and has
    // to be answered from inside it.
    modals.then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QProgressDialog *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        label = dialog->labelText();
        old_set_shown = test_support::grid_widgets(window) == widgets && picture->isVisible();
        // update() just asks for a paint; the event arrives when the event loop runs, which the
        // wait below lets happen while the dialog is still up.
        picture->update();
        QTest::qWait(50); // the old set repaints meanwhile
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        // Exactly one button, so that the click cannot land on another one than cancel.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("キャンセル"));
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    });
    window.open_folder(big.path());
    QVERIFY(test_support::settle(window, 60000));
    BuildProgress::set_show_after(2000);

    QCOMPARE(modals.answered, 1);
    QVERIFY(modals.unexpected.isEmpty());
    QCOMPARE(title, QStringLiteral("読み込み中"));
    QVERIFY2(label.startsWith(QStringLiteral("スタンプを表示しています（"))
                     && label.endsWith(QStringLiteral(" / 600）")),
             qPrintable(label));
    QVERIFY(old_set_shown);
    QVERIFY(painted.count > 0);
    QCOMPARE(window.stamp_paths(), before);
    QCOMPARE(test_support::grid_widgets(window), widgets);
    QCOMPARE(window.reorder_items(), tiles);
    QVERIFY(!QApplication::activeModalWidget());

    // The next rebuild shows the old set again, and every request is answered as before.
    window.resize(window.width() + 10, window.height());
    QVERIFY(test_support::settle(window));
    QCOMPARE(window.reorder_items().size(), 3);
    // The pointers are compared and the old one is not followed: its tile may be deleted by then.
    QVERIFY(window.reorder_items()[0] != tiles[0]);
    for (int cell = 0; cell < 3; ++cell)
        QCOMPARE(cell_colour(window, cell),
                 sticker_colour(QFileInfo(before[cell]).baseName().toInt(), 0));
}

void TestImageCache::decoded_image_only_while_current()
{
    const QString path = dir->filePath("a.png");
    QVERIFY(test_support::write_png(path, 30, 20, Qt::red));
    ImageCache cache;
    // An empty answer alone would not show that the file was left unread; the decode count of 0
    // does.
    QVERIFY(cache.decoded_image(path).isNull()); // never decodes
    QCOMPARE(cache.decode_count(), 0);
    QVERIFY(!cache.scaled(path, QSize(60, 40)).isNull());
    const QImage image = cache.decoded_image(path);
    // The size is that of the file, 30 x 20, and not of the 60 x 40 box just asked for.
    QCOMPARE(image.size(), QSize(30, 20));
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
    QVERIFY(test_support::write_png(path, 30, 20, Qt::blue));
    // The held image is out of date once the file is rewritten, so nothing is given, and the count
    // stays at 1 because this call does not read the new file either.
    QVERIFY(cache.decoded_image(path).isNull());
    QCOMPARE(cache.decode_count(), 1);
    QVERIFY(QFile::remove(path));
    QVERIFY(cache.decoded_image(path).isNull());
}

void TestImageCache::never_opens_what_is_not_a_regular_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("FIFO x.png") << "fifo"
                                << "x.png";
    QTest::newRow("FIFO main.png") << "fifo"
                                   << "main.png";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "x.png";
    QTest::newRow("link to a pipe with a silent writer") << "link to pipe"
                                                         << "x.png";
    // From here on, except for the folder, the kind is itself the target of the link the test
    // makes.
    QTest::newRow("link to /dev/zero") << "/dev/zero"
                                       << "x.png";
    QTest::newRow("link to /dev/null") << "/dev/null"
                                       << "x.png";
    QTest::newRow("folder x.png") << "folder"
                                  << "x.png";
}

// Each gives the empty cell at once: nothing is opened that could wait for a writer or never end.
void TestImageCache::never_opens_what_is_not_a_regular_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    const QString path = dir->filePath(name);
    const QByteArray native = native_name::encode(path);
    int pipe_ends[2] = {-1, -1};
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading waits until someone opens it for writing, and here nobody
        // does.
        QCOMPARE(mkfifo(native.constData(), 0644), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(dir->filePath("pipe")).constData(), 0644), 0);
        QVERIFY(QFile::link(dir->filePath("pipe"), path));
    } else if (kind == QLatin1String("link to pipe")) {
        QCOMPARE(pipe(pipe_ends), 0); // the write end stays open: a read would wait for ever
        // /proc/self/fd names a descriptor of the process that resolves the link. The child
        // inherits the descriptor through fork, so the link leads to the same pipe there as here.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(pipe_ends[0]), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir->path()).mkdir(name));
    } else {
        QVERIFY(QFile::link(kind, path));
    }

    // Returns 0 for success, since the result serves as the exit status of the child. All three
    // ways to a picture must come back empty, and the cache must hold no entry for the path
    // afterwards.
    const auto look_up = [&path] {
        ImageCache cache;
        const bool empty = cache.scaled(path, QSize(100, 100)).isNull()
                           && cache.stretched(path, QSize(100, 100)).isNull()
                           && ImageCache::decode(path).isNull();
        return empty && cache.size() == 0 ? 0 : 1;
    };
    qint64 elapsed_ms = 0;
    // The child goes first: if the lookup blocks, the child is killed after 20 seconds and this
    // process has not yet touched the file.
    const int status = status_of_child(look_up, 20000, elapsed_ms);
    QVERIFY2(status != -1, "the lookup blocked");
    QCOMPARE(status, 0);
    // Here too, now that it is known to return.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(look_up(), 0);
    qInfo("%s: three lookups in %.1f us (in a child process, with the fork: %lld ms)",
          QTest::currentDataTag(), double(timer.nsecsElapsed()) / 1000, elapsed_ms);

    // Closed only after both runs, as the pipe has to keep its silent writer during the lookups.
    // The other kinds leave -1 here.
    if (pipe_ends[0] >= 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
}

void TestImageCache::fifo_in_a_set_gives_empty_cells_data()
{
    QTest::addColumn<bool>("load_in_reorder_mode");
    QTest::newRow("loaded in the gallery, then reorder mode") << false;
    QTest::newRow("loaded in reorder mode, then the gallery") << true;
}

// The whole window: a FIFO as a sticker and as main.png, and tab.png a link to a pipe whose writer
// stays silent, in both grids. A lookup that blocked would never return, so the alarm ends the
// run then; the figures are printed, not judged.
void TestImageCache::fifo_in_a_set_gives_empty_cells()
{
    QFETCH(bool, load_in_reorder_mode);
    QVERIFY(test_support::write_png(dir->filePath("a.png"), 20, 20, Qt::red));
    QCOMPARE(mkfifo(QFile::encodeName(dir->filePath("x.png")).constData(), 0644), 0);
    QCOMPARE(mkfifo(QFile::encodeName(dir->filePath("main.png")).constData(), 0644), 0);
    // Declared before the window and so destroyed after it: the link behind tab.png leads to an
    // open pipe for as long as the window exists.
    const SilentPipe silent;
    QVERIFY(silent.ends[0] >= 0);
    QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(silent.ends[0]),
                        dir->filePath("tab.png")));

    Pellavo window;
    window.show();
    // The first layout is finished before the clock starts, so the printed times cover the load
    // and the switch alone.
    QVERIFY(test_support::settle(window));
    if (load_in_reorder_mode) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(test_support::settle(window));
    }
    // Armed from here to the end of the test, so the 20 seconds cover both the load and the switch
    // to the other mode.
    const BlockedRunAlarm guard(20);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const qint64 load_ms = timer.elapsed();
    // a.png and x.png. The FIFO and the link still count as main and tab: their paths are set
    // although no picture can be read from them.
    QCOMPARE(window.stamp_paths().size(), 2);
    QVERIFY(window.main_path());
    QVERIFY(window.tab_path());
    CHECKED(check_only_a_png_shows(window));
    timer.restart();
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    const qint64 switch_ms = timer.elapsed();
    // The button toggles, so the second grid is the one the set was not loaded in, and each row
    // sees both grids in its own order.
    QCOMPARE(window.reorder_mode(), !load_in_reorder_mode);
    CHECKED(check_only_a_png_shows(window));
    qInfo("loaded in %lld ms, the other mode shown in %lld ms", load_ms, switch_ms);
    QCOMPARE(window.image_cache().size(), 1); // only a.png holds a picture
}

void TestImageCache::name_that_is_not_utf8_is_shown()
{
    // The bytes ff and fe occur nowhere in valid UTF-8. decode() has to carry them in the QString
    // in such a way that encode() gives the same bytes back, or the cache would look for another
    // file.
    const QString path = native_name::decode(native_name::encode(dir->path()) + "/bad\xff\xfe.png");
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    {
        // The block ends the buffer before its bytes are written out.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    // open() takes the name as raw bytes, so the file on disk has exactly the name built above.
    const int fd = open(native_name::encode(path).constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    close(fd);

    ImageCache cache;
    const QPixmap pixmap = cache.scaled(path, QSize(30, 20));
    QCOMPARE(pixmap.size(), QSize(30, 20));
    QCOMPARE(pixmap.toImage().pixelColor(15, 10), QColor(Qt::blue));
    // The removal must be noticed under such a name as well: the picture was held a moment ago and
    // may not be given again.
    QVERIFY(unlink(native_name::encode(path).constData()) == 0);
    QVERIFY(cache.scaled(path, QSize(30, 20)).isNull());
}

QTEST_MAIN(TestImageCache)
#include "tst_image_cache.moc"
