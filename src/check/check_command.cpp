/*
 * Runs the set check from the command line, printing text or JSON and giving the result as an exit
 * code. The raw arguments are decoded first, is_check_command tells whether they ask for a check,
 * and check_command does the work. It validates the folder, the kind and the allowed findings
 * before it touches the disk, then reads the set, sorts its stickers, checks it and marks the
 * intended findings before it prints. The one piece of shared state is the saved message handler,
 * which matters only while the check runs.
 */
#include "check_command.h"

#include "intended_findings.h"
#include "native_name.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

const QString check_option = QStringLiteral("--check");
const QString kind_option = QStringLiteral("--kind");
const QString json_option = QStringLiteral("--json");
const QString allow_option = QStringLiteral("--allow");

struct Options
{
    // Unset both when --check is missing and when it ends the line without a value; check_command
    // answers either, and an empty name, with the usage text.
    std::optional<QString> folder;
    QString kind = check_rules::kind_name(check_rules::Kind::Stickers);
    bool json = false;
    QStringList allowed; // FILE:RULE, each as given
};

// The value of "--name value" or "--name=value"; advances i past it.
std::optional<QString> value_of(const QStringList &args, qsizetype &i, const QString &option)
{
    const QString &arg = args[i];
    // The part after the equals sign, which may be empty: "--kind=emoji" is cut at 6 + 1 and
    // leaves "emoji".
    if (arg.startsWith(option + QLatin1Char('=')))
        return arg.mid(option.size() + 1);
    // Only this form moves i, onto the value, and the loop in parse then steps beyond it: with
    // --kind at 2 and emoji at 3, reading goes on at 4.
    if (arg == option && i + 1 < args.size())
        return args[++i];
    return std::nullopt;
}

// The equals sign is part of the test, so that a longer word such as "--checker" does not count as
// --check.
bool is_option(const QString &arg, const QString &option)
{
    return arg == option || arg.startsWith(option + QLatin1Char('='));
}

// A repeated --check or --kind replaces the earlier one, while --allow adds up. A --kind or
// --allow without a value becomes an empty string instead of being dropped, so an empty kind is
// refused later rather than quietly read as the default.
Options parse(const QStringList &args)
{
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (is_option(args[i], check_option))
            options.folder = value_of(args, i, check_option);
        else if (is_option(args[i], kind_option))
            options.kind = value_of(args, i, kind_option).value_or(QString());
        else if (args[i] == json_option)
            options.json = true;
        else if (is_option(args[i], allow_option))
            options.allowed.append(value_of(args, i, allow_option).value_or(QString()));
    }
    return options;
}

// Set by check_command when it installs quiet_decoder, which passes on through it whatever it does
// not swallow.
QtMessageHandler previous_handler = nullptr;

// The findings say what the decoder complains of, file by file; its own words would only
// come between them without saying which file they are about.
void quiet_decoder(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, so it is tested before strcmp reads it.
    if (message.startsWith(QLatin1String("libpng "))
        || (context.category && std::strcmp(context.category, "qt.gui.imageio") == 0))
        return;
    previous_handler(type, context, message);
}

// "stickers|emoji|animated", or with another separator.
QString kind_names(const QString &separator)
{
    QStringList names;
    // The cast holds because the kinds are numbered from 0 in the order of their table, which
    // check_rules asserts when compiled.
    for (int i = 0; i < check_rules::kind_count; ++i)
        names.append(check_rules::kind_name(check_rules::Kind(i)));
    return names.join(separator);
}

const char *severity_word(check_rules::Severity severity)
{
    return severity == check_rules::Severity::Error ? "error" : "warning";
}

