// Prints what playing animated stickers costs in the window: decoding and scaling 24 animated
// stickers of 320 x 270 with 20 frames when 「アニメ再生」 goes on, the memory their frames hold,
// and the processor time while they play, as a share of one core: with the player's one timer,
// and with a timer for each sticker for comparison. Not a test: it fails on nothing.
// Run it with scripts/bench-animation.sh, offscreen or on an X server.
// With "memory CASE" it prints instead what playing a hostile set costs: the peak resident set
// and the longest time the GUI thread went without turning its event loop, when 「アニメ再生」
// goes on, at a rebuild and at a zoom step. CASE is one-pixel (24 stickers of 388 frames of
// 320 x 270, each frame changing one pixel), large-canvas (24 stickers of two frames of
// 4096 x 4096) or clean (the set above, which passes the animated check, at 100 % and 200 %).

#include "animated_set.h"
#include "animation_cache.h"
#include "animation_player.h"
#include "bench_timing.h"
#include "cell_geometry.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/resource.h>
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

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

// The X server's processor time, when it is an Xvfb of this display: what it spends putting
// the frames on the screen is part of what playing costs. -1 when there is none to read.
double x_server_seconds()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return -1;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.isEmpty() || !args[0].endsWith("Xvfb") || !args.contains(display))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // After the command's name in brackets: fields 14 and 15 are user and system ticks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble())
               / double(sysconf(_SC_CLK_TCK));
    }
    return -1;
}

// Counts the paints of the pictures it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Share
{
    double percent = 0;           // of one core
    double x_server_percent = -1; // the same for the X server, where it can be read
    double paints_per_second = 0;
};

// Runs the event loop for seconds and tells the processor time spent meanwhile.
Share run_for(double seconds, const QList<QLabel *> &pictures)
{
    PaintCounter counter;
    for (QLabel *picture : pictures)
        picture->installEventFilter(&counter);
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpu_seconds();
    const double x_server = x_server_seconds();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    Share share;
    share.percent = 100 * (cpu_seconds() - cpu) / elapsed;
    if (x_server >= 0)
        share.x_server_percent = 100 * (x_server_seconds() - x_server) / elapsed;
    share.paints_per_second = counter.paints / elapsed;
    for (QLabel *picture : pictures)
        picture->removeEventFilter(&counter);
    return share;
}

QList<QLabel *> pictures_of(const Pellavo &window)
{
    QList<QLabel *> pictures;
    for (QWidget *cell : test_support::grid_widgets(window)) {
        if (auto *picture = cell->findChild<QLabel *>(QStringLiteral("img_label")))
            pictures.append(picture);
    }
    return pictures;
}

// A line of /proc/self/status, in MiB.
double status_mib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble()
                   / 1024;
    }
    return -1;
}

// Starts the peak resident set (VmHWM) again from what is resident now.
void reset_peak()
{
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    if (clear_refs.open(QIODevice::WriteOnly))
        clear_refs.write("5");
}

// The longest gap between the turns of the event loop while it watches: a timer due every
// 2 ms notes how late it comes.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this,
                         [this] { longest = std::max(longest, since.restart()); });
    }
    void start()
    {
        longest = 0;
        since.start();
        timer.start(2);
    }
    qint64 stop()
    {
        timer.stop();
        longest = std::max(longest, since.elapsed());
        return longest;
    }

private:
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
};

