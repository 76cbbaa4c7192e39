// Prints how long the grid takes to rebuild, against the floor of decoding and scaling the same
// files once on one thread without widgets, and how a folder of thousands of stickers loads.
// Not a test: it fails on nothing.
//
// bench_grid [--threads N] [--runs N] [--growth N]: N threads in the decoding pool (all the
// cores unless given), medians of N runs, N rebuilds for the memory-growth figure.

#include "bench_timing.h"
#include "cell_geometry.h"
#include "image_cache.h"
#include "sample_set.h"
#include "stamp_folder.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QProcess>
#include <QProgressDialog>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace ui = test_support::ui;

namespace {

QTextStream out(stdout);

long resident_kib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's peak resident memory so far.
long peak_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int pool_threads()
{
    return ImageCache::pool()->maxThreadCount();
}

using test_support::settle;

// One rebuild as the redraw timer runs it, until the old widgets are gone and the new ones are
// laid out and painted.
void rebuild(Pellavo &window)
{
    if (window.reorder_mode())
        window.display_stamps_reorder();
    else
        window.display_stamps();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The rebuild that a request has scheduled, from the moment its timer is due until the old
// widgets are gone and the new ones are laid out and painted.
double scheduled_rebuild_ms(Pellavo &window)
{
    QThread::msleep(15);
    return time_ms([&] { settle(window, 600000); });
}

// The least work the grid can do for a fresh set on one thread: decode every sticker and fit
// it to the box; the tiles of reorder mode also stretch the fitted picture to fill their box.
// The results are kept, as a grid that shows them all must keep them.
double floor_ms(const QString &folder, double zoom, bool reorder)
{
    const QSize box = CellGeometry(zoom).image_box();
    const QStringList paths = *stamp_folder::list_stamps(folder);
    std::vector<QPixmap> kept;
    kept.reserve(paths.size() * 3);
    return time_ms([&] {
        for (const QString &path : paths) {
            const QPixmap pixmap = QPixmap::fromImage(QImageReader(path).read());
            kept.push_back(pixmap);
            kept.push_back(pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            if (reorder)
                kept.push_back(
                        QPixmap::fromImage(kept.back().toImage().scaled(box, Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation)));
        }
    });
}

QString mode_name(bool reorder)
{
    return reorder ? QStringLiteral("reorder") : QStringLiteral("gallery");
}

int zoom_index(double zoom)
{
    return zoom == 1.0 ? 3 : 5;
}

struct Figures
{
    double floor, cold, warm, zoom_change, background;
};

// Cold: the first rebuild after loading, in a fresh window. Warm: a rebuild with nothing changed.
// Then a zoom change to the other zoom, and a background change there.
Figures measure(const QString &folder, bool reorder, double zoom, int runs)
{
    std::vector<double> floors, colds, warms, zooms, backgrounds;
    for (int run = 0; run < runs; ++run) {
        floors.push_back(floor_ms(folder, zoom, reorder));
        QPixmapCache::clear();
        Pellavo window;
        window.show();
        ui::zoom_selector(window)->setCurrentIndex(zoom_index(zoom));
        if (reorder)
            window.toggle_reorder_mode();
        settle(window);
        window.open_folder(folder);
        colds.push_back(scheduled_rebuild_ms(window));
        window.resize(window.width() + 1, window.height());
        settle(window);
        warms.push_back(time_ms([&] { rebuild(window); }));
        ui::zoom_selector(window)->setCurrentIndex(zoom_index(zoom == 1.0 ? 2.0 : 1.0));
        zooms.push_back(scheduled_rebuild_ms(window));
        ui::bg_selector(window)->setCurrentIndex(run % 2 ? 0 : 3);
        backgrounds.push_back(scheduled_rebuild_ms(window));
    }
    return {median(floors), median(colds), median(warms), median(zooms), median(backgrounds)};
}

void report_rebuilds(const QString &folder, int stickers, int runs,
                     QHash<QString, double> &warm_per_sticker)
{
    for (const bool reorder : {false, true}) {
        for (const double zoom : {1.0, 2.0}) {
            const Figures f = measure(folder, reorder, zoom, runs);
            out << QStringLiteral("%1 stickers  %2  %3%  floor %4 ms  cold %5 ms (%6x)  warm %7 ms"
                                  "  zoom to %8% %9 ms  background %10 ms  [%11 threads]\n")
                            .arg(stickers, 4)
                            .arg(mode_name(reorder))
                            .arg(int(zoom * 100), 3)
                            .arg(f.floor, 7, 'f', 1)
                            .arg(f.cold, 7, 'f', 1)
                            .arg(f.cold / f.floor, 4, 'f', 2)
                            .arg(f.warm, 7, 'f', 1)
                            .arg(zoom == 1.0 ? 200 : 100, 3)
                            .arg(f.zoom_change, 7, 'f', 1)
                            .arg(f.background, 7, 'f', 1)
                            .arg(pool_threads());
            out.flush();
            warm_per_sticker[QStringLiteral("%1 %2").arg(mode_name(reorder)).arg(zoom)
                             + QStringLiteral(" %1").arg(stickers)]
                    = f.warm / stickers;
        }
    }
}

void report_burst_and_growth(const QString &folder, int rebuilds)
{
    Pellavo window;
    window.show();
    window.open_folder(folder);
    settle(window);

    // Each rebuild adds one cell per sticker to the grid widget.
    test_support::ChildAddedCounter counter(ui::grid_widget(window));
    for (int i = 0; i < 100; ++i)
        window.resize(1000 + i, 800);
    settle(window);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle(window);
    ui::grid_widget(window)->removeEventFilter(&counter);
    out << QStringLiteral("burst of 100 resize events: %1 rebuild(s)\n")
                    .arg(counter.count / int(window.stamp_paths().size()));

    auto children = [&] { return ui::grid_widget(window)->findChildren<QWidget *>().size(); };
    for (int i = 0; i < rebuilds; ++i) {
        rebuild(window);
        if (i + 1 == 10 || i + 1 == rebuilds)
            out << QStringLiteral("after %1 rebuilds: %2 widgets in the grid, %3 MiB resident\n")
                            .arg(i + 1, 4)
                            .arg(children())
                            .arg(resident_kib() / 1024.0, 0, 'f', 1);
        out.flush();
    }
}

// A thousand stickers with the cache held to 256 MB, less than their decoded images need: the
// rebuilds with nothing changed must not decode every file again in turn.
void report_small_bound(const QString &folder, int runs)
{
    for (const bool reorder : {false, true}) {
        qputenv("PELLAVO_IMAGE_CACHE_MB", "256");
        Pellavo window;
        qunsetenv("PELLAVO_IMAGE_CACHE_MB");
        window.show();
        if (reorder)
            window.toggle_reorder_mode();
        settle(window);
        window.open_folder(folder);
        settle(window, 600000);
        const int decoded = window.image_cache().decode_count();
        std::vector<double> warms;
        for (int run = 0; run < runs; ++run)
            warms.push_back(time_ms([&] { rebuild(window); }));
        out << QStringLiteral(
                       "%1 stickers  %2  100%  cache bound 256 MB: warm %3 ms, files decoded "
                       "again %4, held %5 MB (originals %6 MB)  [%7 threads]\n")
                        .arg(window.stamp_paths().size(), 4)
                        .arg(mode_name(reorder))
                        .arg(median(warms), 7, 'f', 1)
                        .arg(window.image_cache().decode_count() - decoded)
                        .arg(window.image_cache().held_bytes() / 1e6, 0, 'f', 0)
                        .arg(window.image_cache().decoded_bytes() / 1e6, 0, 'f', 0)
                        .arg(pool_threads());
        out.flush();
    }
}

// The child that loads a huge folder: how soon the first grid is painted, how long the event
// loop ever waited meanwhile, when the progress dialog came, and the peak memory; then the same
// for entering reorder mode.
int huge_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int threads = QByteArray(argv[3]).toInt();
    if (threads > 0)
        ImageCache::pool()->setMaxThreadCount(threads);
    Pellavo window;
    window.show();
    settle(window);

    struct Watch : QObject
    {
        QWidget *grid_widget = nullptr;
        QSet<QObject *> old_cells; // the grid's cells before the load
        QElapsedTimer clock;
        double first_paint = -1;
        double dialog_shown = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && first_paint < 0) {
                auto *widget = qobject_cast<QWidget *>(watched);
                if (widget && widget->parentWidget() == grid_widget && !old_cells.contains(widget))
                    first_paint = clock.nsecsElapsed() / 1e6;
            }
            if (event->type() == QEvent::Show && dialog_shown < 0
                && qobject_cast<QProgressDialog *>(watched))
                dialog_shown = clock.nsecsElapsed() / 1e6;
            return false;
        }
    } watch;
    watch.grid_widget = ui::grid_widget(window);
    app.installEventFilter(&watch);

