// Prints how long the animated PNG reader takes for a set of 24 animated stickers of 320 × 270
// with 20 frames each, and how much memory their decoded frames hold. Not a test: it fails on
// nothing.

#include "apng.h"
#include "apng_chunks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

namespace {

// Draws a set of synthetic stickers, encodes each as an animated PNG in memory and times
// apng::decode over the set. The sticker helper also leaves every frame as a still PNG, so main
// can time Qt's own reader on the same pictures as a lower bound. Both timings run the same number
// of rounds and report the median. A last pass decodes the set again and keeps the results alive,
// to compare their counted bytes with the growth of the resident set.
QTextStream out(stdout);

constexpr int sticker_count = 24;
constexpr int frame_count = 20;
const QSize canvas(320, 270);

// The second field of statm counts resident pages, so it is multiplied by the page size in KiB:
// 1,000 pages of 4,096 bytes give 4,000. Returns -1 when the file can't be opened.
long resident_kib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// A drawing like a sticker's: an outlined, anti-aliased face on a clear background that bobs
// and turns from frame to frame, in the sticker's own colour.
QImage sticker_frame(int sticker, int frame)
{
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spreads the hues evenly: with 24 stickers they lie 15 degrees apart, from 0 to 345, which
    // stays inside the range fromHsv accepts.
    const QColor colour = QColor::fromHsv(sticker * 360 / sticker_count, 160, 240);
    // One full turn over the frames, so the frame after the last would equal the first and the
    // motion loops without a jump.
    const double phase = frame * 2 * M_PI / frame_count;
    // The centre moves between 130 and 190 across and 125 and 155 down. With radii of 110 and 100
    // and half the pen's width of 6, the face spans at most 17 to 303 and 22 to 258, so the canvas
    // never clips it.
    const QPointF centre(160 + 30 * std::sin(phase), 140 + 15 * std::cos(phase));
    painter.setPen(QPen(Qt::black, 6));
    painter.setBrush(colour);
    painter.drawEllipse(centre, 110, 100);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre + QPointF(-40, -20), 22, 26);
    painter.drawEllipse(centre + QPointF(40, -20), 22, 26);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre + QPointF(-36 + 8 * std::cos(phase), -16), 9, 11);
    painter.drawEllipse(centre + QPointF(44 + 8 * std::cos(phase), -16), 9, 11);
    painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 200 to 340
    // degrees is the lower part of the ellipse, a smile whose box is 20 to 60 high.
    painter.drawArc(QRectF(centre + QPointF(-45, 10), QSizeF(90, 40 + 20 * std::sin(phase))),
                    200 * 16, 140 * 16);
    return image;
}

// Appends its frames to frame_pngs as well as returning the file, so after 24 calls that list
// holds 480 stills.
QByteArray sticker(int index, QList<QByteArray> &frame_pngs)
{
    QList<apng_chunks::Frame> frames;
    for (int i = 0; i < frame_count; ++i) {
        frames.append(apng_chunks::Frame(sticker_frame(index, i), QPoint(), 1, 10));
        frame_pngs.append(apng_chunks::encode_png(frames.last().image));
    }
    apng_chunks::Options options;
    options.plays = 1;
    return apng_chunks::apng(canvas, frames, options);
}

// Takes a copy because it sorts. The list must not be empty; an even count would give the upper of
// the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    QList<QByteArray> files;
    QList<QByteArray> frame_pngs; // the same frames as still PNGs
    qint64 file_bytes = 0;
    for (int i = 0; i < sticker_count; ++i) {
        files.append(sticker(i, frame_pngs));
        file_bytes += files.last().size();
    }
    out << sticker_count << " APNGs of " << canvas.width() << " x " << canvas.height() << ", "
        << frame_count << " frames each, " << file_bytes / sticker_count / 1024
        << " KiB a file on average\n";

    constexpr int rounds = 7;
    QList<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &file : files) {
            const apng::Animation animation = apng::decode(file);
            // A decode that stopped early would make the time look better than it is, so a wrong
            // frame count ends the run as an error does.
            if (!animation.ok() || animation.frames.size() != frame_count) {
                out << "decoding failed: " << animation.error_text << "\n";
                return 1;
            }
        }
        times.append(timer.nsecsElapsed() / 1e6);
    }
    const double total = median(times);

    // The floor: Qt's PNG reader on the same frames as still PNGs, nothing composited.
    QList<double> floor_times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &png : frame_pngs) {
            if (QImage::fromData(png).isNull())
                return 1;
        }
        floor_times.append(timer.nsecsElapsed() / 1e6);
    }
    const double floor = median(floor_times);
    out << "decode, all " << sticker_count << ": " << Qt::fixed << qSetRealNumberPrecision(1)
        << total << " ms (median of " << rounds << "), " << total / sticker_count
        << " ms a sticker, " << total / sticker_count / frame_count << " ms a frame\n"
        << "floor, Qt's reader on the " << frame_pngs.size() << " frames as still PNGs: " << floor
        << " ms (the reader takes " << qSetRealNumberPrecision(2) << total / floor
        << " x the floor)\n"
        << qSetRealNumberPrecision(1);

    // Read before held starts to fill. Heap pages kept from the timed rounds may be used again, so
    // the growth can come out below the bytes counted.
    const long before = resident_kib();
    // Keeps all the animations alive until the second reading; at four bytes a pixel their frames
    // would come to about 166 MB.
    QList<apng::Animation> held;
    qint64 frame_bytes = 0;
    for (const QByteArray &file : files) {
        held.append(apng::decode(file));
        frame_bytes += held.last().frame_bytes();
    }
    const long after = resident_kib();
    out << "memory held by the decoded frames: " << frame_bytes / 1e6 << " MB ("
        << frame_bytes / sticker_count / 1e6 << " MB a sticker); resident set grew by "
        << (after - before) / 1024.0 << " MiB\n";
    return 0;
}
