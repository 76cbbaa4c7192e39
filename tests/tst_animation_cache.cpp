// The animated frames' cache: decoded once per file, scaled once per box, checked against the
// file on disk at every request, made on the pool's threads, and within its bound: fewer frames
// a file, then files left still and never decoded.

#include "animation_cache.h"
#include "apng_chunks.h"
#include "test_files.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>
#include <optional>
#include <sys/stat.h>

using apng_chunks::filled;
using apng_chunks::Frame;

namespace {

using Fit = AnimationCache::Fit;

// Frames of one colour each, 40 x 30, shown delay_ms each.
QByteArray solid(const QList<QRgb> &colours, quint16 delay_ms = 100, quint32 plays = 1)
{
    QList<Frame> frames;
    for (const QRgb colour : colours)
        frames.append(Frame(filled(QSize(40, 30), colour), QPoint(), delay_ms, 1000));
    apng_chunks::Options options;
    options.plays = plays;
    return apng_chunks::apng(QSize(40, 30), frames, options);
}

// Asks for wanted and waits until the cache has made what it will.
bool ask(AnimationCache &cache, const QList<AnimationCache::Wanted> &wanted)
{
    cache.request(wanted);
    QDeadlineTimer deadline(10000);
    while (cache.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !cache.busy();
}

AnimationCache::Clip clip_of(AnimationCache &cache, const QString &path, const QSize &box,
                             Fit fit = Fit::Fitted)
{
    if (!ask(cache, {{path, box, fit}}))
        qFatal("the cache is still busy");
    return cache.clip(path);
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
    void many_files_side_by_side();
    void the_file_as_it_is_now_data();
    void the_file_as_it_is_now();
    void never_opens_what_is_not_a_regular_file();
    void within_its_bound_data();
    void within_its_bound();
    void a_new_box_decodes_nothing_held();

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
    apng_chunks::Options options;
    options.plays = 3;
    const QString path = write("a.png", apng_chunks::apng(QSize(40, 30), frames, options));
    const AnimationCache::Clip clip = clip_of(cache, path, QSize(80, 80));
    QVERIFY(clip.playable());
    QCOMPARE(clip.frames, 3);
    QCOMPARE(cache.frame(path, 0).size(), QSize(80, 60));
    QCOMPARE(centre(cache.frame(path, 1)), 0xff00ff00);
    // 1/3 s, nothing (shown as briefly as a frame may be), 7/100 s (a denominator of 0 is 100).
    QCOMPARE(clip.delays_ms, QList<int>({333, AnimationCache::min_delay_ms, 70}));
    QCOMPARE(clip.plays, 3u);
    QCOMPARE(cache.limits().animated, 1);

    // A still, and a single frame, have nothing to play, and no decoding is spent on a still.
    const QString still = dir->filePath("still.png");
    QVERIFY(test_support::write_png(still, 40, 30, Qt::red));
    QVERIFY(!clip_of(cache, still, QSize(80, 80)).playable());
    QCOMPARE(cache.decodes(), 1);
    const QString single = write("single.png", solid({0xffff0000}));
    QVERIFY(!clip_of(cache, single, QSize(80, 80)).playable());
    const QString broken = write("broken.png", solid({0xffff0000, 0xff00ff00}).chopped(30));
    QVERIFY(!clip_of(cache, broken, QSize(80, 80)).playable());
    QVERIFY(cache.frame(broken, 0).isNull());
    QCOMPARE(cache.held_bytes(), 0);
}

void TestAnimationCache::decoded_once_scaled_once_per_box()
{
    AnimationCache cache;
    const QString path = write("a.png", solid({0xffff0000, 0xff00ff00}));
    const AnimationCache::Clip first = clip_of(cache, path, QSize(80, 80));
    const QImage shown = cache.frame(path, 1).toImage();
    QCOMPARE(cache.decodes(), 1);
    QCOMPARE(cache.held_bytes(), 2 * decoded_frame + 2 * scaled_frame);

    // The same box again: the same frames, at once, with nothing made anew.
    cache.request({{path, QSize(80, 80), Fit::Fitted}});
    QVERIFY(!cache.busy());
    QCOMPARE(cache.held_bytes(), 2 * decoded_frame + 2 * scaled_frame);
    QCOMPARE(cache.clip(path).serial, first.serial);
    QCOMPARE(cache.frame(path, 1).toImage(), shown);

    // Another box: scaled anew from the frames kept, not decoded again, and nothing shown for
    // the old box meanwhile.
    cache.request({{path, QSize(20, 20), Fit::Fitted}});
    QVERIFY(cache.waiting(path));
    QVERIFY(cache.frame(path, 0).isNull());
    QVERIFY(ask(cache, {{path, QSize(20, 20), Fit::Fitted}}));
    QCOMPARE(cache.decodes(), 1);
    QCOMPARE(cache.clip(path).serial, first.serial);
    QCOMPARE(cache.frame(path, 0).size(), QSize(20, 15));
    QCOMPARE(cache.held_bytes(), 2 * decoded_frame + 2 * 20 * 15 * 4);

    cache.request({});
    QCOMPARE(cache.held_bytes(), 0);
}

void TestAnimationCache::stretched_fills_the_box()
{
    AnimationCache cache;
    const QString path = write("a.png", solid({0xffff0000, 0xff00ff00}));
    QVERIFY(clip_of(cache, path, QSize(80, 80), Fit::Stretched).playable());
    QCOMPARE(cache.frame(path, 0).size(), QSize(80, 80));
    QVERIFY(clip_of(cache, path, QSize(80, 80), Fit::Fitted).playable());
    QCOMPARE(cache.frame(path, 0).size(), QSize(80, 60));
    QCOMPARE(cache.decodes(), 1);
}

void TestAnimationCache::many_files_side_by_side()
{
    AnimationCache cache;
    QList<AnimationCache::Wanted> wanted;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(write(QStringLiteral("%1.png").arg(i),
                           solid({0xff000000u + quint32(i), 0xffffffff})));
    QVERIFY(test_support::write_png(dir->filePath("still.png"), 40, 30, Qt::red));
    paths << dir->filePath("still.png") << dir->filePath("gone.png");
    for (const QString &path : paths)
        wanted.append({path, QSize(80, 80), Fit::Fitted});

    QSignalSpy ready(&cache, &AnimationCache::ready);
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.decodes(), 6);
    QCOMPARE(ready.size(), 6);
    QCOMPARE(cache.held_bytes(), 6 * (2 * decoded_frame + 2 * scaled_frame));
    QCOMPARE(cache.limits().animated, 6);
    QCOMPARE(cache.limits().reduced + cache.limits().still, 0);
    QVERIFY(cache.clip(paths[0]).playable());
    QVERIFY(!cache.clip(paths[6]).playable());
    QVERIFY(!cache.clip(paths[7]).playable());

    // Another box: scaled anew, nothing decoded again, and the files play on.
    const quint64 serial = cache.clip(paths[0]).serial;
    for (AnimationCache::Wanted &one : wanted)
        one = {one.path, QSize(20, 20), Fit::Stretched};
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.frame(paths[0], 1).size(), QSize(20, 20));
    QCOMPARE(cache.clip(paths[0]).serial, serial);
    QCOMPARE(cache.decodes(), 6);

