// Prints how long the fix-up takes for 40 stickers exported at twice their size (740 x 640):
// fixing them in memory, and fixing and writing them into a folder and into an archive, with the
// whole pool and on two of its threads. With --memory [PELLAVO...] it prints instead the peak
// memory and seconds of `pellavo --fix` on heavy sets (stickers that decode to 5792 x 5792,
// 40 stickers drawn at 8x) for each executable given, and of the window's list (prepare())
// in this build. --sets=DIR keeps the sets in DIR (written once), --only=large8,large16,large40,
// eightfold measures those alone. Not a test: it fails on nothing.

#include "bench_timing.h"
#include "check_fixtures.h"
#include "child_peak.h"
#include "fix_set.h"
#include "image_cache.h"
#include "natural_order.h"
#include "sample_set.h"
#include "stamp_folder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace {

QTextStream out(stdout);

// The sample set's stickers drawn again at twice the size, as an export at 2x leaves them.
bool write_double_size_set(const QString &folder, int count)
{
    // The whole sample set is written first and its stickers are then replaced in place, so
    // whatever else it puts in the folder stays as it was made.
    if (!write_sample_set(folder, count))
        return false;
    for (int i = 0; i < count; ++i) {
        // Counts from 1 and pads to two digits: i = 0 gives 01.png and i = 39 gives 40.png. The
        // names have to match those of the sample set, because the picture is read from the same
        // path it is saved to.
        const QString path = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        // Going through 370 x 320 first makes every sticker exactly 740 x 640, whatever size the
        // sample had. The second, smooth scaling blends neighbouring pixels, as a real enlargement
        // does.
        const QImage image = QImage(path).scaled(370, 320).scaled(740, 640, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);
        // A sticker that could not be loaded ends here too, since saving a null image returns
        // false.
        if (!image.save(path, "PNG"))
            return false;
    }
    return true;
}

// The result of set_check::read_set is dereferenced directly, so folder must be one it can read.
// The stickers are sorted by file name alone, without the path before it.
set_check::Set read_set(const QString &folder)
{
    set_check::Set set = *set_check::read_set(folder, set_check::Kind::Stickers);
    std::sort(set.stickers.begin(), set.stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    return set;
}

// Runs the three timings with the pool capped at threads. The cap stays on the shared pool
// afterwards, so a caller that wants the full count has to read it before the first call.
void report(const QString &folder, const QString &scratch, int threads, int runs)
{
    fix_set::pool()->setMaxThreadCount(threads);
    const set_check::Set set = read_set(folder);
    std::vector<double> in_memory, into_folder, into_archive;
    int fixes = 0;
    int remaining = -1;
    for (int run = 0; run < runs; ++run) {
        // This is prepare() alone. The other two timings each run a fresh prepare() before
        // writing, so the cost of writing is their difference from this one: 900 ms in memory and
        // 1000 ms into a folder mean about 100 ms of writing.
        in_memory.push_back(time_ms([&] { fix_set::prepare(set, {}); }));
        // Thread count and run number are both in the name, as in out-2-0, so no run writes over
        // the output of an earlier one.
        const QString target = QDir(scratch).filePath(
                QStringLiteral("out-%1-%2").arg(threads).arg(run));
        into_folder.push_back(time_ms([&] {
            const fix_set::Fixed fixed = fix_set::prepare(set, {});
            const fix_set::Written written = fix_set::write(fixed, target, false);
            // Overwritten on each run, so the printed line shows the findings left by the last
            // folder run. The archive runs add nothing to it.
            remaining = written.report.errors + written.report.warnings;
            // Starts again on each run; otherwise seven runs would report seven times the fixes of
            // one.
            fixes = 0;
            for (const fix_set::File &file : fixed.files)
                fixes += int(file.fixed.size());
        }));
        // The same call as for the folder, except that the target ends in .zip.
        into_archive.push_back(time_ms([&] {
            fix_set::write(fix_set::prepare(set, {}), target + QStringLiteral(".zip"), false);
        }));
    }
    out << QStringLiteral("%1 threads: fixed in memory %2 ms, into a folder %3 ms, into a ZIP "
                          "%4 ms (median of %5; %6 fixes, %7 findings left)\n")
                    .arg(threads, 2)
                    .arg(median(in_memory), 0, 'f', 1)
                    .arg(median(into_folder), 0, 'f', 1)
                    .arg(median(into_archive), 0, 'f', 1)
                    .arg(runs)
                    .arg(fixes)
                    .arg(remaining);
    out.flush();
}

// A small file that decodes to side x side RGBA: clear but for a drawn square.
bool write_large_canvas(int number, const QString &path, int side)
{
    // The number enters twice, as 1000 + number and as 40 + number, so that the files of a set
    // differ: sticker 3 gets 1003 and 43. An empty result means that no PNG could be made.
    const QByteArray png = check_fixtures::large_canvas_png(side, 1000, 1000 + number, 800,
                                                            char(40 + number),
                                                            [](int x) { return char(x); });
    return !png.isEmpty() && check_fixtures::write_file(path, png);
}

bool write_large_set(const QString &folder, int count)
{
    // The sample set supplies the files beside the stickers. The loop then replaces 01.png up to
    // count with the large canvases, so only the stickers are heavy.
    if (!write_sample_set(folder, count))
        return false;
    for (int i = 1; i <= count; ++i) {
        if (!write_large_canvas(i,
                                QDir(folder).filePath(
                                        QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'))),
                                5792))
            return false;
    }
    return true;
}

// The sample set's stickers drawn again at 8x, as a drawing program's export at 8x leaves them.
bool write_eightfold_set(const QString &folder, int count)
{
    if (!write_sample_set(folder, count))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        // 2960 x 2560 is 8 x 370 by 8 x 320. Here the sample is enlarged in a single smooth step.
        const QImage image = QImage(path).scaled(2960, 2560, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
        if (!image.save(path, "PNG"))
            return false;
    }
    return true;
}

// The window's list of what the fix-up will do, in this process: its peak in KiB.
int prepare_only(const QString &folder)
{
    const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), {});
    // ru_maxrss is the highest value since the process started and does not fall when memory is
    // freed. The figure therefore describes prepare() only in a process that does little else,
    // which is why memory() starts this executable anew with --prepare for each set.
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    out << usage.ru_maxrss << ' ' << fixed.files.size() << '\n';
    out.flush();
    return 0;
}

