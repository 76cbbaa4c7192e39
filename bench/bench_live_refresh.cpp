// Prints how soon a sticker saved again by another program shows in the window, what a quiet
// folder costs, and how many rebuilds a burst of saves brings. Not a test: it fails on nothing.
//
// bench_live_refresh [--runs N] [--quiet-seconds N] [--touches N] [--big-only 1]: medians of N
// saves per mode, the quiet folder watched for N seconds (60 unless given), the big sticker
// touched N times (20); --big-only 1 measures the big sticker alone.

#include "bench_timing.h"
#include "reorder_item.h"
#include "sample_set.h"
#include "set_watch.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

namespace ui = test_support::ui;
using test_support::settle;

namespace {

QTextStream out(stdout);

// The process's CPU time so far, user and system, in ms.
double cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

QString sticker(const QString &folder, int number)
{
    return QDir(folder).filePath(QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')));
}

// The sticker's drawing with a mark over it: other pixels, as a saved edit has.
QByteArray edited(const QString &path, int version)
{
    QImage image(path);
    QPainter painter(&image);
    painter.fillRect(QRect(20 + version % 7 * 10, 20, 60, 60),
                     QColor::fromHsv(version * 37 % 360, 255, 255));
    painter.end();
    return test_support::png_bytes(image);
}

// Runs the event loop for ms.
void run_for(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents,
                                        int(std::max<qint64>(1, deadline.remainingTime())));
}

Pellavo *open_window(const QString &folder, bool reorder)
{
    auto *window = new Pellavo;
    window->show();
    if (reorder)
        window->toggle_reorder_mode();
    window->open_folder(folder);
    settle(*window, 60000);
    return window;
}

// Cells one rebuild adds to the grid.
int cells_per_rebuild(Pellavo &window)
{
    test_support::ChildAddedCounter counter(ui::grid_widget(window));
    window.request_redraw();
    settle(window, 60000);
    ui::grid_widget(window)->removeEventFilter(&counter);
    return counter.count;
}

QString mode_name(bool reorder)
{
    return reorder ? QStringLiteral("reorder") : QStringLiteral("gallery");
}

// The GUI thread's own CPU time so far, in ms.
double gui_thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// How late a 5 ms timer fires at worst while it lives: the longest the event loop was held up.
class Ping : public QObject
{
public:
    Ping()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            longest = std::max(longest, since.nsecsElapsed() / 1e6 - 5);
            since.start();
        });
        since.start();
        timer.start();
    }
    double longest = 0;

private:
    QTimer timer;
    QElapsedTimer since;
};

// Every cell that meets the view is shown with its picture.
bool view_shows_pictures(const Pellavo &window)
{
    const QWidget *viewport = ui::scroll(window)->viewport();
    for (const QWidget *cell : test_support::grid_widgets(window)) {
        if (!QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size()).intersects(viewport->rect()))
            continue;
        const auto *tile = qobject_cast<const ReorderItem *>(cell);
        const QLabel *picture = tile ? tile->image_label : cell->findChild<QLabel *>();
        if (!cell->isVisible() || !picture || picture->pixmap().isNull())
            return false;
    }
    return true;
}

