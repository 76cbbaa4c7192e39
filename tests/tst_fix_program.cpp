// pellavo --fix through the built program, without a display: the lines it prints, the check of
// the copy exactly as --check prints it, and the exit status; the set is never written.

#include "animated_fixtures.h"
#include "check_fixtures.h"
#include "corpus_fixtures.h"
#include "headless_program.h"
#include "test_files.h"
#include "zip_contents.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

#include <functional>

using Fault = std::function<bool(const QDir &)>;
// Lets a std::function travel through a test data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

namespace {

// One finished run of the program, with standard output already cut into lines for comparison.
struct Outcome
{
    // None of the statuses the tests expect, which are 0, 1 and 2, so an Outcome never filled in
    // cannot pass.
    int status = -1;
    QStringList out;
    QString err;
};

// Runs the program to its end and decodes both streams as UTF-8. Empty lines are dropped,
// including the one after the last newline, so an empty out means that nothing but line breaks was
// printed.
Outcome run(const QStringList &args)
{
    const headless_program::Finished finished = headless_program::run(args);
    return {finished.status, QString::fromUtf8(finished.out).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(finished.err)};
}

// The faults turn a clean set into one with a known problem. Each returns whether its file
// operation worked, so that a test stops when its setup failed.
bool twice_the_size(const QDir &dir)
{
    return check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28),
                                dir.filePath("03.png"));
}

// The name says PNG but the content begins with the GIF signature. There is no picture to repair,
// so this is the fault that has to remain in the copy.
bool not_a_png(const QDir &dir)
{
    return check_fixtures::write_file(dir.filePath("05.png"), "GIF89a");
}

bool no_main(const QDir &dir)
{
    return QFile::remove(dir.filePath("main.png"));
}

} // namespace

