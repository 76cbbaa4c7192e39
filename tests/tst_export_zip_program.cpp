// pellavo --export-zip through the built program, without a display: the real check decides,
// the exit status says how it went, and the archive is read back with libzip.

#include "check_fixtures.h"
#include "export_check.h"
#include "headless_program.h"
#include "intended_findings.h"
#include "set_check.h"
#include "test_files.h"
#include "zip_contents.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using Fault = std::function<bool(const QDir &)>;
Q_DECLARE_METATYPE(Fault)

namespace {

struct Outcome
{
    int status = -1;
    QStringList out;
    QString err;
};

Outcome run(const QStringList &args, rlim_t file_size_limit = RLIM_INFINITY)
{
    std::function<void()> limited;
    if (file_size_limit != RLIM_INFINITY) {
        // As a shell's ulimit -f leaves it: the signal at its default, which ends the process.
        limited = [file_size_limit] {
            std::signal(SIGXFSZ, SIG_DFL);
            const struct rlimit limit = {file_size_limit, file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    const headless_program::Finished finished = headless_program::run(args, limited);
    return {finished.status, QString::fromUtf8(finished.out).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(finished.err)};
}

bool odd_width(const QDir &dir)
{
    return check_fixtures::clean_sticker(3, QSize(121, 100)).save(dir.filePath("03.png"));
}

// What a rename that stopped leaves: the clean set's 09.png ... 16.png in _temp_rename.
bool half_renamed(const QDir &dir)
{
    if (!dir.mkpath("_temp_rename"))
        return false;
    for (int i = 9; i <= 16; ++i) {
        if (!check_fixtures::clean_sticker(i).save(
                    dir.filePath("_temp_rename/" + check_fixtures::sticker_name(i))))
            return false;
    }
    return true;
}

// Names in natural order that a plain sort would not keep: 7.png before 10.png.
bool unpadded_names(const QDir &dir)
{
    for (int i = 1; i <= 8; ++i) {
        if (!QFile::rename(dir.filePath(check_fixtures::sticker_name(i)),
                           dir.filePath(QStringLiteral("%1.png").arg(i == 8 ? 10 : i))))
            return false;
    }
    return true;
}

} // namespace

class TestExportZipProgram : public QObject
{
    Q_OBJECT

private slots:
    void exit_status_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("emoji");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("taken"); // OUT.zip exists already
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("names"); // the stickers' files, in the archive's order

        const Fault none = [](const QDir &) { return true; };
        const QStringList padded = {"01.png", "02.png", "03.png", "04.png",
                                    "05.png", "06.png", "07.png", "08.png"};
        QTest::newRow("clean") << none << false << QStringList() << false << 0
                               << "0 errors, 0 warnings" << padded;
        QTest::newRow("warnings only, natural order")
                << Fault(unpadded_names) << false << QStringList() << false << 0
                << "0 errors, 8 warnings" << QStringList{"1.png", "2.png", "3.png", "4.png",
                                                         "5.png", "6.png", "7.png", "10.png"};
        QTest::newRow("an error") << Fault(odd_width) << false << QStringList() << false << 1
                                  << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("an error, forced") << Fault(odd_width) << false << QStringList{"--force"}
                                          << false << 0 << "1 errors, 0 warnings" << padded;
        QTest::newRow("half renamed") << Fault(half_renamed) << false << QStringList() << false << 1
                                      << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("half renamed, forced")
                << Fault(half_renamed) << false << QStringList{"--force"} << false << 0
                << "1 errors, 0 warnings" << padded;
        QTest::newRow("target taken") << none << false << QStringList() << true << 2
                                      << "0 errors, 0 warnings" << QStringList();
        QTest::newRow("target taken, forced")
                << Fault(odd_width) << false << QStringList{"--force"} << true << 2
                << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("emoji") << none << true << QStringList{"--kind", "emoji"} << false << 0
                               << "0 errors, 0 warnings"
                               << QStringList{"001.png", "002.png", "003.png", "004.png",
                                              "005.png", "006.png", "007.png", "008.png"};
        QTest::newRow("emoji checked as stickers")
                << none << true << QStringList() << false << 1 << "" << QStringList();
        QTest::newRow("an error, intended")
                << Fault(odd_width) << false << QStringList{"--allow", "03.png:even"} << false << 0
                << "0 errors, 0 warnings, 1 intended" << padded;
        QTest::newRow("an error, another finding intended")
                << Fault(odd_width) << false << QStringList{"--allow=03.png:margin"} << false << 1
                << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("an unknown rule to allow")
                << none << false << QStringList{"--allow", "03.png:oddness"} << false << 2 << ""
                << QStringList();
    }

    void exit_status()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, emoji);
        QFETCH(QStringList, options);
        QFETCH(bool, taken);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QStringList, names);

        QTemporaryDir set_dir, out_dir;
        const QDir dir(set_dir.path());
        QVERIFY(emoji ? check_fixtures::write_clean_emoji(dir.path())
                      : check_fixtures::write_clean_set(dir.path()));
        QVERIFY(fault(dir));
        const QString target = out_dir.filePath("set.zip");
        if (taken)
            QVERIFY(test_support::write_bytes(target, "taken"));
        const test_support::Tree set_before = test_support::snapshot(dir.path());
        const test_support::Tree out_before = test_support::snapshot(out_dir.path());

