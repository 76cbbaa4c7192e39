/*
 * Writes small animations with apng_writer::write, each drawn to strain one choice of the writer,
 * and reads them back to compare pixels, delays and plays. The decoder of the program is the first
 * judge, and apngdis, where it is installed, the second. Other tests look at the chunks
 * themselves, at writes on several threads and at input that must be refused. The rest cover
 * animation_bytes, which keeps a file within a byte budget by moving all frames to one palette,
 * and measure what that costs in fidelity.
 */
#include "animated_fixtures.h"
#include "animation_bytes.h"
#include "animation_corpus.h"
#include "apng.h"
#include "apng_writer.h"
#include "headless_program.h"
#include "image_fidelity.h"
#include "natural_order.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <QtEndian>

using apng_writer::Animation;

// Lets a whole animation be a column of round_trip_data's table.
Q_DECLARE_METATYPE(apng_writer::Animation)

namespace {

// The fill is needed because a new QImage holds whatever was in its memory.
QImage clear_canvas(const QSize &size = QSize(64, 48))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The image comes by value, so drawing on it leaves the caller's picture as it was. QRect's right
// and bottom are the last pixels inside, hence <=, and the square must lie within the image.
QImage with_square(QImage image, const QRect &square, QRgb colour)
{
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            image.setPixel(x, y, colour);
    return image;
}

// Needs at least one image, as the first sets the canvas size. The others are taken as they are,
// whatever their size. Each frame gets the same delay, and 0 plays means endless.
Animation animation_of(const QList<QImage> &images, quint16 delay_num = 1, quint16 delay_den = 10,
                       quint32 plays = 0)
{
    Animation animation;
    animation.size = images.first().size();
    animation.plays = plays;
    for (const QImage &image : images)
        animation.frames.append({image, delay_num, delay_den});
    return animation;
}

// A small square of one colour that moves across a clear canvas.
Animation moving_square()
{
    QList<QImage> images;
    // The square is 8 wide and moves 7, from x = 4 to x = 39, so old and new place together span
    // 15 columns and 8 rows. frames_hold_only_what_changed relies on these numbers.
    for (int i = 0; i < 6; ++i)
        images.append(with_square(clear_canvas(), QRect(4 + 7 * i, 10, 8, 8), qRgb(200, 30, 30)));
    return animation_of(images);
}

// An opaque gradient of far more than 256 colours where only two eyes blink.
Animation blink_on_gradient()
{
    QImage base(QSize(80, 60), QImage::Format_ARGB32);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgb(x * 3, y * 4, (x * y) % 256));
    QList<QImage> images;
    for (int i = 0; i < 5; ++i) {
        // The eyes alternate between white and black, and everything else is the same in all five
        // frames.
        const QRgb eye = i % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        images.append(
                with_square(with_square(base, QRect(20, 20, 4, 4), eye), QRect(50, 20, 4, 4), eye));
    }
    return animation_of(images);
}

// Soft alpha that changes over soft alpha: only the source operation shows it exactly.
Animation soft_glow()
{
    QList<QImage> images;
    for (int i = 0; i < 5; ++i) {
        QImage image = clear_canvas(QSize(70, 50));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int d = std::abs(x - 35) + std::abs(y - 25);
                // Alpha falls with the distance from the centre, and faster in later frames. At
                // distance 10 it is 255 - 60 = 195 in the first frame and 255 - 100 = 155 in the
                // last; the clamp keeps far pixels at 0.
                const int alpha = qBound(0, 255 - d * (6 + i), 255);
                image.setPixel(x, y, qRgba(255, 120 + i * 20, x * 3, alpha));
            }
        images.append(image);
    }
    return animation_of(images, 1, 12, 2);
}

// A sticker drawn on once, then back as it was: the second frame is best thrown away.
Animation there_and_back()
{
    QImage base = with_square(clear_canvas(), QRect(5, 5, 30, 30), qRgba(20, 120, 220, 255));
    // The star lies wholly outside the blue square, on clear canvas, and is half see-through.
    // Frames 1, 3 and 5 are the same picture.
    const QImage star = with_square(base, QRect(40, 20, 10, 10), qRgba(255, 230, 0, 180));
    return animation_of({base, star, base, star, base});
}

