/*
 * Feeds PNG and APNG bytes, nearly all built in memory, to apng::decode and compares canvas,
 * frames, timing, flags and error with known values. A function ending in _data fills Qt Test's
 * table and its partner fetches each row by column name, so names and types must agree on both
 * sides. check_bounds holds what is true of a good and of a failed result alike, and several tests
 * add it to their own checks. Where a still picture matters, the same bytes also go through
 * ImageCache::decode_bytes or Qt's own reader. The allocation limit is state of the whole process,
 * put back after every test.
 */
#include "apng.h"
#include "apng_fixtures.h"
#include "apng_writer.h"
#include "check_fixtures.h"
#include "image_cache.h"
#include "png_data.h"
#include "png_facts.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>

using namespace apng_fixtures;

// Lets an error code travel in a QVariant, as a column of malformed_data's table does. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(apng::Error)

#if defined(__SANITIZE_ADDRESS__)
// Under ASan an allocation far beyond the allocation limit fails the run instead of passing
// unseen, as the untouched pages of a huge malloc cost nothing.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime asks for this before main runs, so no test code could set it in
    // time. The figure is in MB and leaves room above the 128 MB that cleanup() allows the image
    // reader.
    return "max_allocation_size_mb=512";
}
#endif

namespace {

// Frames are stored premultiplied. The colours compared through here are opaque or clear, for
// which the premultiplied and the plain value agree.
QRgb at(const apng::Frame &frame, int x, int y)
{
    return frame.image.pixel(x, y);
}

// What holds for every result, whatever the input.
void check_bounds(const apng::Animation &animation)
{
    // A failed decode may still carry one frame, so that a caller has something to show, but no
    // more than that. A check that fails here leaves only this function: the test is marked as
    // failed, yet its caller runs on.
    if (!animation.ok()) {
        QVERIFY(!animation.error_text.isEmpty());
        QVERIFY(animation.frames.size() <= 1);
    } else {
        QVERIFY(animation.error_text.isEmpty());
        QVERIFY(!animation.frames.isEmpty());
    }
    // Each frame is a finished canvas, not the rectangle stored in the file; region tells which
    // part of the canvas that rectangle covered.
    for (const apng::Frame &frame : animation.frames) {
        QCOMPARE(frame.image.size(), animation.canvas);
        QCOMPARE(frame.image.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(QRect(QPoint(0, 0), animation.canvas).contains(frame.region));
    }
    // The limit is in MB and is widened before it is multiplied, as 2048 * 1024 * 1024 no longer
    // fits an int. A limit of 0, which means none to Qt, would fail here for any frame, so tests
    // must keep it above 0.
    QVERIFY(animation.frame_bytes() <= qint64(QImageReader::allocationLimit()) * 1024 * 1024);
}

// Samples of 16 bits a channel; 8-bit v as v * 257, so that Qt's rounding gives v back.
struct Rgb16
{
    quint16 red, green, blue;
};

// 0x11 * 257 is 0x1111, and likewise for the other two channels, so a reader that ignored the key
// would show this colour as 0xff112233.
constexpr Rgb16 key{0x1111, 0x2222, 0x3333};
// 0x3334 is 13108, and 13108 / 257 rounds to 51, or 0x33. A reader that compares with the key only
// after reducing to 8 bits would make this colour transparent by mistake.
constexpr Rgb16 near_key{0x1111, 0x2222, 0x3334}; // the key's colour in 8 bits, not the key
constexpr Rgb16 red16{0xffff, 0, 0};
constexpr Rgb16 green16{0, 0xffff, 0};
constexpr Rgb16 blue16{0, 0, 0xffff};

// A 16-bit RGB PNG of pixels (rows of columns) with the key as its tRNS. Its rows carry the five
// filters in turn, and interlaced it holds the seven passes of Adam7.
QByteArray sixteen_bit_png(const QList<QList<Rgb16>> &pixels, bool interlaced)
{
    // Needs at least one row, and rows of equal length: the width comes from the first row and is
    // used to index all the others.
    const int height = int(pixels.size()), width = int(pixels.first().size());
    auto bytes_of = [](const Rgb16 &p) {
        QByteArray out;
        // PNG stores samples with the high byte first, so a pixel takes 6 bytes. The tRNS chunk
        // for RGB has the same layout, which is why the key goes through this function too.
        for (quint16 v : {p.red, p.green, p.blue})
            out += apng_writer::be16(v);
        return out;
    };
    QByteArray data;
    // Kept outside add_rows so that the cycle runs on from pass to pass. Three plain rows get
    // filters 0, 1 and 2; a 5 × 3 picture interlaced has seven rows in its passes, which get 0, 1,
    // 2, 3, 4, 0 and 1.
    int filter = 0;
    auto add_rows = [&](int x0, int dx, int y0, int dy) {
        // Starts empty for every pass: the filters count the row above a pass's first row as
        // zeros, and rows of another pass may differ in length.
        QByteArray previous;
        for (int y = y0; y < height; y += dy) {
            QByteArray raw;
            for (int x = x0; x < width; x += dx)
                raw += bytes_of(pixels[y][x]);
            // A pass without columns has no rows in the stream at all, not even their filter
            // bytes. A picture 4 pixels wide has none in the second pass, which starts at column
            // 4.
            if (raw.isEmpty())
                return;
            QByteArray row(1, char(filter));
            for (qsizetype i = 0; i < raw.size(); ++i) {
                // The three neighbours a filter predicts from: a is the same byte of the pixel to
                // the left, 6 bytes back, b the byte above, and c the one above to the left. Those
                // outside the pass count as 0.
                const int a = i >= 6 ? uchar(raw[i - 6]) : 0;
                const int b = previous.isEmpty() ? 0 : uchar(previous[i]);
                const int c = i >= 6 && !previous.isEmpty() ? uchar(previous[i - 6]) : 0;
                const int p = a + b - c;
                // Paeth takes the neighbour nearest to a + b - c, and a tie goes to a before b
                // before c. A decoder settles ties in the same order, so the comparisons must stay
                // as they are. With a = 10, b = 20 and c = 15, p is 15 and c is chosen.
                const int paeth = std::abs(p - a) <= std::abs(p - b)
                                                  && std::abs(p - a) <= std::abs(p - c)
                                          ? a
                                  : std::abs(p - b) <= std::abs(p - c) ? b
                                                                       : c;
                const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
                // The cast keeps the difference modulo 256: a byte of 3 predicted as 5 is stored
                // as 0xfe, and the decoder's 0xfe + 5 wraps back to 3.
                row += char(uchar(raw[i]) - predicted[filter]);
            }
            data += row;
            // The next row predicts from the unfiltered bytes, since those are what a decoder has
            // rebuilt by then; the filtered row would be wrong here.
            previous = raw;
            filter = (filter + 1) % 5;
        }
    };
    if (interlaced) {
        // First column and column step of each Adam7 pass, with the rows' values below. In a 5 × 3
        // picture the third pass starts at row 4 and so stays empty, while the sixth has columns 1
        // and 3 of rows 0 and 2.
        const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass)
            add_rows(x0[pass], dx[pass], y0[pass], dy[pass]);
    } else {
        add_rows(0, 1, 0, 1);
    }
    // After the size come 16 bits a sample, colour type 2 for RGB, the compression and filter
    // methods, and the interlace flag. The explicit length of 4 is needed because the literal
    // holds zero bytes, which would otherwise end it early.
    const QByteArray ihdr = apng_writer::be32(quint32(width)) + apng_writer::be32(quint32(height))
                            + QByteArray("\x10\x02\x00\x00", 4) + char(interlaced ? 1 : 0);
    // tRNS has to come before IDAT for a reader to apply it. qCompress puts the plain size in 4
    // bytes ahead of the zlib stream; PNG has no such prefix, so it is dropped.
    return apng_writer::assemble({{"IHDR", ihdr},
                                  {"tRNS", bytes_of(key)},
                                  {"IDAT", qCompress(data).mid(4)},
                                  {"IEND", QByteArray()}});
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks like an empty one, so the caller has to check for empty
    // bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test finds the tests through these slots and runs them in the order they are declared. A slot
// with a _data partner runs once for each row of the partner's table.
class TestApng : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void still_png_is_one_frame();
    void dispose_and_blend_data();
    void dispose_and_blend();
    void blend_over_mixes_partial_alpha();
    void frame_lands_at_its_offset_data();
    void frame_lands_at_its_offset();
    void delays_data();
    void delays();
    void plays_data();
    void plays();
    void default_image_outside_the_animation();
    void fctl_before_actl();
    void one_frame_apart_from_the_default_image();
    void still_with_stream_past_its_rows_data();
    void still_with_stream_past_its_rows();
    void sixteen_bit_rgb_with_colour_key_data();
    void sixteen_bit_rgb_with_colour_key();
    void colour_types_data();
    void colour_types();
    void colour_chunks_change_no_pixels_data();
    void colour_chunks_change_no_pixels();
    void malformed_data();
    void malformed();
    void every_truncation_is_an_error();
    void every_changed_byte_is_caught();
    void allocation_limit_bounds_canvas_and_frames();
    void frame_count_is_bounded();
    void regression_files_data();
    void regression_files();
};

// Runs after every test row, even one that failed or returned early.
// allocation_limit_bounds_canvas_and_frames lowers the limit to 1 MB, and without this step the
// tests after it would run under that limit.
void TestApng::cleanup()
{
    QImageReader::setAllocationLimit(128);
}

// A PNG without acTL is a good result of one frame, not an error. Its picture counts as the first
// frame although nothing is animated, and the last pixel checked is the far corner, so the final
// row and column were read.
void TestApng::still_png_is_one_frame()
{
    const apng::Animation animation = apng::decode(still());
    check_bounds(animation);
    QVERIFY(animation.ok());
    QVERIFY(!animation.has_actl);
    QVERIFY(!animation.animated);
    QVERIFY(animation.default_image_is_first_frame);
    QCOMPARE(animation.canvas, QSize(5, 3));
    QCOMPARE(animation.frames.size(), 1);
    QCOMPARE(animation.frames[0].region, QRect(0, 0, 5, 3));
    QCOMPARE(at(animation.frames[0], 4, 2), blue);
}

// Frame 1 red in columns 0-3; frame 2 a green column at canvas column 2 with clear columns 3-5
// in the region (2..5, 2..5); frame 3 a yellow pixel at (0, 0). Points: (1, 1) outside frame
// 2, (2, 3) under its green, (3, 3) under its clear part.
void TestApng::dispose_and_blend_data()
{
    // These are the codes as fcTL stores them: dispose 0 is none, 1 background, 2 previous; blend
    // 0 is source, 1 is over.
    QTest::addColumn<int>("dispose1");
    QTest::addColumn<int>("blend2");
    QTest::addColumn<int>("dispose2");
    QTest::addColumn<QList<QRgb>>("second"); // frame 2 at (1, 1), (2, 3), (3, 3)
    QTest::addColumn<QList<QRgb>>("third");  // frame 3 at the same points

    // Source copies the clear part of the region as well, so (3, 3) turns clear. With over, in the
    // next row, a clear pixel leaves the red beneath it.
    QTest::newRow("none, source, none")
            << 0 << 0 << 0 << QList<QRgb>{red, green, clear} << QList<QRgb>{red, green, clear};
    QTest::newRow("none, over, none")
            << 0 << 1 << 0 << QList<QRgb>{red, green, red} << QList<QRgb>{red, green, red};
    // Background clears frame 2's region and nothing else: (1, 1) lies outside it and stays red,
    // while both other points turn clear.
    QTest::newRow("none, over, background")
            << 0 << 1 << 1 << QList<QRgb>{red, green, red} << QList<QRgb>{red, clear, clear};
    QTest::newRow("none, source, background")
            << 0 << 0 << 1 << QList<QRgb>{red, green, clear} << QList<QRgb>{red, clear, clear};
    // Previous brings back the canvas from before frame 2 was drawn, so the green is gone and its
    // red returns.
    QTest::newRow("none, over, previous")
            << 0 << 1 << 2 << QList<QRgb>{red, green, red} << QList<QRgb>{red, red, red};
    QTest::newRow("none, source, previous")
            << 0 << 0 << 2 << QList<QRgb>{red, green, clear} << QList<QRgb>{red, red, red};
    QTest::newRow("background, over, none")
            << 1 << 1 << 0 << QList<QRgb>{clear, green, clear} << QList<QRgb>{clear, green, clear};
    // Here the canvas to go back to is the one that frame 1's disposal had already cleared, so
    // going back shows clear points and not red ones.
    QTest::newRow("background, source, previous")
            << 1 << 0 << 2 << QList<QRgb>{clear, green, clear} << QList<QRgb>{clear, clear, clear};
    // The first frame has no earlier canvas to go back to: previous clears like background.
    QTest::newRow("previous on the first frame")
            << 2 << 1 << 0 << QList<QRgb>{clear, green, clear} << QList<QRgb>{clear, green, clear};
}

void TestApng::dispose_and_blend()
{
    QFETCH(int, dispose1);
    QFETCH(int, blend2);
    QFETCH(int, dispose2);
    QFETCH(QList<QRgb>, second);
    QFETCH(QList<QRgb>, third);

    const apng::Animation animation = apng::decode(
            dispose_blend(quint8(dispose1), quint8(blend2), quint8(dispose2)));
    check_bounds(animation);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QVERIFY(animation.animated);
    QCOMPARE(animation.frames.size(), 3);
    // The casts only work because the enumerators have the same numbers as the codes in the file.
    QCOMPARE(animation.frames[1].dispose, apng::Dispose(dispose2));
    QCOMPARE(animation.frames[1].blend, apng::Blend(blend2));

    // In the order of the lists in the table. Frame 1 is red at all three points, so any other
    // colour there comes from the disposal or from a later frame.
    const QList<QPoint> points{{1, 1}, {2, 3}, {3, 3}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(at(animation.frames[0], points[i].x(), points[i].y()), red);
        QCOMPARE(at(animation.frames[1], points[i].x(), points[i].y()), second[i]);
        QCOMPARE(at(animation.frames[2], points[i].x(), points[i].y()), third[i]);
    }
    QCOMPARE(at(animation.frames[0], 5, 0), clear);
    QCOMPARE(at(animation.frames[2], 0, 0), yellow);
}

void TestApng::blend_over_mixes_partial_alpha()
{
    // The second frame is one pixel of blue at alpha 0x80. Its last value, 1, asks for over;
    // source would put the half-clear blue on the canvas unmixed.
    const QByteArray file = apng_writer::apng(QSize(2, 1),
                                              {{filled(QSize(2, 1), red)},
                                               {filled(QSize(1, 1), 0x800000ff), {}, 1, 10, 0, 1}});
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    const QColor mixed = QColor::fromRgba(at(animation.frames[1], 0, 0));
    QCOMPARE(mixed.alpha(), 255);
    // Alpha 128 of 255 leaves 255 * 127 / 255 = 127 of the red and adds 128 of blue. One step of
    // difference is allowed for the rounding of premultiplied values.
    QVERIFY(qAbs(mixed.red() - 127) <= 1);
    QCOMPARE(mixed.green(), 0);
    QVERIFY(qAbs(mixed.blue() - 128) <= 1);
    QCOMPARE(at(animation.frames[1], 1, 0), red);
}

void TestApng::frame_lands_at_its_offset_data()
{
    // The canvas is 7 × 5, so "right edge" ends at 5 + 2 = 7 and "bottom edge" at 4 + 1 = 5: the
    // regions touch the border without crossing it.
    QTest::addColumn<QRect>("region");
    QTest::newRow("top left") << QRect(0, 0, 2, 3);
    QTest::newRow("right edge") << QRect(5, 0, 2, 5);
    QTest::newRow("bottom edge") << QRect(1, 4, 6, 1);
    QTest::newRow("inside") << QRect(3, 1, 3, 2);
    QTest::newRow("one pixel in the far corner") << QRect(6, 4, 1, 1);
}

void TestApng::frame_lands_at_its_offset()
{
    QFETCH(QRect, region);
    const QSize canvas(7, 5);
    const QByteArray file = apng_writer::apng(canvas,
                                              {{filled(canvas, red)},
                                               {filled(region.size(), green), region.topLeft()}});
    const apng::Animation animation = apng::decode(file);
    check_bounds(animation);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QCOMPARE(animation.frames[1].region, region);
    // Checks the whole canvas, not just the region, so that a frame shifted or sized wrongly by
    // one pixel shows up on either side of its border.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x)
            QCOMPARE(at(animation.frames[1], x, y), region.contains(x, y) ? green : red);
    }
}

