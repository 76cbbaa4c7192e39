// The animated frames' cache: decoded once per file, scaled once per box, checked against the
// file on disk at every lookup, and within its bound.

#include "animation_cache.h"
#include "apng_writer.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>

using apng_writer::filled;
using apng_writer::Frame;

namespace {

using Fit = AnimationCache::Fit;

// Frames of one colour each, 40 x 30, shown delay_ms each.
QByteArray solid(const QList<QRgb> &colours, quint16 delay_ms = 100, quint32 plays = 1)
{
    QList<Frame> frames;
    for (const QRgb colour : colours)
        frames.append(Frame(filled(QSize(40, 30), colour), QPoint(), delay_ms, 1000));
    apng_writer::Options options;
    options.plays = plays;
    return apng_writer::apng(QSize(40, 30), frames, options);
}

QRgb centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Bytes of 40 x 30 frames decoded, and of the same scaled into a box of 80 x 80 (80 x 60).
constexpr qint64 decoded_frame = 40 * 30 * 4;
constexpr qint64 scaled_frame = 80 * 60 * 4;

} // namespace

class TestAnimationCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void frames_delays_and_plays();
    void decoded_once_scaled_once_per_box();
    void stretched_fills_the_box();
    void prepared_side_by_side();
    void the_file_as_it_is_now_data();
    void the_file_as_it_is_now();
    void never_opens_what_is_not_a_regular_file();
    void within_its_bound();

private:
    QString write(const QString &name, const QByteArray &bytes);
    std::optional<QTemporaryDir> dir;
};

void TestAnimationCache::init()
{
    dir.emplace();
    QVERIFY(dir->isValid());
}

