// Prints how long the fix-up takes for 40 stickers exported at twice their size (740 x 640):
// fixing them in memory, and fixing and writing them into a folder and into an archive, with the
// whole pool and on two of its threads. Not a test: it fails on nothing.

#include "bench_timing.h"
#include "fix_set.h"
#include "image_cache.h"
#include "natural_order.h"
#include "sample_set.h"
#include "stamp_folder.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

// The sample set's stickers drawn again at twice the size, as an export at 2x leaves them.
bool write_double_size_set(const QString &folder, int count)
{
    if (!write_sample_set(folder, count))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(
                QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        const QImage image = QImage(path).scaled(370, 320).scaled(740, 640, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);
        if (!image.save(path, "PNG"))
            return false;
    }
    return true;
}

set_check::Set read_set(const QString &folder)
{
    set_check::Set set = *set_check::read_set(folder, set_check::Kind::Stickers);
    std::sort(set.stickers.begin(), set.stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    return set;
}

void report(const QString &folder, const QString &scratch, int threads, int runs)
{
    fix_set::pool()->setMaxThreadCount(threads);
    const set_check::Set set = read_set(folder);
    std::vector<double> in_memory, into_folder, into_archive;
    int fixes = 0;
    int remaining = -1;
    for (int run = 0; run < runs; ++run) {
        in_memory.push_back(time_ms([&] { fix_set::prepare(set, {}); }));
        const QString target = QDir(scratch).filePath(
                QStringLiteral("out-%1-%2").arg(threads).arg(run));
        into_folder.push_back(time_ms([&] {
            const fix_set::Fixed fixed = fix_set::prepare(set, {});
            const fix_set::Written written = fix_set::write(fixed, target, false);
            remaining = written.report.errors + written.report.warnings;
            fixes = 0;
            for (const fix_set::File &file : fixed.files)
                fixes += int(file.fixed.size());
        }));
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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("set"));
    if (!write_double_size_set(folder, 40)) {
        out << "could not write the set\n";
        return 1;
    }
    out << "40 stickers of 740 x 640, main.png and tab.png; " << QThread::idealThreadCount()
        << " cores\n";
    const int full = fix_set::pool()->maxThreadCount();
    report(folder, temp.path(), full, runs);
    report(folder, temp.path(), 2, runs);
    return 0;
}