// Reads the intended flags and the counts as they stand, so intended_findings::apply has to run
// first. A finding keeps its severity here even when it is intended.
QJsonDocument as_json(const set_check::Set &set, const set_check::Report &report)
{
    QJsonArray findings;
    for (const set_check::Finding &finding : report.findings) {
        QJsonArray marks;
        // Each mark is an array in the order x, y, width, height.
        for (const QRect &rect : finding.marks)
            marks.append(QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()});
        findings.append(QJsonObject{
                {QStringLiteral("file"), native_name::readable(finding.file)},
                {QStringLiteral("name"),
                 native_name::readable(stamp_folder::file_name_of(finding.file))},
                {QStringLiteral("severity"), QLatin1String(severity_word(finding.severity))},
                {QStringLiteral("rule"), check_rules::name(finding.rule)},
                {QStringLiteral("message"), finding.message},
                {QStringLiteral("marks"), marks},
                {QStringLiteral("intended"), finding.intended},
        });
    }
    return QJsonDocument(QJsonObject{
            {QStringLiteral("folder"), native_name::readable(set.folder)},
            {QStringLiteral("kind"), check_rules::kind_name(set.kind)},
            {QStringLiteral("stickers"), int(set.stickers.size())},
            {QStringLiteral("errors"), report.errors},
            {QStringLiteral("warnings"), report.warnings},
            {QStringLiteral("intended"), intended_findings::count(report)},
            {QStringLiteral("summary"), report.summary()},
            {QStringLiteral("findings"), findings},
    });
}

} // namespace

QStringList native_arguments(int argc, char **argv)
{
    QStringList args;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i)
        args.append(native_name::decode(QByteArray(argv[i])));
    return args;
}

// True for a --check without a folder as well, so that check_command can answer it with the usage
// text.
bool is_check_command(const QStringList &args)
{
    return std::any_of(args.begin(), args.end(),
                       [](const QString &arg) { return is_option(arg, check_option); });
}

// Returns 2 when the arguments or the folder cannot be used, 1 when the report has errors, else 0.
int check_command(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const Options options = parse(args);
    if (!options.folder || options.folder->isEmpty()) {
        err << "usage: pellavo --check FOLDER [--kind " << kind_names(QStringLiteral("|"))
            << "] [--json] [--allow FILE:RULE]...\n";
        err.flush();
        return 2;
    }
    const std::optional<check_rules::Kind> kind = check_rules::kind_from_name(options.kind);
    if (!kind) {
        err << "pellavo: unknown kind \"" << options.kind << "\": one of "
            << kind_names(QStringLiteral(", ")) << "\n";
        err.flush();
        return 2;
    }
    QList<intended_findings::Intended> intended;
    for (const QString &text : options.allowed) {
        const std::optional<intended_findings::Intended> one = intended_findings::parse(text);
        if (!one) {
            err << "pellavo: --allow takes FILE:RULE, with a rule's name after the colon: \""
                << text << "\"\n";
            err.flush();
            return 2;
        }
        intended.append(*one);
    }
    int error = 0;
    std::optional<set_check::Set> set = set_check::read_set(*options.folder, *kind, &error);
    if (!set) {
        err << "pellavo: cannot read folder " << native_name::readable(*options.folder) << ": "
            << QString::fromLocal8Bit(std::strerror(error)) << "\n";
        err.flush();
        return 2;
    }
    // No window, so no display order: name order, the order LINE shows a set in.
    std::sort(set->stickers.begin(), set->stickers.end());

    // Swapped in for the check alone and put back right after it, so that messages from elsewhere
    // keep their usual way out.
    previous_handler = qInstallMessageHandler(quiet_decoder);
    set_check::Report report = set_check::check(*set);
    qInstallMessageHandler(previous_handler);
    intended_findings::apply(report, intended);

    if (options.json) {
        out << as_json(*set, report).toJson(QJsonDocument::Indented);
    } else {
        // The word "intended" takes the place of the severity in these lines.
        for (const set_check::Finding &finding : report.findings)
            out << native_name::readable(finding.file) << ": "
                << (finding.intended ? "intended" : severity_word(finding.severity)) << ": "
                << check_rules::name(finding.rule) << ": " << finding.message << "\n";
        out << report.errors << " errors, " << report.warnings << " warnings";
        // The third count shows only when it is not zero, as in "2 errors, 0 warnings, 1
        // intended".
        if (const int intended_count = intended_findings::count(report))
            out << ", " << intended_count << " intended";
        out << "\n";
    }
    out.flush();
    // Warnings alone leave the exit code at 0.
    return report.errors > 0 ? 1 : 0;
}
