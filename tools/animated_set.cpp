/*
 * Draws and writes reproducible sets of test stickers: pictures are computed from a seed and a
 * frame number alone, with no random source. Three painters (face, glow and sweep) turn frame and
 * frames into a phase of one loop, and source_frame chooses between them by index. The animated
 * sets gather their pictures as apng_chunks frames, have them encoded to bytes and write those to
 * disk, while the frame folders save plain PNGs. Writers create their folder first and return
 * false at the first failure, leaving the files already written in place.
 */
#include "animated_set.h"

#include "apng_chunks.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Outline colour shared by face and sweep, and also the fill of the eyes.
const QColor ink("#3A2E2A");

// Frame frame of frames of sticker seed: a round face that moves in one of four ways, kept
// well inside its canvas so that every frame has a clear margin.
QImage face(const QSize &size, int seed, int frame, int frames)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The product is a double before the division, so no fraction is lost: frame 5 of 20 gives a
    // quarter turn. The last frame stops one step short of the full turn, so playing on to frame 0
    // does not show the same pose twice.
    const double phase = 2 * M_PI * frame / frames;
    // Lengths are in units of 1/270 of the shorter side, so a face keeps its proportions at other
    // sizes: 1 pixel at 320 x 270, about 0.27 at 96 x 74.
    const double unit = std::min(size.width(), size.height()) / 270.0;
    QPointF centre(size.width() / 2.0, size.height() / 2.0 + 6 * unit);
    double turn = 0;
    double squash = 1;
    double blink = 1;
    double wave = 0;
    switch (seed % 4) {
    case 0: // bounces
        // The absolute value turns one sine wave into two hops per loop, and the doubled phase
        // below keeps the squash in step with them.
        centre.ry() -= 36 * unit * std::abs(std::sin(phase));
        squash = 1 + 0.08 * std::cos(2 * phase);
        break;
    case 1: // turns its head from side to side
        turn = 20 * std::sin(phase);
        centre.rx() += 18 * unit * std::sin(phase);
        break;
    case 2: // blinks and breathes
        // Shuts the eyes for the last two frames of both halves of the loop: with 20 frames, 8, 9,
        // 18 and 19. Needs at least 2 frames, as frames / 2 is the divisor.
        blink = frame % (frames / 2) >= frames / 2 - 2 ? 0.15 : 1;
        squash = 1 + 0.04 * std::sin(phase);
        break;
    default: // waves
        wave = 25 * std::sin(2 * phase);
        centre.rx() -= 26 * unit;
        break;
    }
    painter.translate(centre);
    painter.rotate(turn);
    // Points are scaled first, then rotated, then moved, so the squash follows the tilted head.
    // The reciprocal factors keep the area the same: 1.08 times the height goes with 1 / 1.08 of
    // the width.
    painter.scale(1 / squash, squash);

    const QColor colour = QColor::fromHsv(seed * 47 % 360, 150, 245);
    const double rx = 92 * unit, ry = 80 * unit;
    // Drawn before the face, whose ellipse then covers the lower end of the arm. The arm pivots
    // about that end, between 5 and 55 degrees.
    if (seed % 4 == 3) { // a hand raised beside the face
        painter.save();
        painter.translate(rx * 0.85, ry * 0.1);
        painter.rotate(30 + wave);
        painter.setPen(QPen(ink, 5 * unit));
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(-13 * unit, -78 * unit, 26 * unit, 80 * unit), 13 * unit,
                                13 * unit);
        painter.drawEllipse(QPointF(0, -84 * unit), 19 * unit, 19 * unit);
        painter.restore();
    }
    painter.setPen(QPen(ink, 6 * unit));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(0, 0), rx, ry);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(125));
    painter.drawEllipse(QPointF(-rx * 0.35, -ry * 0.45), rx * 0.22, ry * 0.14);

    painter.setBrush(ink);
    for (const double side : {-1.0, 1.0}) {
        painter.drawEllipse(QPointF(side * rx * 0.36, -ry * 0.12), 10 * unit, 13 * unit * blink);
        painter.setBrush(QColor(255, 140, 150, 150));
        painter.drawEllipse(QPointF(side * rx * 0.58, ry * 0.18), 14 * unit, 8 * unit);
        // Back to ink after the cheek, or the second eye would be pink.
        painter.setBrush(ink);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 5 * unit, Qt::SolidLine, Qt::RoundCap));
    QPainterPath mouth;
    // Ranges from 0, a flat line, to 20 units. The curve dips half as far as its control point, so
    // 10 units at most; adding seed puts the stickers' mouths out of step.
    const double open = 10 * unit * (1 + std::sin(phase + seed));
    mouth.moveTo(-rx * 0.2, ry * 0.25);
    mouth.quadTo(0, ry * 0.25 + open, rx * 0.2, ry * 0.25);
    painter.drawPath(mouth);
    return image;
}