// From the save to the rebuilt grid painted with the pictures in view, the saved one among them
// when it is in view: renamed over the old file, as most drawing programs save, or written in
// place. Apart, until the pictures around the view are in too and the old cells gone.
void report_latency(const QString &folder, bool reorder, int runs, bool in_place = false)
{
    Pellavo *window = open_window(folder, reorder);
    const int per_rebuild = cells_per_rebuild(*window);
    test_support::ChildAddedCounter counter(ui::grid_widget(*window));
    std::vector<double> latencies;
    std::vector<double> told;    // of them, until the watch tells the window
    std::vector<double> settled; // until the pictures around the view are in too, old cells gone
    int missed = 0;
    QElapsedTimer clock;
    double told_at = -1;
    QObject::connect(window->findChild<SetWatch *>(QStringLiteral("set_watch")),
                     &SetWatch::contents_changed, window, [&] {
                         if (told_at < 0)
                             told_at = clock.nsecsElapsed() / 1e6;
                     });
    for (int run = 0; run < runs; ++run) {
        const QString path = sticker(folder, run % 40 + 1);
        const QByteArray bytes = edited(path, run);
        counter.count = 0;
        told_at = -1;
        clock.start();
        if (in_place)
            test_support::write_bytes(path, bytes);
        else
            test_support::save_by_rename(path, bytes);
        const QDeadlineTimer deadline(5000);
        while ((counter.count < per_rebuild || !view_shows_pictures(*window))
               && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents(); // painted
        const double shown_at = clock.nsecsElapsed() / 1e6;
        settle(*window, 60000);
        if (counter.count < per_rebuild) {
            ++missed;
        } else {
            latencies.push_back(shown_at);
            settled.push_back(clock.nsecsElapsed() / 1e6);
        }
        if (told_at >= 0)
            told.push_back(told_at);
        run_for(SetWatch::longest_ms);
    }
    out << QStringLiteral("40 stickers  %1  100%: save (%7) to new picture on screen, median "
                          "%2 ms, slowest %3 ms, of %4 saves (%5 not shown), the watch telling "
                          "the window after %8 ms, all settled after %9 ms  [settle time %6 ms]\n")
                    .arg(mode_name(reorder))
                    .arg(latencies.empty() ? -1 : median(latencies), 0, 'f', 0)
                    .arg(latencies.empty() ? -1
                                           : *std::max_element(latencies.begin(), latencies.end()),
                         0, 'f', 0)
                    .arg(runs)
                    .arg(missed)
                    .arg(SetWatch::settle_ms)
                    .arg(in_place ? QStringLiteral("written in place")
                                  : QStringLiteral("renamed over"))
                    .arg(told.empty() ? -1 : median(told), 0, 'f', 0)
                    .arg(settled.empty() ? -1 : median(settled), 0, 'f', 0);
    out.flush();
    delete window;
}

// Every sticker saved again within one second, one every 25 ms.
void report_burst(const QString &folder, bool reorder)
{
    Pellavo *window = open_window(folder, reorder);
    const int per_rebuild = cells_per_rebuild(*window);
    QList<QByteArray> saves;
    for (int i = 1; i <= 40; ++i)
        saves.append(edited(sticker(folder, i), 100 + i + reorder));
    test_support::ChildAddedCounter counter(ui::grid_widget(*window));
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 40; ++i) {
        test_support::save_by_rename(sticker(folder, i), saves[i - 1]);
        run_for(i * 24 - int(clock.elapsed()));
    }
    const double saved = clock.nsecsElapsed() / 1e6;
    run_for(3000);
    settle(*window, 60000);
    out << QStringLiteral("40 stickers  %1: 40 files saved within %2 ms, %3 rebuild(s)\n")
                    .arg(mode_name(reorder))
                    .arg(saved, 0, 'f', 0)
                    .arg(counter.count / per_rebuild);
    out.flush();
    delete window;
}

bool never_notifies(const QString &)
{
    return false;
}

enum class Watch { Stopped, Notified, Polling };

// Nothing changes for seconds: the CPU time the process takes meanwhile, and the rebuilds. With
// the watch stopped, the window costs what it did before it followed the files.
void report_quiet(const QString &folder, int seconds, Watch watch)
{
    if (watch == Watch::Polling)
        SetWatch::notifies = &never_notifies;
    Pellavo *window = open_window(folder, false);
    SetWatch::notifies = &SetWatch::system_notifies;
    if (watch == Watch::Stopped)
        window->findChild<SetWatch *>(QStringLiteral("set_watch"))->stop();
    run_for(SetWatch::longest_ms + 200);
    settle(*window, 60000);
    const int per_rebuild = cells_per_rebuild(*window);
    test_support::ChildAddedCounter counter(ui::grid_widget(*window));
    const double cpu_before = cpu_ms();
    // One timer for the whole wait, so that the wait itself costs next to nothing.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpu_ms() - cpu_before;
    const char *how[] = {"watch stopped", "notifications", "polling"};
    out << QStringLiteral("40 stickers, quiet folder, %1, %2 s: %3 rebuild(s), CPU time %4 ms\n")
                    .arg(QLatin1String(how[int(watch)]))
                    .arg(seconds)
                    .arg(counter.count / per_rebuild)
                    .arg(cpu, 0, 'f', 1);
    out.flush();
    delete window;
}

// A PNG of about 250 MB: a small picture with 20 million empty chunks before its image data.
bool write_chunky_png(const QString &path)
{
    const QByteArray small = test_support::png_bytes(QImage(64, 48, QImage::Format_ARGB32));
    const qsizetype after_header = 8 + 25; // the signature, then IHDR
    // An empty private chunk "prVt" and its CRC.
    const QByteArray empty_chunk("\0\0\0\0prVt\xa6\x87\x8c\x49", 12);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(small.left(after_header));
    const QByteArray block = empty_chunk.repeated(100000);
    for (int i = 0; i < 200; ++i)
        file.write(block);
    file.write(small.mid(after_header));
    return file.error() == QFileDevice::NoError;
}