void TestApng::delays_data()
{
    // The denominator has an expected value of its own because a stored 0 is read as 100: 7/0
    // becomes 7/100 s, or 70 ms.
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<int>("expected_den");
    QTest::addColumn<int>("ms");
    QTest::newRow("1/10 s") << 1 << 10 << 10 << 100;
    QTest::newRow("den 0 means hundredths") << 7 << 0 << 100 << 70;
    QTest::newRow("zero delay") << 0 << 0 << 100 << 0;
    QTest::newRow("thirds round to the millisecond") << 1 << 3 << 3 << 333;
    QTest::newRow("two thirds round up") << 2 << 3 << 3 << 667;
    // 65535 s is 65,535,000 ms, the largest delay two 16-bit fields can hold, and it still fits an
    // int.
    QTest::newRow("longest") << 65535 << 1 << 1 << 65535000;
    QTest::newRow("half a millisecond rounds up") << 1 << 2000 << 2000 << 1;
}

void TestApng::delays()
{
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(int, expected_den);
    QFETCH(int, ms);
    // The second frame's delay is the same in every row: 1/0 is read as 1/100 s, which gives the
    // 10 ms checked at the end.
    const QByteArray file
            = apng_writer::apng(QSize(2, 2),
                                {{filled(QSize(2, 2), red), {}, quint16(num), quint16(den)},
                                 {filled(QSize(2, 2), green), {}, 1, 0}});
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QCOMPARE(int(animation.frames[0].delay_num), num);
    QCOMPARE(int(animation.frames[0].delay_den), expected_den);
    QCOMPARE(animation.frames[0].delay_ms(), ms);
    QCOMPARE(animation.frames[1].delay_ms(), 10);
}

