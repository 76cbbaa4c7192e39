// pellavo --check: its lines, its JSON and its exit statuses, in process and as the built
// program run without any display.

#include "animated_fixtures.h"
#include "check_command.h"
#include "check_fixtures.h"
#include "command_line.h"
#include "native_name.h"
#include "quiet_decoder.h"
#include "test_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <unistd.h>

using namespace check_fixtures;

using Fault = std::function<void(const QDir &)>;
// QTest::addColumn and QFETCH pass values through QVariant, so the function type has to be a known
// metatype. The macro specialises a Qt template and so stands at global scope, before the unnamed
// namespace opens.
Q_DECLARE_METATYPE(Fault)

namespace {

// What one in-process call of the command left behind. The status starts at -1, which no test here
// expects, so a value that was not set cannot pass for 0, 1 or 2.
struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

// Takes the arguments without the program's name, parses them and runs the command with both
// outputs caught in strings. Nothing reaches the real stdout through these two streams, so a test
// can compare the text exactly.
Outcome run(const QStringList &args)
{
    Outcome outcome;
    // The streams write straight into the strings of outcome. They are declared after it and so
    // are destroyed before it.
    QTextStream out(&outcome.out);
    QTextStream err(&outcome.err);
    outcome.status = command_line::run(command_line::parse(args), out, err, {});
    return outcome;
}

// Draws into the rectangle (14, 4, 92, 82) of a 120 × 100 image. That leaves 14 px on the left
// (14), right (120 - 106) and bottom (100 - 86), but 4 px at the top, so the margin rule has one
// side to complain of.
QImage near_top_edge()
{
    QImage image = transparent_image(QSize(120, 100));
    QPainter painter(&image);
    draw_clean(painter, QRectF(14, 4, 92, 82), 0, 4);
    return image;
}

// The text after the file's path for near_top_edge(): the 4 px is the y of the rectangle drawn
// there, so the two change together.
const QString margin_line = QStringLiteral(
        "warning: margin: 余白 4 px（上）— 10 px ほど空けてください");
// The text after the file's path for a sticker 372 px wide, 2 px over the limit of 370. The tests
// make it with QSize(372, 100).
const QString width_line = QStringLiteral("error: width: 幅 372 px — 370 px 以下にしてください");

// A set with one error and one warning, written with its faulty files first, so that the
// file system's order is not name order.
void write_faulty_set(const QString &folder)
{
    // The folder must exist before the two faulty images are saved into it. A QVERIFY that fails
    // in this helper returns from the helper alone, so a caller that must not go on asks
    // QTest::currentTestFailed() afterwards.
    QDir().mkpath(folder);
    QVERIFY(save(clean_sticker(7, QSize(372, 100)), QDir(folder).filePath("08.png")));
    QVERIFY(save(near_top_edge(), QDir(folder).filePath("05.png")));
    // The clean set is built in a folder of its own and copied over, because writing it straight
    // into the target could replace the two faulty files.
    QTemporaryDir rest;
    QVERIFY(write_clean_set(rest.path()));
    for (const QString &name : QDir(rest.path()).entryList(QDir::Files)) {
        // QFile::copy refuses to overwrite and returns false, which would fail the QVERIFY.
        // Skipping 05.png and 08.png also keeps the faulty versions in place.
        if (!QFile::exists(QDir(folder).filePath(name)))
            QVERIFY(QFile::copy(QDir(rest.path()).filePath(name), QDir(folder).filePath(name)));
    }
}

// Gives the built program the current environment less what could lead it to a display or choose a
// Qt platform. The rest stays, since the program may need such things as library paths to start at
// all.
QProcessEnvironment without_display()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QLatin1String(name));
    return environment;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without it. The tests build their sets in temporary folders of their
// own, so none relies on another having run first.
class TestCheckCommand : public QObject
{
    Q_OBJECT

private slots:
    // A row is a change made to a clean set, the whole expected output and the exit status.
    // Warnings alone leave the status at 0; one error or more makes it 1.
    void lines_and_exit_status_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("lines"); // "FILE" stands for the folder's path
        QTest::addColumn<int>("status");

