// Reading a stamp set from its folder, without widgets.

#include "natural_order.h"
#include "stamp_set.h"
#include "test_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <utility>

namespace {

// The folder's stickers in the natural order of their names, from an independent listing.
QStringList listed_stickers(const QString &folder)
{
    QStringList paths;
    // The listing is asked for unsorted, so the order of the result comes from natural_order
    // alone. Hidden and system entries are included, and only the name test below decides what
    // counts.
    const QStringList names = natural_order::sorted(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot,
                                   QDir::Unsorted));
    for (const QString &name : names) {
        // Both tests work on the lower-case name: a.PNG counts as a sticker, while MAIN.PNG is
        // left out although it is not the main image on a file system that tells case apart.
        const QString lower = name.toLower();
        if (lower.endsWith(QLatin1String(".png")) && lower != QLatin1String("main.png")
            && lower != QLatin1String("tab.png"))
            paths.append(folder + QLatin1Char('/') + name);
    }
    return paths;
}

} // namespace

class TestStampSet : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void unlistable_folder_gives_nothing();
    void folder_name_that_is_not_utf8_keeps_main_and_tab();
    void reread_takes_the_listing_and_keeps_main_and_tab();
    void reread_without_stickers_lists_nothing();
};

void TestStampSet::read_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("stickers");
    QTest::addColumn<bool>("has_main");
    QTest::addColumn<bool>("has_tab");

    // Of the five files, notes.txt falls out by its ending and main.png and tab.png by name, which
    // leaves a.PNG and b.png: 2 stickers.
    QTest::newRow("stickers, main and tab")
            << QStringList{"b.png", "main.png", "a.PNG", "tab.png", "notes.txt"} << 2 << true
            << true;
    QTest::newRow("only main and tab") << QStringList{"main.png", "tab.png"} << 0 << true << true;
    QTest::newRow("tab only") << QStringList{"x.png", "tab.png"} << 1 << false << true;
    // Not the main image on a file system that tells case apart, and never a sticker.
    QTest::newRow("capital main") << QStringList{"MAIN.PNG", "y.png"} << 1 << false << false;
    QTest::newRow("empty folder") << QStringList{} << 0 << false << false;
}

void TestStampSet::read()
{
    QFETCH(QStringList, files);
    QFETCH(int, stickers);
    QFETCH(bool, has_main);
    QFETCH(bool, has_tab);

    QTemporaryDir dir;
    for (const QString &name : files)
        QVERIFY(test_support::write_png(dir.filePath(name), 4, 4, Qt::red));

    const std::optional<StampSet> set = StampSet::read(dir.path());
    QVERIFY(set);
    QCOMPARE(set->folder, dir.path());
    QCOMPARE(set->stamp_paths, listed_stickers(dir.path()));
    // The fixed count backs up the comparison above: a mistake shared by read and listed_stickers
    // could make the two lists agree and still be wrong.
    QCOMPARE(set->stamp_paths.size(), stickers);
    QCOMPARE(set->main_path,
             has_main ? std::optional<QString>(dir.filePath("main.png")) : std::nullopt);
    QCOMPARE(set->tab_path,
             has_tab ? std::optional<QString>(dir.filePath("tab.png")) : std::nullopt);

    // Pins the order of all_paths: the stickers first, then main, then tab, with an absent image
    // skipped rather than given as an empty path.
    QStringList all = set->stamp_paths;
    if (has_main)
        all << dir.filePath("main.png");
    if (has_tab)
        all << dir.filePath("tab.png");
    QCOMPARE(set->all_paths(), all);
}

void TestStampSet::unlistable_folder_gives_nothing()
{
    QTemporaryDir dir;
    QVERIFY(test_support::write_bytes(dir.filePath("file"), "x"));
    const QList<std::pair<QString, int>> cases = {{dir.filePath("gone"), ENOENT},
                                                  {dir.filePath("file"), ENOTDIR}};
    for (const auto &[folder, expected] : cases) {
        // The expected warning has to be announced before the call that prints it, and QTest fails
        // the test if it never comes. The path is escaped because it goes into a pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot list folder "
                                                              + QRegularExpression::escape(folder)));
        // Starts at 0, which neither case expects, so the code compared below must have been set
        // by read.
        int error = 0;
        QVERIFY(!StampSet::read(folder, &error));
        QCOMPARE(error, expected);
    }
}