void TestApng::plays_data()
{
    // 0 in acTL stands for endless play. The largest value needs all 32 bits without a sign and
    // would turn into -1 in an int.
    QTest::addColumn<quint32>("plays");
    QTest::newRow("forever") << 0u;
    QTest::newRow("once") << 1u;
    QTest::newRow("four times") << 4u;
    QTest::newRow("largest") << 0xffffffffu;
}

void TestApng::plays()
{
    QFETCH(quint32, plays);
    apng_writer::Options options;
    options.plays = plays;
    const QByteArray file = apng_writer::apng(QSize(2, 2),
                                              {{filled(QSize(2, 2), red)},
                                               {filled(QSize(2, 2), green)}},
                                              options);
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QVERIFY(animation.has_actl);
    QCOMPARE(animation.plays, plays);
    // The count as acTL states it, which is kept apart from the number of frames decoded.
    QCOMPARE(animation.declared_frames, 2u);
}

void TestApng::default_image_outside_the_animation()
{
    // The yellow default image has no fcTL and so is not part of the animation. The numbering runs
    // through fcTL and fdAT together: 0 for the first fcTL, 1 for its fdAT, 2 for the second fcTL.
    const apng::Animation separate = apng::decode(separate_default_image());
    check_bounds(separate);
    QVERIFY2(separate.ok(), qPrintable(separate.error_text));
    QVERIFY(separate.animated);
    QVERIFY(!separate.default_image_is_first_frame);
    QCOMPARE(separate.frames.size(), 2);
    QCOMPARE(separate.frames[0].sequence, 0u);
    QCOMPARE(separate.frames[1].sequence, 2u); // after frame 1's fdAT
    QCOMPARE(at(separate.frames[0], 0, 0), red);
    QCOMPARE(at(separate.frames[1], 3, 3), green);
    // Qt's own reader shows the default image; the grid shows the first frame.
    QCOMPARE(QImage::fromData(separate_default_image()).pixel(0, 0), yellow);
    QCOMPARE(ImageCache::decode_bytes(separate_default_image()).pixel(0, 0), red);

    // Here the IDAT is the first frame and carries no sequence number. The second fcTL therefore
    // has 1, its fdAT 2 and the third fcTL 3.
    const apng::Animation first = apng::decode(three_frames());
    QVERIFY(first.default_image_is_first_frame);
    QCOMPARE(first.frames.size(), 3);
    QCOMPARE(first.frames[1].sequence, 1u);
    QCOMPARE(first.frames[2].sequence, 3u);
}

