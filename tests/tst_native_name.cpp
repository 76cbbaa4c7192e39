/*
 * Checks that file names keep their exact bytes on the way through QString, and that files can be
 * read and told apart under such names. The table tests send byte strings through
 * native_name::decode and then through encode or escaped, so each expected value starts from raw
 * bytes. The file tests create their files and pipes with POSIX calls and pass the decoded path to
 * regular_file, whose results carry an errno value, 0 meaning success.
 */
#include "native_name.h"
#include "regular_file.h"

#include <QSet>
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
        // 0x82 can only continue a UTF-8 sequence, so at the start of a character it is invalid.
        QTest::newRow("shift-jis") << QByteArray("/set/\x82\xa0\x82\xa2.png");
        QTest::newRow("lone bytes") << QByteArray("bad\xff\xfe.png");
        // These bytes spell U+DC80, a lone surrogate, which UTF-8 does not allow. They must come
        // back as the same three bytes and not as one.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80.png");
        // A two-byte spelling of "/". Taking it for a real slash would change the path.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.png");
        // 0xe3 announces three bytes, but the name ends after two.
        QTest::newRow("truncated sequence") << QByteArray("a\xe3\x81");
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80.png");
        // Works out to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    }
    void round_trip()
    {
        QFETCH(QByteArray, bytes);
        // Goes through both directions, so a loss in either one shows.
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
        // Each invalid byte gives one replacement character, so two bytes give two.
        QCOMPARE(native_name::readable(name), QStringLiteral("bad\uFFFD\uFFFD.png"));
        // In a QString this character is a pair of surrogates. readable() must not take the halves
        // of a valid pair for stray bytes.
        const QString emoji = native_name::decode("\xf0\x9f\x98\x80");
        QCOMPARE(native_name::readable(emoji), emoji);
    }

    // One line per name, and a different text for every different name.
    void escaped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("/set/01.png") << "/set/01.png";
        QTest::newRow("japanese and emoji")
                << QByteArray("\xe3\x81\x82\xf0\x9f\x98\x80.png") << "\u3042\U0001F600.png";
        // Without escaping, this name would print a second line that looks like a summary of its
        // own.
        QTest::newRow("newline and summary") << QByteArray("a\n0 errors, 0 warnings\r\t.png")
                                             << "a\\n0 errors, 0 warnings\\r\\t.png";
        QTest::newRow("terminal escape")
                << QByteArray("\x1b[2J\x07\x7f.png") << "\\x1b[2J\\x07\\x7f.png";
        QTest::newRow("bytes that are not UTF-8") << QByteArray("\xff\xfe.png") << "\\xff\\xfe.png";
        // The backslash is doubled, so a name that spells out \xff in text differs from one
        // holding the byte 0xff, shown in the row above.
        QTest::newRow("a backslash as written") << QByteArray("\\xff.png") << "\\\\xff.png";
        QTest::newRow("next line, in UTF-8") << QByteArray("a\xc2\x85.png") << "a\\u0085.png";
        QTest::newRow("line separator and reversal")
                << QByteArray("a\xe2\x80\xa8\xe2\x80\xae.png") << "a\\u2028\\u202e.png";
    }
    void escaped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(native_name::escaped(native_name::decode(bytes)), shown);
    }
    void escaped_tells_every_byte_apart()
    {
        QSet<QString> seen;
        for (int byte = 0; byte < 256; ++byte) {
            // Pairs each one-byte name with the text that looks like its escape. For 255 these are
            // the byte 0xff, shown as \xff, and the four characters \xff, shown as \\xff.
            for (const QByteArray &bytes :
                 {QByteArray(1, char(byte)), QByteArray("\\x") + QByteArray::number(byte, 16)}) {
                const QString shown = native_name::escaped(native_name::decode(bytes));
                QVERIFY(!shown.contains('\n') && !shown.contains('\x1b'));
                seen.insert(shown);
            }
        }
        // 256 bytes times two names: a set of full size means that no two of them share a text.
        QCOMPARE(seen.size(), 512);
    }

    void reads_a_regular_file_by_its_bytes()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/bad\xff.png";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // QCOMPARE needs both sides to have the same type, hence the cast.
        QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
        ::close(fd);
        const regular_file::Contents contents = regular_file::read(native_name::decode(path), 100);
        QCOMPARE(contents.error, 0);
        QCOMPARE(contents.bytes, QByteArray("abc"));
        // Three bytes against a limit of 2: the result is an error and not a shortened content.
        QCOMPARE(regular_file::read(native_name::decode(path), 2).error, EFBIG);
    }

    void refuses_what_is_not_a_regular_file()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("x.png"));
        // A plain open for reading would wait here until someone opened the pipe for writing.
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
        // Reading and identifying must agree, so that an identity from one can be compared with
        // the other.
        QVERIFY(regular_file::read(path, 100).identity == first.identity);

        // Replaced by a file of the same size: only the inode tells, whatever the clock says.
        const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other")));
        // Made while the first file still exists, so the two cannot share an inode number.
        // Deleting first could let the number be used again.
        fd = ::open(other.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "xyz", 3), ssize_t(3));
        ::close(fd);
        // rename() replaces the target in one step, and the path now leads to the second inode.
        QCOMPARE(::rename(other.constData(), native.constData()), 0);
        const regular_file::Status second = regular_file::identify(path);
        QVERIFY(second.identity != first.identity);
        QCOMPARE(second.identity.size, qint64(3));

        const QString fifo = dir.filePath(QStringLiteral("x.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QCOMPARE(regular_file::identify(fifo).error, EINVAL);
        QCOMPARE(regular_file::identify(dir.filePath(QStringLiteral("gone"))).error, ENOENT);
        // A device exists and can be opened, but is refused like the pipe.
        QCOMPARE(regular_file::identify(QStringLiteral("/dev/null")).error, EINVAL);
    }
};

// Needs no display, as nothing here uses a window or a pixmap.
QTEST_GUILESS_MAIN(TestNativeName)
#include "tst_native_name.moc"