// Found by the folder's bytes: a name decoded the usual way would find neither.
void TestStampSet::folder_name_that_is_not_utf8_keeps_main_and_tab()
{
    QTemporaryDir dir;
    // 0x82 is a UTF-8 continuation byte with no lead byte before it, so this name cannot be valid
    // UTF-8. The folder is made from the raw bytes, and read gets the decoded form.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/set\x82\xa0";
    const QString folder = native_name::decode(raw);
    QVERIFY(mkdir(raw.constData(), 0755) == 0);
    for (const char *name : {"main.png", "tab.png", "01.png"})
        QVERIFY(test_support::write_png(folder + '/' + name, 4, 4, Qt::red));

    int error = -1;
    const std::optional<StampSet> set = StampSet::read(folder, &error);
    QVERIFY(set);
    QCOMPARE(set->stamp_paths, QStringList{folder + "/01.png"});
    QCOMPARE(set->main_path, std::optional<QString>(folder + "/main.png"));
    QCOMPARE(set->tab_path, std::optional<QString>(folder + "/tab.png"));
    // Encoding the path gives back the very bytes mkdir was given, so the decoded name loses
    // nothing on the way.
    QCOMPARE(native_name::encode(*set->main_path), raw + "/main.png");
}

void TestStampSet::reread_takes_the_listing_and_keeps_main_and_tab()
{
    QTemporaryDir dir;
    for (const char *name : {"a.png", "b.png", "main.png", "tab.png"})
        QVERIFY(test_support::write_png(dir.filePath(name), 4, 4, Qt::red));
    std::optional<StampSet> set = StampSet::read(dir.path());
    QVERIFY(set);
    // Puts the stickers in the order b, a. The reread must bring back a, b and add c, which gives
    // the 3 paths compared below.
    set->stamp_paths.swapItemsAt(0, 1);

    QVERIFY(test_support::write_png(dir.filePath("c.png"), 4, 4, Qt::red));
    QVERIFY(QFile::remove(dir.filePath("main.png")));
    QVERIFY(set->reread_stickers());
    QCOMPARE(set->stamp_paths, listed_stickers(dir.path()));
    QCOMPARE(set->stamp_paths.size(), 3);
    QCOMPARE(set->main_path, std::optional<QString>(dir.filePath("main.png"))); // not looked up

    // A folder gone since: false, and the stickers stay.
    const QStringList before = set->stamp_paths;
    // Removes the folder with all it holds, so the next listing fails with ENOENT.
    QVERIFY(dir.remove());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot list folder"));
    int error = 0;
    QVERIFY(!set->reread_stickers(&error));
    QCOMPARE(error, ENOENT);
    QCOMPARE(set->stamp_paths, before);
}

void TestStampSet::reread_without_stickers_lists_nothing()
{
    QTemporaryDir dir;
    QVERIFY(test_support::write_png(dir.filePath("main.png"), 4, 4, Qt::red));
    std::optional<StampSet> set = StampSet::read(dir.path());
    QVERIFY(set && set->stamp_paths.isEmpty());
    // Added after a read that found no stickers. If the reread listed the folder, new.png would
    // turn up in stamp_paths.
    QVERIFY(test_support::write_png(dir.filePath("new.png"), 4, 4, Qt::red));
    QVERIFY(set->reread_stickers());
    QVERIFY(set->stamp_paths.isEmpty());

    StampSet none;
    // A set never read from a folder must not try a listing either: the warning "cannot list
    // folder" would match this pattern and fail the test.
    QTest::failOnWarning(QRegularExpression("list"));
    QVERIFY(none.reread_stickers());
    QVERIFY(none.stamp_paths.isEmpty());
}

// Makes a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestStampSet)
#include "tst_stamp_set.moc"
