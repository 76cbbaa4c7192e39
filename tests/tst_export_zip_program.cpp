// pellavo --export-zip through the built program, without a display: the real check decides,
// the exit status says how it went, and the archive is read back with libzip.

#include "animated_fixtures.h"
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

using check_rules::Kind;
using Fault = std::function<bool(const QDir &)>;
// QTest keeps column values by metatype, so both types are declared here, at global scope, before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(check_rules::Kind)

namespace {

// The output is kept as lines, since the tests look at the first one, the check's summary. Reading
// it with value(0) gives an empty string when nothing was printed.
struct Outcome
{
    int status = -1;
    QStringList out;
    QString err;
};

// Without a limit the function passed on stays empty and the program starts with nothing changed.
Outcome run(const QStringList &args, rlim_t file_size_limit = RLIM_INFINITY)
{
    std::function<void()> limited;
    if (file_size_limit != RLIM_INFINITY) {
        // As a shell's ulimit -f leaves it: the signal at its default, which ends the process.
        limited = [file_size_limit] {
            std::signal(SIGXFSZ, SIG_DFL);
            // Both the soft and the hard limit are lowered, and an ordinary process cannot raise a
            // hard limit again. That is why the change is handed to headless_program::run and not
            // made here, where it would bind the test itself.
            const struct rlimit limit = {file_size_limit, file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    const headless_program::Finished finished = headless_program::run(args, limited);
    return {finished.status, QString::fromUtf8(finished.out).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(finished.err)};
}

// Overwrites the third sticker with one 121 pixels wide, which breaks the rule called "even", the
// name used by the row that allows it.
bool odd_width(const QDir &dir)
{
    return check_fixtures::clean_sticker(3, QSize(121, 100)).save(dir.filePath("03.png"));
}

// What a rename that stopped leaves: the clean set's 09.png ... 16.png in _temp_rename.
bool half_renamed(const QDir &dir)
{
    if (!dir.mkpath("_temp_rename"))
        return false;
    // The set's own 01.png to 08.png stay in place and remain clean, so the single error expected
    // comes from the leftover folder alone.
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
    // 01.png to 07.png lose their zero and 08.png becomes 10.png. A plain sort would put 10.png
    // straight after 1.png; natural order keeps it eighth.
    for (int i = 1; i <= 8; ++i) {
        if (!QFile::rename(dir.filePath(check_fixtures::sticker_name(i)),
                           dir.filePath(QStringLiteral("%1.png").arg(i == 8 ? 10 : i))))
            return false;
    }
    return true;
}

} // namespace

// Each test writes a set into one temporary folder, runs the export into another and compares both
// with what they held before. Status 0 means the archive was written, 1 that the check's errors
// stopped it, and 2 that the command could not be carried out: bad arguments, a taken target or a
// failed write. adapter_gives_the_checks_figures is the exception and calls the check directly,
// without the program.
class TestExportZipProgram : public QObject
{
    Q_OBJECT

private slots:
    void exit_status_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Kind>("written"); // the kind of the clean set the fault breaks
        QTest::addColumn<Kind>("checked"); // as --kind names it
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("taken"); // OUT.zip exists already
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("names"); // the stickers' files, in the archive's order

        // Declared as Fault and not left as a lambda, because a row's value must have exactly the
        // type of its column. The function names below are wrapped in Fault(...) for the same
        // reason.
        const Fault none = [](const QDir &) { return true; };
        const Kind stickers = Kind::Stickers;
        const QStringList padded = {"01.png", "02.png", "03.png", "04.png",
                                    "05.png", "06.png", "07.png", "08.png"};
        const QStringList three_digits = {"001.png", "002.png", "003.png", "004.png",
                                          "005.png", "006.png", "007.png", "008.png"};
        QTest::newRow("clean") << none << stickers << stickers << QStringList() << false << 0
                               << "0 errors, 0 warnings" << padded;
        // A warning alone does not stop the export. The names are those in the folder; in the
        // archive the stickers are numbered afresh, so 10.png becomes the eighth.
        QTest::newRow("warnings only, natural order")
                << Fault(unpadded_names) << stickers << stickers << QStringList() << false << 0
                << "0 errors, 1 warnings" << QStringList{"1.png", "2.png", "3.png", "4.png",
                                                         "5.png", "6.png", "7.png", "10.png"};
        QTest::newRow("an error") << Fault(odd_width) << stickers << stickers << QStringList()
                                  << false << 1 << "1 errors, 0 warnings" << QStringList();
        // Forcing changes the outcome, not the figures: the error is still counted in the summary.
        QTest::newRow("an error, forced")
                << Fault(odd_width) << stickers << stickers << QStringList{"--force"} << false << 0
                << "1 errors, 0 warnings" << padded;
        QTest::newRow("half renamed")
                << Fault(half_renamed) << stickers << stickers << QStringList() << false << 1
                << "1 errors, 0 warnings" << QStringList();
        // One that cannot be listed may hold stickers all the same.
        QTest::newRow("_temp_rename not a folder") << Fault([](const QDir &dir) {
            return check_fixtures::write_file(dir.filePath("_temp_rename"), "09.png");
        }) << stickers << stickers << QStringList() << false
                                                   << 1 << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("half renamed, forced")
                << Fault(half_renamed) << stickers << stickers << QStringList{"--force"} << false
                << 0 << "1 errors, 0 warnings" << padded;
        // The summary is still printed, so the check has run by the time the taken target is
        // reported.
        QTest::newRow("target taken") << none << stickers << stickers << QStringList() << true << 2
                                      << "0 errors, 0 warnings" << QStringList();
        // --force overrides the check's errors but never replaces an existing file, so the status
        // is 2 and not 0.
        QTest::newRow("target taken, forced")
                << Fault(odd_width) << stickers << stickers << QStringList{"--force"} << true << 2
                << "1 errors, 0 warnings" << QStringList();
        QTest::newRow("emoji") << none << Kind::Emoji << Kind::Emoji
                               << QStringList{"--kind", "emoji"} << false << 0
                               << "0 errors, 0 warnings" << three_digits;
        // The empty summary means that no fixed figure is given for this row; exit_status still
        // compares the line with the check's own count.
        QTest::newRow("emoji checked as stickers")
                << none << Kind::Emoji << stickers << QStringList() << false << 1 << ""
                << QStringList();
        // Every kind the check takes, laid out as its row says.
        QTest::newRow("animated") << none << Kind::Animated << Kind::Animated
                                  << QStringList{"--kind=animated"} << false << 0
                                  << "0 errors, 0 warnings" << padded;
        QTest::newRow("animated emoji") << none << Kind::AnimatedEmoji << Kind::AnimatedEmoji
                                        << QStringList{"--kind", "animated-emoji"} << false << 0
                                        << "0 errors, 0 warnings" << three_digits;
        // The set has eight stickers, and the check for still emoji counts eight errors.
        QTest::newRow("animated emoji checked as emoji")
                << none << Kind::AnimatedEmoji << Kind::Emoji << QStringList{"--kind", "emoji"}
                << false << 1 << "8 errors, 0 warnings" << QStringList();
        // An allowed finding moves from the errors to the intended count, so the export goes ahead
        // without --force.
        QTest::newRow("an error, intended")
                << Fault(odd_width) << stickers << stickers << QStringList{"--allow", "03.png:even"}
                << false << 0 << "0 errors, 0 warnings, 1 intended" << padded;
        // The file matches but the rule does not, so nothing is counted as intended and the error
        // still stops the export.
        QTest::newRow("an error, another finding intended")
                << Fault(odd_width) << stickers << stickers << QStringList{"--allow=03.png:margin"}
                << false << 1 << "1 errors, 0 warnings" << QStringList();
        // The unknown rule is refused before any check, so there is no summary, only the usage on
        // the error output.
        QTest::newRow("an unknown rule to allow")
                << none << stickers << stickers << QStringList{"--allow", "03.png:oddness"} << false
                << 2 << "" << QStringList();
    }

    void exit_status()
    {
        QFETCH(Fault, fault);
        QFETCH(Kind, written);
        QFETCH(Kind, checked);
        QFETCH(QStringList, options);
        QFETCH(bool, taken);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QStringList, names);

        QTemporaryDir set_dir, out_dir;
        const QDir dir(set_dir.path());
        QVERIFY(animated_fixtures::write_clean_set_of(written, dir.path()));
        // The fault comes after the clean set because it renames or replaces files that the set
        // has just put there.
        QVERIFY(fault(dir));
        const QString target = out_dir.filePath("set.zip");
        if (taken)
            QVERIFY(test_support::write_bytes(target, "taken"));
        // Both snapshots are taken after the fault and the taken target are in place, so any later
        // difference is the program's doing.
        const test_support::Tree set_before = test_support::snapshot(dir.path());
        const test_support::Tree out_before = test_support::snapshot(out_dir.path());

        const Outcome outcome = run(QStringList{"--export-zip", dir.path(), target} + options);
        QCOMPARE(outcome.status, status);
        // The check's summary line first, the same as the check itself gives.
        if (!summary.isEmpty())
            QCOMPARE(outcome.out.value(0), summary);
        // The plain check knows nothing of intended findings, so its count line serves only for
        // runs without --allow. Joining the options finds both spellings, "--allow X" and
        // "--allow=X".
        if (!options.join(' ').contains("--allow")) {
            set_check::Set set = *set_check::read_set(dir.path(), checked);
            QCOMPARE(outcome.out.value(0), intended_findings::count_line(set_check::check(set)));
        } else if (summary.isEmpty()) {
            QVERIFY(outcome.err.startsWith(u"使い方"_qs));
        }
        QCOMPARE(test_support::snapshot(dir.path()), set_before);
        // A run that fails must give a reason and leave the output folder as it was: no partial
        // archive, and a taken target with its old bytes.
        if (status != 0) {
            QVERIFY(!outcome.err.isEmpty());
            QCOMPARE(test_support::snapshot(out_dir.path()), out_before);
            return;
        }

        const zip_contents::Contents archive = zip_contents::read(target);
        QVERIFY(archive.opened);
        const check_rules::Layout &files = check_rules::row(checked).files;
        // The layout of the checked kind decides whether main.png is expected; tab.png always is.
        // These icons come before the stickers in the archive.
        QStringList expected = files.main ? QStringList{"main.png", "tab.png"}
                                          : QStringList{"tab.png"};
        const int icons = int(expected.size());
        // Stickers are numbered from 1 with the kind's number of digits, whatever their names in
        // the folder: with two digits, the source 10.png in eighth place is expected as 08.png.
        for (int i = 1; i <= names.size(); ++i)
            expected << check_fixtures::sticker_name(i, files.digits);
        QCOMPARE(archive.names(), expected);
        // Lines up with expected index by index: icons keep their names, stickers go by their
        // names in the folder. The comparison above has already shown that the archive has this
        // many entries, so indexing it stays in range.
        const QStringList sources = QStringList(expected.mid(0, icons)) + names;
        // The bytes must be identical, so a sticker that was decoded and saved again would fail
        // even if it looked the same.
        for (qsizetype i = 0; i < sources.size(); ++i)
            QVERIFY2(archive.entries[i].second == test_support::read_bytes(dir.filePath(sources[i])),
                     qPrintable(sources[i]));
        // The archive must be the only file there, with no temporary file left beside it.
        QCOMPARE(test_support::snapshot(out_dir.path()).keys(), QStringList{"set.zip"});

        // Unpacked, the archive is a set the check of its kind finds complete and well named.
        QTemporaryDir unpacked_dir;
        for (const auto &[name, bytes] : archive.entries)
            QVERIFY(test_support::write_bytes(QDir(unpacked_dir.path()).filePath(name), bytes));
        const set_check::Report unpacked = set_check::check(
                *set_check::read_set(unpacked_dir.path(), checked));
        // Only naming and completeness are judged, because a forced export still carries the error
        // it was forced past, such as the odd width.
        for (const set_check::Finding &finding : unpacked.findings)
            QVERIFY2(finding.rule != check_rules::Rule::Names
                             && finding.rule != check_rules::Rule::MainMissing
                             && finding.rule != check_rules::Rule::TabMissing,
                     qPrintable(finding.message));
    }

    // An unknown kind: the usage, which names every kind, and nothing written.
    void unknown_kind()
    {
        QTemporaryDir set_dir, out_dir;
        QVERIFY(check_fixtures::write_clean_set(set_dir.path()));
        // The set is clean and the target free, so the unknown kind is the only reason to refuse.
        const Outcome outcome = run(
                {"--export-zip", set_dir.path(), out_dir.filePath("set.zip"), "--kind", "gif"});
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.err,
                 QStringLiteral("使い方: pellavo --export-zip FOLDER OUT.zip [--force] "
                                "[--kind stickers|emoji|animated|animated-emoji] "
                                "[--allow FILE:RULE]...\n"));
        QCOMPARE(test_support::snapshot(out_dir.path()).size(), 0);
    }