    // The longest the event loop ever kept a 5 ms timer waiting.
    QElapsedTimer since_tick;
    double longest_wait = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_wait = std::max(longest_wait, since_tick.nsecsElapsed() / 1e6);
        since_tick.restart();
    });

    const auto load = [&](const std::function<void()> &start, const char *what) {
        watch.first_paint = -1;
        watch.dialog_shown = -1;
        const QList<QWidget *> cells = test_support::grid_widgets(window);
        watch.old_cells = QSet<QObject *>(cells.begin(), cells.end());
        longest_wait = 0;
        watch.clock.start();
        since_tick.start();
        ticker.start();
        start();
        const QDeadlineTimer deadline(600000);
        while (watch.first_paint < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(window, 600000);
        ticker.stop();
        out << QStringLiteral("%1 stickers %2: first painted grid %3 ms, longest wait of the "
                              "event loop %4 ms, progress dialog at %5 ms, peak resident %6 MiB  "
                              "[%7 threads]\n")
                        .arg(window.stamp_paths().size())
                        .arg(QLatin1String(what))
                        .arg(watch.first_paint, 0, 'f', 0)
                        .arg(longest_wait, 0, 'f', 0)
                        .arg(watch.dialog_shown, 0, 'f', 0)
                        .arg(peak_kib() / 1024.0, 0, 'f', 0)
                        .arg(pool_threads());
        out.flush();
    };
    const QString folder = QString::fromLocal8Bit(argv[2]);
    load([&] { window.open_folder(folder); }, "loaded, gallery");
    load([&] { window.toggle_reorder_mode(); }, "then reorder mode");
    out << QStringLiteral("  cache bound %1 MB, held %2 MB\n")
                    .arg(window.image_cache().max_bytes() / 1e6, 0, 'f', 0)
                    .arg(window.image_cache().held_bytes() / 1e6, 0, 'f', 0);
    return 0;
}

