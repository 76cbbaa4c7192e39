// Prints how long writing the upload archive of a typical set takes: 40 stickers of 370 x 320
// RGBA, each 100-200 KB as drawn artwork is, with main.png and tab.png. Not a test: it fails on
// nothing.

#include "bench_timing.h"
#include "upload_zip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Draws a set of pictures into a temporary folder, prints their sizes, then writes the same
// archive from them again and again and prints the times. All pictures take their grain from one
// random generator, so the order in which they are drawn decides their pixels.
QTextStream out(stdout);

// A gradient body with outline and per-pixel grain: the grain's share sets the PNG's size.
QImage sticker(int width, int height, int seed, double grain, QRandomGenerator &random)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margin of 10 leaves room for the outline: a pen 6 wide reaches 3 pixels beyond the body.
    const QRectF body(10, 10, width - 20, height - 20);
    QLinearGradient gradient(body.topLeft(), body.bottomRight());
    // 37 and 360 share no factor, so 40 seeds in a row give 40 different hues; seed 10 gives 370 %
    // 360 = 10.
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 110, 255));
    gradient.setColorAt(1, QColor::fromHsv(seed * 37 % 360, 210, 200));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor("#3A2E2A"), 6));
    painter.drawEllipse(body);
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Transparent pixels are passed over before a random number is drawn. Of the others
            // about the given share is changed: 0.4 alters some 40 %, 1.0 alters them all.
            if (qAlpha(line[x]) == 0 || random.generateDouble() > grain)
                continue;
            // The upper bound is exclusive, so the shift runs from -12 to 12. The three colours
            // share it and are clamped, as 250 + 12 becomes 255; alpha stays as it was.
            const int shift = random.bounded(-12, 13);
            line[x] = qRgba(qBound(0, qRed(line[x]) + shift, 255),
                            qBound(0, qGreen(line[x]) + shift, 255),
                            qBound(0, qBlue(line[x]) + shift, 255), qAlpha(line[x]));
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString target_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir set_dir;
    const QString folder = set_dir.path();

    // The fixed seed gives the same grain on each start, which keeps the archive's input
    // comparable between runs of the program.
    QRandomGenerator random(40);
    QStringList stickers;
    qint64 smallest = -1, largest = 0, total = 0;
    for (int i = 0; i < 40; ++i) {
        const QString path = QStringLiteral("%1/%2.png").arg(folder).arg(i + 1);
        // The grain goes round in five steps, 0.4, 0.55, 0.7, 0.85 and 1.0, to spread the file
        // sizes; for i = 7 it is 0.4 + 0.6 * 2 / 4 = 0.7.
        sticker(370, 320, i, 0.4 + 0.6 * (i % 5) / 4.0, random).save(path, "PNG");
        const qint64 size = QFileInfo(path).size();
        smallest = smallest < 0 ? size : std::min(smallest, size);
        largest = std::max(largest, size);
        total += size;
        stickers.append(path);
    }
    sticker(240, 240, 0, 0.3, random).save(folder + QStringLiteral("/main.png"), "PNG");
    sticker(96, 74, 1, 0.3, random).save(folder + QStringLiteral("/tab.png"), "PNG");
    const QList<upload_zip::Entry> entries
            = upload_zip::entries_for_set(folder + QStringLiteral("/main.png"),
                                          folder + QStringLiteral("/tab.png"), stickers,
                                          check_rules::Kind::Stickers);

    out << "40 stickers of 370 x 320: " << smallest / 1024 << "-" << largest / 1024 << " KiB each, "
        << total / 1024 << " KiB in all\n";

    // The folder named on the command line decides which file system the writing is timed on. The
    // temporary folder in it goes away with its archive when main returns.
    QTemporaryDir target_dir(target_folder + QStringLiteral("/bench_upload_zip-XXXXXX"));
    const QString target = target_dir.path() + QStringLiteral("/set.zip");
    std::vector<double> times;
    qint64 archive = 0;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        const upload_zip::Outcome outcome = upload_zip::write_archive(entries, target, true);
        // The time is taken before the outcome is looked at, so reporting a failure is never part
        // of it.
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!outcome.ok()) {
            out << "failed: " << outcome.reason << " " << outcome.system_text << "\n";
            return 1;
        }
        archive = outcome.size;
    }
    out << "archive " << archive << " bytes in " << target_folder << "\n";
    // median() sorts a copy, so the front of the vector is still the first run.
    out << "write_archive, files in the page cache, 11 runs: median "
        << QString::number(median(times), 'f', 1) << " ms, first "
        << QString::number(times.front(), 'f', 1) << " ms, fastest "
        << QString::number(*std::min_element(times.begin(), times.end()), 'f', 1) << " ms\n";
    return 0;
}
