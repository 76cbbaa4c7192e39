// The command line read once: which command, its operands and options in any order, the
// refusals; and the built program's dispatch without a display, --help, --version, and a
// failed write to its output.

#include "check_command.h"
#include "check_fixtures.h"
#include "command_line.h"
#include "export_zip_command.h"
#include "headless_program.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The status starts at -1, a value no test expects, so an Outcome that was never filled cannot
// pass for a finished run. The output stays raw bytes for exact comparison, while the error text
// is decoded because its messages are Japanese.
struct Outcome
{
    int status = -1;
    QByteArray out;
    QString err;
};

// The braces fill Outcome by position, so its fields must stay in the order status, out, err. An
// empty output_file, the default, leaves the output to be captured; failed_output_write passes a
// device path instead.
Outcome run_program(const QStringList &args, const QString &output_file = QString())
{
    const headless_program::Finished finished = headless_program::run(args, {}, output_file);
    return {finished.status, finished.out, QString::fromUtf8(finished.err)};
}

// "name" for a flag, "name=value" for each value, in the order of the names.
QStringList options_of(const command_line::Request &request)
{
    QStringList given;
    // Sorting makes the result independent of how the container orders its keys and of the order
    // on the command line: --kind emoji followed by --force gives "--force", "--kind=emoji".
    QStringList names = request.options.keys();
    names.sort();
    for (const QString &name : names) {
        // An option with no values at all is listed by its bare name. That covers real flags and
        // also a --kind whose value is missing, which the "a value missing" row relies on.
        if (request.options.value(name).isEmpty())
            given << name;
        // Values keep the order in which the request holds them, so a row can tell "--kind=emoji",
        // "--kind=animated" from the reverse.
        for (const QString &value : request.options.value(name))
            given << name + '=' + value;
    }
    return given;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("command"); // empty: the window, or a refusal
        QTest::addColumn<QStringList>("operands");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("refusal"); // its start; empty: none

        // Both commands are named and the general usage heading follows. The text stops at that
        // heading, so the usage lines after it are not compared.
        const QString two_commands = QStringLiteral(
                "pellavo: --export-zip と --check は一緒に使えません。\n使い方:\n");
        QTest::newRow("nothing") << QStringList() << "" << QStringList() << QStringList() << "";
        // The value "offscreen" must not be taken for an operand, although it stands alone. The
        // row "an operand after Qt's options" is the counterpart: there SET follows the value and
        // is refused.
        QTest::newRow("Qt's own options, for the window")
                << QStringList{"-platform", "offscreen", "--reverse", "-style=fusion"} << ""
                << QStringList() << QStringList() << "";
        QTest::newRow("an operand without a command")
                << QStringList{"SET"} << "" << QStringList() << QStringList()
                << "pellavo: 「SET」の前にコマンドがありません — --check、--export-zip か --fix "
                   "を付けてください。\n使い方:\n";
        QTest::newRow("a misspelt command")
                << QStringList{"--chek", "SET"} << "" << QStringList() << QStringList()
                << "pellavo: 「--chek」というオプションはありません。\n使い方:\n";
        QTest::newRow("an operand after Qt's options")
                << QStringList{"-platform", "offscreen", "SET"} << "" << QStringList()
                << QStringList() << "pellavo: 「SET」の前にコマンドがありません";
        QTest::newRow("an option before the command")
                << QStringList{"--force", "--export-zip", "SET", "OUT.zip"} << "--export-zip"
                << QStringList{"SET", "OUT.zip"} << QStringList{"--force"} << "";
        // The word after --kind is its value, so "emoji" is missing from the operands and OUT.zip
        // is still the second one.
        QTest::newRow("options between the operands")
                << QStringList{"--export-zip", "SET", "--kind", "emoji", "OUT.zip", "--force"}
                << "--export-zip" << QStringList{"SET", "OUT.zip"}
                << QStringList{"--force", "--kind=emoji"} << "";
        // A value joined to the command with = counts as its first operand, so --check=SET gives
        // the same operands as --check SET. Both --kind values are kept here and neither is
        // refused by parse.
        QTest::newRow("the command's value, a value twice")
                << QStringList{"--kind", "emoji", "--check=SET", "--kind=animated"} << "--check"
                << QStringList{"SET"} << QStringList{"--kind=emoji", "--kind=animated"} << "";
        QTest::newRow("a repeatable option, each value kept")
                << QStringList{"--allow", "01.png:halo", "--check", "SET", "--allow=02.png:specks"}
                << "--check" << QStringList{"SET"}
                << QStringList{"--allow=01.png:halo", "--allow=02.png:specks"} << "";
        QTest::newRow("the fix-up's options")
                << QStringList{"--remove-specks", "--fix", "SET", "--main", "05.png", "OUT"}
                << "--fix" << QStringList{"SET", "OUT"}
                << QStringList{"--main=05.png", "--remove-specks"} << "";
        // After -- even a known option name is an operand, and the -- itself is dropped.
        QTest::newRow("operands after --") << QStringList{"--check", "--", "--json"} << "--check"
                                           << QStringList{"--json"} << QStringList() << "";
        QTest::newRow("help") << QStringList{"--help"} << "--help" << QStringList() << QStringList()
                              << "";
        QTest::newRow("two commands")
                << QStringList{"--export-zip", "A", "B.zip", "--check", "A"} << "--export-zip"
                << QStringList() << QStringList() << two_commands;
        QTest::newRow("two commands, one bare")
                << QStringList{"--export-zip=A", "--check", "B.zip"} << "--export-zip"
                << QStringList() << QStringList() << two_commands;
        // Repeating one command is not the two-commands refusal. Its operands add up to A and B,
        // and the command's own usage, which has room for one FOLDER, is the answer.
        QTest::newRow("the same command twice")
                << QStringList{"--check", "A", "--check", "B"} << "--check" << QStringList{"A", "B"}
                << QStringList()
                << "usage: pellavo --check FOLDER [--kind stickers|emoji|animated|animated-emoji] "
                   "[--json] [--allow FILE:RULE]...\n";
        // Two things are wrong here, the option and the operand SET, and the option is the one
        // reported. Without a command neither is recorded in the request.
        QTest::newRow("an option without its command")
                << QStringList{"--json", "SET"} << "" << QStringList() << QStringList()
                << "pellavo: --json は --check、--fix と一緒に使います。\n使い方:\n";
        // The command is known, so the usage shown is that of --export-zip alone and the
        // unsuitable option still appears among the request's options.
        QTest::newRow("an option of another command")
                << QStringList{"--export-zip", "A", "B.zip", "--json"} << "--export-zip"
                << QStringList{"A", "B.zip"} << QStringList{"--json"}
                << "pellavo: --json は --export-zip には使えません。\n使い方: pellavo "
                   "--export-zip FOLDER OUT.zip [--force] "
                   "[--kind stickers|emoji|animated|animated-emoji] [--allow FILE:RULE]...\n";
        // Unlike a known option that is misused, an unknown one is left out of the request's
        // options.
        QTest::newRow("an unknown option")
                << QStringList{"--check", "A", "--jsno"} << "--check" << QStringList{"A"}
                << QStringList() << "pellavo: 「--jsno」というオプションはありません。\nusage:";
        QTest::newRow("a flag with a value")
                << QStringList{"--check", "A", "--json=yes"} << "--check" << QStringList{"A"}
                << QStringList{"--json=yes"} << "pellavo: --json は値を取りません。\nusage:";
        QTest::newRow("a value missing")
                << QStringList{"--export-zip", "A", "B.zip", "--kind"} << "--export-zip"
                << QStringList{"A", "B.zip"} << QStringList{"--kind"}
                << "pellavo: --kind には値が要ります。\n使い方:";
        // "--check=" gives one operand that is an empty string, not zero operands, and it is
        // refused all the same.
        QTest::newRow("an empty operand") << QStringList{"--check="} << "--check" << QStringList{""}
                                          << QStringList() << "usage: pellavo --check FOLDER";
        QTest::newRow("help with more")
                << QStringList{"--help", "-x"} << "--help" << QStringList() << QStringList()
                << "pellavo: 「-x」というオプションはありません。\n使い方:\n";
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, command);
        QFETCH(QStringList, operands);
        QFETCH(QStringList, options);
        QFETCH(QString, refusal);

        const command_line::Request request = command_line::parse(args);
        // The two cases must be kept apart: every string starts with an empty one, so startsWith
        // alone would let an unexpected refusal through.
        QVERIFY2(refusal.isEmpty() ? request.refusal.isEmpty() : request.refusal.startsWith(refusal),
                 qPrintable(request.refusal));
        // run writes the refusal as it stands, so the closing newline has to be part of the text.
        QVERIFY(request.refusal.isEmpty() || request.refusal.endsWith('\n'));
        // The window opens only when there is neither a command nor a refusal, so a misspelt
        // command with its empty command field must not open it.
        QCOMPARE(request.wants_window(), command.isEmpty() && refusal.isEmpty());
        if (request.refusal.startsWith(QStringLiteral("pellavo: --export-zip と")))
            return; // it stops there
        QCOMPARE(request.command, command);
        QCOMPARE(request.operands, operands);
        QCOMPARE(options_of(request), options);
    }

    // A refusal runs nothing and says so on the error output.
    void refusal_runs_nothing()
    {
        QString out, err;
        QTextStream out_stream(&out), err_stream(&err);
        bool checked = false;
        const export_zip_command::Check check = [&](const export_zip_command::SetFiles &,
                                                    check_rules::Kind) {
            checked = true;
            return export_zip_command::CheckFindings{};
        };
        const command_line::Request request = command_line::parse(
                {"--export-zip", "A", "B.zip", "--check", "A"});
        QCOMPARE(command_line::run(request, out_stream, err_stream, check), 2);
        QVERIFY(!checked);
        QCOMPARE(out, QString());
        QCOMPARE(err, request.refusal);
    }

    void help_and_version()
    {
        const Outcome version = run_program({"--version"});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QByteArray("pellavo " PELLAVO_PROJECT_VERSION "\n"));
        QCOMPARE(version.err, QString());

        const Outcome help = run_program({"--help"});
        QCOMPARE(help.status, 0);
        QCOMPARE(help.err, QString());
        const QString text = QString::fromUtf8(help.out);
        QVERIFY2(text.startsWith(QStringLiteral("使い方:\n")), qPrintable(text));
        // The synopses come from the commands themselves, so help and usage cannot drift apart.
        // The indent before and the newline after make each one match a whole line, not part of a
        // longer one.
        for (const QString &synopsis : {check_synopsis(), export_zip_command::synopsis(),
                                        QStringLiteral("pellavo --version")})
            QVERIFY2(text.contains(QStringLiteral("\n  ") + synopsis + '\n'), qPrintable(text));
    }

    // Without a display: an option first still runs the export, and two commands run neither.
    void dispatch_without_display()
    {
        QTemporaryDir set_dir, out_dir;
        QVERIFY(check_fixtures::write_clean_set(set_dir.path()));
        const QString target = out_dir.filePath("set.zip");

        const Outcome forced = run_program({"--force", "--export-zip", set_dir.path(), target});
        QCOMPARE(forced.status, 0);
        QVERIFY(QFile::exists(target));
        // The archive must go before the second run; otherwise the last check would find the first
        // run's file.
        QVERIFY(QFile::remove(target));

        // The set is clean and the target is free, so the refusal can come only from giving both
        // commands.
        const Outcome both = run_program(
                {"--export-zip", set_dir.path(), target, "--check", set_dir.path()});
        QCOMPARE(both.status, 2);
        QCOMPARE(both.out, QByteArray());
        QVERIFY2(both.err.startsWith(
                         QStringLiteral("pellavo: --export-zip と --check は一緒に使えません。")),
                 qPrintable(both.err));
        QVERIFY(!QFile::exists(target));
    }

    // The output goes to a full disk: the command cannot have done what it was asked.
    void failed_output_write_data()
    {
        // The status is the one expected from the second run, with ordinary output; the first run
        // must give 2 in each row.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // with an output that takes it
        QTest::newRow("check") << QStringList{"--check", "SET"} << 0;
        QTest::newRow("check, json") << QStringList{"--check", "SET", "--json"} << 0;
        QTest::newRow("version") << QStringList{"--version"} << 0;
        QTest::newRow("export") << QStringList{"--export-zip", "SET", "OUT"} << 0;
    }
    void failed_output_write()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTemporaryDir temp;
        QVERIFY(check_fixtures::write_clean_set(temp.filePath("set")));
        // The rows are built before the temporary folder exists, so they carry the placeholders
        // SET and OUT, which are replaced here by real paths.
        args.replaceInStrings("SET", temp.filePath("set"));
        args.replaceInStrings("OUT", temp.filePath("set.zip"));

        // On Linux each write to /dev/full fails as if the disk had no space left.
        const Outcome full = run_program(args, QStringLiteral("/dev/full"));
        QCOMPARE(full.status, 2);
        QVERIFY2(full.err.startsWith(QStringLiteral("pellavo: 標準出力に書き込めませんでした。")),
                 qPrintable(full.err));
        // An archive left by the first run would count as a taken target and make the second run
        // fail. The result is ignored because the other rows have no such file.
        QFile::remove(temp.filePath("set.zip"));
        // The control run: the same arguments with ordinary output succeed, so the 2 above came
        // from the failed write.
        QCOMPARE(run_program(args).status, status);
    }
};

// The test process needs no GUI application of its own. The moc include below is required because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