// Encodes one sticker, with all of its frames covering the full canvas from the top left corner.
// The delay parts are narrowed to quint16, so they must lie within 0 to 65535.
QByteArray animation(const QSize &size, int seed, const AnimatedSet &set, unsigned plays)
{
    QList<apng_chunks::Frame> frames;
    for (int i = 0; i < set.frames; ++i)
        frames.append(apng_chunks::Frame(face(size, seed, i, set.frames), QPoint(),
                                         quint16(set.delay_num), quint16(set.delay_den)));
    apng_chunks::Options options;
    options.plays = plays;
    return apng_chunks::apng(size, frames, options);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Flushing here brings a failure of the buffered write, such as a full disk, into the result;
    // the destructor would close the file without reporting it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size() && file.flush();
}

// Opaque pattern with red following x, green following y and blue fixed by seed. The masks wrap
// values at 256, so with seed 1 red starts at 31 and falls back to 0 at x = 225.
QImage gradient(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgba((x + seed * 31) & 0xff, y & 0xff, (seed * 57) & 0xff, 255);
    }
    return image;
}

// Calls sticker with 0 to count - 1 and writes each result before asking for the next, so one
// encoded sticker is held at a time. Names count from 1: seed 0 becomes 01.png. The callback is
// not used after the return, so callers may capture locals by reference.
bool write_stickers(const QString &folder, int count, const std::function<QByteArray(int)> &sticker)
{
    if (!QDir().mkpath(folder))
        return false;
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!write(dir.filePath(name), sticker(i)))
            return false;
    }
    return true;
}

