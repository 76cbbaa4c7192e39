// Prints what big folders cost the window, beside qimgv where it is installed: the first view,
// a zoom step in both modes, entering reorder mode, a scroll from top to bottom, a background
// change and a wheel step while a folder loads, at 40, 200, 1,000 and 5,000 stickers of
// 370 x 320, with the peak memory and the longest the event loop ever kept a 5 ms timer waiting.
// Not a test: it fails on nothing.
//
// bench_big_folders [--runs N] [--sizes 40,200,...] [--keep DIR]: medians of N runs (3 unless
// given), the sets written into DIR and left there when given. Run it
// on a display (scripts/bench-big-folders.sh starts Xvfb): the first views are taken from the
// screen, the same way for both programs.

#include "bench_timing.h"
#include "grid_loader.h"
#include "sample_set.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <functional>

// The window system's own way in for a wheel step, as a mouse sends it: queued, so that it waits
// whenever the window lets no input in. Qt installs no header for it.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                 QPoint pixel_delta, QPoint angle_delta, Qt::KeyboardModifiers mods,
                                 Qt::ScrollPhase phase, Qt::MouseEventSource source);
};

namespace ui = test_support::ui;

namespace {

QTextStream out(stdout);

long peak_kib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The longest the event loop kept a 5 ms timer waiting since the last reset.
class LoopWatch
{
public:
    LoopWatch()
    {
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longest = std::max(longest, since_tick.nsecsElapsed() / 1e6);
            since_tick.restart();
        });
        since_tick.start();
        ticker.start();
    }
    void reset()
    {
        QCoreApplication::processEvents();
        longest = 0;
        since_tick.restart();
    }
    double take()
    {
        longest = std::max(longest, since_tick.nsecsElapsed() / 1e6);
        return longest;
    }

private:
    QTimer ticker;
    QElapsedTimer since_tick;
    double longest = 0;
};

struct Phase
{
    double ms = 0;
    double wait = 0;
};

// One action, until the grid it leads to is settled with its pictures in view, and painted.
Phase timed(Pellavo &window, LoopWatch &loop, const std::function<void()> &action)
{
    loop.reset();
    Phase phase;
    phase.ms = time_ms([&] {
        action();
        QThread::msleep(0);
        test_support::settle(window, 600000);
        QCoreApplication::processEvents();
    });
    phase.wait = loop.take();
    return phase;
}

// A wheel step down over the grid while the folder loads: how long until the view moved.
double wheel_during_load(Pellavo &window, const QString &folder)
{
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    QElapsedTimer since_wheel;
    double moved = -1;
    const auto connection = QObject::connect(bar, &QScrollBar::valueChanged, [&] {
        if (moved < 0 && since_wheel.isValid())
            moved = since_wheel.nsecsElapsed() / 1e6;
    });
    // Once the rebuild has begun: its timer has fired and the event loop has a turn inside it.
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.redraw_pending())
            return;
        poll.stop();
        QWidget *viewport = ui::scroll(window)->viewport();
        const QPoint local = viewport->rect().center();
        QWindow *handle = window.windowHandle();
        const QPointF in_window = viewport->mapTo(&window, local);
        since_wheel.start();
        QWindowSystemInterface::handleWheelEvent(handle, in_window,
                                                 window.mapToGlobal(in_window.toPoint()), QPoint(),
                                                 QPoint(0, -120), Qt::NoModifier, Qt::NoScrollPhase,
                                                 Qt::MouseEventNotSynthesized);
    });
    window.open_folder(folder);
    poll.start();
    test_support::settle(window, 600000);
    const QDeadlineTimer deadline(2000);
    while (moved < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return moved;
}