// acTL need only come before the image data: an fcTL before it is the first frame's.
void TestApng::fctl_before_actl()
{
    QList<apng_writer::Chunk> chunks = three_frames_chunks();
    // move() leaves acTL at the index fcTL had, and fcTL slides one place forward, so acTL ends up
    // just behind it. The check on the next line confirms this before anything depends on it.
    chunks.move(find(chunks, "acTL"), find(chunks, "fcTL"));
    QVERIFY(find(chunks, "fcTL") < find(chunks, "acTL"));
    const QByteArray file = apng_writer::assemble(chunks);
    const apng::Animation animation = apng::decode(file);
    check_bounds(animation);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QVERIFY(animation.default_image_is_first_frame);
    QCOMPARE(animation.frames.size(), 3);
    QCOMPARE(at(animation.frames[0], 0, 0), red);
    QCOMPARE(at(animation.frames[1], 0, 0), green);
    QCOMPARE(at(animation.frames[2], 1, 1), blue);
    // png_facts reads the same bytes on its own and must agree that the default image belongs to
    // the animation.
    const png_facts::Facts facts = png_facts::read(file);
    QVERIFY(facts.animated && !facts.default_image_apart());
}

// An APNG-aware viewer shows the animation, not a default image outside it: the grid's still is
// the first frame, as the check inspects it.
void TestApng::one_frame_apart_from_the_default_image()
{
    apng_writer::Options options;
    options.default_image = filled(QSize(4, 4), yellow);
    const QByteArray file = apng_writer::apng(QSize(4, 4), {{filled(QSize(4, 4), red)}}, options);
    QVERIFY(png_facts::read(file).default_image_apart());
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QCOMPARE(animation.frames.size(), 1);
    QCOMPARE(at(animation.frames[0], 0, 0), red);
    // The shortcut for the first frame and the grid's picture must both match what a full decode
    // gives, pixel for pixel.
    QCOMPARE(apng::first_frame(file), animation.frames[0].image);
    QCOMPARE(ImageCache::decode_bytes(file), animation.frames[0].image);

    // Broken before its first frame, it shows the default image, as Qt's reader does.
    QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(QSize(4, 4),
                                                                {{filled(QSize(4, 4), red)}},
                                                                options);
    // An fdAT starts with its sequence number. After the fcTL's 0 it has to be 1, so 7 breaks the
    // order before the first frame has any data.
    chunks = with_field(chunks, "fdAT", 0, 0, apng_writer::be32(7));
    const QByteArray broken = apng_writer::assemble(chunks);
    QCOMPARE(apng::decode(broken).error, apng::Error::BadSequence);
    QCOMPARE(ImageCache::decode_bytes(broken).pixel(0, 0), yellow);
}

