// Prints how soon a sticker saved again by another program shows in the window, what a quiet
// folder costs, and how many rebuilds a burst of saves brings. Not a test: it fails on nothing.
//
// bench_live_refresh [--runs N] [--quiet-seconds N]: medians of N saves per mode, the quiet
// folder watched for N seconds (60 unless given).

#include "bench_timing.h"
#include "sample_set.h"
#include "set_watch.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>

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

// From the rename that saves the file to the rebuilt grid laid out and painted.
void report_latency(const QString &folder, bool reorder, int runs)
{
    Pellavo *window = open_window(folder, reorder);
    const int per_rebuild = cells_per_rebuild(*window);
    test_support::ChildAddedCounter counter(ui::grid_widget(*window));
    std::vector<double> latencies;
    int missed = 0;
    for (int run = 0; run < runs; ++run) {
        const QString path = sticker(folder, run % 40 + 1);
        const QByteArray bytes = edited(path, run);
        counter.count = 0;
        QElapsedTimer clock;
        clock.start();
        test_support::save_by_rename(path, bytes);
        const QDeadlineTimer deadline(5000);
        while (counter.count < per_rebuild && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        settle(*window, 60000);
        if (counter.count < per_rebuild)
            ++missed;
        else
            latencies.push_back(clock.nsecsElapsed() / 1e6);
        run_for(SetWatch::longest_ms);
    }
    out << QStringLiteral("40 stickers  %1  100%: save to new picture on screen, median %2 ms, "
                          "slowest %3 ms, of %4 saves (%5 not shown)  [settle time %6 ms]\n")
                    .arg(mode_name(reorder))
                    .arg(latencies.empty() ? -1 : median(latencies), 0, 'f', 0)
                    .arg(latencies.empty() ? -1
                                           : *std::max_element(latencies.begin(), latencies.end()),
                         0, 'f', 0)
                    .arg(runs)
                    .arg(missed)
                    .arg(SetWatch::settle_ms);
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
    const QString folder = root.filePath(QStringLiteral("40"));
    write_sample_set(folder, 40);
    out << QStringLiteral("Sets of 40 RGBA PNGs up to 370 x 320 with main.png and tab.png, saved "
                          "as a drawing program does (written whole under another name, renamed "
                          "over); %1 cores\n")
                    .arg(QThread::idealThreadCount());
    for (const bool reorder : {false, true})
        report_latency(folder, reorder, runs);
    for (const bool reorder : {false, true})
        report_burst(folder, reorder);
    for (const Watch watch : {Watch::Stopped, Watch::Notified, Watch::Polling})
        report_quiet(folder, quiet_seconds, watch);
    return 0;
}