// Soft light: a glowing orb that drifts and pulses over a gradient ribbon, all alpha fades.
QImage glow(const QSize &size, int seed, int frame, int frames)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double phase = 2 * M_PI * frame / frames;
    const double w = size.width(), h = size.height();
    const QColor hue = QColor::fromHsv(seed * 61 % 360, 200, 255);
    QLinearGradient ribbon(0, h * 0.6, w, h * 0.75);
    ribbon.setColorAt(0, QColor::fromHsv((seed * 61 + 40) % 360, 180, 250, 0));
    ribbon.setColorAt(0.5, QColor::fromHsv((seed * 61 + 80) % 360, 200, 250, 230));
    ribbon.setColorAt(1, QColor::fromHsv((seed * 61 + 120) % 360, 180, 250, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ribbon);
    QPainterPath wave;
    wave.moveTo(w * 0.05, h * 0.7);
    wave.cubicTo(w * 0.35, h * (0.55 + 0.1 * std::sin(phase)), w * 0.65,
                 h * (0.85 - 0.1 * std::sin(phase)), w * 0.95, h * 0.7);
    wave.lineTo(w * 0.95, h * 0.8);
    // The lower edge runs back from right to left with its control points 0.1 h below those of the
    // upper edge, so the ribbon keeps its height while it sways.
    wave.cubicTo(w * 0.65, h * (0.95 - 0.1 * std::sin(phase)), w * 0.35,
                 h * (0.65 + 0.1 * std::sin(phase)), w * 0.05, h * 0.8);
    wave.closeSubpath();
    painter.drawPath(wave);
    const QPointF centre(w * (0.5 + 0.2 * std::cos(phase)), h * (0.4 + 0.08 * std::sin(2 * phase)));
    const double radius = std::min(w, h) * (0.28 + 0.04 * std::sin(3 * phase));
    QRadialGradient orb(centre, radius);
    orb.setColorAt(0, QColor(255, 255, 240, 255));
    orb.setColorAt(0.25, hue);
    QColor faded = hue;
    faded.setAlpha(90);
    orb.setColorAt(0.6, faded);
    // The gradient reaches zero alpha exactly at the radius of the ellipse drawn below, so the orb
    // has no visible rim.
    faded.setAlpha(0);
    orb.setColorAt(1, faded);
    painter.setBrush(orb);
    painter.drawEllipse(centre, radius, radius);
    for (int i = 0; i < 5; ++i) { // sparkles twinkling in turn
        const double a = 2 * M_PI * i / 5 + phase / 2;
        const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * radius * 1.2;
        const double r = std::min(w, h) * 0.03 * (1 + std::sin(phase * 2 + i));
        // r falls to 0 when the sine reaches -1; the lower bound keeps the gradient's radius
        // positive.
        QRadialGradient spark(at, std::max(1.0, r));
        spark.setColorAt(0, QColor(255, 255, 255, 255));
        spark.setColorAt(1, QColor(255, 255, 200, 0));
        painter.setBrush(spark);
        painter.drawEllipse(at, r, r);
    }
    return image;
}

// Large areas in motion: a big gradient shape that sweeps and turns across most of the canvas.
QImage sweep(const QSize &size, int seed, int frame, int frames)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double phase = 2 * M_PI * frame / frames;
    const double w = size.width(), h = size.height();
    painter.translate(w / 2, h / 2);
    painter.rotate(360.0 * frame / frames);
    // Seven stops spaced 60 degrees of hue apart: the last is 360 degrees on from the first, the
    // same colour, so no seam shows where the cone closes.
    QConicalGradient colours(QPointF(0, 0), seed * 37 % 360);
    for (int i = 0; i <= 6; ++i)
        colours.setColorAt(i / 6.0, QColor::fromHsv((seed * 37 + i * 60) % 360, 170, 240));
    painter.setPen(QPen(ink, std::min(w, h) * 0.015));
    painter.setBrush(colours);
    const double r = std::min(w, h) * (0.36 + 0.04 * std::sin(phase));
    QPainterPath star;
    // Twelve corners 30 degrees apart, alternating long and short, make a six-pointed star. The
    // factor w / h stretches it to the canvas's proportions before the painter's rotation applies.
    for (int i = 0; i < 12; ++i) {
        const double a = M_PI * i / 6;
        const double len = i % 2 == 0 ? r : r * 0.62;
        const QPointF p(std::cos(a) * len * w / h, std::sin(a) * len);
        if (i == 0)
            star.moveTo(p);
        else
            star.lineTo(p);
    }
    star.closeSubpath();
    painter.drawPath(star);
    return image;
}

// Picks a style by index % 4. For the faces, index / 4 * 4 rounds down to a multiple of 4, so the
// added 1 or 2 fixes the motion in face while the colour still changes: index 4 gives seed 5,
// index 7 gives seed 6.
QImage source_frame(const QSize &size, int index, int frame, int frames)
{
    switch (index % 4) {
    case 0:
        return face(size, index / 4 * 4 + 1, frame, frames); // turns its head
    case 1:
        return glow(size, index, frame, frames);
    case 2:
        return sweep(size, index, frame, frames);
    default: // blinks: the same picture most of the time
        // Only the last three frames are drawn as themselves. With 20 frames, 0 to 16 repeat frame
        // 0, 17 still has open eyes, and 18 and 19 are the blink.
        return face(size, index / 4 * 4 + 2, frame < frames - 3 ? 0 : frame, frames);
    }
}

} // namespace