        // The fault does nothing, so this row also shows that write_clean_set() gives a set
        // without findings, on which the other rows build.
        QTest::newRow("clean") << Fault([](const QDir &) {}) << QStringList{"0 errors, 0 warnings"}
                               << 0;
        QTest::newRow("a warning only") << Fault([](const QDir &dir) {
            QVERIFY(save(near_top_edge(), dir.filePath("05.png")));
        }) << QStringList{"FILE/05.png: " + margin_line, "0 errors, 1 warnings"}
                                        << 0;
        QTest::newRow("an error and a warning, in name order")
                << Fault([](const QDir &dir) {
                       // 08.png is written before 05.png, yet 05.png is expected first: the order
                       // of the lines must not come from the order of creation.
                       QVERIFY(save(clean_sticker(7, QSize(372, 100)), dir.filePath("08.png")));
                       QVERIFY(save(near_top_edge(), dir.filePath("05.png")));
                   })
                << QStringList{"FILE/05.png: " + margin_line, "FILE/08.png: " + width_line,
                               "1 errors, 1 warnings"}
                << 1;
        QTest::newRow("about the whole set")
                << Fault([](const QDir &dir) {
                       // Eight stickers less one leaves 7, which is not an allowed count. That
                       // finding is about the set, so its line names the folder, while the one
                       // about the missing main.png names the path where the file should be.
                       QVERIFY(QFile::remove(dir.filePath("08.png")));
                       QVERIFY(QFile::remove(dir.filePath("main.png")));
                   })
                << QStringList{"FILE: error: count: スタンプ 7 個 — 8・16・24・32・40 "
                               "個のどれかにしてください",
                               "FILE/main.png: error: main-missing: main.png がありません — 240 × "
                               "240 px "
                               "の画像が必要です",
                               "2 errors, 0 warnings"}
                << 1;
        QTest::newRow("over the allocation limit")
                << Fault([](const QDir &dir) {
                       // At four bytes a pixel, 6000 × 6000 takes 144,000,000 bytes, about 137.3
                       // MB of 1024 × 1024, shown rounded up as 138 and over the limit of 128. The
                       // width and the height are still reported although the pixels are never
                       // decoded.
                       QVERIFY(write_file(dir.filePath("03.png"),
                                          crafted_png(6000, 6000, 8, 6, QByteArray(64, '\0'))));
                   })
                << QStringList{"FILE/03.png: error: width: 幅 6000 px — 370 px 以下にしてください",
                               "FILE/03.png: error: height: 高さ 6000 px — 320 px "
                               "以下にしてください",
                               "FILE/03.png: error: undecodable: 6000 × 6000 px は読み込めません — "
                               "展開すると 138 MB で、上限の 128 MB を超えます",
                               "3 errors, 0 warnings"}
                << 1;
    }

    // Applies the row's fault to a fresh clean set, then compares the complete output, so an extra
    // line or a different order fails as surely as a wrong text.
    void lines_and_exit_status()
    {
        QFETCH(Fault, fault);
        QFETCH(QStringList, lines);
        QFETCH(int, status);

        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(write_clean_set(folder));
        fault(QDir(folder));
        // A QVERIFY that fails inside the fault returns from the lambda, not from this test.
        // Without this check the test would go on with a half-made set and report misleading
        // differences.
        if (QTest::currentTestFailed())
            return;
        // The temporary path is not known when the table is filled, so the placeholder is replaced
        // here.
        lines.replaceInStrings(QStringLiteral("FILE"), folder);

        const Outcome outcome = run({"--check", folder});
        QCOMPARE(outcome.out, lines.join('\n') + '\n');
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.status, status);

        // With the folder's own trailing slash, the files are named without a second one.
        const Outcome slashed = run({"--check", folder + '/'});
        QCOMPARE(slashed.status, status);
        // The whole output is searched, so a doubled slash in any of the lines would fail, not
        // just one in the first path.
        QCOMPARE(slashed.out.count(QStringLiteral("//")), 0);
    }

    // 9.png before 10.png, though the folder lists them the other way and their code units sort
    // 10.png first.
    void lines_in_natural_order()
    {
        // The root is chosen so that the folder's own listing is not already in the expected
        // order; otherwise the test could pass without any sorting.
        QTemporaryDir temp(test_support::scrambled_root());
        const QString folder = temp.filePath("set");
        QVERIFY(write_clean_set(folder));
        // Two stickers go and two come, so the set still holds eight and the count rule has
        // nothing to add.
        QVERIFY(QFile::remove(QDir(folder).filePath("07.png")));
        QVERIFY(QFile::remove(QDir(folder).filePath("08.png")));
        QVERIFY(save(clean_sticker(7, QSize(372, 100)), QDir(folder).filePath("9.png")));
        // By code units "10.png" comes before "9.png", since '1' is less than '9'. Natural order
        // compares the numbers, 9 and 10.
        QVERIFY(save(clean_sticker(8, QSize(372, 100)), QDir(folder).filePath("10.png")));

        const Outcome outcome = run({"--check", folder});
        // Whatever else this set brings up is left aside. The two width lines have the same text
        // after the path, so the comparison rests on their order.
        QStringList width_lines;
        for (const QString &line : outcome.out.split('\n')) {
            if (line.contains(QLatin1String(": error: width:")))
                width_lines.append(line);
        }
        QCOMPARE(width_lines, (QStringList{folder + "/9.png: " + width_line,
                                           folder + "/10.png: " + width_line}));
    }

    // Status 2 stands for a command that was refused or a folder that could not be read, and such
    // rows give the start of an error text. Rows with 0 or 1 are checks that ran, and they expect
    // an empty error output. "ANIMOJI" is a path as well.
    void arguments_data()
    {
        // "SET", "EMOJI", "ANIMATED", "FILE" and "GONE" are paths.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err"); // the start of the error output; empty: nothing

        QTest::newRow("no folder")
                << QStringList{"--check"} << 2 << "usage: pellavo --check FOLDER";
        QTest::newRow("empty folder")
                << QStringList{"--check="} << 2 << "usage: pellavo --check FOLDER";
        QTest::newRow("missing folder") << QStringList{"--check", "GONE"} << 2
                                        << "pellavo: cannot read folder GONE: No such file";
        // The path exists here, so the reason given differs from that for a missing folder.
        QTest::newRow("a file, not a folder")
                << QStringList{"--check", "FILE"} << 2
                << "pellavo: cannot read folder FILE: Not a directory";
        // The expected text ends with the line break, so it fixes the complete list of kinds: a
        // further kind added to the message fails this row.
        QTest::newRow("unknown kind") << QStringList{"--check", "SET", "--kind", "gif"} << 2
                                      << "pellavo: unknown kind \"gif\": one of stickers, emoji, "
                                         "animated, animated-emoji\n";
        QTest::newRow("stickers") << QStringList{"--check", "SET"} << 0 << "";
        QTest::newRow("stickers, named")
                << QStringList{"--kind", "stickers", "--check", "SET"} << 0 << "";
        QTest::newRow("emoji") << QStringList{"--kind=emoji", "--check=EMOJI"} << 0 << "";
        // A clean set of one kind has to fail as another. Together with the row before, this shows
        // that --kind really selects the rules and is not merely accepted.
        QTest::newRow("emoji checked as stickers") << QStringList{"--check", "EMOJI"} << 1 << "";
        QTest::newRow("stickers checked as emoji")
                << QStringList{"--check", "SET", "--kind", "emoji"} << 1 << "";
        QTest::newRow("animated") << QStringList{"--check", "ANIMATED", "--kind", "animated"} << 0
                                  << "";
        QTest::newRow("animated checked as stickers")
                << QStringList{"--check", "ANIMATED"} << 1 << "";
        QTest::newRow("stickers checked as animated")
                << QStringList{"--kind=animated", "--check", "SET"} << 1 << "";
        QTest::newRow("animated emoji")
                << QStringList{"--check", "ANIMOJI", "--kind", "animated-emoji"} << 0 << "";
        // The two emoji kinds are told apart as well: the set passes as animated-emoji above and
        // fails here as emoji.
        QTest::newRow("animated emoji checked as emoji")
                << QStringList{"--check", "ANIMOJI", "--kind", "emoji"} << 1 << "";
        QTest::newRow("animated emoji checked as animated stickers")
                << QStringList{"--check", "ANIMOJI", "--kind", "animated"} << 1 << "";
        QTest::newRow("emoji checked as animated emoji")
                << QStringList{"--check", "EMOJI", "--kind", "animated-emoji"} << 1 << "";
        QTest::newRow("options before the command")
                << QStringList{"--json", "--kind=emoji", "--check", "EMOJI"} << 0 << "";
        QTest::newRow("folder before the command") << QStringList{"SET", "--check"} << 0 << "";
        // The bare -- ends the options, and what follows still counts as the folder of --check.
        QTest::newRow("folder after --") << QStringList{"--check", "--", "SET"} << 0 << "";
        QTest::newRow("another argument")
                << QStringList{"--check", "SET", "extra"} << 2 << "usage: pellavo --check FOLDER";
        // QGuiApplication would take -platform for itself. Here it is refused like any other
        // unknown option, with the usage of --check, because that command was recognised.
        QTest::newRow("an unknown option")
                << QStringList{"-platform", "xcb", "--check", "SET"} << 2
                << "pellavo: 「-platform」というオプションはありません。\nusage: pellavo --check";
        // Without a display the window would abort: no command is refused instead.
        QTest::newRow("a folder without a command")
                << QStringList{"SET"} << 2 << "pellavo: 「SET」の前にコマンドがありません";
        // No command is recognised in these arguments, so the general help follows the message
        // instead of the usage of --check.
        QTest::newRow("a misspelt command")
                << QStringList{"--chek", "SET"} << 2
                << "pellavo: 「--chek」というオプションはありません。\n使い方:";
        // The option is known, but not to this command, so the message differs from the one for an
        // unknown option.
        QTest::newRow("the export's option")
                << QStringList{"--check", "SET", "--force"} << 2
                << "pellavo: --force は --check には使えません。\nusage: pellavo --check";
        // --kind is the last argument, so there is nothing left to take as its value.
        QTest::newRow("kind without its value")
                << QStringList{"--check", "SET", "--kind"} << 2
                << "pellavo: --kind には値が要ります。\nusage: pellavo --check";
    }

    // Builds all the sets for each row, puts their paths in place of the placeholders, and then
    // checks the two outputs against each other: a refused command writes to the error output
    // alone, a completed check to the standard output alone.
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);

        QTemporaryDir temp;
        const QString set = temp.filePath("set");
        const QString emoji = temp.filePath("emoji");
        const QString file = temp.filePath("file");
        const QString animated = temp.filePath("animated");
        QVERIFY(write_clean_set(set));
        QVERIFY(write_clean_emoji(emoji));
        QVERIFY(animated_fixtures::write_clean_animated_set(animated));
        // The folder's name has a space in it, so these rows also cover a path with a space.
        const QString animated_emoji = temp.filePath("animated emoji");
        QVERIFY(animated_fixtures::write_clean_animated_emoji_set(animated_emoji));
        QVERIFY(write_file(file, "not a folder"));
        for (QString &arg : args) {
            // The replacements are case-sensitive, so the kinds "emoji" and "animated" stay as
            // they are while EMOJI and ANIMATED become paths. EMOJI does not occur within ANIMOJI,
            // so replacing it first does no harm.
            arg.replace("SET", set).replace("EMOJI", emoji).replace("FILE", file);
            arg.replace("ANIMATED", animated).replace("ANIMOJI", animated_emoji);
            arg.replace("GONE", temp.filePath("gone"));
        }
        err.replace("SET", set).replace("FILE", file).replace("GONE", temp.filePath("gone"));

        const Outcome outcome = run(args);
        QCOMPARE(outcome.status, status);
        if (err.isEmpty()) {
            QCOMPARE(outcome.err, QString());
            // The text form ends with the line of totals, the JSON form with the closing brace of
            // its object. This is enough to show that the report was written to its end.
            QVERIFY(outcome.out.endsWith(" warnings\n") || outcome.out.endsWith("}\n"));
        } else {
            // Just the start is compared, since a usage text may follow. The actual text is passed
            // along so that a failure shows it.
            QVERIFY2(outcome.err.startsWith(err), qPrintable(outcome.err));
            QVERIFY(outcome.err.endsWith('\n'));
            QCOMPARE(outcome.out, QString());
        }
    }

    // All rows use the set of write_faulty_set(): a margin warning in 05.png and a width error in
    // 08.png. The status column doubles as the number of errors left, which the test relies on.
    void allow_treats_findings_as_intended_data()
    {
        QTest::addColumn<QStringList>("allow"); // "FILE" stands for the folder's path
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning"); // on the error output

        // An allowed finding is still listed with its rule and message; the word "intended" takes
        // the place of "error" or "warning".
        const QString intended_width = QStringLiteral(
                "FILE/08.png: intended: width: 幅 372 px — 370 px 以下にしてください");
        const QString intended_margin = QStringLiteral(
                "FILE/05.png: intended: margin: 余白 4 px（上）— 10 px ほど空けてください");
        // With its one error allowed, the set passes with status 0. The total gains a third
        // number, which is absent when nothing was allowed.
        QTest::newRow("the error, by its file's name")
                << QStringList{"--allow", "08.png:width"}
                << QStringList{"FILE/05.png: " + margin_line, intended_width,
                               "0 errors, 1 warnings, 1 intended"}
                << 0 << QString();
        // Covers both spellings of the option, its repetition, and naming a file by path or by
        // name. The margin line still comes first: allowed findings are not moved to the end.
        QTest::newRow("both, by path and by name, each where it was")
                << QStringList{"--allow=FILE/05.png:margin", "--allow", "08.png:width"}
                << QStringList{intended_margin, intended_width, "0 errors, 0 warnings, 2 intended"}
                << 0 << QString();
        // 08.png breaks width, not margin, and 01.png breaks nothing, so neither option matches a
        // finding. Both files are in the set, so there is no warning either.
        QTest::newRow("a rule the file does not break")
                << QStringList{"--allow", "08.png:margin", "--allow", "01.png:width"}
                << QStringList{"FILE/05.png: " + margin_line, "FILE/08.png: " + width_line,
                               "1 errors, 1 warnings"}
                << 1 << QString();
        // The rule is what follows the last colon: "a:b.png:width" is the file a:b.png and the
        // rule width. An unknown file brings a warning but does not stop the check, so the status
        // of 1 comes from the set's own error.
        QTest::newRow("a file name with a colon, not in the set")
                << QStringList{"--allow", "a:b.png:width"}
                << QStringList{"FILE/05.png: " + margin_line, "FILE/08.png: " + width_line,
                               "1 errors, 1 warnings"}
                << 1 << "pellavo: warning: --allow names a:b.png, which is not in the set";
    }

    // Runs the same options once for text and once for JSON, and holds the JSON against the row's
    // expected lines, so that the two forms cannot drift apart.
    void allow_treats_findings_as_intended()
    {
        QFETCH(QStringList, allow);
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        QFETCH(QString, warning);

        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        write_faulty_set(folder);
        if (QTest::currentTestFailed())
            return;
        allow.replaceInStrings(QStringLiteral("FILE"), folder);
        lines.replaceInStrings(QStringLiteral("FILE"), folder);

        const Outcome outcome = run(QStringList{"--check", folder} + allow);
        QCOMPARE(outcome.out, lines.join('\n') + '\n');
        QCOMPARE(outcome.err,
                 warning.isEmpty() ? QString() : warning.replace("FILE", folder) + '\n');
        QCOMPARE(outcome.status, status);

        const Outcome json = run(QStringList{"--check", folder, "--json"} + allow);
        const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(json.status, status);
        // The colons in the filter keep the total out of the count: "1 intended" at its end does
        // not contain ": intended: ".
        QCOMPARE(document.value("intended").toInt(), lines.filter(": intended: ").size());
        // This works because the set has at most one error left: one error goes with status 1,
        // none with status 0. A row with two errors would need a column of its own.
        QCOMPARE(document.value("errors").toInt(), status);
        const QJsonArray findings = document.value("findings").toArray();
        // Allowing a finding does not remove it from the array, so there are two in all the rows.
        // They stand in the order of the first two expected lines; the third line is the total.
        QCOMPARE(findings.size(), 2);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(findings[i].toObject().value("intended").toBool(),
                     lines[i].contains(": intended: "));
    }

    void allow_needs_a_rule()
    {
        QTemporaryDir temp;
        QVERIFY(write_clean_set(temp.path()));
        // In turn: a rule that does not exist, no colon at all, no file before the colon, and no
        // rule after it.
        for (const QString &allow : QStringList{"08.png:oddness", "08.png", ":width", "08.png:"}) {
            const Outcome outcome = run({"--check", temp.path(), "--allow", allow});
            // The set is clean, so status 2 can come from nothing but the refused option. It is
            // refused before any report is written, and the message quotes the argument whole.
            QCOMPARE(outcome.status, 2);
            QCOMPARE(outcome.out, QString());
            QCOMPARE(outcome.err,
                     QStringLiteral("pellavo: --allow takes FILE:RULE, with a rule's name after "
                                    "the colon: \"%1\"\n")
                             .arg(allow));
        }
    }

    // Checks the fields of the JSON report one by one, first for a set with findings and then for
    // a clean one.
    void json_document()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        write_faulty_set(folder);
        if (QTest::currentTestFailed())
            return;

        const Outcome outcome = run({"--json", "--check", folder});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(outcome.out.toUtf8(), &error);
        // The parser also reports an error for text after the end of the document, so this shows
        // that nothing but the JSON was printed.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = document.object();
        QCOMPARE(root.value("folder").toString(), folder);
        QCOMPARE(root.value("kind").toString(), QStringLiteral("stickers"));
        // The numbered images alone are counted: main.png is part of the set but not one of the
        // eight.
        QCOMPARE(root.value("stickers").toInt(), 8);
        QCOMPARE(root.value("errors").toInt(), 1);
        QCOMPARE(root.value("warnings").toInt(), 1);
        // The summary is in Japanese, unlike the English totals that end the text form, so it is
        // not the same string.
        QCOMPARE(root.value("summary").toString(), QStringLiteral("エラー 1件・警告 1件"));
        const QJsonArray findings = root.value("findings").toArray();
        // The findings come in the order of the text form: 05.png at index 0, 08.png at index 1.
        QCOMPARE(findings.size(), 2);

        const QJsonObject margin = findings[0].toObject();
        QCOMPARE(margin.value("file").toString(), folder + "/05.png");
        QCOMPARE(margin.value("name").toString(), QStringLiteral("05.png"));
        QCOMPARE(margin.value("severity").toString(), QStringLiteral("warning"));
        QCOMPARE(margin.value("rule").toString(), QStringLiteral("margin"));
        QCOMPARE(margin.value("message").toString(),
                 QStringLiteral("余白 4 px（上）— 10 px ほど空けてください"));
        // The drawing's box: x, y, width, height.
        const QJsonArray box = margin.value("marks").toArray().first().toArray();
        QCOMPARE(box.size(), 4);
        // Index 1 is y, the top of the rectangle drawn in near_top_edge() and the same 4 px that
        // the message gives.
        QCOMPARE(box[1].toInt(), 4);

        const QJsonObject width = findings[1].toObject();
        QCOMPARE(width.value("severity").toString(), QStringLiteral("error"));
        QCOMPARE(width.value("rule").toString(), QStringLiteral("width"));
        // A width that is too large concerns the whole image, so there is no box to mark, and the
        // array is there but empty.
        QCOMPARE(width.value("marks").toArray().size(), 0);

        QTemporaryDir clean;
        QVERIFY(write_clean_set(clean.path()));
        const Outcome passed = run({"--check", clean.path(), "--json"});
        QCOMPARE(passed.status, 0);
        const QJsonObject none = QJsonDocument::fromJson(passed.out.toUtf8()).object();
        QCOMPARE(none.value("summary").toString(), QStringLiteral("問題は見つかりませんでした"));
        QCOMPARE(none.value("findings").toArray().size(), 0);
    }

    void animated_kind()
    {
        using namespace animated_fixtures;
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(write_clean_animated_set(folder));
        const QDir dir(folder);
        // Three frames of 1/2 s: too few, and a loop of 1.5 s; played once, as the rules allow.
        QVERIFY(write_file(dir.filePath("03.png"), animation(clean_frames(3, 3, 1, 2), 1)));

        // Three frames of half a second break two rules: 3 is below 5, and 3 × 0.5 s = 1.5 s is
        // not a whole number of seconds. The finding about the frames comes first, which the JSON
        // check below relies on.
        const QStringList expected = {
                folder + "/03.png: error: frames: フレーム数 3 — 5〜20 フレームにしてください",
                folder + "/03.png: error: loop-time: 1 ループ 1.5 秒 — 1〜4 秒の整数秒にしてください",
                "2 errors, 0 warnings"};
        const Outcome outcome = run({"--check", folder, "--kind", "animated"});
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.out, expected.join('\n') + '\n');

        const Outcome json = run({"--check", folder, "--kind=animated", "--json"});
        const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(root.value("kind").toString(), QStringLiteral("animated"));
        QCOMPARE(root.value("errors").toInt(), 2);
        QCOMPARE(root.value("findings").toArray().first().toObject().value("rule").toString(),
                 QStringLiteral("frames"));

        // The same from the built program, without a display.
        QProcess program;
        // The environment has to be set before start(), which hands it to the new process.
        program.setProcessEnvironment(without_display());
        program.start(PELLAVO_EXECUTABLE, {"--check", folder, "--kind", "animated"});
        // Returns false if the program does not end within 30 seconds, for instance because it
        // waits in a window, so a hang becomes a failure.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), expected.join('\n') + '\n');
    }

    // Names on Linux are bytes, not text. This test follows a folder and a file with invalid UTF-8
    // from the argument list through to the report.
    void names_that_are_not_utf8()
    {
        QTemporaryDir temp;
        const QString plain = temp.filePath("plain");
        QVERIFY(write_clean_set(plain));
        // The byte 0xFF occurs nowhere in valid UTF-8. The name is kept as a QByteArray, because
        // an ordinary conversion to QString would lose the byte.
        const QByteArray folder = QFile::encodeName(temp.path()) + "/set\xff";
        // The file is renamed while its folder still has a plain name, and the folder after it.
        // The C function takes the bytes as they are.
        QCOMPARE(::rename(QFile::encodeName(plain + "/08.png").constData(),
                          QByteArray(QFile::encodeName(plain) + "/0\xfe.png").constData()),
                 0);
        QCOMPARE(::rename(QFile::encodeName(plain).constData(), folder.constData()), 0);

        const char *argv[] = {"pellavo", "--check", folder.constData()};
        const QStringList args = command_line::native_arguments(3, const_cast<char **>(argv));
        // The program's name is dropped from the list, so the folder is at index 1. Encoding it
        // must give back the very bytes passed in, or the check would open another path.
        QCOMPARE(native_name::encode(args.value(1)), folder);
        const Outcome outcome = run(args);

        // Cleaned up by its bytes, which QTemporaryDir cannot do.
        if (DIR *dir = opendir(folder.constData())) {
            // The folder must be empty before rmdir can remove it. The comparisons of the output
            // come after this, since a failing one returns at once and would leave the folder
            // behind.
            while (const dirent *entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    ::unlink((folder + '/' + entry->d_name).constData());
            }
            closedir(dir);
        }
        ::rmdir(folder.constData());

        const QString shown = native_name::escaped(native_name::decode(folder));
        QVERIFY(shown.endsWith(QStringLiteral("/set\\xff")));
        // The path shows its odd byte as the four characters \xff, while the file's name within
        // the message has U+FFFD in its place. It is one warning, about the numbering, so the
        // status stays 0.
        QCOMPARE(outcome.out,
                 shown
                         + QStringLiteral(": warning: names: ファイル名が 01.png からの連番では"
                                          "ありません — 並び順でリネームか修正して書き出すで"
                                          "直ります（0\uFFFD.png が連番の外、08.png がありません）"
                                          "\n0 errors, 1 warnings\n"));
        QCOMPARE(outcome.status, 0);
    }

    // Names that hold a line break, a terminal's escape or bytes that are not UTF-8: each
    // finding stays on its line, nothing forged shows, and different names print differently.
    void names_stay_on_their_lines()
    {
        QTemporaryDir temp;
        const QString plain = temp.filePath("set");
        QVERIFY(write_clean_set(plain));
        const QByteArray folder = QFile::encodeName(plain);
        // Two names try to pass for lines of the report, one holds the terminal sequences that
        // clear the screen and set the title, and the last two differ in a single invalid byte, so
        // they would look alike if such bytes all became the same replacement character.
        const QList<QByteArray> crafted = {"a\n01.png: error: width: forged\n.png",
                                           "b\n0 errors, 0 warnings\n.png",
                                           "\x1b[2J\x1b]0;x\x07.png", "\xff.png", "\xfe.png"};
        // Each an odd width too, so that each has a line of its own besides the set's names.
        for (int i = 0; i < crafted.size(); ++i) {
            // For i from 0 to 4 this takes 08.png down to 04.png, so 01.png to 03.png remain as
            // clean stickers.
            const QString from = QDir(plain).filePath(sticker_name(8 - i));
            QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(i, QSize(121, 100)), from));
            QCOMPARE(::rename(QFile::encodeName(from).constData(),
                              (folder + '/' + crafted[i]).constData()),
                     0);
        }

        const Outcome outcome = run({"--check", plain});
        const Outcome json = run({"--check", plain, "--json"});
        // Both reports are already in memory, so the odd names are removed before the comparisons,
        // any of which may end the test.
        QVERIFY(test_support::remove_tree(plain));

        QCOMPARE(outcome.status, 1);
        QVERIFY(!outcome.out.contains(QChar(0x1b)) && !outcome.out.contains(QChar(0x07)));
        QStringList lines = outcome.out.split('\n');
        QJsonArray findings
                = QJsonDocument::fromJson(json.out.toUtf8()).object().value("findings").toArray();
        // Six findings, one for the names and five for the odd widths, then the total, then the
        // empty string that split() gives after the last line break: 8 = 6 + 2. A line break let
        // through from a name would raise the number of lines.
        QCOMPARE(lines.size(), findings.size() + 2); // and the last line's end
        QCOMPARE(lines.value(findings.size()), QStringLiteral("5 errors, 1 warnings"));
        // The set's one names line first, its names escaped in the message.
        QVERIFY2(lines[0].startsWith(plain + ": warning: names: "), qPrintable(lines[0]));
        // The finding about the names is dropped from both lists at once, so that index i means
        // the same file in the two of them below.
        lines.removeFirst();
        findings.removeFirst();
        QStringList escaped_files;
        for (qsizetype i = 0; i < findings.size(); ++i) {
            const QJsonObject finding = findings[i].toObject();
            const QString file = finding.value("file_escaped").toString();
            QVERIFY2(lines[i].startsWith(file + ": error: even: "), qPrintable(lines[i]));
            // The folder's own part of the path comes through escaping unchanged, so cutting off
            // its length and the slash leaves the file's escaped name.
            QCOMPARE(QStringView(file).left(plain.size() + 1), QString(plain + '/'));
            QCOMPARE(finding.value("name_escaped").toString(), file.mid(plain.size() + 1));
            escaped_files << file.mid(plain.size() + 1);
        }
        // Sorted because the order of the report is not the point here. A backslash sorts before
        // the letters, so the names that begin with an escape come first.
        escaped_files.sort();
        QCOMPARE(escaped_files, (QStringList{"\\x1b[2J\\x1b]0;x\\x07.png", "\\xfe.png", "\\xff.png",
                                             "a\\n01.png: error: width: forged\\n.png",
                                             "b\\n0 errors, 0 warnings\\n.png"}));
    }

    // A broken colour profile is the check's to report: Qt's own complaint about it stays off
    // the error output.
    void broken_profile_kept_quiet()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(write_clean_set(folder));
        QByteArray png = check_fixtures::png_of(clean_sticker(2));
        const QByteArray profile(200, 'x'); // no "acsp" signature
        // The chunk holds a name, its ending null, a zero for the compression method and a zlib
        // stream. The length 8 is given because the constructor would otherwise stop at the first
        // null, and mid(4) drops the length that qCompress() puts before the stream.
        const QByteArray iccp = check_fixtures::chunk("iCCP", QByteArray("broken\0\0", 8)
                                                                      + qCompress(profile).mid(4));
        // The signature takes 8 bytes and IHDR 25: 4 for the length, 4 for the type, 13 of data
        // and 4 for the checksum. The profile has to come before the image data, so this is a
        // valid place for it.
        png.insert(33, iccp); // after the signature and IHDR
        QVERIFY(write_file(QDir(folder).filePath("02.png"), png));
        const Outcome outcome = run({"--check", folder});
        QCOMPARE(outcome.err, QString());
        QVERIFY(outcome.out.contains(QStringLiteral("02.png")));
    }

    // While the check runs, only the decoder's own words are dropped.
    void quiet_decoder_keeps_other_reports()
    {
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Whatever was written before goes to the real error output, not into the capture.
        std::fflush(stderr);
        // A copy of the real descriptor, needed to put it back at the end. The swap is made at
        // descriptor level because libpng writes to stderr itself, past Qt.
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(::dup2(captured.handle(), STDERR_FILENO) == STDERR_FILENO);
        // Covers the way through Qt's messages: a warning that begins with libpng fails the test
        // if it gets past the filter. The next line demands the opposite for the other warning,
        // since an expected message that does not arrive is a failure too.
        QTest::failOnWarning(QRegularExpression("^libpng"));
        QTest::ignoreMessage(QtWarningMsg, "Pellavo: a real report");
        {
            // The braces bound the life of quiet: the unfinished line is written while it exists,
            // the rest of that line once it is gone.
            const QuietDecoder quiet;
            // One complaint in two writes. It has to be recognised as one line and dropped
            // together with its line break, or an empty line would be left in the capture.
            std::fprintf(stderr, "libpng error: %s", "IDAT: incorrect header check");
            std::fprintf(stderr, "\n");
            // Here a single write holds a line to keep and a line to drop, so the decision has to
            // be made by line and not by write.
            std::fputs("something else\nlibpng error: CRC error\n", stderr);
            qWarning("libpng warning: iCCP: known incorrect sRGB profile");
            qWarning("Pellavo: a real report");
            // Text without a line break must not be lost or held back when quiet ends: it has to
            // come out before " and after".
            std::fputs("an unfinished line", stderr);
        }
        std::fputs(" and after\n", stderr);
        // Must come before the descriptor is put back, or text still in the buffer would go to the
        // real error output and be missing from the capture.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // The duplicated descriptor shares its position with the file, so after the writes it
        // stands at the end.
        captured.seek(0);
        QCOMPARE(captured.readAll(), QByteArray("something else\nan unfinished line and after\n"));
    }

    // Runs the built program three times: on a set with findings, on a folder that does not exist
    // and on a clean set, for the exit statuses 1, 2 and 0.
    void the_program_needs_no_display()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        write_faulty_set(folder);
        // Files the decoder complains of aloud, unless it is kept quiet.
        QVERIFY(write_file(QDir(folder).filePath("03.png"),
                           crafted_png(120, 100, 8, 6, QByteArray(300, '\x55'), false)));
        // The same oversized image as in the table of lines_and_exit_status(), so it brings three
        // errors: width, height and undecodable.
        QVERIFY(write_file(QDir(folder).filePath("04.png"),
                           crafted_png(6000, 6000, 8, 6, QByteArray(64, '\0'))));

        QProcess program;
        program.setProcessEnvironment(without_display());
        program.start(PELLAVO_EXECUTABLE, {"--check", folder});
        QVERIFY(program.waitForFinished(30000));
        // The exit code means something only after a normal exit, so a crash or an abort for want
        // of a display is ruled out first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // Neither Qt's complaints nor the errors libpng prints itself, past Qt.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
        const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.value(0), folder
                                         + "/03.png: error: undecodable: "
                                           "画像データが壊れていて読み込めません — "
                                           "PNG で保存し直してください");
        QCOMPARE(lines.value(4), folder + "/05.png: " + margin_line);
        QCOMPARE(lines.value(5), folder + "/08.png: " + width_line);
        QCOMPARE(lines.value(6), QStringLiteral("5 errors, 1 warnings"));
        QCOMPARE(lines.size(), 8); // and the last line's end

        // The same object can start again because the earlier run has finished, and it keeps its
        // environment. Even with --json, a folder that cannot be read gives a plain message on the
        // error output and no document.
        program.start(PELLAVO_EXECUTABLE, {"--check", temp.filePath("gone"), "--json"});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(program.readAllStandardError().startsWith("pellavo: cannot read folder"));

        QTemporaryDir clean;
        QVERIFY(write_clean_set(clean.path()));
        program.start(PELLAVO_EXECUTABLE, {"--json", "--check", clean.path()});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
        QCOMPARE(root.value("summary").toString(), QStringLiteral("問題は見つかりませんでした"));
    }
};

// Supplies main(), which creates the application object and runs the slots. The class with
// Q_OBJECT is defined in a source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestCheckCommand)
#include "tst_check_command.moc"
