// pellavo --fix through the built program, without a display: the lines it prints, the check of
// the copy exactly as --check prints it, and the exit status; the set is never written.

#include "check_fixtures.h"
#include "corpus_fixtures.h"
#include "headless_program.h"
#include "test_files.h"
#include "zip_contents.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Fault = std::function<bool(const QDir &)>;
Q_DECLARE_METATYPE(Fault)

namespace {

struct Outcome
{
    int status = -1;
    QStringList out;
    QString err;
};

Outcome run(const QStringList &args)
{
    const headless_program::Finished finished = headless_program::run(args);
    return {finished.status, QString::fromUtf8(finished.out).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(finished.err)};
}

bool twice_the_size(const QDir &dir)
{
    return check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28),
                                dir.filePath("03.png"));
}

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
    void lines_and_status_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines"); // before the check's, SET standing for the folder

        const Fault none = [](const QDir &) { return true; };
        QTest::newRow("clean") << none << "out" << 0 << QStringList();
        QTest::newRow("twice the size")
                << Fault(twice_the_size) << "out" << 0
                << QStringList{"SET/03.png: fixed: width: 740 × 640 px を 370 × 320 px に縮小しま"
                               "した"};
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
        expected.replaceInStrings(QStringLiteral("SET"), folder);
        QCOMPARE(outcome.out.mid(0, expected.size()), expected);

        // Then the check of the copy, line for line what the check itself prints of it.
        QString copy = out;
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
        check.out.replaceInStrings(copy, out);
        QCOMPARE(outcome.out.mid(expected.size()), check.out);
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
        if (taken)
            QVERIFY(QDir().mkpath(temp.filePath("out")));
        const test_support::Tree before = test_support::snapshot(temp.path());
        const Outcome outcome = run(QStringList{"--fix", folder, temp.filePath("out")} + options);
        QCOMPARE(outcome.status, 2);
        QVERIFY(outcome.out.isEmpty());
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QCOMPARE(test_support::snapshot(temp.path()), before);
    }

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
        QCOMPARE(test_support::snapshot(temp.path()).keys().filter(".part"), QStringList());
    }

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
        QCOMPARE(fixed.size(), 1);
        QCOMPARE(fixed.at(0).toObject().value("rule").toString(), QStringLiteral("width"));
        QCOMPARE(document.value("check").toObject().value("errors").toInt(), 0);
        QCOMPARE(document.value("check").toObject().value("folder").toString(),
                 temp.filePath("out"));
    }
};

QTEST_MAIN(TestFixProgram)
#include "tst_fix_program.moc"