    // A file changed on disk is read again, and only that one.
    write("3.png", solid({0xff00ff00, 0xff0000ff, 0xffff0000}));
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.clip(paths[3]).frames, 3);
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
    const AnimationCache::Clip before = clip_of(cache, path, QSize(80, 80));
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

    const AnimationCache::Clip after = clip_of(cache, path, QSize(80, 80));
    QCOMPARE(after.playable(), playable);
    QCOMPARE(cache.decodes(), decodes);
    if (playable) {
        QCOMPARE(centre(cache.frame(path, 0)), first);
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
    QVERIFY(ask(cache, {{fifo, QSize(80, 80), Fit::Fitted},
                        {dir->filePath("folder.png"), QSize(80, 80), Fit::Fitted}}));
    QVERIFY(!cache.clip(fifo).playable());
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(cache.decodes(), 0);
}

void TestAnimationCache::within_its_bound_data()
{
    // Three files of nine frames; each frame kept costs its decoded and its scaled pixels, and
    // a decode the canvas it draws on.
    const qint64 frame = decoded_frame + scaled_frame;
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QList<int>>("frames"); // of each file; 0: left still
    QTest::addColumn<int>("reduced");
    QTest::addColumn<int>("still");

    QTest::newRow("room for all") << 3 * (9 * frame + decoded_frame) << QList<int>{9, 9, 9} << 0
                                  << 0;
    // Every second frame and the last: 0, 2, 4, 6, 8.
    QTest::newRow("every second frame")
            << 3 * (5 * frame + decoded_frame) << QList<int>{5, 5, 5} << 3 << 0;
    // The first and the last frame only.
    QTest::newRow("two frames") << 3 * (2 * frame + decoded_frame) << QList<int>{2, 2, 2} << 3 << 0;
    // Not even two frames each: the first files in display order play, the last stays still.
    QTest::newRow("the last file still")
            << 2 * (2 * frame + decoded_frame) + frame << QList<int>{2, 2, 0} << 2 << 1;
    QTest::newRow("nothing fits") << frame << QList<int>{0, 0, 0} << 0 << 3;
}

