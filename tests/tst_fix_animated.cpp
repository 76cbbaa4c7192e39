// The animated fix-up: frame counts, timing and size fitted as the rules ask with the smallest
// change, frame folders read or refused with a clear reason, passing files copied byte for byte,
// and the copy of a set of frame folders passing the real check. The set is never touched.

#include "animated_fixtures.h"
#include "animation_size_fit.h"
#include "animation_timing_fit.h"
#include "check_fixtures.h"
#include "fix_animation.h"
#include "fix_command.h"
#include "fix_set.h"
#include "frame_count_fit.h"
#include "frame_source.h"
#include "natural_order.h"
#include "set_check.h"
#include "stamp_folder.h"
#include "test_files.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sys/stat.h>

using Delays = QList<std::pair<int, int>>; // num, den
// The alias is needed here as well as handy: a comma inside std::pair<int, int> would split the
// macro's argument in two. Declaring the three types lets addColumn and QFETCH carry them through
// the data tables below.
Q_DECLARE_METATYPE(Delays)
Q_DECLARE_METATYPE(check_rules::Rule)
Q_DECLARE_METATYPE(check_rules::Kind)

namespace {

using animated_frames::Animation;
using animated_frames::Delay;
using check_rules::Kind;
using check_rules::Rule;

// A disc of colour seed at step frame of a slide across size, with soft edges.
QImage disc_frame(const QSize &size, int frame, int frames, const QRect &area, int seed = 0)
{
    QImage image = check_fixtures::transparent_image(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 30, 30), 3));
    // Steps of 53 degrees keep the hues of neighbouring seeds well apart: seeds 0, 1 and 2 give 0,
    // 53 and 106, and seed 7 wraps from 371 to 11. Stickers of one set therefore differ from each
    // other.
    painter.setBrush(QColor::fromHsv(seed * 53 % 360, 160, 240));
    const double radius = std::min(area.width(), area.height()) / 3.0;
    // The 4 px taken off leave 2 px at either end, room for the half of the 3 px pen that lies
    // outside the radius. For an area 284 x 234 at left 8, the radius is 78 and the travel 124, so
    // the centre goes from x 88 to 212 and the disc ends at 290, inside the area's 292.
    const double travel = area.width() - 2 * radius - 4;
    // A single frame has no step to divide by, so its disc stays at the start of the slide.
    const double x = area.left() + 2 + radius + (frames > 1 ? travel * frame / (frames - 1) : 0);
    painter.drawEllipse(QPointF(x, area.center().y()), radius, radius);
    return image;
}

// A frame folder at path of frames frames of size.
bool write_frames(const QString &path, int frames, const QSize &size, int seed = 0)
{
    if (!QDir().mkpath(path))
        return false;
    // Names run 0001.png, 0002.png and on, padded to four digits. With frames at 0 the loop is
    // skipped and an empty folder is left behind, which the "empty" row of bad_frames relies on.
    for (int i = 0; i < frames; ++i) {
        if (!disc_frame(size, i, frames, QRect(QPoint(), size).adjusted(8, 8, -8, -8), seed)
                     .save(QDir(path).filePath(
                             QStringLiteral("%1.png").arg(i + 1, 4, 10, QLatin1Char('0')))))
            return false;
    }
    return true;
}