// Measures each run in a child process of its own, so that one peak cannot hide another. self is
// the path of this executable, needed for the --prepare runs. The exit codes of the measured
// programs are printed but do not change the return value, which is 1 only when a set cannot be
// written.
int memory(const QStringList &args, const QString &self)
{
    const child_peak::Arguments read = child_peak::read_arguments(args, QStringLiteral(
                                                                                PELLAVO_EXECUTABLE));
    const QStringList &programs = read.programs;
    const QString &kept = read.kept;
    const QStringList &only = read.only;
    // Removes its folder when destroyed, so it has to live until the last measurement. With --sets
    // the sets go into that folder instead and stay there.
    QTemporaryDir temporary;
    const QDir dir(kept.isEmpty() ? temporary.path() : kept);
    struct Set
    {
        QString key;
        QString label;
        QString folder;
        std::function<bool(const QString &)> write;
    };
    const QList<Set> sets{
            {"large8", "8 stickers decoding to 5792 x 5792", dir.filePath("large8"),
             [](const QString &f) { return write_large_set(f, 8); }},
            {"large16", "16 stickers decoding to 5792 x 5792", dir.filePath("large16"),
             [](const QString &f) { return write_large_set(f, 16); }},
            {"large40", "40 stickers decoding to 5792 x 5792", dir.filePath("large40"),
             [](const QString &f) { return write_large_set(f, 40); }},
            {"eightfold", "40 stickers drawn at 8x (2960 x 2560)", dir.filePath("eightfold"),
             [](const QString &f) { return write_eightfold_set(f, 40); }},
    };
    out << "writing the sets...\n";
    out.flush();
    for (const Set &set : sets) {
        if (!only.isEmpty() && !only.contains(set.key))
            continue;
        // A folder that exists is taken as a finished set and is not written again. After a change
        // to one of the writers, a kept folder has to be deleted before the change shows.
        if (!QDir(set.folder).exists() && !set.write(set.folder)) {
            out << "cannot write the sets\n";
            return 1;
        }
    }
    QTemporaryDir scratch;
    // Counts over all sets, targets and programs, so each output path is new. With two programs
    // the first set writes 0-out, 1-out, 2-out.zip and 3-out.zip; the number stands in front so
    // that the .zip ending is kept.
    int run = 0;
    for (const Set &set : sets) {
        if (!only.isEmpty() && !only.contains(set.key))
            continue;
        out << set.label << '\n';
        for (const QString &target : {QStringLiteral("out"), QStringLiteral("out.zip")}) {
            for (const QString &program : std::as_const(programs)) {
                const QString path = scratch.filePath(
                        QStringLiteral("%1-%2").arg(run++).arg(target));
                const child_peak::Run done = child_peak::measure(program, {QStringLiteral("--fix"),
                                                                           set.folder, path});
                out << QStringLiteral("  --fix to %1: %2 s  %3 MB peak  exit %4  %5\n")
                                .arg(target, -7)
                                .arg(done.seconds, 6, 'f', 2)
                                .arg(double(done.peak_kib) / 1024, 6, 'f', 0)
                                .arg(done.status)
                                .arg(program);
                out.flush();
            }
        }
        // Once per set and not once per program, because it measures the prepare() built into this
        // executable.
        const child_peak::Run listed = child_peak::measure(self, {QStringLiteral("--prepare"),
                                                                  set.folder});
        out << QStringLiteral("  the window's list (prepare): %1 s  %2 MB peak\n")
                        .arg(listed.seconds, 6, 'f', 2)
                        .arg(double(listed.peak_kib) / 1024, 6, 'f', 0);
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must happen before QGuiApplication is constructed, which is when the platform is chosen. A
    // value set by the caller is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, so no length check is needed.
    // Both modes are handled before the first argument is read as a number of runs.
    if (args.value(0) == QLatin1String("--prepare"))
        return prepare_only(args.value(1));
    if (args.value(0) == QLatin1String("--memory"))
        return memory(args.mid(1), app.applicationFilePath());
    // Seven runs by default. atoi gives 0 for text that is not a number, and max() raises that to
    // 1, so there is at least one timing to take the median of.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("set"));
    if (!write_double_size_set(folder, 40)) {
        out << "could not write the set\n";
        return 1;
    }
    out << "40 stickers of 740 x 640, main.png and tab.png; " << QThread::idealThreadCount()
        << " cores\n";
    // Read before the first report(), which changes the pool's maximum.
    const int full = fix_set::pool()->maxThreadCount();
    report(folder, temp.path(), full, runs);
    report(folder, temp.path(), 2, runs);
    return 0;
}
