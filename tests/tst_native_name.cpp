#include "native_name.h"
#include "regular_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestNativeName : public QObject
{
    Q_OBJECT

private slots:
    void round_trip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("/set/01.png");
        QTest::newRow("japanese") << QByteArray("/set/\xe3\x81\x82.png");
        QTest::newRow("shift-jis") << QByteArray("/set/\x82\xa0\x82\xa2.png");
        QTest::newRow("lone bytes") << QByteArray("bad\xff\xfe.png");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80.png");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.png");
        QTest::newRow("truncated sequence") << QByteArray("a\xe3\x81");
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80.png");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    }
    void round_trip()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(native_name::encode(native_name::decode(bytes)), bytes);
    }

    void valid_utf8_decodes_as_qt_does()
    {
        const QByteArray bytes("/set/\xe3\x81\x82\xf0\x9f\x98\x80.png");
        QCOMPARE(native_name::decode(bytes), QString::fromUtf8(bytes));
    }

    void readable_shows_replacement_characters()
    {
        const QString name = native_name::decode("bad\xff\xfe.png");
        QCOMPARE(native_name::readable(name), QStringLiteral("bad\uFFFD\uFFFD.png"));
        const QString emoji = native_name::decode("\xf0\x9f\x98\x80");
        QCOMPARE(native_name::readable(emoji), emoji);
    }

    void reads_a_regular_file_by_its_bytes()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/bad\xff.png";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
        ::close(fd);
        const regular_file::Contents contents = regular_file::read(native_name::decode(path), 100);
        QCOMPARE(contents.error, 0);
        QCOMPARE(contents.bytes, QByteArray("abc"));
        QCOMPARE(regular_file::read(native_name::decode(path), 2).error, EFBIG);
    }

    void refuses_what_is_not_a_regular_file()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("x.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QCOMPARE(regular_file::read(fifo, 100).error, EINVAL); // returns, never blocks
        QCOMPARE(regular_file::read(dir.path(), 100).error, EINVAL);
        QCOMPARE(regular_file::read(dir.filePath(QStringLiteral("gone.png")), 100).error, ENOENT);
    }

    void identity_follows_the_file()
    {
        QTemporaryDir dir;
        const QString path = native_name::decode(QFile::encodeName(dir.path()) + "/bad\xfe.png");
        const QByteArray native = native_name::encode(path);
        int fd = ::open(native.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
        ::close(fd);

        const regular_file::Status first = regular_file::identify(path);
        QCOMPARE(first.error, 0);
        QCOMPARE(first.identity.size, qint64(3));
        QVERIFY(regular_file::identify(path).identity == first.identity);
        QVERIFY(regular_file::read(path, 100).identity == first.identity);

        // Replaced by a file of the same size: only the inode tells, whatever the clock says.
        const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other")));
        fd = ::open(other.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "xyz", 3), ssize_t(3));
        ::close(fd);
        QCOMPARE(::rename(other.constData(), native.constData()), 0);
        const regular_file::Status second = regular_file::identify(path);
        QVERIFY(second.identity != first.identity);
        QCOMPARE(second.identity.size, qint64(3));

        const QString fifo = dir.filePath(QStringLiteral("x.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QCOMPARE(regular_file::identify(fifo).error, EINVAL);
        QCOMPARE(regular_file::identify(dir.filePath(QStringLiteral("gone"))).error, ENOENT);
        QCOMPARE(regular_file::identify(QStringLiteral("/dev/null")).error, EINVAL);
    }
};

QTEST_GUILESS_MAIN(TestNativeName)
#include "tst_native_name.moc"