void report_huge(const QString &folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--huge"), folder, QString::number(pool_threads())});
    child.waitForFinished(1200000);
    out << child.readAllStandardOutput();
    out.flush();
}

// The child: starts as the program does and says when its first rebuild with a set is done.
int startup_child(int argc, char **argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const int threads = QByteArray(argv[3]).toInt();
    if (threads > 0)
        ImageCache::pool()->setMaxThreadCount(threads);
    Pellavo window;
    window.show();
    window.open_folder(QString::fromLocal8Bit(argv[2]));
    settle(window);
    out << "ready\n";
    out.flush();
    return 0;
}

double startup_ms(const QString &folder)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--startup"), folder, QString::number(pool_threads())});
    child.waitForFinished(60000);
    return child.readAllStandardOutput().contains("ready") ? timer.nsecsElapsed() / 1e6 : -1;
}

// The sample set's drawings at full size, 370 x 320, repeated to count files.
bool write_huge_set(const QString &folder, int count)
{
    const int drawings = 250;
    const QString drawn = folder + QStringLiteral("-drawn");
    if (!write_sample_set(drawn, drawings) || !QDir().mkpath(folder))
        return false;
    for (int i = 0; i < drawings; ++i) {
        const QString path = QDir(drawn).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        if (!QImage(path).scaled(370, 320).save(path, "PNG"))
            return false;
    }
    for (int i = 0; i < count; ++i) {
        const QString from = QDir(drawn).filePath(
                QStringLiteral("%1.png").arg(i % drawings + 1, 2, 10, QLatin1Char('0')));
        const QString to = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 4, 10, QLatin1Char('0')));
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}

QString option(int argc, char **argv, const char *name, const QString &fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--startup") == 0)
        return startup_child(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--huge") == 0)
        return huge_child(argc, argv);

    QApplication app(argc, argv);
    const int threads = option(argc, argv, "--threads", QStringLiteral("0")).toInt();
    if (threads > 0)
        ImageCache::pool()->setMaxThreadCount(threads);
    const int runs = option(argc, argv, "--runs", QStringLiteral("5")).toInt();
    const int growth_rebuilds = option(argc, argv, "--growth", QStringLiteral("1000")).toInt();

    QTemporaryDir root;
    QMap<int, QString> sets;
    for (const int stickers : {40, 200, 1000}) {
        sets[stickers] = root.filePath(QString::number(stickers));
        write_sample_set(sets[stickers], stickers);
    }
    const QString huge = root.filePath(QStringLiteral("5000"));
    write_huge_set(huge, 5000);

    out << QStringLiteral("Medians of %1 runs (3 at 1,000 stickers); sets of RGBA PNGs up to 370 x "
                          "320 with main.png and tab.png; decoding pool of %2 threads on %3 "
                          "cores\n")
                    .arg(runs)
                    .arg(pool_threads())
                    .arg(QThread::idealThreadCount());
    // First, while the process holds nothing else, so that its memory is the grid's own.
    report_burst_and_growth(sets[40], growth_rebuilds);
    QHash<QString, double> warm_per_sticker;
    for (const int stickers : {40, 200, 1000})
        report_rebuilds(sets[stickers], stickers, stickers == 1000 ? std::min(runs, 3) : runs,
                        warm_per_sticker);
    for (const bool reorder : {false, true}) {
        for (const double zoom : {1.0, 2.0}) {
            const QString key = QStringLiteral("%1 %2").arg(mode_name(reorder)).arg(zoom);
            out << QStringLiteral("warm rebuild per sticker, %1 %2%: %3 ms at 200, %4 ms at "
                                  "1,000\n")
                            .arg(mode_name(reorder))
                            .arg(int(zoom * 100))
                            .arg(warm_per_sticker.value(key + QStringLiteral(" 200")), 0, 'f', 3)
                            .arg(warm_per_sticker.value(key + QStringLiteral(" 1000")), 0, 'f', 3);
        }
    }
    report_small_bound(sets[1000], std::min(runs, 3));
    report_huge(huge);

    std::vector<double> startups;
    for (int run = 0; run < runs; ++run)
        startups.push_back(startup_ms(sets[40]));
    out << QStringLiteral("process start to first rebuild of 40 stickers: %1 ms  [%2 threads]\n")
                    .arg(median(startups), 0, 'f', 1)
                    .arg(pool_threads());
    return 0;
}