// Frames of opaque noise, a new colour at every pixel: no palette, crop or deflate brings them
// down much.
QList<apng_chunks::Frame> noise_frames(int frames, const QSize &size)
{
    // The seed is fixed, so every run gets the same noise and the sizes reached by the fix-up do
    // not vary from run to run.
    QRandomGenerator random(29);
    QList<apng_chunks::Frame> list;
    for (int i = 0; i < frames; ++i) {
        QImage image(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // The alpha byte is forced to 255. Left random, it would make pixels see-through, and
            // the frames would no longer be the opaque noise the size test depends on.
            for (int x = 0; x < size.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        // A delay of 1/frames makes one loop exactly 1 s whatever the count, for example 6 x 1/6
        // s, so the loop time gives the fix-up nothing to change.
        list.append(apng_chunks::Frame(image, QPoint(), 1, quint16(frames)));
    }
    return list;
}

// Builds an animation with one frame per delay. A single red pixel marks each frame at a place of
// its own, so no two are equal: frame 47 has it at (7, 1). That holds up to 40 x 30 = 1200 frames.
// With same set, the frames stay blank and identical, so they can be merged.
Animation animation_of(const Delays &delays, quint32 plays, bool same = false)
{
    Animation animation;
    animation.size = QSize(40, 30);
    animation.plays = plays;
    for (qsizetype i = 0; i < delays.size(); ++i) {
        QImage image = check_fixtures::transparent_image(animation.size);
        if (!same)
            image.setPixel(int(i % 40), int(i / 40), qRgba(200, 0, 0, 255));
        animation.frames.append({image, {delays.at(i).first, delays.at(i).second}});
    }
    return animation;
}

// The same delay repeated count times, so a loop lasts count x num / den seconds: uniform(20, 1,
// 6) is 3.333 s.
Delays uniform(int count, int num, int den)
{
    return Delays(count, {num, den});
}

// Reads a set the way these tests hand it to the fix-up: the files first, then the frame folders
// added as stickers. The result of read_set is dereferenced at once, so the folder has to be in
// place before the call.
set_check::Set read_animated_set(const QString &folder, Kind kind = Kind::Animated)
{
    set_check::Set set = *set_check::read_set(folder, kind);
    fix_animation::add_frame_folders(set);
    // Sorting comes after the folders are added, so that files and folders share one order by the
    // last part of their paths. A folder 07 then stands after 06.png, where its number puts it.
    std::sort(set.stickers.begin(), set.stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    return set;
}

// Sets the kind and the frame rate and leaves the other options at their defaults. The rate
// matters for frame folders, which carry no timing of their own. frame_folder_set replaces the
// kind afterwards.
fix_plan::Options animated_options(int fps = 12)
{
    fix_plan::Options options;
    options.kind = Kind::Animated;
    options.fps = fps;
    return options;
}

// Looks a file up by its name in the copy, not in the set, so the folder 02 is found as 02.png.
// The pointer goes into fixed.files and holds only while that list lives unchanged. It is null
// when no file has the name, so callers verify it before use.
const fix_set::File *file_named(const fix_set::Fixed &fixed, const QString &name)
{
    for (const fix_set::File &file : fixed.files) {
        if (file.task.name == name)
            return &file;
    }
    return nullptr;
}

// The bytes the copy gets for the file of that name, as the fix-up makes them again.
QByteArray bytes_of(const fix_set::Fixed &fixed, const QString &name)
{
    // The preview is asked for by position in fixed.files, hence the index loop. An unknown name
    // gives an empty array, which then fails the comparison with real file bytes.
    for (qsizetype i = 0; i < fixed.files.size(); ++i) {
        if (fixed.files.at(i).task.name == name)
            return fix_set::preview(fixed, i).bytes;
    }
    return QByteArray();
}

// One line per finding with the file, the rule and the message, used as the failure text of
// QVERIFY2 so that a failed run shows what was found.
QString findings_text(const QList<set_check::Finding> &findings)
{
    QStringList lines;
    for (const set_check::Finding &finding : findings)
        lines.append(stamp_folder::file_name_of(finding.file) + QLatin1String(": ")
                     + check_rules::name(finding.rule) + QLatin1String(": ") + finding.message);
    return lines.join(QLatin1Char('\n'));
}

// Seconds as a double, good enough to compare with the whole numbers in the tables. Where
// exactness itself is tested, the fractions are compared instead.
double loop_seconds(const Animation &animation)
{
    return animation.loop().seconds();
}

} // namespace

// Qt Test calls each private slot in turn, and a slot ending in _data fills the table its namesake
// runs through row by row. The class has no fields: tests that touch the disk build their set in a
// QTemporaryDir of their own. Most of those take a snapshot of the set before the fix-up and
// compare it at the end, which is how a write into the source folder would show.
class TestFixAnimated : public QObject
{
    Q_OBJECT

private slots:
    // The rows sit on both sides of the limits 5 and 20. 21 is the smallest count that must lose a
    // frame, and one frame is the extreme case of repeating. In the last row merging alone would
    // leave a single frame, so the lower limit has to stop it.
    void frame_count_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("same");
        QTest::addColumn<int>("expected");
        QTest::newRow("within") << 12 << false << 12;
        QTest::newRow("48 spread to 20") << 48 << false << 20;
        QTest::newRow("21 spread to 20") << 21 << false << 20;
        QTest::newRow("3 repeated to 5") << 3 << false << 5;
        QTest::newRow("1 repeated to 5") << 1 << false << 5;
        QTest::newRow("30 the same merged, never below 5") << 30 << true << 5;
    }

    // The count comes within 5 to 20 and one loop lasts as long as before.
    void frame_count()
    {
        QFETCH(int, count);
        QFETCH(bool, same);
        QFETCH(int, expected);
        const Animation source = animation_of(uniform(count, 1, 12), 0, same);
        const Animation fitted = frame_count_fit::fit(source, 5, 20);
        QCOMPARE(fitted.frames.size(), expected);
        // Frames taken out must hand their time on, and frames added must share it. In the row of
        // one frame, the five that result still last 1/12 s together, so repeating the frame with
        // its full delay would fail here.
        QVERIFY(fitted.loop() == source.loop());
        // A loop total could still match if some frames had no time at all, so the delays are
        // looked at one by one.
        for (const animated_frames::Frame &frame : fitted.frames)
            QVERIFY(frame.delay.num > 0);
    }

    // A blink: twelve frames, ten of them the same. Merging keeps five frames, not three.
    void identical_neighbours_keep_five()
    {
        // Frames 0 to 21 end up with one picture, while 22 and 23 keep their own. Merging every
        // equal neighbour would leave three frames, which is under the least count of 5.
        Animation blink = animation_of(uniform(24, 1, 12), 0);
        for (int i = 1; i < 22; ++i)
            blink.frames[i].image = blink.frames[0].image;
        const Animation fitted = frame_count_fit::fit(blink, 5, 20);
        QCOMPARE(fitted.frames.size(), 5);
        // 24 x 1/12 s is 2 s, and the merged frames must still add up to it.
        QVERIFY(fitted.loop() == (Delay{2, 1}));
        // the distinct frames of the end survive
        QVERIFY(fitted.frames.last().image == blink.frames.last().image);
    }

    // The plays that fit are 4 s divided by the loop, rounded down: a 1 s loop allows 4 plays, a 3
    // s loop only 1. A source value of 0 plays means endless.
    void timing_data()
    {
        QTest::addColumn<Delays>("delays");
        QTest::addColumn<int>("plays");
        QTest::addColumn<double>("loop");
        QTest::addColumn<int>("expected_plays");
        QTest::addColumn<bool>("changed");
        QTest::newRow("passing") << uniform(10, 1, 5) << 2 << 2.0 << 2 << false;
        // 12 x 1/3 s is exactly 4 s. Delays rounded to hundredths would give 12 x 0.33 = 3.96 s,
        // so this row fails if the fractions are not kept.
        QTest::newRow("thirds stay exact") << uniform(12, 1, 3) << 1 << 4.0 << 1 << false;
        QTest::newRow("endless to most that fit") << uniform(10, 1, 10) << 0 << 1.0 << 4 << true;
        QTest::newRow("3.333 s to 3 s") << uniform(20, 1, 6) << 1 << 3.0 << 1 << true;
        // 20 x 0.23 s is 4.6 s, nearest to 5 s, but a loop may not pass 4 s, so it is held there.
        QTest::newRow("4.6 s to 4 s") << uniform(20, 23, 100) << 1 << 4.0 << 1 << true;
        QTest::newRow("0.3 s up to 1 s") << uniform(6, 1, 20) << 3 << 1.0 << 3 << true;
        // The loop of 3 s is fine by itself. Four plays would take 12 s, so only the plays change,
        // down to 1.
        QTest::newRow("plays over 4 s") << uniform(10, 3, 10) << 4 << 3.0 << 1 << true;
        QTest::newRow("plays kept when they fit") << uniform(5, 2, 5) << 2 << 2.0 << 2 << false;
        // The delays add up to 0.75 s, and the loop becomes 1 s. The two frames at 0 must get time
        // of their own as well.
        QTest::newRow("zero delays")
                << Delays{{0, 100}, {1, 4}, {1, 4}, {0, 100}, {1, 4}} << 1 << 1.0 << 1 << true;
        // The numerators add up to 11, so the loop is 11/7 = 1.571 s and goes to 2 s.
        QTest::newRow("uneven sevenths")
                << Delays{{1, 7}, {2, 7}, {3, 7}, {1, 7}, {4, 7}} << 1 << 2.0 << 1 << true;
        // The sum is about 1.144 s and goes to 1 s. The denominators share no small common
        // multiple (6006 is the least), which tests that the fitted fractions still add up exactly
        // and stay within the 16-bit fields of fcTL.
        QTest::newRow("mixed denominators")
                << Delays{{1, 7}, {1, 11}, {1, 13}, {1, 3}, {1, 2}} << 1 << 1.0 << 1 << true;
    }

    // One loop a whole number of seconds exactly, no delay 0, every delay storable in fcTL, the
    // plays together at most 4 s, and the creator's plays kept where they fit.
    void timing()
    {
        QFETCH(Delays, delays);
        QFETCH(int, plays);
        QFETCH(double, loop);
        QFETCH(int, expected_plays);
        QFETCH(bool, changed);
        const Animation source = animation_of(delays, quint32(plays));
        const animation_timing_fit::Timing timing = animation_timing_fit::fit(source,
                                                                              Kind::Animated);
        const Animation &fitted = timing.animation;
        const Delay total = fitted.loop();
        // A whole number of seconds is tested on the fraction itself. A double could hide a loop
        // that is off by a tiny amount.
        QCOMPARE(total.num % total.den, 0);
        QCOMPARE(loop_seconds(fitted), loop);
        QCOMPARE(int(fitted.plays), expected_plays);
        // Endless playing would pass this line, as 0 times the loop is 0. The comparison of the
        // plays just above rules that out.
        QVERIFY(fitted.plays * loop <= 4);
        QVERIFY(animation_timing_fit::storable(fitted));
        for (const animated_frames::Frame &frame : fitted.frames)
            QVERIFY(frame.delay.num > 0);
        QCOMPARE(timing.loop_changed || timing.plays_changed || timing.zero_delays, changed);
        // A timing reported as unchanged must match the source frame by frame, not only in its
        // total, since delays moved from one frame to another would keep the same loop.
        if (!changed) {
            for (qsizetype i = 0; i < source.frames.size(); ++i)
                QVERIFY(fitted.frames.at(i).delay == source.frames.at(i).delay);
        }
    }

    // With a margin of 10 px on both sides, the drawing has 300 x 250 px at most. A drawing 600 x
    // 500 is halved to fill that, giving 320 x 270. One of 1000 x 400 is scaled by 0.3 to 300 x
    // 120, and the margins make it 320 x 140.
    void size_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QRect>("drawing");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("scaled");
        QTest::newRow("passing") << QSize(320, 270) << QRect(20, 20, 280, 230) << QSize(320, 270)
                                 << false;
        QTest::newRow("twice the size")
                << QSize(640, 540) << QRect(20, 20, 600, 500) << QSize(320, 270) << true;
        QTest::newRow("wide") << QSize(1000, 400) << QRect(0, 0, 1000, 400) << QSize(320, 140)
                              << true;
        // The drawing needs only 140 x 120 with its margins, so cutting empty canvas down to the
        // limits is enough and the drawing keeps its pixels.
        QTest::newRow("small drawing in a large canvas is cut, not shrunk")
                << QSize(640, 540) << QRect(200, 200, 120, 100) << QSize(320, 270) << false;
        // No side reaches 270 here. The canvas is widened from 120 to 270 with the drawing left at
        // its own size.
        QTest::newRow("small, never enlarged")
                << QSize(120, 100) << QRect(10, 10, 100, 80) << QSize(270, 100) << false;
        // The canvas already has the right size, but the drawing starts at x 0. It has to move to
        // gain its margin, which counts as a change though neither size nor scale differs.
        QTest::newRow("touching the edge")
                << QSize(320, 270) << QRect(0, 30, 200, 200) << QSize(320, 270) << false;
    }

    // Within 320 x 270 with a side of 270, a margin of 10 px on every frame, one scale for all.
    void size()
    {
        QFETCH(QSize, canvas);
        QFETCH(QRect, drawing);
        QFETCH(QSize, expected);
        QFETCH(bool, scaled);
        Animation animation;
        animation.size = canvas;
        for (int i = 0; i < 5; ++i) {
            QImage image = disc_frame(canvas, i, 5, drawing);
            QPainter painter(&image);
            // Two black squares of 4 x 4 px pin the opposite corners of the drawing, so its bounds
            // are exactly the row's rectangle in every frame, wherever the disc is.
            // QRect::bottomRight is the last pixel inside, so 3 px back from it the square ends
            // right on that corner.
            painter.fillRect(QRect(drawing.topLeft(), QSize(4, 4)), Qt::black);
            painter.fillRect(QRect(drawing.bottomRight() - QPoint(3, 3), QSize(4, 4)), Qt::black);
            // Painting is ended before the image goes into the list, so the list takes a finished
            // image and not one a painter still works on.
            painter.end();
            animation.frames.append({image, {1, 5}});
        }
        const animation_size_fit::Fitted fitted
                = animation_size_fit::fit(animation,
                                          animation_size_fit::sticker_limits(Kind::Animated, true));
        QCOMPARE(fitted.animation.size, expected);
        QCOMPARE(fitted.scaled, scaled);
        // In this table the left edge alone tells whether the margin is missing, as no row lacks
        // it only on another side.
        QCOMPARE(fitted.changed, canvas != expected || scaled || drawing.left() < 10);
        const QRect box = animation_size_fit::drawing(fitted.animation);
        // QRect::right and bottom give the last pixel inside the box, hence the 1 taken off: in a
        // width of 320, a box ending at 309 leaves 10 columns.
        QVERIFY2(box.left() >= 10 && box.top() >= 10 && expected.width() - 1 - box.right() >= 10
                         && expected.height() - 1 - box.bottom() >= 10,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())));
        for (const animated_frames::Frame &frame : fitted.animation.frames)
            QCOMPARE(frame.image.size(), expected);
    }

    // The defect column picks the branch that damages folder 02 in bad_frames. The message is only
    // a part of the text expected, so the rest of the wording is free to change.
    void bad_frames_data()
    {
        QTest::addColumn<QString>("defect");
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<QString>("message");
        QTest::newRow("not png") << "not png" << Rule::NotPng
                                 << "「0003.png」が PNG ではありません";
        QTest::newRow("different sizes")
                << "sizes" << Rule::BadAnimation << "「0004.png」の大きさ 100 × 90 px が 1 枚目の";
        QTest::newRow("fifo") << "fifo" << Rule::Unreadable
                              << "「0002.png」を読めません（通常のファイルではありません）";
        QTest::newRow("1000 frames")
                << "1000" << Rule::BadAnimation << "フレームが 1000 枚あります";
        QTest::newRow("10000 x 10000")
                << "huge" << Rule::BadAnimation << "「0005.png」が 10000 × 10000 px で大きすぎます";
        QTest::newRow("no frames")
                << "empty" << Rule::BadAnimation << "フレームの PNG がありません";
    }

    // A broken frame folder gets one clear unfixed line; the other stickers are fixed and the
    // set is untouched.
    void bad_frames()
    {
        QFETCH(QString, defect);
        QFETCH(Rule, rule);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        const QDir set_dir(folder);
        QVERIFY(write_frames(set_dir.filePath(QStringLiteral("01")), 8, QSize(300, 250)));
        // Folder 02 starts out as six good frames, or none for "empty", and then gets a single
        // kind of defect. Folder 01 stays good to show that a broken neighbour does not hold it
        // up.
        const QDir bad(set_dir.filePath(QStringLiteral("02")));
        QVERIFY(write_frames(bad.path(), defect == QLatin1String("empty") ? 0 : 6, QSize(300, 250),
                             1));
        const auto frame = [&bad](int n) {
            return bad.filePath(QStringLiteral("%1.png").arg(n, 4, 10, QLatin1Char('0')));
        };
        if (defect == QLatin1String("not png")) {
            // The name still ends in .png, so the refusal has to come from the content.
            QVERIFY(check_fixtures::write_file(frame(3), "GIF89a not a png"));
        } else if (defect == QLatin1String("sizes")) {
            QVERIFY(check_fixtures::save(check_fixtures::transparent_image(QSize(100, 90)),
                                         frame(4)));
        } else if (defect == QLatin1String("fifo")) {
            // The frame is removed first because mkfifo fails on a path that exists. Opening a
            // pipe nobody writes to would block for good, so this row also shows that the kind of
            // file is looked at before reading.
            QVERIFY(QFile::remove(frame(2)));
            QCOMPARE(::mkfifo(QFile::encodeName(frame(2)).constData(), 0644), 0);
        } else if (defect == QLatin1String("1000")) {
            // Frames 7 to 1000 join the six already there. They are 1 x 1 px, unlike the first
            // frame, yet the count is the reason expected, so it must be reported ahead of the
            // different sizes.
            const QByteArray tiny = check_fixtures::png_of(
                    check_fixtures::transparent_image(QSize(1, 1)));
            for (int n = 7; n <= 1000; ++n)
                QVERIFY(check_fixtures::write_file(frame(n), tiny));
        } else if (defect == QLatin1String("huge")) {
            // The image says it is 10000 x 10000 px but has only eight bytes of data. The expected
            // reason is the stated size, not damaged data; decoded at 4 bytes a pixel it would
            // take 400 MB.
            QVERIFY(check_fixtures::write_file(frame(5),
                                               check_fixtures::crafted_png(10000, 10000, 8, 6,
                                                                           QByteArray(8, '\0'))));
        }
        // Taken after the defect is in place, so that the comparison at the end covers only what
        // the fix-up does.
        const test_support::Tree before = test_support::snapshot(folder);

        const fix_set::Fixed fixed = fix_set::prepare(read_animated_set(folder), animated_options());
        const fix_set::File *broken = file_named(fixed, QStringLiteral("02.png"));
        QVERIFY(broken);
        // the reason, and that the copy goes without it
        QVERIFY(!broken->in_copy);
        QCOMPARE(broken->unfixed.size(), 2);
        QVERIFY(broken->unfixed.last().message.contains(QStringLiteral("コピーに入りません")));
        QCOMPARE(broken->unfixed.first().rule, rule);
        // The finding names the folder, since the folder is the sticker. The frame at fault is
        // named in the message.
        QCOMPARE(broken->unfixed.first().file, bad.path());
        QVERIFY2(broken->unfixed.first().message.contains(message),
                 qPrintable(broken->unfixed.first().message));
        const fix_set::File *good = file_named(fixed, QStringLiteral("01.png"));
        QVERIFY(good && good->in_copy);
        QVERIFY2(good->unfixed.isEmpty(), qPrintable(findings_text(good->unfixed)));
        QCOMPARE(test_support::snapshot(folder), before);
    }

    // A sticker no palette, fewer frames or smaller size brings under the limit: opaque noise
    // at the least size, one frame over the least count. It is left as it is with the smallest
    // reached said, never claimed fixed, the error kept by the copy's check, the other stickers
    // fixed and the set untouched.
    void unfittable_sticker_left_unfixed()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 7));
        // One frame has 270 x 227 = 61,290 pixels. Even at one byte a pixel, the five frames that
        // must remain come to 306,450 bytes before compression, over the 300,000 allowed, and
        // noise hardly compresses.
        const QSize least(270, 227);
        const QString path = QDir(folder).filePath(QStringLiteral("08.png"));
        QVERIFY(check_fixtures::write_file(path, animated_fixtures::animation(noise_frames(6, least),
                                                                              1, least)));
        const test_support::Tree before = test_support::snapshot(folder);
        const fix_set::Fixed planned = fix_set::plan(read_animated_set(folder), animated_options());
        const fix_set::Written written = fix_set::write(planned, temp.filePath("out"), false);
        QVERIFY2(written.ok(), qPrintable(written.reason));

        // The plan is taken over with the files as write returned them, so the checks below see
        // what became of each file in writing and not what was planned.
        fix_set::Fixed fixed = planned;
        fixed.files = written.files;
        const fix_set::File *noise = file_named(fixed, QStringLiteral("08.png"));
        QVERIFY(noise);
        // A fixed line for the file size would claim a success that was not reached.
        for (const fix_image::Action &action : noise->fixed)
            QVERIFY2(action.rule != Rule::FileSize, qPrintable(action.text));
        QList<set_check::Finding> too_large;
        for (const set_check::Finding &finding : noise->unfixed) {
            if (finding.rule == Rule::FileSize)
                too_large.append(finding);
        }
        // Other rules may have findings of their own, but the size must be reported once, not once
        // per attempt.
        QCOMPARE(too_large.size(), 1);
        const QString message = too_large.first().message;
        QVERIFY2(message.startsWith(QStringLiteral("最も小さくしても ")), qPrintable(message));
        // Six frames went in and five are named here, so the attempt went down to the least count
        // before giving up.
        QVERIFY2(message.contains(QStringLiteral("（270 × 227 px・5 フレーム")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral("— 300,000 バイト以下にしてください")),
                 qPrintable(message));
        // left as it is
        QVERIFY(noise->in_copy && noise->copied);
        QCOMPARE(test_support::read_bytes(temp.filePath("out/08.png")),
                 test_support::read_bytes(path));

        // Here ok() has held above while errors() is over 0: the copy was written, and its check
        // found something wrong in it. Callers need to look at both.
        QVERIFY(written.errors() > 0);
        QVERIFY(std::any_of(written.report.findings.begin(), written.report.findings.end(),
                            [](const set_check::Finding &finding) {
                                return finding.rule == Rule::FileSize
                                       && stamp_folder::file_name_of(finding.file)
                                                  == QLatin1String("08.png");
                            }));
        // Whatever the check reports belongs to 08.png, so the sticker left as it is does not
        // spoil the others.
        for (const set_check::Finding &finding : written.report.findings)
            QCOMPARE(stamp_folder::file_name_of(finding.file), QStringLiteral("08.png"));
        for (int i = 1; i <= 7; ++i) {
            const QString name = QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'));
            const fix_set::File *good = file_named(fixed, name);
            QVERIFY2(good && good->in_copy, qPrintable(name));
            QVERIFY2(good->unfixed.isEmpty(), qPrintable(findings_text(good->unfixed)));
        }
        QCOMPARE(test_support::snapshot(folder), before);
    }

    // Passing APNGs and the still tab.png go into the copy byte for byte, frame folders beside
    // them are made into APNGs, and the copy passes the check.
    void passing_files_copied_byte_for_byte()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 6));
        // The two folders need opposite repairs: 30 frames at 640 x 540 px must lose frames and
        // size, while 3 frames must be repeated up to 5.
        QVERIFY(write_frames(QDir(folder).filePath(QStringLiteral("07")), 30, QSize(640, 540), 7));
        QVERIFY(write_frames(QDir(folder).filePath(QStringLiteral("08")), 3, QSize(300, 270), 8));
        const test_support::Tree before = test_support::snapshot(folder);
        const fix_set::Fixed fixed = fix_set::prepare(read_animated_set(folder), animated_options());
        QVERIFY2(fixed.set_wide.isEmpty(), qPrintable(findings_text(fixed.set_wide)));
        for (const QString &name : {QStringLiteral("main.png"), QStringLiteral("tab.png"),
                                    QStringLiteral("01.png"), QStringLiteral("06.png")}) {
            const fix_set::File *file = file_named(fixed, name);
            QVERIFY(file);
            QVERIFY2(file->copied, qPrintable(name));
            // This compares the bytes made for the preview. The files on disk are compared again
            // after the write, so both ways out are covered.
            QCOMPARE(bytes_of(fixed, name), test_support::read_bytes(QDir(folder).filePath(name)));
        }
        const QString out = temp.filePath(QStringLiteral("out"));
        const fix_set::Written written = fix_set::write(fixed, out, false);
        QVERIFY2(written.ok(), qPrintable(written.reason));
        QVERIFY2(written.report.errors == 0, qPrintable(findings_text(written.report.findings)));
        // Eight stickers, six of them copied and two made from folders, plus main.png and tab.png.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 10);
        for (const QString &name :
             {QStringLiteral("main.png"), QStringLiteral("tab.png"), QStringLiteral("03.png")})
            QCOMPARE(test_support::read_bytes(QDir(out).filePath(name)),
                     test_support::read_bytes(QDir(folder).filePath(name)));
        QCOMPARE(test_support::snapshot(folder), before);
    }

    // The eight folders take their frame counts from the list in turn, so a list of two is used
    // four times over. At 12 fps, 60 frames last 5 s and must be shortened; at 5 fps, 2 frames
    // last 0.4 s and need both more frames and more time; at 30 fps, 40 frames last 1.333 s, not a
    // whole second.
    void frame_folder_set_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QList<int>>("frames");
        QTest::newRow("12 fps, 24 to 60 frames")
                << Kind::Animated << 12 << QList<int>{24, 36, 48, 60};
        QTest::newRow("5 fps, 2 to 30 frames") << Kind::Animated << 5 << QList<int>{2, 9, 21, 30};
        QTest::newRow("30 fps, 40 frames") << Kind::Animated << 30 << QList<int>{40, 40, 40, 40};
        QTest::newRow("animated emoji") << Kind::AnimatedEmoji << 12 << QList<int>{12, 30};
    }

    // A set of frame folders only, no main.png or tab.png: the copy passes the check of the
    // kind, main.png made as an APNG of 240 x 240 where the kind has one, tab.png as a still, the
    // stickers named and sized by the kind's row.
    void frame_folder_set()
    {
        QFETCH(Kind, kind);
        QFETCH(int, fps);
        QFETCH(QList<int>, frames);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        for (int i = 0; i < 8; ++i)
            QVERIFY(write_frames(QDir(folder).filePath(
                                         QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))),
                                 frames.at(i % frames.size()), QSize(480, 400), i));
        const test_support::Tree before = test_support::snapshot(folder);
        fix_plan::Options options = animated_options(fps);
        options.kind = kind;
        const fix_set::Fixed fixed = fix_set::prepare(read_animated_set(folder, kind), options);
        const fix_set::Written written = fix_set::write(fixed, temp.filePath("out"), false);
        QVERIFY2(written.ok(), qPrintable(written.reason));
        QVERIFY2(written.report.errors == 0, qPrintable(findings_text(written.report.findings)));
        const check_rules::KindRow &row = check_rules::row(kind);
        const fix_set::File *main = file_named(fixed, QStringLiteral("main.png"));
        // Whether main.png is due comes from the kind's row. For a kind without one, the file must
        // be missing from the plan altogether.
        if (row.files.main) {
            QVERIFY(main && main->in_copy);
            // The finished bytes are read back as an animation, so the size and frame count are
            // those of the real APNG and not of the plan.
            const Animation made = fix_animation::frames_of(
                    bytes_of(fixed, QStringLiteral("main.png")));
            QCOMPARE(made.size, QSize(240, 240));
            QVERIFY(made.frames.size() >= 5);
        } else {
            QVERIFY(!main);
        }
        // The number of digits comes from the kind's row: 2 gives 01.png and 3 gives 001.png,
        // while the source folder is named 01 in both cases.
        const QString first_name = QStringLiteral("%1.png").arg(1, int(row.files.digits), 10,
                                                                QLatin1Char('0'));
        const fix_set::File *first = file_named(fixed, first_name);
        QVERIFY2(first, qPrintable(first_name));
        QStringList texts;
        for (const fix_image::Action &action : first->fixed)
            texts.append(action.text);
        // 01/ is made 01.png under its own name, or renamed 001.png for emoji
        const QString assembled = QStringLiteral("%1 枚のフレームから %2 fps で APNG を作りました")
                                          .arg(frames.first())
                                          .arg(fps);
        const QStringList expected = row.files.digits == 2
                                             ? QStringList{assembled}
                                             : QStringList{first_name + " として書き出しました",
                                                           assembled};
        // Only the leading lines are compared. The lines after them depend on which repairs the
        // row's frame count and rate call for.
        QVERIFY2(texts.mid(0, expected.size()) == expected, qPrintable(texts.join('\n')));
        const Animation sticker = fix_animation::frames_of(bytes_of(fixed, first_name));
        QVERIFY(sticker.size.width() <= row.width.max && sticker.size.width() >= row.width.min);
        QVERIFY(sticker.size.height() <= row.height.max && sticker.size.height() >= row.height.min);
        QCOMPARE(test_support::snapshot(folder), before);
    }

    // An APNG of 30 frames, endless, twice the size: each finding gets its own fixed line and
    // the loop time and plays before and after are said.
    void apng_fixed_lines()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        // A full passing set is written first, then 02.png is replaced, so the findings on that
        // file come from its own defects.
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 8));
        QList<apng_chunks::Frame> list;
        // 30 frames of 1/12 s make 2.5 s. The disc slides over the full width of the canvas, so
        // there is no empty border to cut and the margin can only come from scaling.
        for (int i = 0; i < 30; ++i)
            list.append(apng_chunks::Frame(disc_frame(QSize(640, 540), i, 30, QRect(0, 0, 640, 540)),
                                           QPoint(), 1, 12));
        QVERIFY(check_fixtures::write_file(QDir(folder).filePath(QStringLiteral("02.png")),
                                           animated_fixtures::animation(list, 0, QSize(640, 540))));
        const fix_set::Fixed fixed = fix_set::prepare(read_animated_set(folder), animated_options());
        const fix_set::File *file = file_named(fixed, QStringLiteral("02.png"));
        QVERIFY(file);
        QVERIFY2(file->unfixed.isEmpty(), qPrintable(findings_text(file->unfixed)));
        // Keyed by rule, so a second line for the same rule would replace the first.
        QMap<Rule, QString> lines;
        for (const fix_image::Action &action : file->fixed)
            lines.insert(action.rule, action.text);
        QCOMPARE(lines.value(Rule::Frames),
                 QStringLiteral("30 フレームを 20 フレームにしました（同じ絵が続くフレームを"
                                "まとめ、時間に沿って均等に残しました）"));
        // 2.5 s goes to 3 s, and within 4 s that leaves one play. Both changes are told in the
        // single line for the loop time.
        QCOMPARE(lines.value(Rule::LoopTime),
                 QStringLiteral("1 ループ 2.5 秒・いつまでも繰り返す を 1 ループ 3 秒・1 回 "
                                "にしました"));
        QCOMPARE(lines.value(Rule::Width),
                 QStringLiteral("640 × 540 px を 320 × 257 px に縮小しました"));
        const QByteArray bytes = bytes_of(fixed, QStringLiteral("02.png"));
        const Animation written = fix_animation::frames_of(bytes);
        QCOMPARE(written.frames.size(), 20);
        QCOMPARE(written.plays, 1u);
        QCOMPARE(loop_seconds(written), 3.0);
        QVERIFY(bytes.size() <= 300000);
        // The size recorded in the plan must equal that of the bytes made again here, so what is
        // shown for a file matches what is written.
        QCOMPARE(file->bytes, bytes.size());
    }

    // --fix --kind animated through the command's run: lines, the copy's check, the status.
    void command_runs_animated()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("set"));
        QVERIFY(animated_fixtures::write_clean_animated_set(folder, 7));
        QVERIFY(write_frames(QDir(folder).filePath(QStringLiteral("08")), 16, QSize(400, 300), 3));
        // Kind and rate are passed as text, the way they are typed, so the command's own parsing
        // is tested too.
        fix_command::Options options;
        options.folder = folder;
        options.target = temp.filePath(QStringLiteral("out.zip"));
        options.kind = QStringLiteral("animated");
        options.fps = QStringLiteral("8");
        QString out_text, err_text;
        QTextStream out(&out_text), err(&err_text);
        QCOMPARE(fix_command::run(options, out, err), 0);
        QVERIFY2(out_text.contains(QStringLiteral("08: fixed: not-animated: 16 枚のフレームから 8 "
                                                  "fps で APNG を作りました")),
                 qPrintable(out_text));
        QVERIFY2(out_text.contains(QStringLiteral("08: fixed: loop-time: 1 ループ 2 秒")) == false,
                 qPrintable(out_text)); // 16 frames at 8 fps are 2 s already
        // Endless becomes 4 s / 2 s = 2 plays. As the loop itself stays, the change is listed
        // under plays and not under loop-time.
        QVERIFY(out_text.contains(
                QStringLiteral("08: fixed: plays: 1 ループ 2 秒・いつまでも繰り返す "
                               "を 1 ループ 2 秒・2 回 にしました")));
        QVERIFY(QFileInfo(options.target).isFile());

        // A rate outside 1 to 60 must be refused before anything is written: status 2, the reason
        // on the error stream and no target left behind. The new target path keeps the first run's
        // file from hiding that.
        options.fps = QStringLiteral("0");
        options.target = temp.filePath(QStringLiteral("other"));
        QCOMPARE(fix_command::run(options, out, err), 2);
        QVERIFY2(err_text.contains(QStringLiteral("--fps は 1〜60 の整数です")),
                 qPrintable(err_text));
        QVERIFY(!QFileInfo::exists(options.target));
    }
};

// Supplies main() with the application object. The .moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file, and without it the class would not link.
QTEST_MAIN(TestFixAnimated)
#include "tst_fix_animated.moc"
