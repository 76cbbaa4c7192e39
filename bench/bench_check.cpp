// Prints how long the pre-flight check takes: from images already decoded (as the window hands
// them over), from disk in this process, and as the command line runs it, beside the floor of
// decoding the same files once. Not a test: it fails on nothing.

#include "bench_timing.h"
#include "check_command.h"
#include "sample_set.h"
#include "set_check.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Writes two sample sets to a temporary folder and has report() measure each by every route. The
// routes take turns within a run, so a slow spell of the machine does not fall on one of them
// alone; the separate process gets its own loop afterwards. Images for the cached routes are
// decoded before the clock starts, which leaves just the check in their times. What is printed is
// the median of each route.
QTextStream out(stdout);

// Every image of the set decoded, in the form a pixmap gives it back (premultiplied) or as the
// decoder gives it.
QHash<QString, QImage> decode_all(const set_check::Set &set, bool premultiplied)
{
    QHash<QString, QImage> images;
    QStringList paths = set.stickers;
    // Both paths are dereferenced unchecked, so the set must have a main and a tab image.
    paths << *set.main_path << *set.tab_path;
    for (const QString &path : std::as_const(paths)) {
        // A file that cannot be read gives a null image, which is stored under its path like the
        // others.
        QImage image = QImageReader(path).read();
        if (premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        images.insert(path, image);
    }
    return images;
}

// The sample set drawn at full size, 370 x 320: the worst case for the pixel rules.
bool write_full_size_set(const QString &folder, int count)
{
    if (!write_sample_set(folder, count))
        return false;
    for (int i = 0; i < count; ++i) {
        // Names are padded to two digits: i = 0 gives 01.png and i = 39 gives 40.png.
        const QString path = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        // scaled() ignores the aspect ratio by default, so the result is exactly 370 x 320. A
        // missing file stays a null image, which save() refuses, and the function returns false.
        QImage image = QImage(path).scaled(370, 320);
        if (!image.save(path, "PNG"))
            return false;
    }
    return true;
}

// Needs runs of at least 1, as the medians are taken from one value a run, and a folder that
// read_set accepts, as its result is dereferenced at once.
void report(const QString &label, const QString &folder, int runs)
{
    const set_check::Set set = *set_check::read_set(folder, set_check::Kind::Stickers);
    std::vector<double> decode_floor, cached_pm, cached_straight, from_disk, command;
    int findings = 0;
    for (int run = 0; run < runs; ++run) {
        // The decoded images are dropped at once; this time is the yardstick for the routes below.
        decode_floor.push_back(time_ms([&] { decode_all(set, false); }));
        for (const bool pm : {true, false}) {
            const QHash<QString, QImage> images = decode_all(set, pm);
            // The provider refers to images of this pass and must not outlive it. value() hands
            // out a QImage that shares its pixels, so a lookup costs no copy of them; an unknown
            // path gives a null image.
            const set_check::ImageProvider provider = [&images](const QString &path) {
                return images.value(path);
            };
            (pm ? cached_pm : cached_straight).push_back(time_ms([&] {
                // Overwritten on each pass: the count printed comes from the last run, with the
                // straight images.
                findings = int(set_check::check(set, provider).findings.size());
            }));
        }
        // Without a provider, the check has to get the images itself.
        from_disk.push_back(time_ms([&] { set_check::check(set); }));
        // The command writes into strings, fresh for each run, so the speed of a terminal does not
        // enter the time.
        QString text, errors;
        QTextStream text_stream(&text), error_stream(&errors);
        command.push_back(time_ms([&] {
            CheckOptions options;
            options.folder = folder;
            check_command(options, text_stream, error_stream);
        }));
    }
    out << QStringLiteral("%1 (%2 stickers, %3 findings)\n")
                    .arg(label)
                    .arg(set.stickers.size())
                    .arg(findings);
    out << QStringLiteral("  decode floor (every file once)      %1 ms\n")
                    .arg(median(decode_floor), 7, 'f', 1);
    out << QStringLiteral("  check from the cache, premultiplied %1 ms\n")
                    .arg(median(cached_pm), 7, 'f', 1);
    out << QStringLiteral("  check from the cache, straight      %1 ms\n")
                    .arg(median(cached_straight), 7, 'f', 1);
    out << QStringLiteral("  check from disk, in process         %1 ms\n")
                    .arg(median(from_disk), 7, 'f', 1);
    out << QStringLiteral("  check_command, in process           %1 ms\n")
                    .arg(median(command), 7, 'f', 1);

    std::vector<double> process;
    for (int run = 0; run < runs; ++run) {
        QProcess program;
        // The child would inherit the offscreen platform that main may have set for this process.
        // Removing it and the display variables makes the program start as it would on a machine
        // without a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        process.push_back(time_ms([&] {
            program.start(QStringLiteral(PELLAVO_EXECUTABLE), {QStringLiteral("--check"), folder});
            // -1 waits without limit, where the default would give up after 30 seconds; the time
            // runs from the start of the process to its end.
            program.waitForFinished(-1);
        }));
    }
    out << QStringLiteral("  pellavo --check, whole process      %1 ms\n")
                    .arg(median(process), 7, 'f', 1);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // The sample set draws text, which needs a font database; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Nine runs without an argument. Text that is not a number converts to 0, and max() lifts that
    // and negative numbers to 1, so report() has something to take a median of.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    // Deletes both sets when main returns, on the early return too.
    QTemporaryDir dir;
    const QString samples = dir.filePath(QStringLiteral("samples"));
    const QString full = dir.filePath(QStringLiteral("full"));
    if (!write_sample_set(samples, 40) || !write_full_size_set(full, 40)) {
        out << "cannot write the sample sets\n";
        return 1;
    }
    out << QStringLiteral("medians of %1 runs\n").arg(runs);
    report(QStringLiteral("sample set"), samples, runs);
    report(QStringLiteral("sample set at 370 x 320"), full, runs);
    return 0;
}