QString TestAnimationCache::write(const QString &name, const QByteArray &bytes)
{
    const QString path = dir->filePath(name);
    if (!test_support::write_bytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestAnimationCache::frames_delays_and_plays()
{
    AnimationCache cache;
    QList<Frame> frames{Frame(filled(QSize(40, 30), 0xffff0000), QPoint(), 1, 3),
                        Frame(filled(QSize(40, 30), 0xff00ff00), QPoint(), 0, 100),
                        Frame(filled(QSize(40, 30), 0xff0000ff), QPoint(), 7, 0)};
    apng_writer::Options options;
    options.plays = 3;
    const QString path = write("a.png", apng_writer::apng(QSize(40, 30), frames, options));
    const AnimationCache::Clip clip = cache.clip(path, QSize(80, 80), Fit::Fitted);
    QVERIFY(clip.playable());
    QCOMPARE(clip.frames.size(), 3);
    QCOMPARE(clip.frames[0].size(), QSize(80, 60));
    QCOMPARE(centre(clip.frames[1]), 0xff00ff00);
    // 1/3 s, nothing (shown as briefly as a frame may be), 7/100 s (a denominator of 0 is 100).
    QCOMPARE(clip.delays_ms, QList<int>({333, AnimationCache::min_delay_ms, 70}));
    QCOMPARE(clip.plays, 3u);

    // A still, and a single frame, have nothing to play, and no decoding is spent on a still.
    const QString still = dir->filePath("still.png");
    QVERIFY(test_support::write_png(still, 40, 30, Qt::red));
    QVERIFY(!cache.clip(still, QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(cache.decodes(), 1);
    const QString single = write("single.png", solid({0xffff0000}));
    QVERIFY(!cache.clip(single, QSize(80, 80), Fit::Fitted).playable());
    const QString broken = write("broken.png", solid({0xffff0000, 0xff00ff00}).chopped(30));
    QVERIFY(!cache.clip(broken, QSize(80, 80), Fit::Fitted).playable());
}

void TestAnimationCache::decoded_once_scaled_once_per_box()
{
    AnimationCache cache;
    const QString path = write("a.png", solid({0xffff0000, 0xff00ff00}));
    const AnimationCache::Clip first = cache.clip(path, QSize(80, 80), Fit::Fitted);
    QCOMPARE(cache.decodes(), 1);
    QCOMPARE(cache.held_bytes(), 2 * decoded_frame + 2 * scaled_frame);

    // The same box again: the very same pixmaps.
    const AnimationCache::Clip again = cache.clip(path, QSize(80, 80), Fit::Fitted);
    QCOMPARE(again.serial, first.serial);
    QCOMPARE(again.frames[1].cacheKey(), first.frames[1].cacheKey());

    // Another box: scaled anew from the frames kept, not decoded again.
    const AnimationCache::Clip smaller = cache.clip(path, QSize(20, 20), Fit::Fitted);
    QCOMPARE(cache.decodes(), 1);
    QCOMPARE(smaller.serial, first.serial);
    QCOMPARE(smaller.frames[0].size(), QSize(20, 15));
    QCOMPARE(cache.held_bytes(), 2 * decoded_frame + 2 * 20 * 15 * 4);

    cache.keep_only({});
    QCOMPARE(cache.held_bytes(), 0);
}

void TestAnimationCache::stretched_fills_the_box()
{
    AnimationCache cache;
    const QString path = write("a.png", solid({0xffff0000, 0xff00ff00}));
    const AnimationCache::Clip clip = cache.clip(path, QSize(80, 80), Fit::Stretched);
    QCOMPARE(clip.frames[0].size(), QSize(80, 80));
    QCOMPARE(cache.clip(path, QSize(80, 80), Fit::Fitted).frames[0].size(), QSize(80, 60));
    QCOMPARE(cache.decodes(), 1);
}

void TestAnimationCache::prepared_side_by_side()
{
    AnimationCache cache;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(write(QStringLiteral("%1.png").arg(i),
                           solid({0xff000000u + quint32(i), 0xffffffff})));
    QVERIFY(test_support::write_png(dir->filePath("still.png"), 40, 30, Qt::red));
    paths << dir->filePath("still.png") << dir->filePath("gone.png");

    cache.prepare(paths, QSize(80, 80), Fit::Fitted);
    QCOMPARE(cache.decodes(), 6);
    QCOMPARE(cache.held_bytes(), 6 * (2 * decoded_frame + 2 * scaled_frame));
    // The lookups find every file decoded and scaled: the same pixmaps each time.
    const AnimationCache::Clip first = cache.clip(paths[0], QSize(80, 80), Fit::Fitted);
    QVERIFY(first.playable());
    QCOMPARE(first.frames[0].size(), QSize(80, 60));
    QCOMPARE(cache.clip(paths[0], QSize(80, 80), Fit::Fitted).frames[0].cacheKey(),
             first.frames[0].cacheKey());
    QVERIFY(!cache.clip(paths[6], QSize(80, 80), Fit::Fitted).playable());
    QVERIFY(!cache.clip(paths[7], QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(cache.decodes(), 6);

    // Another box: scaled anew side by side, nothing decoded again, and the files play on.
    cache.prepare(paths, QSize(20, 20), Fit::Stretched);
    const AnimationCache::Clip smaller = cache.clip(paths[0], QSize(20, 20), Fit::Stretched);
    QCOMPARE(smaller.frames[1].size(), QSize(20, 20));
    QCOMPARE(smaller.serial, first.serial);
    QCOMPARE(cache.decodes(), 6);

    // A file changed on disk is read again, and only that one.
    write("3.png", solid({0xff00ff00, 0xff0000ff, 0xffff0000}));
    cache.prepare(paths, QSize(20, 20), Fit::Stretched);
    QCOMPARE(cache.decodes(), 6); // one file alone is left to its lookup
    QCOMPARE(cache.clip(paths[3], QSize(20, 20), Fit::Stretched).frames.size(), 3);
    QCOMPARE(cache.decodes(), 7);
}

void TestAnimationCache::the_file_as_it_is_now_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<QRgb>("first");
    QTest::addColumn<int>("decodes");

    QTest::newRow("unchanged") << "none" << true << QRgb(0xffff0000) << 1;
    QTest::newRow("rewritten, same size") << "rewrite" << true << QRgb(0xff0000ff) << 2;
    QTest::newRow("touched") << "touch" << true << QRgb(0xffff0000) << 2;
    QTest::newRow("now a still") << "still" << false << QRgb(0) << 1;
    QTest::newRow("removed") << "remove" << false << QRgb(0) << 1;
}

void TestAnimationCache::the_file_as_it_is_now()
{
    QFETCH(QString, change);
    QFETCH(bool, playable);
    QFETCH(QRgb, first);
    QFETCH(int, decodes);

    AnimationCache cache;
    const QByteArray bytes = solid({0xffff0000, 0xff00ff00});
    const QString path = write("a.png", bytes);
    const AnimationCache::Clip before = cache.clip(path, QSize(80, 80), Fit::Fitted);
    QVERIFY(before.playable());

    if (change == "rewrite") {
        const QByteArray other = solid({0xff0000ff, 0xff00ff00});
        QCOMPARE(other.size(), bytes.size());
        write("a.png", other);
    } else if (change == "touch") {
        const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else if (change == "still") {
        QVERIFY(test_support::write_png(path, 40, 30, Qt::red));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    }

    const AnimationCache::Clip after = cache.clip(path, QSize(80, 80), Fit::Fitted);
    QCOMPARE(after.playable(), playable);
    QCOMPARE(cache.decodes(), decodes);
    if (playable) {
        QCOMPARE(centre(after.frames[0]), first);
        // Read anew, it starts again: a new serial.
        QCOMPARE(after.serial == before.serial, change == "none");
    } else {
        QCOMPARE(cache.held_bytes(), 0);
    }
}

void TestAnimationCache::never_opens_what_is_not_a_regular_file()
{
    AnimationCache cache;
    const QString fifo = dir->filePath("fifo.png");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QVERIFY(QDir(dir->path()).mkdir("folder.png"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!cache.clip(fifo, QSize(80, 80), Fit::Fitted).playable());
    QVERIFY(!cache.clip(dir->filePath("folder.png"), QSize(80, 80), Fit::Fitted).playable());
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(cache.decodes(), 0);
}

void TestAnimationCache::within_its_bound()
{
    // Room for two files' scaled frames and one file's decoded ones.
    const qint64 one_file = 2 * decoded_frame + 2 * scaled_frame;
    AnimationCache cache(one_file + 2 * scaled_frame);
    const QString a = write("a.png", solid({0xffff0000, 0xff00ff00}));
    const QString b = write("b.png", solid({0xff0000ff, 0xff00ff00}));
    const QString c = write("c.png", solid({0xffffff00, 0xff00ff00}));
    const AnimationCache::Clip first = cache.clip(a, QSize(80, 80), Fit::Fitted);
    cache.clip(b, QSize(80, 80), Fit::Fitted);
    // a's decoded frames went first: it is the least recently used, and its scaled ones stay.
    QCOMPARE(cache.held_bytes(), one_file + 2 * scaled_frame);
    const AnimationCache::Clip again = cache.clip(a, QSize(80, 80), Fit::Fitted);
    QCOMPARE(cache.decodes(), 2);
    QCOMPARE(again.frames[0].cacheKey(), first.frames[0].cacheKey());

    // Another box for a needs its frames: decoded again, but the same file, the same serial.
    const AnimationCache::Clip smaller = cache.clip(a, QSize(40, 40), Fit::Fitted);
    QCOMPARE(cache.decodes(), 3);
    QCOMPARE(smaller.serial, first.serial);
    QVERIFY(cache.held_bytes() <= one_file + 2 * scaled_frame);

    // A third file fits once the other decoded frames are let go of.
    QVERIFY(cache.clip(c, QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(cache.decodes(), 4);
    QVERIFY(cache.held_bytes() <= one_file + 2 * scaled_frame);
    // a back in its first box, decoded for it: now the least recently used, b, goes whole.
    cache.clip(a, QSize(80, 80), Fit::Fitted);
    QCOMPARE(cache.decodes(), 5);
    QVERIFY(cache.held_bytes() <= one_file + 2 * scaled_frame);
    QVERIFY(cache.clip(b, QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(cache.decodes(), 6);

    // A file larger than the whole bound is played all the same, and not kept.
    AnimationCache tiny(100);
    QVERIFY(tiny.clip(a, QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(tiny.held_bytes(), 0);
}

QTEST_MAIN(TestAnimationCache)
#include "tst_animation_cache.moc"