void TestApng::still_with_stream_past_its_rows_data()
{
    // The excess is counted in MiB and shifted to bytes in the test. trimmed says whether
    // without_excess should return a new file or nothing.
    QTest::addColumn<qint64>("excess");
    QTest::addColumn<bool>("trimmed");
    QTest::newRow("none") << qint64(0) << false;
    QTest::newRow("16 MiB, within what zlib's ratio lets pass") << qint64(16) << false;
    QTest::newRow("1 GiB") << qint64(1024) << true;
    QTest::newRow("40 GiB in 40 MB") << qint64(40 * 1024) << true;
}

// libpng would inflate every byte after the last row: the stream is cut at the rows' end, and
// the picture is the one the rows hold.
void TestApng::still_with_stream_past_its_rows()
{
    QFETCH(qint64, excess);
    QFETCH(bool, trimmed);
    // A red diagonal that starts again at the top at column 32: row 0 has red at 0 and 32, row 1
    // at 1 and 33. No two rows are alike, so a lost or shifted row changes the picture.
    QImage drawn = filled(QSize(37, 32), clear);
    for (int x = 0; x < 37; ++x)
        drawn.setPixel(x, x % 32, red);
    const QByteArray file = check_fixtures::overlong_png(drawn, excess << 20);

    const std::optional<QByteArray> rows = png_data::without_excess(file);
    // No value means the file needs no cut and can be used as it is.
    QCOMPARE(rows.has_value(), trimmed);
    if (rows) {
        const QList<png_data::Chunk> chunks = *png_data::chunks_of(*rows);
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[1].type, QByteArrayView("IDAT"));
        const png_data::Inflated inflated = png_data::inflate(chunks[1].data, 1 << 20);
        QVERIFY(inflated.complete);
        // 32 rows, each of one filter byte and 37 pixels of 4 bytes: 32 * 149 = 4768 bytes, with
        // nothing behind the last row.
        QCOMPARE(inflated.size, qint64(32 * (1 + 37 * 4)));
    }
    // Images in different formats do not compare as equal, so the decoded one is converted first.
    const QImage decoded = ImageCache::decode_bytes(file).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(decoded, drawn);
}

