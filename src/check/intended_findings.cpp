/*
 * Turns "FILE:RULE" texts into exceptions and applies them to a finished report: parse builds one,
 * matches ties it to a finding, and apply sets the flag that count later reads.
 */
#include "intended_findings.h"

#include "native_name.h"
#include "stamp_folder.h"

#include <algorithm>

namespace intended_findings {

std::optional<Intended> parse(const QString &text)
{
    // A path may hold colons of its own: "C:/a.png:specks" splits into "C:/a.png" and "specks".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // -1 means no colon, 0 an empty file part.
    if (colon <= 0)
        return std::nullopt;
    const QString rule = text.mid(colon + 1);
    // The cast needs the rules' values to run from 0 to rule_count - 1 without gaps.
    for (int i = 0; i < check_rules::rule_count; ++i) {
        if (rule == check_rules::name(check_rules::Rule(i)))
            return Intended{text.left(colon), check_rules::Rule(i)};
    }
    return std::nullopt;
}

bool matches(const Intended &intended, const set_check::Finding &finding)
{
    if (intended.rule != finding.rule)
        return false;
    // As the command line prints the file, or its name alone.
    return intended.file == finding.file || intended.file == native_name::readable(finding.file)
           || intended.file == native_name::readable(stamp_folder::file_name_of(finding.file));
}

void apply(set_check::Report &report, const QList<Intended> &intended)
{
    // Totals restart and each flag is overwritten either way, so applying a shorter list makes
    // dropped exceptions count again.
    report.errors = 0;
    report.warnings = 0;
    for (set_check::Finding &finding : report.findings) {
        finding.intended = std::any_of(intended.begin(), intended.end(),
                                       [&](const Intended &i) { return matches(i, finding); });
        if (!finding.intended)
            (finding.severity == check_rules::Severity::Error ? report.errors : report.warnings) += 1;
    }
    // Stable, so both groups keep the order they came in.
    std::stable_partition(report.findings.begin(), report.findings.end(),
                          [](const set_check::Finding &finding) { return !finding.intended; });
}

int count(const set_check::Report &report)
{
    return int(std::count_if(report.findings.begin(), report.findings.end(),
                             [](const set_check::Finding &finding) { return finding.intended; }));
}

} // namespace intended_findings