class TestFixProgram : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the fault, where to write, the exit status and the fix lines. Status 0 means
    // the copy checks out; 1 means it was written but still has errors.
    void lines_and_status_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines"); // before the check's, SET standing for the folder

        // Stored as a Fault, not as a bare lambda, because the type streamed into a row must be
        // exactly the column's type. The function names below are wrapped for the same reason.
        const Fault none = [](const QDir &) { return true; };
        QTest::newRow("clean") << none << "out" << 0 << QStringList();
        QTest::newRow("twice the size")
                << Fault(twice_the_size) << "out" << 0
                << QStringList{"SET/03.png: fixed: width: 740 × 640 px を 370 × 320 px に縮小しま"
                               "した"};
        // This row also covers the archive target, which the test has to unpack before it can
        // check the copy.
        QTest::newRow("main made")
                << Fault(no_main) << "out.zip" << 0
                << QStringList{"SET/main.png: fixed: main-missing: 01.png の絵から 240 × 240 px "
                               "で作りました"};
        QTest::newRow("not a png")
                << Fault(not_a_png) << "out" << 1
                << QStringList{"SET/05.png: unfixed: not-png: PNG ではありません（GIF 形式）— "
                               "PNG で保存してください"};
    }

    void lines_and_status()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QStringList, lines);

        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(fault(QDir(folder)));
        const test_support::Tree before = test_support::snapshot(folder);
        const QString out = temp.filePath(target);

        const Outcome outcome = run({"--fix", folder, out});
        QCOMPARE(outcome.status, status);
        QCOMPARE(test_support::snapshot(folder), before);
        QStringList expected = lines;
        // The temporary folder has a new name in each run, so the real path goes in only here.
        expected.replaceInStrings(QStringLiteral("SET"), folder);
        // Compares just the leading lines; the rest belongs to the check. If too few lines were
        // printed, mid() returns a shorter list and the comparison fails.
        QCOMPARE(outcome.out.mid(0, expected.size()), expected);

        // Then the check of the copy, line for line what the check itself prints of it.
        QString copy = out;
        // The archive is unpacked into a folder so that --check can be run on the same files.
        if (target.endsWith(".zip")) {
            const zip_contents::Contents archive = zip_contents::read(out);
            QVERIFY(archive.opened);
            QCOMPARE(archive.names().size(), 10);
            copy = temp.filePath("unpacked");
            QVERIFY(QDir().mkpath(copy));
            for (const auto &[name, bytes] : archive.entries)
                QVERIFY(test_support::write_bytes(QDir(copy).filePath(name), bytes));
        }
        Outcome check = run({"--check", copy});
        // The check names the unpacked folder where --fix names the archive, so the paths are made
        // equal first. For a folder target both are the same and nothing changes.
        check.out.replaceInStrings(copy, out);
        QCOMPARE(outcome.out.mid(expected.size()), check.out);
        // A fix run ends with the status the check alone gives for the copy, so problems that
        // could not be fixed still show as 1.
        QCOMPARE(check.status, status);
    }

    // A magic wand's fringe is listed as it is without --remove-halo, and fixed with it.
    void halo_opt_in()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        using namespace corpus_fixtures;
        QVERIFY(check_fixtures::save(wand_cut(on_white(0, ink, QSize(240, 240), 1), 16),
                                     QDir(folder).filePath("03.png")));
        const QString sticker = QDir(folder).filePath("03.png");
        const Outcome kept = run({"--fix", folder, temp.filePath("kept")});
        QCOMPARE(kept.status, 0);
        QVERIFY2(kept.out.value(0).startsWith(sticker + ": unfixed: halo: 輪郭に白っぽいふち "),
                 qPrintable(kept.out.join('\n')));
        QCOMPARE(kept.out.last(), QStringLiteral("0 errors, 1 warnings"));

        const Outcome fixed = run({"--remove-halo", "--fix", folder, temp.filePath("out")});
        QCOMPARE(fixed.status, 0);
        QCOMPARE(fixed.out.size(), 2);
        QVERIFY2(fixed.out.value(0).startsWith(sticker + ": fixed: halo: 輪郭の白っぽいふち "),
                 qPrintable(fixed.out.join('\n')));
        QVERIFY(fixed.out.value(0).endsWith(" px を内側の絵の色にしました"));
        QCOMPARE(fixed.out.last(), QStringLiteral("0 errors, 0 warnings"));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken") << QStringList() << true << "";
        QTest::newRow("animated") << QStringList{"--kind", "animated"} << false
                                  << "アニメーションスタンプの修正にはまだ対応していません";
        QTest::newRow("animated emoji") << QStringList{"--kind=animated-emoji"} << false
                                        << "アニメーション絵文字の修正にはまだ対応していません";
        QTest::newRow("unknown kind") << QStringList{"--kind", "gif"} << false
                                      << "種類「gif」はありません — "
                                         "stickers・emoji・animated・animated-emoji のどれかです";
        QTest::newRow("unknown option") << QStringList{"--shrink"} << false << "使い方";
        QTest::newRow("missing main") << QStringList{"--main", "99.png"} << false << "99.png";
        // Each says why the file cannot give main.png or tab.png its picture.
        QTest::newRow("main from a fifo") << QStringList{"--main", "fifo.png"} << false
                                          << "--main の「SET/fifo.png」からは作れません — "
                                             "通常のファイルではありません";
        QTest::newRow("tab from a folder") << QStringList{"--tab", "folder.png"} << false
                                           << "--tab の「SET/folder.png」からは作れません — "
                                              "通常のファイルではありません";
        QTest::newRow("main from a JPEG")
                << QStringList{"--main", "photo.jpg"} << false
                << "--main の「SET/photo.jpg」からは作れません — PNG ではありません";
        QTest::newRow("tab from an empty image")
                << QStringList{"--tab", "blank.png"} << false
                << "--tab の「SET/blank.png」からは作れません — 見える絵がありません";
        QTest::newRow("main from an APNG")
                << QStringList{"--main", "moving.png"} << false
                << "--main の「SET/moving.png」からは作れません — アニメーション PNG です";
        QTest::newRow("main named empty")
                << QStringList{"--main", ""} << false << "--main にファイルの名前がありません";
    }

    void refused()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, taken);
        QFETCH(QString, message);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(twice_the_size(QDir(folder)));
        const QDir dir(folder);
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0644), 0);
        QVERIFY(dir.mkdir("folder.png"));
        QVERIFY(check_fixtures::clean_sticker(2).save(dir.filePath("photo.jpg"), "JPEG"));
        QVERIFY(check_fixtures::save(check_fixtures::transparent_image(QSize(120, 100)),
                                     dir.filePath("blank.png")));
        QVERIFY(check_fixtures::write_file(dir.filePath("moving.png"),
                                           animated_fixtures::clean_animation(3)));
        message.replace("SET", folder);
        if (taken)
            QVERIFY(QDir().mkpath(temp.filePath("out")));
        const test_support::Tree before = test_support::snapshot(temp.path());
        const Outcome outcome = run(QStringList{"--fix", folder, temp.filePath("out")} + options);
        QCOMPARE(outcome.status, 2);
        QVERIFY(outcome.out.isEmpty());
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QCOMPARE(test_support::snapshot(temp.path()), before);
    }

    // Stickers the copy goes without: said on their own lines, never as written, and the
    // status is 1 while their errors stay.
    void missing_stickers_fail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("over 64 MB") << "huge";
    }

    void missing_stickers_fail()
    {
        QFETCH(QString, kind);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder, 9));
        QVERIFY(QFile::remove(QDir(folder).filePath("09.png")));
        const QString path = QDir(folder).filePath("18_empty.png");
        if (kind == "empty") {
            QVERIFY(check_fixtures::write_file(path, QByteArray()));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir(folder).mkdir("18_empty.png"));
        } else {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(65) * 1024 * 1024));
        }
        const QString out = temp.filePath("out");
        const Outcome outcome = run({"--fix", folder, out});
        QCOMPARE(outcome.status, 1);
        QVERIFY(!QFileInfo::exists(QDir(out).filePath("09.png")));
        QCOMPARE(outcome.out.filter(path + ": fixed:"), QStringList());
        QVERIFY2(outcome.out.contains(
                         path + ": unfixed: "
                         + outcome.out.filter(path + ": unfixed:").last().section(": ", 2, 2)
                         + ": コピーに入りません — 09.png は欠番になります"),
                 qPrintable(outcome.out.join('\n')));
    }

    // Stickers waiting in _temp_rename would be missing from the copy: refused as the export
    // refuses, unless forced.
    void half_renamed_refused_data()
    {
        QTest::addColumn<bool>("unlistable"); // _temp_rename a file, which cannot be listed
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << false << QStringList() << 1;
        QTest::newRow("forced") << false << QStringList{"--force"} << 1;
        QTest::newRow("unlistable, refused") << true << QStringList() << 1;
    }

    void half_renamed_refused()
    {
        QFETCH(bool, unlistable);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        if (unlistable) {
            QVERIFY(check_fixtures::write_clean_set(folder));
            QVERIFY(check_fixtures::write_file(QDir(folder).filePath("_temp_rename"), "09.png"));
        } else {
            QVERIFY(check_fixtures::write_half_renamed_set(folder));
        }
        const QString out = temp.filePath("out");
        const Outcome outcome = run(QStringList{"--fix", folder, out} + options);
        QCOMPARE(outcome.status, status);
        QVERIFY(outcome.out.value(0).startsWith(folder + ": unfixed: leftovers: "));
        QCOMPARE(QFileInfo::exists(out), !options.isEmpty());
        QCOMPARE(outcome.err.contains(QStringLiteral("--force を付けてください")),
                 options.isEmpty());
    }

    // OUT in the set's folder would change the set: refused before anything is written.
    void inside_the_set_refused()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder, 9));
        const test_support::Tree before = test_support::snapshot(temp.path());
        const Outcome outcome = run({"--fix", folder, QDir(folder).filePath("09.png")});
        QCOMPARE(outcome.status, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("書き出し先がセットのフォルダの中です")),
                 qPrintable(outcome.err));
        QCOMPARE(test_support::snapshot(temp.path()), before);
    }

    // Ended by a signal while it writes, it takes its staging folder with it.
    void signal_removes_the_staging_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signal_removes_the_staging()
    {
        QFETCH(int, signal_number);
        // One set for every row, of stickers big enough to be caught while the copy is written.
        static QTemporaryDir sets;
        const QString folder = sets.filePath("set");
        if (!QFileInfo::exists(folder)) {
            QVERIFY(check_fixtures::write_clean_set(folder, 40));
            const QString first = QDir(folder).filePath("01.png");
            QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(1, QSize(1480, 1280), 100),
                                         first));
            for (int i = 2; i <= 40; ++i) {
                const QString path = QDir(folder).filePath(check_fixtures::sticker_name(i));
                QVERIFY(QFile::remove(path) && QFile::copy(first, path));
            }
        }
        QTemporaryDir temp;
        QProcess program;
        program.start(QStringLiteral(PELLAVO_EXECUTABLE), {"--fix", folder, temp.filePath("out")});
        QVERIFY(program.waitForStarted());
        bool seen = false;
        for (int i = 0; i < 30000 && !seen && program.state() == QProcess::Running; ++i) {
            seen = !QDir(temp.path())
                            .entryList({".pellavo-*.part"}, QDir::Dirs | QDir::Hidden)
                            .isEmpty();
            if (!seen)
                QThread::usleep(1000);
        }
        QVERIFY2(seen, "the staging folder never showed");
        ::kill(pid_t(program.processId()), signal_number);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The source folder is never created. The error must name the reading problem, and no target
    // may be left behind.
    void unreadable_folder()
    {
        QTemporaryDir temp;
        const Outcome outcome = run({"--fix", temp.filePath("gone"), temp.filePath("out")});
        QCOMPARE(outcome.status, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("を読めません")), qPrintable(outcome.err));
        QCOMPARE(test_support::snapshot(temp.path()), test_support::Tree());
    }

    void failing_write_leaves_nothing()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(twice_the_size(QDir(folder)));
        const test_support::Tree before = test_support::snapshot(temp.path());
        // Declared outside the block so that the result outlives the limit, which is needed only
        // while the program runs.
        Outcome outcome;
        {
            // The child inherits the limit and the ignored signal.
            const test_support::FileSizeLimit limit(4096);
            QVERIFY(limit.active);
            outcome = run({"--fix", folder, temp.filePath("out")});
        }
        QCOMPARE(outcome.status, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("ファイルの大きさの上限を超えました")),
                 qPrintable(outcome.err));
        QCOMPARE(test_support::snapshot(temp.path()), before);
    }

    // The old file is deliberately not an archive: without --force its three bytes must survive,
    // and with it they are replaced by a full archive of ten files.
    void archive_replaced_only_when_forced()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        const QString out = temp.filePath("out.zip");
        QVERIFY(test_support::write_bytes(out, "old"));
        QCOMPARE(run({"--fix", folder, out}).status, 2);
        QCOMPARE(test_support::read_bytes(out), QByteArray("old"));
        QCOMPARE(run({"--fix", folder, out, "--force"}).status, 0);
        QCOMPARE(zip_contents::read(out).names().size(), 10);
        // No partly written file may stay beside the finished archive.
        QCOMPARE(test_support::snapshot(temp.path()).keys().filter(".part"), QStringList());
    }

    // With --json the whole output is one document. Output that does not parse gives an empty
    // object, so the count of fixes would be 0 and the test fails there.
    void json_document()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(twice_the_size(QDir(folder)));
        const Outcome outcome = run({"--fix", folder, temp.filePath("out"), "--json"});
        QCOMPARE(outcome.status, 0);
        const QJsonObject document = QJsonDocument::fromJson(outcome.out.join('\n').toUtf8())
                                             .object();
        const QJsonArray fixed = document.value("fixed").toArray();
        // Width and height both shrink, yet it is one fix, reported under the rule "width".
        QCOMPARE(fixed.size(), 1);
        QCOMPARE(fixed.at(0).toObject().value("rule").toString(), QStringLiteral("width"));
        QCOMPARE(document.value("check").toObject().value("errors").toInt(), 0);
        // The check describes the copy, so it must name the target and not the source.
        QCOMPARE(document.value("check").toObject().value("folder").toString(),
                 temp.filePath("out"));
    }
};

QTEST_MAIN(TestFixProgram)
#include "tst_fix_program.moc"