Animation indexed_frames()
{
    // Two entries have alpha 0, one of them with a colour. They are different table entries but
    // look the same on screen.
    const QList<QRgb> table = {qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 128), qRgb(0, 255, 0),
                               qRgb(0, 0, 255), qRgba(9, 9, 9, 0)};
    QList<QImage> images;
    for (int i = 0; i < 5; ++i) {
        QImage image(QSize(40, 30), QImage::Format_Indexed8);
        image.setColorTable(table);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, uint((x / 8 + y / 6 + i) % table.size()));
        // For an indexed image setPixel took a table index above, not a colour. Each frame shifts
        // the pattern of 8 × 6 cells by one entry, so every pixel's index changes from frame to
        // frame.
        images.append(image);
    }
    return animation_of(images, 3, 100);
}

// Pixels transparent but with colour: a viewer shows them all alike, as nothing.
Animation coloured_transparency()
{
    QImage first = clear_canvas();
    QImage second = clear_canvas();
    // The two rows differ only in the colour of pixels with alpha 0. The 2 × 2 square is the one
    // visible change between the frames.
    for (int x = 0; x < 64; ++x) {
        first.setPixel(x, 3, qRgba(x * 4, 0, 0, 0));
        second.setPixel(x, 3, qRgba(0, x * 4, 0, 0));
    }
    return animation_of({first, with_square(second, QRect(1, 1, 2, 2), qRgb(1, 2, 3))});
}

// Exactly 256 opaque colours, and none transparent: a palette with no room to leave pixels be.
Animation full_palette(int colours)
{
    QList<QImage> images;
    for (int i = 0; i < 3; ++i) {
        QImage image(QSize(32, 16), QImage::Format_ARGB32);
        // 512 pixels fill the 32 × 16 image, so every colour appears at least once. With 257, the
        // last n gives red 256, which qRgb cuts to 0; green 128 still sets it apart from n = 0.
        for (int n = 0; n < 512; ++n)
            image.setPixel(n % 32, n / 32, qRgb(n % colours, (n % colours) / 2, 7));
        // The square has the colour of n = 0, so it changes pixels without adding a colour to the
        // count.
        images.append(with_square(image, QRect(i * 5, 0, 3, 3), qRgb(0, 0, 7)));
    }
    return animation_of(images);
}