        const Outcome outcome = run(QStringList{"--export-zip", dir.path(), target} + options);
        QCOMPARE(outcome.status, status);
        // The check's summary line first, the same as the check itself gives.
        if (!summary.isEmpty())
            QCOMPARE(outcome.out.value(0), summary);
        set_check::Set set = *set_check::read_set(dir.path(), emoji && !options.isEmpty()
                                                                      ? check_rules::Kind::Emoji
                                                                      : check_rules::Kind::Stickers);
        if (!options.join(' ').contains("--allow"))
            QCOMPARE(outcome.out.value(0), intended_findings::count_line(set_check::check(set)));
        else if (summary.isEmpty())
            QVERIFY(outcome.err.startsWith(u"使い方"_qs));
        QCOMPARE(test_support::snapshot(dir.path()), set_before);
        if (status != 0) {
            QVERIFY(!outcome.err.isEmpty());
            QCOMPARE(test_support::snapshot(out_dir.path()), out_before);
            return;
        }

        const zip_contents::Contents archive = zip_contents::read(target);
        QVERIFY(archive.opened);
        QStringList expected = emoji ? QStringList{"tab.png"} : QStringList{"main.png", "tab.png"};
        for (int i = 1; i <= names.size(); ++i)
            expected << QStringLiteral("%1.png").arg(i, emoji ? 3 : 2, 10, QLatin1Char('0'));
        QCOMPARE(archive.names(), expected);
        const QStringList sources = QStringList(expected.mid(0, emoji ? 1 : 2)) + names;
        for (qsizetype i = 0; i < sources.size(); ++i)
            QVERIFY2(archive.entries[i].second == test_support::read_bytes(dir.filePath(sources[i])),
                     qPrintable(sources[i]));
        QCOMPARE(test_support::snapshot(out_dir.path()).keys(), QStringList{"set.zip"});
    }

    // Past the file-size limit the write fails and says so; the signal does not end the program
    // with a temporary file left behind.
    void file_size_limit()
    {
        QTemporaryDir set_dir, out_dir;
        QVERIFY(check_fixtures::write_clean_set(set_dir.path()));
        const QString target = out_dir.filePath("set.zip");
        const Outcome outcome = run({"--export-zip", set_dir.path(), target}, 1024);
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.out.value(0), QStringLiteral("0 errors, 0 warnings"));
        QCOMPARE(outcome.err,
                 QStringLiteral("pellavo: %1: ファイルの大きさの上限を超えました。 (%2)\n")
                         .arg(target, QString::fromLocal8Bit(std::strerror(EFBIG))));
        QCOMPARE(test_support::snapshot(out_dir.path()).size(), 0);
    }

    // A file the decoder complains of aloud: the refusal is all the error output says.
    void decoder_stays_quiet()
    {
        QTemporaryDir set_dir, out_dir;
        QVERIFY(check_fixtures::write_clean_set(set_dir.path()));
        QVERIFY(check_fixtures::write_file(QDir(set_dir.path()).filePath("03.png"),
                                           check_fixtures::crafted_png(120, 100, 8, 6,
                                                                       QByteArray(300, '\x55'),
                                                                       false)));
        const Outcome outcome = run({"--export-zip", set_dir.path(), out_dir.filePath("set.zip")});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err,
                 QStringLiteral("pellavo: チェックでエラーが見つかったため書き出しません。"
                                "それでも書き出すには --force を付けてください。\n"));
    }

    // The check the command runs is the window's check, with the kinds mapped both ways.
    void adapter_gives_the_checks_figures()
    {
        QCOMPARE(export_check::check_kind(upload_zip::Kind::Emoji), check_rules::Kind::Emoji);
        QCOMPARE(export_check::check_kind(upload_zip::Kind::Stickers), check_rules::Kind::Stickers);
        QCOMPARE(export_check::archive_kind(check_rules::Kind::Emoji), upload_zip::Kind::Emoji);
        QCOMPARE(export_check::archive_kind(check_rules::Kind::Stickers),
                 upload_zip::Kind::Stickers);

        QTemporaryDir set_dir;
        const QDir dir(set_dir.path());
        QVERIFY(check_fixtures::write_clean_set(dir.path(), 9));
        QVERIFY(odd_width(dir));
        export_check::SetFiles files;
        files.folder = dir.path();
        files.main_path = dir.filePath("main.png");
        files.tab_path = dir.filePath("tab.png");
        for (int i = 1; i <= 9; ++i)
            files.stamp_paths << dir.filePath(check_fixtures::sticker_name(i));
        const export_check::CheckFindings findings = export_check::check(files,
                                                                         upload_zip::Kind::Stickers);
        QCOMPARE(findings.errors, 2); // the count and the odd width
        QCOMPARE(findings.summary, QStringLiteral("2 errors, 0 warnings"));
    }
};

QTEST_MAIN(TestExportZipProgram)
#include "tst_export_zip_program.moc"