void TestApng::sixteen_bit_rgb_with_colour_key_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("animated");
    // The key and its neighbour in value stand in every row, next to plain colours, so the rows
    // with different filters and most interlace passes meet both cases.
    const QList<QList<Rgb16>> pixels{{key, red16, near_key, green16, key},
                                     {green16, key, blue16, near_key, red16},
                                     {near_key, blue16, key, red16, green16}};
    QTest::newRow("still") << sixteen_bit_png(pixels, false) << false;
    QTest::newRow("still, interlaced") << sixteen_bit_png(pixels, true) << false;

    // The same picture as the first frame, then a frame that is the key all over.
    const QImage first = apng_writer::filled(QSize(5, 3), 0xff000000, QImage::Format_RGBX64);
    QList<apng_writer::Chunk> chunks
            = apng_writer::apng_chunks(QSize(5, 3), {{first},
                                                     {apng_writer::filled(QSize(5, 3), 0xff112233,
                                                                          QImage::Format_RGBX64)}});
    // Bytes 8 and 9 of IHDR are the bit depth and the colour type. They must say 16-bit RGB, as
    // the IDAT put in below was packed for that and would be misread under any other header.
    QCOMPARE(quint8(chunks[0].data[8]), quint8(16));
    QCOMPARE(quint8(chunks[0].data[9]), quint8(2));
    const QList<apng_writer::Chunk> still = apng_writer::split(sixteen_bit_png(pixels, false));
    // The first frame gets the hand-filtered rows in place of the writer's. Inserted before the
    // first fcTL, the tRNS also comes before the image data, and it applies to both frames.
    chunks[find(chunks, "IDAT")].data = still[find(still, "IDAT")].data;
    chunks.insert(find(chunks, "fcTL"), still[find(still, "tRNS")]);
    QTest::newRow("APNG") << apng_writer::assemble(chunks) << true;
}

// Qt 6.4 misreads these; the still, the grid's picture and every frame must show the key as
// transparent and every other colour as it is.
void TestApng::sixteen_bit_rgb_with_colour_key()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, animated);
    // The same layout as the pixels in the table: the key is clear, and its near neighbour shows
    // as 0xff112233, opaque.
    const QRgb expected[3][5] = {{clear, red, 0xff112233, green, clear},
                                 {green, clear, blue, 0xff112233, red},
                                 {0xff112233, blue, clear, red, green}};
    auto compare = [&expected](const QImage &image) {
        QCOMPARE(image.size(), QSize(5, 3));
        const QImage shown = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x)
                QCOMPARE(shown.pixel(x, y), expected[y][x]);
        }
    };
    compare(ImageCache::decode_bytes(file));
    // A failed QCOMPARE returns only from the lambda, so the test has to look for the failure
    // itself before it goes on.
    if (QTest::currentTestFailed())
        return;
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QCOMPARE(animation.frames.size(), animated ? 2 : 1);
    compare(animation.frames[0].image);
    // The first frame is blue at this point, so a clear pixel here can only come from the second
    // frame's key.
    if (animated)
        QCOMPARE(animation.frames[1].image.pixel(2, 1), clear);
}

