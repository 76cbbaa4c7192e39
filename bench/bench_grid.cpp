// Prints how long the grid takes to rebuild, against the floor of decoding and scaling the same
// files once without widgets. Not a test: it fails on nothing.

#include "cell_geometry.h"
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
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace ui = test_support::ui;

namespace {

QTextStream out(stdout);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double time_ms(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

long resident_kib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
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
    return time_ms([&] { settle(window); });
}

// The least work the grid can do for a fresh set: decode every sticker and fit it to the box;
// the tiles of reorder mode also stretch the fitted picture to fill their box. The results are
// kept, as a grid that shows them all must keep them.
double floor_ms(const QString &folder, double zoom, bool reorder)
{
    const QSize box = CellGeometry(zoom).image_box();
    const QStringList paths = *stamp_folder::list_stamps(folder);
    std::vector<QPixmap> kept;
    kept.reserve(paths.size() * 2);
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

struct Count
{
    int stickers;
    QStringList copies; // one folder per run, so that every "first" rebuild is a first
};

void report_rebuilds(const Count &set, int runs)
{
    for (const bool reorder : {false, true}) {
        for (const double zoom : {1.0, 2.0}) {
            std::vector<double> floors, firsts, agains;
            for (int run = 0; run < runs; ++run) {
                const QString folder = set.copies[run];
                floors.push_back(floor_ms(folder, zoom, reorder));
                QPixmapCache::clear();
                Pellavo window;
                window.show();
                ui::zoom_selector(window)->setCurrentIndex(zoom == 1.0 ? 3 : 5);
                if (reorder)
                    window.toggle_reorder_mode();
                settle(window);
                window.open_folder(folder);
                firsts.push_back(scheduled_rebuild_ms(window));
                window.resize(window.width() + 1, window.height());
                settle(window);
                agains.push_back(time_ms([&] { rebuild(window); }));
            }
            const double floor = median(floors);
            const double first = median(firsts);
            const double again = median(agains);
            out << QStringLiteral("%1 stickers  %2  %3%  floor %4 ms  first rebuild %5 ms (%6x)"
                                  "  unchanged rebuild %7 ms (%8x)\n")
                            .arg(set.stickers, 3)
                            .arg(reorder ? QStringLiteral("reorder") : QStringLiteral("normal "))
                            .arg(int(zoom * 100), 3)
                            .arg(floor, 7, 'f', 1)
                            .arg(first, 7, 'f', 1)
                            .arg(first / floor, 4, 'f', 2)
                            .arg(again, 7, 'f', 1)
                            .arg(again / floor, 4, 'f', 2);
            out.flush();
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
    struct Counter : QObject
    {
        int cells = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded
                && static_cast<QChildEvent *>(event)->child()->isWidgetType())
                ++cells;
            return false;
        }
    } counter;
    ui::grid_widget(window)->installEventFilter(&counter);
    for (int i = 0; i < 100; ++i)
        window.resize(1000 + i, 800);
    settle(window);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle(window);
    ui::grid_widget(window)->removeEventFilter(&counter);
    out << QStringLiteral("burst of 100 resize events: %1 rebuild(s)\n")
                    .arg(counter.cells / int(window.stamp_paths().size()));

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

// The child: starts as the program does and says when its first rebuild with a set is done.
int startup_child(int argc, char **argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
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
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup"), folder});
    child.waitForFinished(60000);
    return child.readAllStandardOutput().contains("ready") ? timer.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--startup") == 0)
        return startup_child(argc, argv);

    QApplication app(argc, argv);
    const int runs = 5;
    const int growth_rebuilds = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    QTemporaryDir root;
    QList<Count> sets;
    for (const int stickers : {40, 200}) {
        Count set{stickers, {}};
        const QString first = root.filePath(QString::number(stickers) + QStringLiteral("-0"));
        QDir().mkpath(first);
        write_sample_set(first, stickers);
        set.copies << first;
        for (int run = 1; run < runs; ++run) {
            const QString copy = root.filePath(QStringLiteral("%1-%2").arg(stickers).arg(run));
            QDir().mkpath(copy);
            for (const QString &name : QDir(first).entryList(QDir::Files))
                QFile::copy(first + '/' + name, copy + '/' + name);
            set.copies << copy;
        }
        sets << set;
    }

    out << QStringLiteral("Medians of %1 runs; sets of RGBA PNGs up to 370 x 320 with main.png "
                          "and tab.png\n")
                    .arg(runs);
    // First, while the process holds nothing else, so that its memory is the grid's own.
    report_burst_and_growth(sets[0].copies[0], growth_rebuilds);
    for (const Count &set : std::as_const(sets))
        report_rebuilds(set, runs);

    std::vector<double> startups;
    for (int run = 0; run < runs; ++run)
        startups.push_back(startup_ms(sets[0].copies[run]));
    out << QStringLiteral("process start to first rebuild of 40 stickers: %1 ms\n")
                    .arg(median(startups), 0, 'f', 1);
    return 0;
}