void TestAnimationCache::within_its_bound()
{
    QFETCH(qint64, bound);
    QFETCH(QList<int>, frames);
    QFETCH(int, reduced);
    QFETCH(int, still);

    AnimationCache cache(bound);
    const QList<QRgb> colours{0xff000000, 0xff100000, 0xff200000, 0xff300000, 0xff400000,
                              0xff500000, 0xff600000, 0xff700000, 0xff800000};
    QList<AnimationCache::Wanted> wanted;
    for (const char *name : {"a.png", "b.png", "c.png"})
        wanted.append({write(name, solid(colours)), QSize(80, 80), Fit::Fitted});
    QVERIFY(ask(cache, wanted));
    QVERIFY(cache.held_bytes() <= bound);
    QCOMPARE(cache.limits().animated, 3);
    QCOMPARE(cache.limits().reduced, reduced);
    QCOMPARE(cache.limits().still, still);
    int decoded = 0;
    for (int i = 0; i < 3; ++i) {
        const AnimationCache::Clip clip = cache.clip(wanted[i].path);
        QCOMPARE(clip.frames, frames[i]);
        decoded += frames[i] > 0;
        if (frames[i] == 0)
            continue;
        // The last frame is always there, and a frame kept stays as long as those left out.
        QCOMPARE(centre(cache.frame(wanted[i].path, clip.frames - 1)), colours.last());
        QCOMPARE(std::accumulate(clip.delays_ms.begin(), clip.delays_ms.end(), 0), 900);
    }
    // What stays still was never decoded.
    QCOMPARE(cache.decodes(), decoded);
}

void TestAnimationCache::a_new_box_decodes_nothing_held()
{
    const qint64 frame = decoded_frame + scaled_frame;
    AnimationCache cache(2 * (5 * frame + decoded_frame));
    QList<AnimationCache::Wanted> wanted;
    QList<QRgb> colours;
    for (int i = 0; i < 9; ++i)
        colours.append(0xff000000u + quint32(i * 20));
    for (const char *name : {"a.png", "b.png"})
        wanted.append({write(name, solid(colours)), QSize(80, 80), Fit::Fitted});
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.clip(wanted[0].path).frames, 5);
    const quint64 serial = cache.clip(wanted[0].path).serial;

    // A box more than twice the area: fewer frames, a subset of those held, so nothing decoded.
    for (AnimationCache::Wanted &one : wanted)
        one.box = QSize(120, 120);
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.decodes(), 2);
    QVERIFY(cache.clip(wanted[0].path).frames < 5);
    QVERIFY(cache.clip(wanted[0].path).playable());
    QCOMPARE(cache.clip(wanted[0].path).serial, serial);
    QCOMPARE(cache.frame(wanted[0].path, 0).size(), QSize(120, 90));
    QVERIFY(cache.clip(wanted[1].path).playable());
    QVERIFY(cache.held_bytes() <= cache.max_bytes());

    // Back to the first box: the frames held are scaled again, never decoded.
    for (AnimationCache::Wanted &one : wanted)
        one.box = QSize(80, 80);
    QVERIFY(ask(cache, wanted));
    QCOMPARE(cache.decodes(), 2);
    QVERIFY(cache.clip(wanted[1].path).playable());
    QVERIFY(cache.held_bytes() <= cache.max_bytes());
}

QTEST_MAIN(TestAnimationCache)
#include "tst_animation_cache.moc"