// Premultiplying turns any pixel of alpha 0 into plain 0, whatever colour it carried, so pictures
// that look alike also compare alike.
QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The first pixel where two images differ, as text; empty when they are alike.
QString first_difference(const QImage &actual, const QImage &expected)
{
    // Sizes come first, since the loop below uses the bounds of one image to read both.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
                .arg(actual.width())
                .arg(actual.height())
                .arg(expected.width())
                .arg(expected.height());
    const QImage a = premultiplied(actual), e = premultiplied(expected);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y))
                return QStringLiteral("(%1, %2): %3, expected %4")
                        .arg(x)
                        .arg(y)
                        .arg(a.pixel(x, y), 8, 16, QChar('0'))
                        .arg(e.pixel(x, y), 8, 16, QChar('0'));
    return QString();
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// Takes the file as well formed: the checksums are stepped over and not checked. Empty input gives
// an empty list.
QList<Chunk> chunks_of(const QByteArray &png)
{
    QList<Chunk> chunks;
    // The chunks start behind the 8 bytes of the signature. Each has 12 bytes besides its data:
    // the length, the type and the checksum, 4 each.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The frames apngdis writes for png, in play order; a skip message when it is not installed.
QList<QImage> apngdis_frames(const QByteArray &png, QString &skipped)
{
    // skipped is set only when the program is not there. Any other failure returns an empty list
    // and leaves skipped empty, so the caller's frame count fails instead of the row being
    // skipped.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("apngdis"));
    if (program.isEmpty()) {
        skipped = QStringLiteral("apngdis is not installed (Debian package apngdis): the second "
                                 "decoder is not compared");
        return {};
    }
    // The folder and its files go when this object does, so the frames have to be loaded before
    // the function returns.
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("anim.png"));
    if (!check_fixtures::write_file(file, png))
        return {};
    QProcess process;
    process.setWorkingDirectory(temp.path());
    process.start(program, {file, QStringLiteral("frame")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QStringList names = QDir(temp.path()).entryList({QStringLiteral("frame*.png")}, QDir::Files);
    // Play order needs frame 2 before frame 10, which a plain comparison of text would turn round.
    std::sort(names.begin(), names.end(), natural_order::less);
    QList<QImage> frames;
    for (const QString &name : names)
        frames.append(QImage(temp.filePath(name)));
    return frames;
}

// Byte 9 of IHDR is the colour type: 2 is RGB, 3 a palette and 6 RGB with alpha. If there is no
// IHDR, as with the empty bytes of a refused write, the result is empty.
QString style_name(const QByteArray &png)
{
    const QByteArray ihdr = chunks_of(png).value(0).data;
    return ihdr.size() == 13 ? QString::number(int(ihdr[9])) : QString();
}

} // namespace

class TestApngWriter : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data()
    {
        QTest::addColumn<Animation>("animation");
        // The colour type the writer should choose, or -1 where the row leaves that open. It is 3
        // while the colours of all frames fit one palette, 2 for more colours that are opaque, and
        // 6 for more with soft alpha.
        QTest::addColumn<int>("colour_type");
        QTest::newRow("one frame") << animation_of({moving_square().frames[2].image}) << 3;
        QTest::newRow("moving square") << moving_square() << 3;
        QTest::newRow("blink on a gradient") << blink_on_gradient() << 2;
        QTest::newRow("soft glow") << soft_glow() << 6;
        QTest::newRow("there and back") << there_and_back() << 3;
        QTest::newRow("indexed frames") << indexed_frames() << 3;
        QTest::newRow("coloured transparency") << coloured_transparency() << 3;
        QTest::newRow("256 colours") << full_palette(256) << 3;
        // One colour past what a palette can hold tips the same drawing over to RGB.
        QTest::newRow("257 colours") << full_palette(257) << 2;
        const QImage still = moving_square().frames[0].image;
        // Four equal pictures must stay four frames: round_trip compares the frame count, so the
        // writer may not merge them.
        QTest::newRow("identical frames") << animation_of({still, still, still, still}) << 3;
        for (const animation_corpus::Style &style : animation_corpus::styles(QSize(160, 135), 6))
            QTest::newRow(qPrintable(style.name)) << animation_of(style.frames) << -1;
    }

    // Every file shows exactly the pixels, delays and plays it was given, to the program's
    // reader and to apngdis.
    void round_trip()
    {
        QFETCH(Animation, animation);
        QFETCH(int, colour_type);
        const QByteArray png = apng_writer::write(animation);
        QVERIFY(!png.isEmpty());
        if (colour_type >= 0)
            QCOMPARE(style_name(png), QString::number(colour_type));

        const apng::Animation read = apng::decode(png);
        QVERIFY2(read.ok(), qPrintable(read.error_text));
        QVERIFY(read.animated);
        QVERIFY(read.default_image_is_first_frame);
        QCOMPARE(read.canvas, animation.size);
        QCOMPARE(read.plays, animation.plays);
        QCOMPARE(read.frames.size(), animation.frames.size());
        for (qsizetype i = 0; i < read.frames.size(); ++i) {
            // The fractions are compared as they were given, not just their value in milliseconds.
            // That works since no row uses a denominator of 0, which the reader would return as
            // 100.
            QCOMPARE(read.frames[i].delay_num, animation.frames[i].delay_num);
            QCOMPARE(read.frames[i].delay_den, animation.frames[i].delay_den);
            const QString difference = first_difference(read.frames[i].image,
                                                        animation.frames[i].image);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("frame %1: ").arg(i) + difference));
        }

        QString skipped;
        const QList<QImage> frames = apngdis_frames(png, skipped);
        // The program's own reader has passed by now; a skip says only that the second opinion is
        // missing.
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        QCOMPARE(frames.size(), animation.frames.size());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QString difference = first_difference(frames[i], animation.frames[i].image);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("apngdis, frame %1: ").arg(i) + difference));
        }
    }

    // Only what changed goes into a frame, and a frame that changes nothing costs a pixel.
    void frames_hold_only_what_changed()
    {
        const QByteArray png = apng_writer::write(moving_square());
        QList<QRect> regions;
        for (const Chunk &chunk : chunks_of(png)) {
            if (chunk.type == "fcTL") {
                const char *p = chunk.data.constData();
                // fcTL holds the sequence number, then width at 4, height at 8, x at 12 and y at
                // 16, whereas QRect wants x and y first.
                regions.append(QRect(int(qFromBigEndian<quint32>(p + 12)),
                                     int(qFromBigEndian<quint32>(p + 16)),
                                     int(qFromBigEndian<quint32>(p + 4)),
                                     int(qFromBigEndian<quint32>(p + 8))));
            }
        }
        QCOMPARE(regions.size(), 6);
        // The first frame is also the default image, and APNG then requires it to cover the whole
        // canvas.
        QCOMPARE(regions[0], QRect(0, 0, 64, 48));
        for (qsizetype i = 1; i < regions.size(); ++i)
            QVERIFY2(regions[i].width() <= 15 && regions[i].height() == 8,
                     qPrintable(QStringLiteral("frame %1 region %2x%3")
                                        .arg(i)
                                        .arg(regions[i].width())
                                        .arg(regions[i].height())));

        const QImage still = blink_on_gradient().frames[0].image;
        const QByteArray same = apng_writer::write(animation_of({still, still, still}));
        int one_pixel = 0;
        for (const Chunk &chunk : chunks_of(same))
            if (chunk.type == "fcTL" && qFromBigEndian<quint32>(chunk.data.constData() + 4) == 1
                && qFromBigEndian<quint32>(chunk.data.constData() + 8) == 1)
                ++one_pixel;
        // A frame cannot be of size zero, so the two that repeat the first are written as 1 × 1.
        // The first one still has the full size.
        QCOMPARE(one_pixel, 2);
    }

    // The fix-up writes its stickers on a pool: no state is shared between writes.
    void writes_alike_on_many_threads()
    {
        // Eight copies that share their pixel data, so the threads also read the same memory at
        // the same time.
        const QList<Animation>
                animations(8, animation_of(animation_corpus::styles(QSize(120, 100), 4)[3].frames));
        const QByteArray alone = apng_writer::write(animations.first());
        // Half of the lossless size, so that the fit cannot return the lossless file and the
        // palette path is run in parallel as well.
        const animation_bytes::Encoded fitted = animation_bytes::fit(animations.first(),
                                                                     alone.size() / 2);
        // blockingMapped returns when every write is done and keeps the input order, so the
        // lambdas may refer to locals of this function.
        const QList<QByteArray> written
                = QtConcurrent::blockingMapped(animations, [](const Animation &animation) {
                      return apng_writer::write(animation);
                  });
        const QList<QByteArray> fits
                = QtConcurrent::blockingMapped(animations, [&](const Animation &animation) {
                      return animation_bytes::fit(animation, alone.size() / 2).bytes;
                  });
        for (qsizetype i = 0; i < animations.size(); ++i) {
            QCOMPARE(written[i], alone);
            QCOMPARE(fits[i], fitted.bytes);
        }
    }

    void refuses_what_it_cannot_write()
    {
        // Empty bytes are the writer's answer to input it refuses. The two later cases each start
        // from an animation that can be written and spoil one frame, so there is a single reason
        // for the refusal.
        QVERIFY(apng_writer::write(Animation()).isEmpty());
        Animation wrong_size = moving_square();
        wrong_size.frames[3].image = clear_canvas(QSize(10, 10));
        QVERIFY(apng_writer::write(wrong_size).isEmpty());
        Animation no_table = indexed_frames();
        no_table.frames[1].image.setColorTable({});
        QVERIFY(apng_writer::write(no_table).isEmpty());
    }

    // A sticker written from clean frames passes the check of the animated kind.
    // Stickers written from clean frames pass the check of the animated kind, whatever
    // colour type the writer chose: full colour with alpha, a lossless palette, one palette
    // from the quantiser. The written set's main.png is written too.
    void passes_the_check()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        // Starts from a complete set on disk; the files written below take the places of three
        // stickers and the main picture, so the check sees a full folder.
        QVERIFY(animated_fixtures::write_clean_animated_set(folder));
        const QDir dir(folder);
        QList<QImage> images;
        for (const apng_chunks::Frame &frame : animated_fixtures::clean_frames(5, 10, 1, 5)) {
            // Shades in the drawing, beyond what one palette holds without loss.
            QImage image = frame.image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Only opaque pixels change, so the soft edges stay as drawn. The low four
                    // bits of red are replaced: a red of 0xc8 where x + y is 21 becomes 0xc0 | 5 =
                    // 0xc5. One flat colour thus turns into up to 16.
                    if (qAlpha(p) == 255)
                        image.setPixel(x, y,
                                       qRgb((qRed(p) & 0xf0) | ((x + y) % 16), qGreen(p), qBlue(p)));
                }
            images.append(image);
        }
        const Animation clean = animation_of(images, 1, 5, 1);
        const QByteArray full = apng_writer::write(clean);
        const QByteArray palette = animation_bytes::fit(clean, full.size() / 2).bytes;
        // A single flat colour that moves to the right and back, so the lossless file can use a
        // palette without any quantising.
        const Animation flat
                = animation_of({with_square(clear_canvas(QSize(270, 200)), QRect(20, 20, 200, 150),
                                            qRgb(200, 30, 30)),
                                with_square(clear_canvas(QSize(270, 200)), QRect(30, 20, 200, 150),
                                            qRgb(200, 30, 30)),
                                with_square(clear_canvas(QSize(270, 200)), QRect(40, 20, 200, 150),
                                            qRgb(200, 30, 30)),
                                with_square(clear_canvas(QSize(270, 200)), QRect(30, 20, 200, 150),
                                            qRgb(200, 30, 30)),
                                with_square(clear_canvas(QSize(270, 200)), QRect(20, 20, 200, 150),
                                            qRgb(200, 30, 30))},
                               1, 5, 2);
        const QByteArray lossless_palette = apng_writer::write(flat);
        // Makes sure the three files really cover the three cases; otherwise the check below could
        // pass on files of one kind.
        QCOMPARE(style_name(full), QStringLiteral("6"));
        QCOMPARE(style_name(palette), QStringLiteral("3"));
        QCOMPARE(style_name(lossless_palette), QStringLiteral("3"));
        QVERIFY(check_fixtures::write_file(dir.filePath(QStringLiteral("03.png")), full));
        QVERIFY(check_fixtures::write_file(dir.filePath(QStringLiteral("04.png")), palette));
        QVERIFY(check_fixtures::write_file(dir.filePath(QStringLiteral("05.png")),
                                           lossless_palette));
        QList<QImage> main_images;
        for (const apng_chunks::Frame &frame :
             animated_fixtures::clean_frames(2, 5, 1, 5, QSize(240, 240)))
            main_images.append(frame.image.convertToFormat(QImage::Format_ARGB32));
        QVERIFY(check_fixtures::write_file(dir.filePath(QStringLiteral("main.png")),
                                           apng_writer::write(animation_of(main_images, 1, 5, 1))));
        const headless_program::Finished finished = headless_program::run(
                {QStringLiteral("--check"), folder, QStringLiteral("--kind"),
                 QStringLiteral("animated")});
        // The whole output is compared, so a mere warning fails the test too. The printed text
        // also says more on failure than the exit status, which is why it comes first.
        QCOMPARE(QString::fromUtf8(finished.out), QStringLiteral("0 errors, 0 warnings\n"));
        QCOMPARE(finished.status, 0);
    }

    void fit_without_loss_when_it_fits()
    {
        const Animation animation = soft_glow();
        const QByteArray lossless = apng_writer::write(animation);
        // The budget is exactly the size of the lossless file: a file equal to the budget counts
        // as fitting. 0 colours then means that no palette was made, and the quality stays at 100.
        const animation_bytes::Encoded encoded = animation_bytes::fit(animation, lossless.size());
        QCOMPARE(encoded.bytes, lossless);
        QCOMPARE(encoded.colours, 0);
        QCOMPARE(encoded.quality, 100);
    }

    // Over the budget, one palette for every frame: the file fits, reads back as the palette
    // frames exactly, stays close to the source and keeps clear pixels clear.
    void fit_with_one_palette()
    {
        const animation_corpus::Style glow = animation_corpus::styles(QSize(320, 270), 12)[2];
        const Animation animation = animation_of(glow.frames);
        const qint64 lossless = apng_writer::write(animation).size();
        // A third of the lossless size rules out the lossless result, so fit has to reduce the
        // colours.
        const qint64 budget = lossless / 3;
        const animation_bytes::Encoded encoded = animation_bytes::fit(animation, budget);
        QVERIFY2(encoded.bytes.size() <= budget,
                 qPrintable(QStringLiteral("%1 > %2").arg(encoded.bytes.size()).arg(budget)));
        QVERIFY(encoded.colours > 0 && encoded.colours <= 256);
        QVERIFY(encoded.quality < 100);

        const apng::Animation read = apng::decode(encoded.bytes);
        QVERIFY2(read.ok(), qPrintable(read.error_text));
        QCOMPARE(read.frames.size(), animation.frames.size());
        for (qsizetype i = 0; i < read.frames.size(); ++i) {
            const QImage shown = read.frames[i].image.convertToFormat(QImage::Format_ARGB32);
            const QImage &source = animation.frames[i].image;
            // Both a light and a dark ground are needed, as an error in half-clear pixels can
            // vanish on a ground of a similar colour.
            QVERIFY(image_fidelity::ssim(shown, source, Qt::white) > 0.9);
            QVERIFY(image_fidelity::ssim(shown, source, QColor(0x33, 0x33, 0x33)) > 0.9);
            QSet<int> alphas;
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    alphas.insert(qAlpha(shown.pixel(x, y)));
                    // A clear source pixel must be exactly 0 in the result. A palette entry with
                    // even slight alpha would show up as a haze around the drawing.
                    if (qAlpha(source.pixel(x, y)) == 0)
                        QCOMPARE(shown.pixel(x, y), 0u);
                }
            // Counted for each frame by itself. With fewer than 8 levels of alpha, the fade would
            // show visible bands.
            QVERIFY2(alphas.size() >= 8, "the glow's fade became steps");
        }
    }

    void fit_gives_the_smallest_when_nothing_fits()
    {
        const Animation animation = animation_of(
                animation_corpus::styles(QSize(160, 135), 6)[1].frames);
        // No animation of this size fits 100 bytes, so fit has to return a file over the budget,
        // not an empty one. A caller must therefore compare the size with the budget itself.
        const animation_bytes::Encoded encoded = animation_bytes::fit(animation, 100);
        QVERIFY(encoded.bytes.size() > 100);
        QVERIFY(encoded.colours > 0);
        // Quantising at the lowest aim gives a size to measure against: what fit returns may be
        // smaller, but not larger.
        const animation_bytes::Quantised lowest
                = animation_bytes::quantise(animation, animation_bytes::lowest_aim);
        QVERIFY(encoded.bytes.size() <= apng_writer::write(lowest.animation).size());
        QVERIFY(apng::decode(encoded.bytes).ok());
    }

    // The corpus's figures: bytes without loss and with one palette, and the fidelity on a white
    // and a dark ground, per style. A palette of 256 colours keeps every style at SSIM 0.95.
    void corpus()
    {
        const QColor dark(0x33, 0x33, 0x33);
        qInfo("%-13s %9s %8s %9s %7s %4s %7s %7s %6s %6s", "style", "lossless", "ms", "palette",
              "ms", "col", "ssim-w", "ssim-d", "psnr-w", "psnr-d");
        for (const animation_corpus::Style &style : animation_corpus::styles(QSize(320, 270), 12)) {
            const Animation animation = animation_of(style.frames);
            QElapsedTimer timer;
            timer.start();
            const QByteArray lossless = apng_writer::write(animation);
            // restart() returns the time so far and starts again from zero, so the second figure
            // covers quantising and writing the palette file, but not the decoding.
            const qint64 lossless_ms = timer.restart();
            const animation_bytes::Quantised quantised = animation_bytes::quantise(animation, 100);
            const QByteArray palette = apng_writer::write(quantised.animation);
            const qint64 palette_ms = timer.elapsed();
            const apng::Animation read = apng::decode(palette);
            QVERIFY(read.ok());
            // Starting values at the top of each scale; the loop only lowers them, so every figure
            // is that of the style's worst frame.
            double ssim_white = 1, ssim_dark = 1, psnr_white = 99, psnr_dark = 99;
            for (qsizetype i = 0; i < read.frames.size(); ++i) {
                const QImage shown = read.frames[i].image;
                const QImage &source = style.frames[i];
                ssim_white = std::min(ssim_white, image_fidelity::ssim(shown, source, Qt::white));
                ssim_dark = std::min(ssim_dark, image_fidelity::ssim(shown, source, dark));
                psnr_white = std::min(psnr_white, image_fidelity::psnr(shown, source, Qt::white));
                psnr_dark = std::min(psnr_dark, image_fidelity::psnr(shown, source, dark));
            }
            // The widths match those of the heading above, so a change to one needs the same in
            // the other. The sizes are cast to qint64 because %lld must get exactly that width.
            qInfo("%-13s %9lld %8lld %9lld %7lld %4d %7.4f %7.4f %6.1f %6.1f",
                  qPrintable(style.name), qint64(lossless.size()), lossless_ms,
                  qint64(palette.size()), palette_ms, quantised.colours, ssim_white, ssim_dark,
                  psnr_white, psnr_dark);
            // Only SSIM can fail the test. Sizes, times and PSNR are printed for comparison, as
            // times depend on the machine.
            QVERIFY2(ssim_white >= 0.95 && ssim_dark >= 0.95, qPrintable(style.name));
        }
    }
};

// With Qt's GUI module linked in, this starts a GUI application, so the run needs a working
// platform plugin even though no window is shown.
QTEST_MAIN(TestApngWriter)
#include "tst_apng_writer.moc"