void TestApng::colour_types_data()
{
    // Each row gives both frames in one pixel format, since a file has a single IHDR for all its
    // frames.
    QTest::addColumn<QImage>("first");
    QTest::addColumn<QImage>("second");
    const QSize canvas(4, 4), region(2, 2);
    QTest::newRow("RGBA") << filled(canvas, red) << filled(region, 0x8000ff00);
    QTest::newRow("RGB") << filled(canvas, red, QImage::Format_RGB32)
                         << filled(region, green, QImage::Format_RGB32);
    QTest::newRow("grey") << filled(canvas, 0xff808080, QImage::Format_Grayscale8)
                          << filled(region, 0xff202020, QImage::Format_Grayscale8);
    QTest::newRow("16-bit RGBA") << filled(canvas, red, QImage::Format_RGBA64)
                                 << filled(region, 0x400000ff, QImage::Format_RGBA64);
    // One palette for both frames, with a clear entry: PLTE and tRNS go into every frame.
    const QList<QRgb> palette{red, 0x80008000, clear};
    QTest::newRow("palette") << filled(canvas, red).convertToFormat(QImage::Format_Indexed8, palette)
                             << filled(region, 0x80008000)
                                        .convertToFormat(QImage::Format_Indexed8, palette);
}

void TestApng::colour_types()
{
    QFETCH(QImage, first);
    QFETCH(QImage, second);
    const QByteArray file = apng_writer::apng(first.size(), {{first}, {second, QPoint(1, 1)}});
    const apng::Animation animation = apng::decode(file);
    check_bounds(animation);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    QCOMPARE(animation.frames.size(), 2);
    const QImage expected_first = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected_second = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The first frame is the image Qt's reader shows for the file.
    QCOMPARE(animation.frames[0].image,
             QImage::fromData(file).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QCOMPARE(animation.frames[0].image, expected_first);
    // The second frame covers (1, 1) to (2, 2). The outer corners still show the first frame, and
    // the inner ones show the second frame's colour unmixed, half-clear ones included, so it
    // replaced what lay below.
    QCOMPARE(animation.frames[1].image.pixel(0, 0), expected_first.pixel(0, 0));
    QCOMPARE(animation.frames[1].image.pixel(1, 1), expected_second.pixel(0, 0));
    QCOMPARE(animation.frames[1].image.pixel(2, 2), expected_second.pixel(1, 1));
    QCOMPARE(animation.frames[1].image.pixel(3, 3), expected_first.pixel(3, 3));
}

// gAMA, cHRM, sRGB and iCCP give the canvas the colour space Qt's reader gives the still;
// Qt converts no pixels for them.
void TestApng::colour_chunks_change_no_pixels_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRgb>("first");
    QTest::addColumn<QRgb>("second");
    QTest::newRow("iCCP") << display_p3() << QRgb(0xff336699) << QRgb(0xff996633);

    // Index 1 is the place right after IHDR; colour chunks must come before the palette and the
    // image data. gAMA is inserted last and so stands ahead of cHRM. Its value is the gamma times
    // 100000, here 0.2.
    QList<apng_writer::Chunk> chunks = three_frames_chunks();
    // sRGB's white point and primaries, in 1/100000.
    chunks.insert(1, {"cHRM", QByteArray::fromHex("00007a26 00008084 0000fa00 000080e8"
                                                  "00007530 0000ea60 00003a98 00001770")});
    chunks.insert(1, {"gAMA", apng_writer::be32(20000)});
    QTest::newRow("gAMA and cHRM") << apng_writer::assemble(chunks) << red << green;

    chunks = three_frames_chunks();
    // The chunk's single byte is the rendering intent; 0 is perceptual.
    chunks.insert(1, {"sRGB", QByteArray(1, 0)});
    QTest::newRow("sRGB") << apng_writer::assemble(chunks) << red << green;
}

void TestApng::colour_chunks_change_no_pixels()
{
    QFETCH(QByteArray, file);
    QFETCH(QRgb, first);
    QFETCH(QRgb, second);
    const apng::Animation animation = apng::decode(file);
    QVERIFY2(animation.ok(), qPrintable(animation.error_text));
    const QColorSpace still_space = QImage::fromData(file).colorSpace();
    // Two invalid colour spaces would compare as equal, and the test would pass without having
    // seen one.
    QVERIFY(still_space.isValid());
    QCOMPARE(animation.frames[0].image.colorSpace(), still_space);
    QCOMPARE(animation.frames[1].image.colorSpace(), still_space);
    QCOMPARE(at(animation.frames[0], 1, 1), first);
    QCOMPARE(at(animation.frames[1], 1, 1), second);
}

void TestApng::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<apng::Error>("error");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("animated");
    // The fixtures bring their own expectations: the error, how many frames survive it, and
    // whether the file still counts as animated. newRow copies the name, so the temporary behind
    // qPrintable may go at the end of the statement.
    for (const Malformed &file : apng_fixtures::malformed())
        QTest::newRow(qPrintable(file.name))
                << file.bytes << file.error << file.frames << file.animated;
}

void TestApng::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(apng::Error, error);
    QFETCH(int, frames);
    QFETCH(bool, animated);
    const apng::Animation animation = apng::decode(bytes);
    check_bounds(animation);
    // The exact code is compared, so a file that is refused for another reason than the intended
    // one fails too.
    QCOMPARE(animation.error, error);
    QCOMPARE(animation.frames.size(), frames);
    QCOMPARE(animation.animated, animated);
    if (frames == 1) {
        // The first frame is whole: the base file's red, the still's blue.
        const QRgb colour = at(animation.frames[0], 0, 0);
        QVERIFY2(colour == red || colour == blue, qPrintable(QString::number(colour, 16)));
    }
}

