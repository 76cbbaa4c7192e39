// Prints the peak memory (the process's VmHWM, as /usr/bin/time -v shows it) and the seconds of
// `pellavo --check` on sets that are heavy for it: stickers that decode to 5792 x 5792, 10,000
// ordinary stickers, 500 stickers that differ only off the 16 x 16 sample grid, 24 APNGs of 388
// frames, and 2 stickers whose image data inflates to 40 GB past their rows. Each executable given on the command line is measured in turn, so that two
// builds compare on the same files. --sets=DIR keeps the sets in DIR (written once) and
// --only=large,many,grid,frames,bomb measures those alone. Not a test: it fails on nothing.

#include "apng_chunks.h"
#include "check_fixtures.h"
#include "child_peak.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentMap>

#include <fcntl.h>
#include <numeric>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QTextStream out(stdout);

bool write_all(const QString &folder, int count,
               const std::function<bool(int, const QString &)> &write)
{
    if (!QDir().mkpath(folder))
        return false;
    std::vector<int> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::atomic_bool ok = true;
    QtConcurrent::blockingMap(numbers, [&](int number) {
        if (!write(number, QDir(folder).filePath(check_fixtures::sticker_name(number))))
            ok = false;
    });
    return ok;
}

// A small file that decodes to side x side RGBA, clear but for a square placed by number.
bool write_large_canvas(int number, const QString &path, int side)
{
    const QByteArray png = check_fixtures::large_canvas_png(side, 100, 100 + number, 8, char(200),
                                                            [](int) { return char(0); });
    return !png.isEmpty() && check_fixtures::write_file(path, png);
}

// A clean 370 x 320 drawing in the style of base, the number in two pixels inside it: on the
// 16 x 16 sample grid, or off it so that the grid stays the same for every number.
QImage drawing(int number, int base, bool on_grid)
{
    QImage image = check_fixtures::transparent_image(QSize(370, 320));
    QPainter painter(&image);
    check_fixtures::draw_clean(painter, QRectF(14, 14, 342, 292), base, base);
    painter.end();
    // The grid samples columns 370 * j / 16 and rows 320 * i / 16: (185, 160) and (208, 160).
    const QPoint low = on_grid ? QPoint(185, 160) : QPoint(186, 161);
    const QPoint high = on_grid ? QPoint(208, 160) : QPoint(187, 161);
    const QRgb at = image.pixel(low);
    image.setPixel(low, qRgba(number & 0xff, qGreen(at), qBlue(at), qAlpha(at)));
    image.setPixel(high, qRgba(number >> 8, qGreen(at), qBlue(at), qAlpha(at)));
    return image;
}

// 320 x 270, then 387 frames of one pixel each, as a drawing that changes a pixel a frame.
bool write_long_animation(int number, const QString &path)
{
    const QSize canvas(320, 270);
    QList<apng_chunks::Frame> frames{{drawing(number, number, true).copy(0, 0, 320, 270)}};
    for (int i = 1; i < 388; ++i)
        frames.append({apng_chunks::filled(QSize(1, 1), qRgba(i % 256, 40, 40, 255)),
                       QPoint(20 + i % 280, 20 + i / 280), 1, 100});
    return check_fixtures::write_file(path, apng_chunks::apng(canvas, frames));
}

struct Case
{
    QString key;
    QString label;
    QString folder;
    QStringList options;
};

} // namespace

int main(int argc, char *argv[])
{
    // The drawings need a font database; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const child_peak::Arguments read = child_peak::read_arguments(app.arguments().mid(1),
                                                                  QStringLiteral(
                                                                          PELLAVO_EXECUTABLE));
    const QStringList &programs = read.programs;
    const QString &kept = read.kept;
    const QStringList &only = read.only;

    QTemporaryDir temporary;
    const QDir dir(kept.isEmpty() ? temporary.path() : kept);
    const QList<Case> cases{
            {"large", "40 stickers decoding to 5792 x 5792", dir.filePath("large"), {}},
            {"many", "10,000 stickers of 370 x 320", dir.filePath("many"), {}},
            {"grid", "500 stickers, the same 16 x 16 grid", dir.filePath("grid"), {}},
            {"frames",
             "24 APNGs of 388 frames of 320 x 270",
             dir.filePath("frames"),
             {QStringLiteral("--kind"), QStringLiteral("animated")}},
            {"bomb", "2 stickers of 40 MB whose data inflates to 40 GB", dir.filePath("bomb"), {}},
    };
    const QList<std::function<bool(int, const QString &)>> writers{
            [](int n, const QString &path) { return write_large_canvas(n, path, 5792); },
            [](int n, const QString &path) {
                return check_fixtures::save(drawing(n, n, true), path);
            },
            [](int n, const QString &path) {
                return check_fixtures::save(drawing(n, 0, false), path);
            },
            write_long_animation,
            [](int n, const QString &path) {
                return check_fixtures::write_file(path,
                                                  check_fixtures::overlong_png(drawing(n, n, true),
                                                                               qint64(40) << 30));
            },
    };
    const int counts[] = {40, 10000, 500, 24, 2};
    out << "writing the sets...\n";
    out.flush();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        if (QDir(cases[i].folder).exists() || (!only.isEmpty() && !only.contains(cases[i].key)))
            continue;
        if (!write_all(cases[i].folder, counts[i], writers[i])) {
            out << "cannot write the sets\n";
            return 1;
        }
    }
    for (const Case &set : cases) {
        if (!only.isEmpty() && !only.contains(set.key))
            continue;
        out << set.label << '\n';
        for (const QString &program : std::as_const(programs)) {
            const child_peak::Run run = child_peak::measure(program,
                                                            QStringList{QStringLiteral("--check"),
                                                                        set.folder}
                                                                    + set.options);
            out << QStringLiteral("  %1 s  %2 MB peak  exit %3  %4\n")
                            .arg(run.seconds, 7, 'f', 2)
                            .arg(double(run.peak_kib) / 1024, 7, 'f', 0)
                            .arg(run.status)
                            .arg(program);
            out.flush();
        }
    }
    return 0;
}