// Spreads the lengths evenly from frames_least at index 0 to frames_most at count - 1, rounding
// towards zero: 10 to 40 over 4 stickers gives 10, 20, 30, 40. Multiplying before dividing keeps
// the steps, and a count of 1 avoids dividing by zero.
int frame_folder_frames(int index, int count, int frames_least, int frames_most)
{
    return count > 1 ? frames_least + (frames_most - frames_least) * index / (count - 1)
                     : frames_least;
}

// Makes one subfolder per sticker and saves its frames one by one, so no whole sequence is held in
// memory. The index from 0 chooses style and length, while folder and file names count from 1.
bool write_frame_folder_set(const QString &folder, int count, const QSize &size, int frames_least,
                            int frames_most)
{
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QDir dir(QDir(folder).filePath(name));
        if (!QDir().mkpath(dir.path()))
            return false;
        const int frames = frame_folder_frames(i, count, frames_least, frames_most);
        for (int f = 0; f < frames; ++f) {
            if (!source_frame(size, i, f, frames)
                         .save(dir.filePath(
                                 QStringLiteral("%1.png").arg(f + 1, 4, 10, QLatin1Char('0')))))
                return false;
        }
    }
    return true;
}

// The first frame is a full gradient; the later ones carry a single black pixel, which keeps the
// encoded file small however many frames there are.
bool write_one_pixel_set(const QString &folder, int count, int frames, const QSize &size)
{
    return write_stickers(folder, count, [&](int seed) {
        QList<apng_chunks::Frame> list{apng_chunks::Frame(gradient(size, seed), QPoint(), 1, 100)};
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(Qt::black);
        for (int i = 1; i < frames; ++i) {
            // Walks the canvas row by row and starts again at the top once it is full: at a width
            // of 320, frame 321 lands on column 1 of row 1.
            const QPoint at(i % size.width(), i / size.width() % size.height());
            list.append(apng_chunks::Frame(dot, at, 1, 100));
        }
        apng_chunks::Options options;
        options.plays = 0;
        return apng_chunks::apng(size, list, options);
    });
}

// Both frames are flat colours, which compress well, yet the canvas takes 4 bytes per pixel in
// memory: 64 MiB for a side of 4096. The 64-pixel square starts at side / 2, so side must be at
// least 127 for it to stay inside the canvas.
bool write_large_canvas_set(const QString &folder, int count, int side)
{
    return write_stickers(folder, count, [&](int seed) {
        QImage canvas(side, side, QImage::Format_ARGB32);
        canvas.fill(QColor::fromHsv(seed * 47 % 360, 150, 245));
        QImage square(64, 64, QImage::Format_ARGB32);
        square.fill(Qt::black);
        apng_chunks::Options options;
        options.plays = 0;
        return apng_chunks::apng(QSize(side, side),
                                 {apng_chunks::Frame(canvas, QPoint(), 1, 2),
                                  apng_chunks::Frame(square, QPoint(side / 2, side / 2), 1, 2)},
                                 options);
    });
}

// Sticker i is drawn with seed i, so four in a row show the four motions. The main and tab
// pictures use seed 0 and thus show the same character as 01.png.
bool write_animated_set(const QString &folder, const AnimatedSet &set)
{
    if (!QDir().mkpath(folder))
        return false;
    const QDir dir(folder);
    for (int i = 0; i < set.count; ++i) {
        const QString name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!write(dir.filePath(name), animation(set.size, i, set, set.plays)))
            return false;
    }
    // Frame 0 of 1 gives phase 0, the resting pose of the bouncing face.
    QImage tab = face(QSize(96, 74), 0, 0, 1);
    return write(dir.filePath(QStringLiteral("main.png")),
                 animation(QSize(240, 240), 0, set, set.plays))
           && tab.save(dir.filePath(QStringLiteral("tab.png")), "PNG");
}