// The child that drives the window: one line of figures for the folder.
int figures_child(const QString &folder, const QString &small_folder)
{
    Pellavo window;
    window.show();
    test_support::settle(window);
    LoopWatch loop;
    QComboBox *zoom = ui::zoom_selector(window);
    const Phase first = timed(window, loop, [&] { window.open_folder(folder); });
    const Phase zoom_gallery = timed(window, loop, [&] { zoom->setCurrentIndex(2); });
    const Phase zoom_back = timed(window, loop, [&] { zoom->setCurrentIndex(3); });

    // Page by page from the top to the bottom, each page waited for until its pictures show
    // (those ahead of it may still be on their way) and it is painted.
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    const auto *loader = window.findChild<GridLoader *>(QStringLiteral("grid_loader"));
    loop.reset();
    double longest_page = 0;
    const double scroll_ms = time_ms([&] {
        while (bar->value() < bar->maximum()) {
            const double page = time_ms([&] {
                bar->setValue(bar->value() + bar->pageStep());
                while (!loader->view_in())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QCoreApplication::processEvents();
            });
            longest_page = std::max(longest_page, page);
        }
    });
    const double scroll_wait = loop.take();
    bar->setValue(0);
    test_support::settle(window);

    const Phase reorder = timed(window, loop, [&] { window.toggle_reorder_mode(); });
    const Phase zoom_reorder = timed(window, loop, [&] { zoom->setCurrentIndex(2); });
    timed(window, loop, [&] { zoom->setCurrentIndex(3); });
    timed(window, loop, [&] { window.toggle_reorder_mode(); });
    const long peak = peak_kib(QCoreApplication::applicationPid());

    // After the peak is read: restyling the grid's widget polishes every cell still in it.
    const Phase background = timed(window, loop,
                                   [&] { ui::bg_selector(window)->setCurrentIndex(1); });
    timed(window, loop, [&] { ui::bg_selector(window)->setCurrentIndex(0); });

    // A small set shown, then this folder opened again, and a wheel step while it loads.
    window.open_folder(small_folder);
    test_support::settle(window);
    loop.reset();
    const double wheel = wheel_during_load(window, folder);
    const double load_wait = loop.take();

    out << QStringLiteral("first %1 %2 zoom %3 %4 back %5 %6 scroll %7 %8 page %9 reorder %10 %11 "
                          "rzoom %12 %13 peak %14 wheel %15 loadwait %16 held %17 background %18 "
                          "%19\n")
                    .arg(first.ms)
                    .arg(first.wait)
                    .arg(zoom_gallery.ms)
                    .arg(zoom_gallery.wait)
                    .arg(zoom_back.ms)
                    .arg(zoom_back.wait)
                    .arg(scroll_ms)
                    .arg(scroll_wait)
                    .arg(longest_page)
                    .arg(reorder.ms)
                    .arg(reorder.wait)
                    .arg(zoom_reorder.ms)
                    .arg(zoom_reorder.wait)
                    .arg(peak / 1024.0)
                    .arg(wheel)
                    .arg(load_wait)
                    .arg(window.image_cache().held_bytes() / 1e6)
                    .arg(background.ms)
                    .arg(background.wait);
    out.flush();
    return 0;
}

// The child that shows a folder as a user opens it: a fresh window, the folder, nothing else.
int show_child(const QString &folder)
{
    Pellavo window;
    window.show();
    window.open_folder(folder);
    return QCoreApplication::exec();
}

struct ScreenFigures
{
    double complete_ms = -1; // from the start to the last change of the screen
    long peak_kib = -1;
};

// Starts a program and watches the screen until it has not changed for two seconds: the time
// of its last change from the start is when the first view was complete.
ScreenFigures watch_screen(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage blank = screen->grabWindow(0).toImage();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    ScreenFigures figures;
    QImage last = blank;
    double changed_at = -1;
    while (clock.elapsed() < 60000) {
        const QImage now = screen->grabWindow(0).toImage();
        const double at = clock.nsecsElapsed() / 1e6;
        if (now != last) {
            last = now;
            changed_at = at;
        } else if (changed_at >= 0 && at - changed_at > 2000) {
            break;
        }
        QThread::msleep(2);
    }
    figures.complete_ms = changed_at;
    figures.peak_kib = peak_kib(child.processId());
    child.kill();
    child.waitForFinished();
    return figures;
}

// qimgv as a user starts it on a folder, with its thumbnails and settings of no earlier run.
ScreenFigures qimgv_first_view(const QString &qimgv, const QString &folder)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    return watch_screen(qimgv, {folder}, environment);
}

ScreenFigures pellavo_first_view(const QString &folder)
{
    return watch_screen(QCoreApplication::applicationFilePath(), {QStringLiteral("--show"), folder},
                        QProcessEnvironment::systemEnvironment());
}

QList<double> run_figures(const QString &folder, const QString &small_folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--figures"), folder, small_folder});
    child.waitForFinished(1200000);
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    QList<double> values;
    for (int i = 1; i < words.size(); i += 1) {
        bool number = false;
        const double value = words[i].toDouble(&number);
        if (number)
            values.append(value);
    }
    return values;
}

// The sample set's drawings at 370 x 320, repeated to count files.
bool write_set(const QString &folder, const QString &drawn, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString from = QDir(drawn).filePath(
                QStringLiteral("%1.png").arg(i % 250 + 1, 2, 10, QLatin1Char('0')));
        const QString to = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 4, 10, QLatin1Char('0')));
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}

