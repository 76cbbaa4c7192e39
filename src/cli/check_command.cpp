/*
 * Runs the check from the command line and turns its outcome into text or JSON and an exit code.
 * check_command() validates the options, reads the folder into a Set, sorts its stickers, runs the
 * check and marks the findings the caller allowed, and only then prints. The report goes to out
 * and every complaint to err, so JSON on out stays parseable. The exit code is 0 without errors, 1
 * with errors, and 2 when the check could not be started.
 */
#include "check_command.h"

#include "intended_findings.h"
#include "native_name.h"
#include "natural_order.h"
#include "quiet_decoder.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

const char *severity_word(check_rules::Severity severity)
{
    return severity == check_rules::Severity::Error ? "error" : "warning";
}

} // namespace

QJsonObject report_json(const set_check::Set &set, const set_check::Report &report)
{
    QJsonArray findings;
    for (const set_check::Finding &finding : report.findings) {
        // Each mark becomes [x, y, width, height]: a rectangle 30 by 5 at (10, 20) is written as
        // [10, 20, 30, 5]. A finding without marks keeps the key, with an empty array.
        QJsonArray marks;
        for (const QRect &rect : finding.marks)
            marks.append(QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()});
        findings.append(QJsonObject{
                {QStringLiteral("file"), native_name::readable(finding.file)},
                {QStringLiteral("name"),
                 native_name::readable(stamp_folder::file_name_of(finding.file))},
                // The plain output's form, which tells apart names that differ only in bytes
                // that are not UTF-8.
                {QStringLiteral("file_escaped"), native_name::escaped(finding.file)},
                {QStringLiteral("name_escaped"),
                 native_name::escaped(stamp_folder::file_name_of(finding.file))},
                {QStringLiteral("severity"), QLatin1String(severity_word(finding.severity))},
                {QStringLiteral("rule"), check_rules::name(finding.rule)},
                {QStringLiteral("message"), finding.message},
                {QStringLiteral("marks"), marks},
                {QStringLiteral("intended"), finding.intended},
        });
    }
    // The totals are taken from the report as it stands, so the intended findings have to be
    // applied before this is called.
    return QJsonObject{
            {QStringLiteral("folder"), native_name::readable(set.folder)},
            {QStringLiteral("folder_escaped"), native_name::escaped(set.folder)},
            {QStringLiteral("kind"), check_rules::kind_name(set.kind)},
            {QStringLiteral("stickers"), int(set.stickers.size())},
            {QStringLiteral("errors"), report.errors},
            {QStringLiteral("warnings"), report.warnings},
            {QStringLiteral("intended"), intended_findings::count(report)},
            {QStringLiteral("summary"), report.summary()},
            {QStringLiteral("findings"), findings},
    };
}

void print_report(const set_check::Set &set, const set_check::Report &report, bool json,
                  QTextStream &out)
{
    if (json) {
        out << QJsonDocument(report_json(set, report)).toJson(QJsonDocument::Indented);
    } else {
        // One line per finding, whatever the names hold.
        for (const set_check::Finding &finding : report.findings)
            out << native_name::escaped(finding.file) << ": "
                << (finding.intended ? "intended" : severity_word(finding.severity)) << ": "
                << check_rules::name(finding.rule) << ": " << native_name::escaped(finding.message)
                << "\n";
        // Closes the plain output even when there are no findings, so a run that reaches the
        // report never ends in silence.
        out << intended_findings::count_line(report) << "\n";
    }
}

QString check_synopsis()
{
    // The kinds are taken from the rules' own table, so the usage text follows when one is added.
    return QStringLiteral("pellavo --check FOLDER [--kind %1] [--json] [--allow FILE:RULE]...")
            .arg(check_rules::kind_names(QStringLiteral("|")));
}

int check_command(const CheckOptions &options, QTextStream &out, QTextStream &err)
{
    if (options.folder.isEmpty()) {
        err << "usage: " << check_synopsis() << "\n";
        err.flush();
        return 2;
    }
    // Without --kind the default goes through the same lookup under its own name. The error branch
    // can therefore read *options.kind: only a name the caller gave can be unknown.
    const std::optional<check_rules::Kind> kind = check_rules::kind_from_name(
            options.kind.value_or(check_rules::kind_name(check_rules::Kind::Stickers)));
    if (!kind) {
        err << "pellavo: unknown kind \"" << native_name::escaped(*options.kind) << "\": one of "
            << check_rules::kind_names(QStringLiteral(", ")) << "\n";
        err.flush();
        return 2;
    }
    QList<intended_findings::Intended> intended;
    // Every --allow is parsed before the folder is touched, and a single malformed one ends the
    // run, rather than checking with only some of the exceptions in force.
    for (const QString &text : options.allowed) {
        const std::optional<intended_findings::Intended> one = intended_findings::parse(text);
        if (!one) {
            err << "pellavo: --allow takes FILE:RULE, with a rule's name after the colon: \""
                << native_name::escaped(text) << "\"\n";
            err.flush();
            return 2;
        }
        intended.append(*one);
    }
    int error = 0;
    std::optional<set_check::Set> set = set_check::read_set(options.folder, *kind, &error);
    if (!set) {
        // error holds the errno that read_set() passed on. strerror() answers in the locale's
        // encoding, hence fromLocal8Bit().
        err << "pellavo: cannot read folder " << native_name::escaped(options.folder) << ": "
            << QString::fromLocal8Bit(std::strerror(error)) << "\n";
        err.flush();
        return 2;
    }
    // No window, so no display order: the natural order of the names, as the window loads them.
    std::sort(set->stickers.begin(), set->stickers.end(), [](const QString &a, const QString &b) {
        // Only the file names are compared, as all the stickers lie in the same folder. The sort
        // has to precede the check, because the report lists stickers in the order of the set.
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    // A name that is not in the set is only warned about: the check goes on, and the exit code
    // does not change.
    for (const intended_findings::Intended &one : std::as_const(intended)) {
        if (!intended_findings::in_set(one, *set))
            err << "pellavo: warning: --allow names " << native_name::escaped(one.file)
                << ", which is not in the set\n";
    }
    // Written out now, so that the warnings come ahead of the report.
    err.flush();

    set_check::Report report;
    {
        // Lives only as long as the check: leaving the block restores the message handler and
        // stderr before anything is printed. With no provider or reader given, check() reads and
        // decodes every file itself.
        const QuietDecoder quiet;
        report = set_check::check(*set);
    }
    // Must come before print_report() and the return value, as both read the report that this
    // changes.
    intended_findings::apply(report, intended);
    print_report(*set, report, options.json, out);
    out.flush();
    // Warnings alone do not fail the run: no errors and three warnings still return 0.
    return report.errors > 0 ? 1 : 0;
}
