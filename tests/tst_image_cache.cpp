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
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui = test_support::ui;

namespace {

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
    const pid_t child = fork();
    if (child < 0)
        return -2;
    if (child == 0)
        _exit(body());
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (timer.elapsed() > timeout_ms) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(1000);
    }
    elapsed_ms = timer.elapsed();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Ends the test function when a helper it called has failed.
#define CHECKED(call) \
    do { \
        call; \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

// A lookup blocked on a pipe never returns: while this lives, the run ends after `seconds`.
class BlockedRunAlarm
{
public:
    explicit BlockedRunAlarm(unsigned seconds)
    {
        old_handler = std::signal(SIGALRM, end_run);
        alarm(seconds);
    }
    BlockedRunAlarm(const BlockedRunAlarm &) = delete;
    BlockedRunAlarm &operator=(const BlockedRunAlarm &) = delete;
    ~BlockedRunAlarm()
    {
        alarm(0);
        std::signal(SIGALRM, old_handler);
    }

private:
    static void end_run(int)
    {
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
        if (pipe(ends) != 0)
            ends[0] = ends[1] = -1;
    }
    SilentPipe(const SilentPipe &) = delete;
    SilentPipe &operator=(const SilentPipe &) = delete;
    ~SilentPipe()
    {
        for (const int end : ends) {
            if (end >= 0)
                close(end);
        }
    }
    int ends[2] = {-1, -1};
};

// Only a.png has a picture: the gallery's cells, or the tiles and main and tab in reorder mode.
void check_only_a_png_shows(const Pellavo &window)
{
    QList<QPixmap> stickers;
    if (window.reorder_mode()) {
        for (const ReorderItem *item : window.reorder_items())
            stickers.append(item->pixmap);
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
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(stickers[i].isNull(), window.stamp_paths()[i].endsWith(QLatin1String("x.png")));
    }
}

} // namespace

class TestImageCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rebuild_shows_the_file_as_it_is_now_data();
    void rebuild_shows_the_file_as_it_is_now();
    void zoom_change_rescales_the_same_picture();
    void holds_only_the_current_set();
    void least_recently_used_goes_first();
    void never_opens_what_is_not_a_regular_file_data();
    void never_opens_what_is_not_a_regular_file();
    void fifo_in_a_set_gives_empty_cells_data();
    void fifo_in_a_set_gives_empty_cells();
    void name_that_is_not_utf8_is_shown();

private:
    std::optional<QTemporaryDir> dir;
};

void TestImageCache::init()
{
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestImageCache::rebuild_shows_the_file_as_it_is_now_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QColor>("expected");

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
        QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
        struct stat old;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &old), 0);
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
    QCOMPARE(labels.value(1)->text(), QStringLiteral("a.png"));
}

void TestImageCache::zoom_change_rescales_the_same_picture()
{
    QVERIFY(test_support::write_png(dir->filePath("a.png"), 100, 100, Qt::green));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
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
    QCOMPARE(window.image_cache().size(), 4);
    QVERIFY(test_support::load_through_button(window, other.path()));
    QCOMPARE(window.image_cache().size(), 1);
    QCOMPARE(window.image_cache().decoded_bytes(), qint64(20 * 20 * 4));
}

void TestImageCache::least_recently_used_goes_first()
{
    // Room for two 10 x 10 ARGB images.
    ImageCache cache(2 * 10 * 10 * 4);
    QStringList paths;
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        paths << dir->filePath(name);
        QVERIFY(test_support::write_png(paths.last(), 10, 10, Qt::red));
    }
    QVERIFY(!cache.scaled(paths[0], QSize(5, 5)).isNull());
    QVERIFY(!cache.scaled(paths[1], QSize(5, 5)).isNull());
    QVERIFY(!cache.scaled(paths[0], QSize(5, 5)).isNull()); // b is now the oldest
    QVERIFY(!cache.scaled(paths[2], QSize(5, 5)).isNull());
    QCOMPARE(cache.size(), 2);
    QCOMPARE(cache.decoded_bytes(), qint64(2 * 10 * 10 * 4));
    cache.keep_only({paths[2]});
    QCOMPARE(cache.size(), 1);

    // An image larger than the whole bound is still shown, just not kept decoded.
    ImageCache tiny(16);
    QCOMPARE(tiny.scaled(paths[0], QSize(20, 20)).size(), QSize(20, 20));
    QCOMPARE(tiny.decoded_bytes(), qint64(0));
    QCOMPARE(tiny.scaled(paths[0], QSize(4, 4)).size(), QSize(4, 4));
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
        QCOMPARE(mkfifo(native.constData(), 0644), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(dir->filePath("pipe")).constData(), 0644), 0);
        QVERIFY(QFile::link(dir->filePath("pipe"), path));
    } else if (kind == QLatin1String("link to pipe")) {
        QCOMPARE(pipe(pipe_ends), 0); // the write end stays open: a read would wait for ever
        QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(pipe_ends[0]), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir->path()).mkdir(name));
    } else {
        QVERIFY(QFile::link(kind, path));
    }

    const auto look_up = [&path] {
        ImageCache cache;
        const bool empty = cache.scaled(path, QSize(100, 100)).isNull()
                           && cache.stretched(path, QSize(100, 100)).isNull()
                           && ImageCache::decode(path).isNull();
        return empty && cache.size() == 0 ? 0 : 1;
    };
    qint64 elapsed_ms = 0;
    const int status = status_of_child(look_up, 20000, elapsed_ms);
    QVERIFY2(status != -1, "the lookup blocked");
    QCOMPARE(status, 0);
    // Here too, now that it is known to return.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(look_up(), 0);
    qInfo("%s: three lookups in %.1f us (in a child process, with the fork: %lld ms)",
          QTest::currentDataTag(), double(timer.nsecsElapsed()) / 1000, elapsed_ms);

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
    const SilentPipe silent;
    QVERIFY(silent.ends[0] >= 0);
    QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(silent.ends[0]),
                        dir->filePath("tab.png")));

    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
    if (load_in_reorder_mode) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(test_support::settle(window));
    }
    const BlockedRunAlarm guard(20);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const qint64 load_ms = timer.elapsed();
    QCOMPARE(window.stamp_paths().size(), 2);
    QVERIFY(window.main_path());
    QVERIFY(window.tab_path());
    CHECKED(check_only_a_png_shows(window));
    timer.restart();
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::settle(window));
    const qint64 switch_ms = timer.elapsed();
    QCOMPARE(window.reorder_mode(), !load_in_reorder_mode);
    CHECKED(check_only_a_png_shows(window));
    qInfo("loaded in %lld ms, the other mode shown in %lld ms", load_ms, switch_ms);
    QCOMPARE(window.image_cache().size(), 1); // only a.png holds a picture
}

void TestImageCache::name_that_is_not_utf8_is_shown()
{
    const QString path = native_name::decode(native_name::encode(dir->path()) + "/bad\xff\xfe.png");
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    const int fd = open(native_name::encode(path).constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    close(fd);

    ImageCache cache;
    const QPixmap pixmap = cache.scaled(path, QSize(30, 20));
    QCOMPARE(pixmap.size(), QSize(30, 20));
    QCOMPARE(pixmap.toImage().pixelColor(15, 10), QColor(Qt::blue));
    QVERIFY(unlink(native_name::encode(path).constData()) == 0);
    QVERIFY(cache.scaled(path, QSize(30, 20)).isNull());
}

QTEST_MAIN(TestImageCache)
#include "tst_image_cache.moc"