void TestApng::every_truncation_is_an_error()
{
    const QByteArray whole = three_frames();
    // Starts with no bytes at all and stops one short of the whole file. A cut between two chunks
    // leaves each of them intact, and must still be reported because the end is missing.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const apng::Animation animation = apng::decode(whole.left(size));
        check_bounds(animation);
        QVERIFY2(animation.error == apng::Error::Truncated || animation.error == apng::Error::NotPng,
                 qPrintable(QStringLiteral("%1 bytes: %2").arg(size).arg(animation.error_text)));
    }
}

// Every byte after the signature is covered by a CRC or is a length, whose change the walk
// catches as well.
void TestApng::every_changed_byte_is_caught()
{
    const QByteArray whole = three_frames();
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QByteArray changed = whole;
        // Flipping one bit gives a different value for every byte, so no round of the loop tests
        // an unchanged file. The first 8 rounds hit the signature.
        changed[i] = char(changed[i] ^ 0x40);
        const apng::Animation animation = apng::decode(changed);
        check_bounds(animation);
        QVERIFY2(!animation.ok(), qPrintable(QStringLiteral("byte %1").arg(i)));
    }
}

void TestApng::allocation_limit_bounds_canvas_and_frames()
{
    // 300 × 300 at 4 bytes a pixel is 360,000 bytes: two fit in 1 MB, three do not.
    const QSize canvas(300, 300);
    const QByteArray file = apng_writer::apng(canvas, {{filled(canvas, red)},
                                                       {filled(QSize(1, 1), green)},
                                                       {filled(QSize(1, 1), blue)}});
    const apng::Animation roomy = apng::decode(file);
    QVERIFY2(roomy.ok(), qPrintable(roomy.error_text));
    QCOMPARE(roomy.frames.size(), 3);
    // The second and third frame change one pixel each, yet count in full, because every frame
    // holds a whole canvas.
    QCOMPARE(roomy.frame_bytes(), 3 * 360000);

    // 1 MB is 1,048,576 bytes: 720,000 for two canvases fit, 1,080,000 for three do not. The
    // decoder gives up with TooLarge and keeps only the first frame, complete to its last pixel.
    QImageReader::setAllocationLimit(1);
    const apng::Animation tight = apng::decode(file);
    check_bounds(tight);
    QCOMPARE(tight.error, apng::Error::TooLarge);
    QCOMPARE(tight.frames.size(), 1);
    QVERIFY(tight.animated);
    QCOMPARE(at(tight.frames[0], 299, 299), red);

    // A still over the limit is refused as Qt's reader refuses it, with the reason named.
    const QByteArray big_still = apng_writer::encode_png(filled(QSize(600, 600), red));
    const apng::Animation still = apng::decode(big_still);
    QCOMPARE(still.error, apng::Error::TooLarge);
    QVERIFY(still.frames.isEmpty());
    QVERIFY(!still.error_text.isEmpty());
}

void TestApng::frame_count_is_bounded()
{
    QList<apng_writer::Frame> frames;
    for (int i = 0; i < apng::max_frames; ++i)
        frames.append(apng_writer::Frame(filled(QSize(1, 1), i % 2 ? red : green)));
    QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(QSize(1, 1), frames);
    const apng::Animation most = apng::decode(apng_writer::assemble(chunks));
    QVERIFY2(most.ok(), qPrintable(most.error_text));
    QCOMPARE(most.frames.size(), apng::max_frames);

    // The first field of acTL is the frame count. Only the number is raised, no frame is added,
    // and the error must be about the count and not about a missing frame.
    chunks = with_field(chunks, "acTL", 0, 0, apng_writer::be32(apng::max_frames + 1));
    const apng::Animation too_many = apng::decode(apng_writer::assemble(chunks));
    check_bounds(too_many);
    QCOMPARE(too_many.error, apng::Error::FrameCount);
    QCOMPARE(too_many.frames.size(), 1);
}

// Inputs the fuzzer found faults with, kept as they were found.
void TestApng::regression_files_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(PELLAVO_APNG_DATA));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    // A missing folder gives an empty list as well. Skipping in the data function skips the whole
    // test.
    if (names.isEmpty())
        QSKIP("no regression files");
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void TestApng::regression_files()
{
    QFETCH(QString, path);
    const QByteArray bytes = read_file(path);
    // Without this, an unreadable file would pass: empty bytes give a proper error result, which
    // check_bounds accepts. The files have no expected error; they only have to end in a result
    // that keeps the bounds.
    QVERIFY(!bytes.isEmpty());
    check_bounds(apng::decode(bytes));
}

// Starts a core application without a GUI, which is enough for QImage. The moc output is included
// below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApng)
#include "tst_apng.moc"
