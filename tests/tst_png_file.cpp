// Writing a picture as PNG: what is reported saved is on disk, and a failed write leaves the old
// file as it was, with nothing beside it.

#include "png_file.h"
#include "test_files.h"

#include <QDir>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

using test_support::FileSizeLimit;
using test_support::read_bytes;
using test_support::write_bytes;

namespace {

// Noise, so that the PNG is far larger than the limits below.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A fixed seed, so each call with the same size gives the same picture.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // The alpha byte is forced to 255. An opaque pixel survives the trip through a pixmap
        // unchanged, which the exact comparison below depends on.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    }
    return image;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are listed so that a temporary file starting with a dot would be noticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

} // namespace

class TestPngFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writes_the_picture_data();
    void writes_the_picture();
    void failed_write_keeps_the_old_file_data();
    void failed_write_keeps_the_old_file();
    void unwritable_path_is_reported_data();
    void unwritable_path_is_reported();
    void empty_picture_writes_nothing();

private:
    // Optional so that init() can replace it; a QTemporaryDir cannot be assigned anew.
    std::optional<QTemporaryDir> dir;
};

void TestPngFile::init()
{
    // Qt Test calls init() before each test and each data row. emplace() first destroys the
    // previous folder together with its files.
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestPngFile::writes_the_picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("as_pixmap");
    QTest::newRow("new file") << "shot.png" << false << false;
    QTest::newRow("over an existing file") << "shot.png" << true << false;
    // The format must not depend on the suffix of the name.
    QTest::newRow("name without .png") << "shot" << false << false;
    QTest::newRow("from a pixmap") << "shot.png" << true << true;
}

void TestPngFile::writes_the_picture()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(bool, as_pixmap);
    const QString path = dir->filePath(name);
    if (existing)
        QVERIFY(write_bytes(path, "an older picture"));
    const QImage image = noise(64, 48);
    const QPixmap pixmap = QPixmap::fromImage(image);

    const png_file::SaveResult result = as_pixmap ? png_file::save(pixmap, path)
                                                  : png_file::save(image, path);

    QVERIFY(result.saved);
    QCOMPARE(result.error, 0);
    // kept_file speaks of an old file that survived a failure, so it stays false here even when
    // one was overwritten.
    QVERIFY(!result.kept_file);
    const QByteArray bytes = read_bytes(path);
    // A pixmap drops the alpha channel of an opaque image; the pixels stay.
    QCOMPARE(bytes, test_support::png_bytes(as_pixmap ? pixmap.toImage() : image));
    QImage back;
    // Decoding shows that the file is a readable picture. The conversion brings it back to the
    // format of the original, as the decoder may choose another.
    QVERIFY(back.loadFromData(bytes, "PNG"));
    QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), image);
    QCOMPARE(entries(dir->path()), QStringList{name}); // nothing beside it
}

void TestPngFile::failed_write_keeps_the_old_file_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("existing");
    for (const bool existing : {false, true}) {
        const char *what = existing ? "over an existing file" : "new file";
        // With limit 0 the first byte already fails; with 4096 part of the file can be written
        // before the failure.
        QTest::addRow("%s, no byte fits", what) << 0 << existing;
        QTest::addRow("%s, a short write first", what) << 4096 << existing;
    }
}

// As on a full disk: write() takes part of the bytes, then fails.
void TestPngFile::failed_write_keeps_the_old_file()
{
    QFETCH(int, limit);
    QFETCH(bool, existing);
    const QString path = dir->filePath(QStringLiteral("shot.png"));
    const QByteArray old_bytes = test_support::png_bytes(noise(8, 8));
    if (existing)
        QVERIFY(write_bytes(path, old_bytes));
    const QStringList before = entries(dir->path());
    // 40,000 pixels with three random bytes each hardly compress, so the PNG stays far above 4096
    // bytes.
    const QImage image = noise(200, 200);

    // Declared outside the block so that the size limit covers the save alone and is gone before
    // the checks and their output.
    png_file::SaveResult result;
    {
        const FileSizeLimit guard{rlim_t(limit)};
        QVERIFY(guard.active);
        result = png_file::save(image, path);
    }

    QVERIFY(!result.saved);
    QCOMPARE(result.error, EFBIG);
    // True only if there was a file to keep; a failed first save has none.
    QCOMPARE(result.kept_file, existing);
    QCOMPARE(entries(dir->path()), before); // no cut-off file, no temporary one
    if (existing)
        QCOMPARE(read_bytes(path), old_bytes);
}

void TestPngFile::unwritable_path_is_reported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    // The names are relative to the test folder, where the test itself creates file.txt and
    // folder.png but not "missing".
    QTest::newRow("folder does not exist") << "missing/shot.png" << ENOENT;
    QTest::newRow("below a regular file") << "file.txt/shot.png" << ENOTDIR;
    QTest::newRow("a folder of that name") << "folder.png" << EISDIR;
}

void TestPngFile::unwritable_path_is_reported()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    QVERIFY(write_bytes(dir->filePath(QStringLiteral("file.txt")), "plain text"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder.png")));
    const QStringList before = entries(dir->path());

    const png_file::SaveResult result = png_file::save(noise(16, 16), dir->filePath(name));

    QVERIFY(!result.saved);
    QCOMPARE(result.error, error);
    QVERIFY(!result.kept_file);
    QCOMPARE(entries(dir->path()), before);
    // The listing above covers only the top level, so a file left inside folder.png has to be
    // looked for separately.
    QVERIFY(QDir(dir->filePath(QStringLiteral("folder.png"))).isEmpty());
}

void TestPngFile::empty_picture_writes_nothing()
{
    const QString path = dir->filePath(QStringLiteral("shot.png"));
    QVERIFY(write_bytes(path, "an older picture"));

    // A null image has nothing to encode. The save must fail before it touches the older picture.
    const png_file::SaveResult result = png_file::save(QImage(), path);

    QVERIFY(!result.saved);
    QCOMPARE(result.error, EINVAL);
    QVERIFY(result.kept_file);
    QCOMPARE(read_bytes(path), QByteArray("an older picture"));
    QCOMPARE(entries(dir->path()), QStringList{"shot.png"});
}

// A QPixmap needs a GUI application, which this macro sets up.
QTEST_MAIN(TestPngFile)
#include "tst_png_file.moc"