void run_events(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every sticker handed to the player has its frames, or was left still: nothing more to wait for.
bool frames_settled(const AnimationPlayer &player)
{
    return !player.cache().busy();
}

// Runs action, then the event loop until the player has its frames (at most 60 s), and prints
// how long that took, the longest stall of the GUI thread meanwhile and the memory.
void measure(const char *what, Pellavo &window, const std::function<void()> &action)
{
    const AnimationPlayer &player = *ui::animation_player(window);
    const int decodes = player.cache().decodes();
    StallWatch watch;
    QElapsedTimer wall;
    wall.start();
    watch.start();
    action();
    test_support::settle(window);
    while (!frames_settled(player) && wall.elapsed() < 60000)
        run_events(5);
    const qint64 ready = wall.elapsed();
    run_events(500); // and a little playing
    const qint64 stall = watch.stop();
    out << what << ": frames ready after " << ready << " ms, longest stall " << stall << " ms, "
        << player.cache().decodes() - decodes << " files decoded, " << player.playing()
        << " playing; frames held " << QString::number(player.cache().held_bytes() / 1e6, 'f', 1)
        << " MB, resident " << QString::number(status_mib("VmRSS:"), 'f', 0) << " MiB, peak "
        << QString::number(status_mib("VmHWM:"), 'f', 0) << " MiB\n";
    const AnimationCache::Limits limits = player.cache().limits();
    out << "  the first sticker plays " << player.cache().clip(window.stamp_paths().value(0)).frames
        << " frames; " << limits.reduced << " with fewer frames, " << limits.still
        << " left still; the window says: "
        << (player.notice().isEmpty() ? QStringLiteral("nothing") : player.notice()) << "\n";
    out.flush();
}

int memory_case(const QString &which)
{
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("set"));
    bool written = false;
    if (which == QLatin1String("one-pixel")) {
        written = write_one_pixel_set(folder, 24, 388, QSize(320, 270));
    } else if (which == QLatin1String("large-canvas")) {
        written = write_large_canvas_set(folder, 24, 4096);
    } else if (which == QLatin1String("clean")) {
        AnimatedSet set;
        set.count = 24;
        written = write_animated_set(folder, set);
    } else {
        out << "usage: bench_animation memory one-pixel|large-canvas|clean\n";
        return 2;
    }
    if (!written)
        return 1;
    qint64 file_bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("[0-9]*.png")}))
        file_bytes += file.size();
    out << which << ": 24 stickers, " << file_bytes / 24 / 1024 << " KiB a file, platform "
        << QGuiApplication::platformName() << "\n";

    Pellavo window;
    window.show();
    test_support::settle(window);
    window.open_folder(folder);
    test_support::settle(window);
    reset_peak();
    out << "stills at 100 %: resident " << QString::number(status_mib("VmRSS:"), 'f', 0)
        << " MiB\n";
    measure("switching on at 100 %", window,
            [&] { QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton); });
    measure("a rebuild (a resize)", window,
            [&] { window.resize(window.width() - 10, window.height()); });
    measure("a zoom step to 150 %", window, [&] { ui::zoom_selector(window)->setCurrentIndex(4); });
    measure("a zoom step to 200 %", window, [&] { ui::zoom_selector(window)->setCurrentIndex(5); });
    measure("a zoom step back to 100 %", window,
            [&] { ui::zoom_selector(window)->setCurrentIndex(3); });
    return 0;
}