    // Past the file-size limit the write fails and says so; the signal does not end the program
    // with a temporary file left behind.
    void file_size_limit()
    {
        QTemporaryDir set_dir, out_dir;
        QVERIFY(check_fixtures::write_clean_set(set_dir.path()));
        const QString target = out_dir.filePath("set.zip");
        // The limit of 1024 bytes is too small for the archive. The check passes first, as its
        // summary shows, and the failure comes only when the archive is written.
        const Outcome outcome = run({"--export-zip", set_dir.path(), target}, 1024);
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.out.value(0), QStringLiteral("0 errors, 0 warnings"));
        // The system's own text for EFBIG is looked up here, not spelled out, so it follows the
        // locale. Passing both values to one arg call keeps a percent sign in the path from being
        // taken for a placeholder.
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
        // Replaces a clean sticker with a crafted file. The whole error output is compared below,
        // so a single extra line from the decoder would fail the test.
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

    // The check the command runs is the window's check.
    void adapter_gives_the_checks_figures()
    {
        QTemporaryDir set_dir;
        const QDir dir(set_dir.path());
        // Nine stickers are one more than the eight of the clean sets above, so the count is an
        // error of its own beside the odd width, which makes two.
        QVERIFY(check_fixtures::write_clean_set(dir.path(), 9));
        QVERIFY(odd_width(dir));
        // Filled by hand with the paths of the files just written, the way a caller hands its set
        // to the check.
        export_check::SetFiles files;
        files.folder = dir.path();
        files.main_path = dir.filePath("main.png");
        files.tab_path = dir.filePath("tab.png");
        for (int i = 1; i <= 9; ++i)
            files.stamp_paths << dir.filePath(check_fixtures::sticker_name(i));
        const export_check::CheckFindings findings = export_check::check(files, Kind::Stickers);
        QCOMPARE(findings.errors, 2); // the count and the odd width
        QCOMPARE(findings.summary, QStringLiteral("2 errors, 0 warnings"));
    }
};

// QTEST_MAIN creates the application object that suits the Qt modules linked in. It serves this
// test process only; the program under test runs apart from it.
QTEST_MAIN(TestExportZipProgram)
#include "tst_export_zip_program.moc"
