#include "image_cache.h"
#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace ui = test_support::ui;

namespace {

QColor shown_colour(const Pellavo &window)
{
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);
    const QPixmap pixmap = cell->findChildren<QLabel *>().value(0)->pixmap();
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace

class TestImageCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rebuild_shows_the_file_as_it_is_now_data();
    void rebuild_shows_the_file_as_it_is_now();
    void zoom_change_rescales_the_same_picture();
    void holds_only_the_current_set();
    void least_recently_used_goes_first();

private:
    std::optional<QTemporaryDir> dir;
};

void TestImageCache::init()
{
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestImageCache::rebuild_shows_the_file_as_it_is_now_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("rewritten with other pixels") << "rewrite" << QColor(Qt::blue);
    QTest::newRow("replaced by a file of the same size and time") << "replace" << QColor(Qt::blue);
    QTest::newRow("removed") << "remove" << QColor();
    QTest::newRow("no longer an image") << "garbage" << QColor();
    QTest::newRow("unchanged") << "none" << QColor(Qt::red);
}

void TestImageCache::rebuild_shows_the_file_as_it_is_now()
{
    QFETCH(QString, change);
    QFETCH(QColor, expected);
    const QString path = dir->filePath("a.png");
    QVERIFY(test_support::write_png(path, 50, 40, Qt::red));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QCOMPARE(shown_colour(window), QColor(Qt::red));

    if (change == "rewrite") {
        QVERIFY(test_support::write_png(path, 50, 40, Qt::blue)); // same dimensions and size
    } else if (change == "replace") {
        // Same size and modification time: only the inode and status-change time tell.
        const QString other = dir->filePath("other");
        QVERIFY(test_support::write_png(other, 50, 40, Qt::blue));
        QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
        struct stat old;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &old), 0);
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        QVERIFY(::rename(QFile::encodeName(other), QFile::encodeName(path)) == 0);
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else if (change == "garbage") {
        QVERIFY(test_support::write_bytes(path, "not a png"));
    }

    window.resize(window.width() + 10, window.height()); // a rebuild with nothing else changed
    QVERIFY(test_support::settle(window));
    QCOMPARE(shown_colour(window), expected);
    const QList<QLabel *> labels = test_support::grid_widget_at(window, 0, 0)
                                           ->findChildren<QLabel *>();
    QCOMPARE(labels.value(1)->text(), QStringLiteral("a.png"));
}

void TestImageCache::zoom_change_rescales_the_same_picture()
{
    QVERIFY(test_support::write_png(dir->filePath("a.png"), 100, 100, Qt::green));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    for (const auto &[index, side] : {std::pair{5, 640}, {0, 80}, {3, 320}}) {
        ui::zoom_selector(window)->setCurrentIndex(index);
        QVERIFY(test_support::settle(window));
        const QPixmap pixmap = test_support::grid_widget_at(window, 0, 0)
                                       ->findChildren<QLabel *>()
                                       .value(0)
                                       ->pixmap();
        QCOMPARE(pixmap.size(), QSize(side, side));
        QCOMPARE(pixmap.toImage().pixelColor(side / 2, side / 2), QColor(Qt::green));
    }
}

void TestImageCache::holds_only_the_current_set()
{
    QTemporaryDir other;
    for (const char *name : {"a.png", "b.png", "main.png", "tab.png"})
        QVERIFY(test_support::write_png(dir->filePath(name), 20, 20, Qt::red));
    QVERIFY(test_support::write_png(other.filePath("c.png"), 20, 20, Qt::red));

    Pellavo window;
    window.show();
    QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton); // shows main and tab too
    QVERIFY(test_support::load_through_button(window, dir->path()));
    QCOMPARE(window.image_cache().size(), 4);
    QVERIFY(test_support::load_through_button(window, other.path()));
    QCOMPARE(window.image_cache().size(), 1);
    QCOMPARE(window.image_cache().decoded_bytes(), qint64(20 * 20 * 4));
}

void TestImageCache::least_recently_used_goes_first()
{
    // Room for two 10 x 10 ARGB images.
    ImageCache cache(2 * 10 * 10 * 4);
    QStringList paths;
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        paths << dir->filePath(name);
        QVERIFY(test_support::write_png(paths.last(), 10, 10, Qt::red));
    }
    QVERIFY(!cache.scaled(paths[0], QSize(5, 5)).isNull());
    QVERIFY(!cache.scaled(paths[1], QSize(5, 5)).isNull());
    QVERIFY(!cache.scaled(paths[0], QSize(5, 5)).isNull()); // b is now the oldest
    QVERIFY(!cache.scaled(paths[2], QSize(5, 5)).isNull());
    QCOMPARE(cache.size(), 2);
    QCOMPARE(cache.decoded_bytes(), qint64(2 * 10 * 10 * 4));
    cache.keep_only({paths[2]});
    QCOMPARE(cache.size(), 1);

    // An image larger than the whole bound is still shown, just not kept decoded.
    ImageCache tiny(16);
    QCOMPARE(tiny.scaled(paths[0], QSize(20, 20)).size(), QSize(20, 20));
    QCOMPARE(tiny.decoded_bytes(), qint64(0));
    QCOMPARE(tiny.scaled(paths[0], QSize(4, 4)).size(), QSize(4, 4));
}

QTEST_MAIN(TestImageCache)
#include "tst_image_cache.moc"