void print_share(const char *what, const Share &share)
{
    out << what << QString::number(share.percent, 'f', 1) << " % of one core";
    if (share.x_server_percent >= 0)
        out << " (and the X server " << QString::number(share.x_server_percent, 'f', 1) << " %)";
    out << ", " << QString::number(share.paints_per_second, 'f', 0)
        << " pictures painted a second\n";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "memory")
        return memory_case(QString::fromLocal8Bit(argv[2]));
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;

    QTemporaryDir scratch;
    AnimatedSet set;
    set.count = 24;
    set.plays = 0; // without end, to measure a steady state; LINE allows at most 4 s of playing
    const QString folder = scratch.filePath(QStringLiteral("animated"));
    if (!write_animated_set(folder, set))
        return 1;
    qint64 file_bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("[0-9]*.png")}))
        file_bytes += file.size();
    out << "platform " << QGuiApplication::platformName() << ", " << set.count
        << " animated stickers of " << set.size.width() << " x " << set.size.height() << ", "
        << set.frames << " frames of " << set.delay_num << "/" << set.delay_den << " s, "
        << file_bytes / set.count / 1024 << " KiB a file\n";

    Pellavo window;
    window.resize(1900, 1000); // at 50 %, nine to a row: every sticker on screen
    window.show();
    test_support::settle(window);
    window.open_folder(folder);
    ui::bg_selector(window)->setCurrentIndex(3);   // LINEダーク背景
    ui::zoom_selector(window)->setCurrentIndex(1); // 50%
    test_support::settle(window);
    const QList<QLabel *> pictures = pictures_of(window);
    out << pictures.size() << " cells on LINEダーク背景 at 50 %\n";

    print_share("stills, nothing playing:   ", run_for(seconds / 2, pictures));

    const long rss_before = resident_kib();
    const AnimationPlayer *player = ui::animation_player(window);
    const double switch_on = time_ms([&] {
        QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
        test_support::settle(window);
        while (player->cache().busy())
            run_events(1);
    });
    out << "switching on (decoding " << player->cache().decodes()
        << " files and scaling their frames, side by side): " << QString::number(switch_on, 'f', 0)
        << " ms\n";
    out << "memory held by the frames: "
        << QString::number(player->cache().held_bytes() / 1e6, 'f', 1)
        << " MB (decoded and scaled); resident set grew by "
        << QString::number((resident_kib() - rss_before) / 1024.0, 'f', 1) << " MiB\n";

    const QList<QLabel *> playing_pictures = pictures_of(window);
    print_share("playing, one timer:        ", run_for(seconds, playing_pictures));

    const int decodes = player->cache().decodes();
    const double rebuild = time_ms([&] {
        window.resize(window.width() - 10, window.height());
        test_support::settle(window);
        while (player->cache().busy())
            run_events(1);
    });
    const double rezoom = time_ms([&] {
        ui::zoom_selector(window)->setCurrentIndex(3); // 100 %
        test_support::settle(window);
        while (player->cache().busy())
            run_events(1);
    });
    out << "while playing: a rebuild " << QString::number(rebuild, 'f', 0)
        << " ms, to 100 % (frames scaled again) " << QString::number(rezoom, 'f', 0) << " ms, "
        << player->cache().decodes() - decodes << " files decoded again; held at 100 %: "
        << QString::number(player->cache().held_bytes() / 1e6, 'f', 1) << " MB\n";
    // Fewer of them on screen now: the paints a second tell how many.
    print_share("playing at 100 %:          ", run_for(seconds / 2, pictures_of(window)));
    ui::zoom_selector(window)->setCurrentIndex(1);
    test_support::settle(window);

    // For comparison: the same frames on the same labels, each sticker on a timer of its own.
    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    test_support::settle(window);
    AnimationCache frames;
    std::vector<std::unique_ptr<QTimer>> timers;
    const QList<QLabel *> still_pictures = pictures_of(window);
    QList<AnimationCache::Wanted> wanted;
    for (int i = 0; i < still_pictures.size(); ++i)
        wanted.append({window.stamp_paths().value(i), CellGeometry(0.5).image_box(),
                       AnimationCache::Fit::Fitted});
    frames.request(wanted);
    while (frames.busy())
        run_events(5);
    for (int i = 0; i < still_pictures.size(); ++i) {
        QLabel *picture = still_pictures[i];
        const QString path = window.stamp_paths().value(i);
        const AnimationCache::Clip clip = frames.clip(path);
        QList<QPixmap> shown;
        for (int frame = 0; frame < clip.frames; ++frame)
            shown.append(frames.frame(path, frame));
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        auto frame = std::make_shared<int>(0);
        QObject::connect(timer.get(), &QTimer::timeout, picture,
                         [picture, clip, shown, frame, t = timer.get()] {
                             *frame = (*frame + 1) % int(shown.size());
                             picture->setPixmap(shown[*frame]);
                             t->start(clip.delays_ms[*frame]);
                         });
        timer->setSingleShot(true);
        timer->start(clip.delays_ms.first());
        timers.push_back(std::move(timer));
    }
    print_share("playing, a timer each:     ", run_for(seconds, still_pictures));
    timers.clear();
    return 0;
}
