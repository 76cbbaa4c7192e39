/*
 * Turns FILE:RULE texts into pairs and uses them to set findings of a report aside. parse() builds
 * a pair, and matches() is the one comparison behind both apply() and in_set(). apply() rewrites
 * the report in place: flags, totals and order. count() and count_line() read those flags and
 * totals, so they tell of a list of pairs only once apply() has run with it.
 */
#include "intended_findings.h"

#include "native_name.h"
#include "stamp_folder.h"

#include <algorithm>

namespace intended_findings {

std::optional<Intended> parse(const QString &text)
{
    // Searched from the end because a path may hold colons itself: "C:/set/01.png:specks" splits
    // into "C:/set/01.png" and "specks".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // -1 means no colon at all, 0 an empty file part.
    if (colon <= 0)
        return std::nullopt;
    const QString rule = text.mid(colon + 1);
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
    // Counted from zero, so applying again to the same report doesn't add to the earlier totals.
    report.errors = 0;
    report.warnings = 0;
    for (set_check::Finding &finding : report.findings) {
        // Assigned either way, so a mark from an earlier call goes when its pair is no longer in
        // the list.
        finding.intended = std::any_of(intended.begin(), intended.end(),
                                       [&](const Intended &i) { return matches(i, finding); });
        if (!finding.intended)
            (finding.severity == check_rules::Severity::Error ? report.errors : report.warnings) += 1;
    }
    std::stable_partition(report.findings.begin(), report.findings.end(),
                          [](const set_check::Finding &finding) { return !finding.intended; });
}

int count(const set_check::Report &report)
{
    return int(std::count_if(report.findings.begin(), report.findings.end(),
                             [](const set_check::Finding &finding) { return finding.intended; }));
}

QString count_line(const set_check::Report &report)
{
    QString line = QStringLiteral("%1 errors, %2 warnings").arg(report.errors).arg(report.warnings);
    if (const int intended = count(report))
        line += QStringLiteral(", %1 intended").arg(intended);
    return line;
}

bool in_set(const Intended &intended, const set_check::Set &set)
{
    QStringList files{set.folder};
    for (const std::optional<QString> &path : {set.main_path, set.tab_path}) {
        if (path)
            files.append(*path);
    }
    files += set.stickers;
    return std::any_of(files.begin(), files.end(), [&intended](const QString &file) {
        set_check::Finding finding;
        finding.file = file;
        finding.rule = intended.rule;
        return matches(intended, finding);
    });
}

} // namespace intended_findings