// Touches path every interval_ms, times times, then waits for what that brings, in an event
// loop that sleeps while nothing happens, so that the GUI thread's time is its work alone.
void touch_every(const QString &path, int interval_ms, int times)
{
    QEventLoop loop;
    QTimer timer;
    int done = 0;
    timer.setInterval(interval_ms);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (done++ == times) {
            timer.stop();
            QTimer::singleShot(SetWatch::longest_ms + 500, &loop, &QEventLoop::quit);
            return;
        }
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    });
    timer.start();
    loop.exec();
}

// The 250 MB sticker touched every 0.3 s, its bytes unchanged: what the GUI thread spends.
void report_big_file(const QString &folder, int touches)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("01.png"));
    if (!write_chunky_png(path)) {
        out << "cannot write " << path << "\n";
        return;
    }
    Pellavo *window = open_window(folder, false);
    run_for(SetWatch::longest_ms + 200);
    settle(*window, 60000);
    test_support::ChildAddedCounter counter(ui::grid_widget(*window));
    Ping ping;
    const double cpu_before = gui_thread_cpu_ms();
    QElapsedTimer clock;
    clock.start();
    touch_every(path, 300, touches);
    settle(*window, 60000);
    const double cpu = gui_thread_cpu_ms() - cpu_before;
    const double wall = clock.nsecsElapsed() / 1e6;
    out << QStringLiteral("1 sticker of %1 MB (20,000,000 empty chunks), touched %2 times every "
                          "0.3 s: GUI thread CPU %3 ms in %4 s (%5 %), %6 ms a touch; longest "
                          "event-loop wait %7 ms; %8 rebuild(s)\n")
                    .arg(QFileInfo(path).size() / (1024 * 1024))
                    .arg(touches)
                    .arg(cpu, 0, 'f', 0)
                    .arg(wall / 1e3, 0, 'f', 1)
                    .arg(100 * cpu / wall, 0, 'f', 1)
                    .arg(cpu / touches, 0, 'f', 1)
                    .arg(ping.longest, 0, 'f', 0)
                    .arg(counter.count);
    out.flush();
    delete window;
    QFile::remove(path);
}

// The same, with the watch alone and no window: what the watch itself costs the GUI thread.
void report_big_file_watch(const QString &folder, int touches)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("01.png"));
    if (!write_chunky_png(path)) {
        out << "cannot write " << path << "\n";
        return;
    }
    StampSet set;
    set.folder = folder;
    set.stamp_paths = QStringList{path};
    SetWatch watch;
    int told = 0;
    QObject::connect(&watch, &SetWatch::contents_changed, [&told] { ++told; });
    watch.follow(set);
    run_for(SetWatch::longest_ms + 200);
    Ping ping;
    const double cpu_before = gui_thread_cpu_ms();
    QElapsedTimer clock;
    clock.start();
    touch_every(path, 300, touches);
    const double cpu = gui_thread_cpu_ms() - cpu_before;
    const double wall = clock.nsecsElapsed() / 1e6;
    out << QStringLiteral("the same, the watch alone: GUI thread CPU %1 ms in %2 s (%3 %), %4 ms "
                          "a touch; longest event-loop wait %5 ms; %6 change(s) told\n")
                    .arg(cpu, 0, 'f', 0)
                    .arg(wall / 1e3, 0, 'f', 1)
                    .arg(100 * cpu / wall, 0, 'f', 1)
                    .arg(cpu / touches, 0, 'f', 1)
                    .arg(ping.longest, 0, 'f', 0)
                    .arg(told);
    out.flush();
    watch.stop();
    QFile::remove(path);
}

int option(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = option(argc, argv, "--runs", 21);
    const int quiet_seconds = option(argc, argv, "--quiet-seconds", 60);

    QTemporaryDir root;
    const int touches = option(argc, argv, "--touches", 20);
    if (option(argc, argv, "--big-only", 0)) {
        report_big_file(root.filePath(QStringLiteral("big")), touches);
        report_big_file_watch(root.filePath(QStringLiteral("big")), touches);
        return 0;
    }
    const QString folder = root.filePath(QStringLiteral("40"));
    write_sample_set(folder, 40);
    out << QStringLiteral("Sets of 40 RGBA PNGs up to 370 x 320 with main.png and tab.png, saved "
                          "as a drawing program does (written whole under another name, renamed "
                          "over); %1 cores\n")
                    .arg(QThread::idealThreadCount());
    for (const bool reorder : {false, true})
        report_latency(folder, reorder, runs);
    report_latency(folder, false, runs, true);
    for (const bool reorder : {false, true})
        report_burst(folder, reorder);
    report_big_file(root.filePath(QStringLiteral("big")), touches);
    report_big_file_watch(root.filePath(QStringLiteral("big")), touches);
    for (const Watch watch : {Watch::Stopped, Watch::Notified, Watch::Polling})
        report_quiet(folder, quiet_seconds, watch);
    return 0;
}