QString option(const QStringList &arguments, const char *name, const QString &fallback)
{
    const int at = int(arguments.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

QString range(std::vector<double> values, int decimals = 0)
{
    std::sort(values.begin(), values.end());
    const QString low = QString::number(values.front(), 'f', decimals);
    const QString high = QString::number(values.back(), 'f', decimals);
    return low == high ? low : low + QStringLiteral("–") + high;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--figures"))
        return figures_child(arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--show"))
        return show_child(arguments[2]);

    const int runs = option(arguments, "--runs", QStringLiteral("3")).toInt();
    QList<int> sizes;
    for (const QString &size :
         option(arguments, "--sizes", QStringLiteral("40,200,1000,5000")).split(QLatin1Char(',')))
        sizes.append(size.toInt());

    // --keep DIR writes the sets there and leaves them, for a profiler to run a child on.
    QTemporaryDir temporary;
    const QString kept = option(arguments, "--keep", QString());
    const QDir root(kept.isEmpty() ? temporary.path() : kept);
    const QString drawn = root.filePath(QStringLiteral("drawn"));
    write_sample_set(drawn, 250);
    for (int i = 0; i < 250; ++i) {
        const QString path = QDir(drawn).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        QImage(path).scaled(370, 320).save(path, "PNG");
    }
    const QString small = root.filePath(QStringLiteral("small"));
    write_set(small, drawn, 40);

    const QString qimgv = QStandardPaths::findExecutable(QStringLiteral("qimgv"));
    if (qimgv.isEmpty())
        out << "qimgv is not installed: its column stays empty (apt-get install qimgv)\n";
    out << QStringLiteral("Medians of %1 runs, first views as ranges; 370 x 320 RGBA stickers, "
                          "1200 x 800 window, %2 cores\n")
                    .arg(runs)
                    .arg(QThread::idealThreadCount());
    out.flush();

    for (const int size : std::as_const(sizes)) {
        const QString folder = root.filePath(QString::number(size));
        write_set(folder, drawn, size);
        std::vector<double> ours, theirs, our_peak, their_peak;
        QList<std::vector<double>> columns;
        for (int run = 0; run < runs; ++run) {
            const ScreenFigures p = pellavo_first_view(folder);
            ours.push_back(p.complete_ms);
            our_peak.push_back(p.peak_kib / 1024.0);
            if (!qimgv.isEmpty()) {
                const ScreenFigures q = qimgv_first_view(qimgv, folder);
                theirs.push_back(q.complete_ms);
                their_peak.push_back(q.peak_kib / 1024.0);
            }
            const QList<double> values = run_figures(folder, small);
            if (columns.isEmpty())
                columns.resize(values.size());
            for (int i = 0; i < values.size() && i < columns.size(); ++i)
                columns[i].push_back(values[i]);
        }
        const auto column = [&](int i) {
            return i < columns.size() && !columns[i].empty() ? median(columns[i]) : -1.0;
        };
        out << QStringLiteral("%1 stickers: first view on screen %2 ms (qimgv %3 ms), peak %4 MiB "
                              "(qimgv %5 MiB)\n")
                        .arg(size)
                        .arg(range(ours))
                        .arg(theirs.empty() ? QStringLiteral("-") : range(theirs))
                        .arg(range(our_peak))
                        .arg(their_peak.empty() ? QStringLiteral("-") : range(their_peak));
        out << QStringLiteral("  in the window: first view %1 ms (wait %2), zoom 100→75 %3 ms "
                              "(wait %4), 75→100 %5 ms (wait %6), scroll to the bottom %7 ms "
                              "(wait %8, slowest page %9 ms), reorder mode %10 ms (wait %11), its "
                              "zoom 100→75 %12 ms (wait %13), peak %14 MiB, wheel step while "
                              "loading moved the view after %15 ms (wait %16), cache %17 MB, "
                              "background change %18 ms (wait %19)\n")
                        .arg(column(0), 0, 'f', 0)
                        .arg(column(1), 0, 'f', 0)
                        .arg(column(2), 0, 'f', 0)
                        .arg(column(3), 0, 'f', 0)
                        .arg(column(4), 0, 'f', 0)
                        .arg(column(5), 0, 'f', 0)
                        .arg(column(6), 0, 'f', 0)
                        .arg(column(7), 0, 'f', 0)
                        .arg(column(8), 0, 'f', 0)
                        .arg(column(9), 0, 'f', 0)
                        .arg(column(10), 0, 'f', 0)
                        .arg(column(11), 0, 'f', 0)
                        .arg(column(12), 0, 'f', 0)
                        .arg(column(13), 0, 'f', 0)
                        .arg(column(14), 0, 'f', 0)
                        .arg(column(15), 0, 'f', 0)
                        .arg(column(16), 0, 'f', 0)
                        .arg(column(17), 0, 'f', 0)
                        .arg(column(18), 0, 'f', 0);
        out.flush();
        if (kept.isEmpty())
            QDir(folder).removeRecursively();
    }
    return 0;
}
