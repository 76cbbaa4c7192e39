/*
 * Runs the set check over the files an export would take, applies the allowed findings to its
 * report, and returns the error count, the summary line and the allowed files that the set lacks.
 */
#include "export_check.h"

#include "intended_findings.h"
#include "set_check.h"

namespace export_check {

CheckFindings check(const SetFiles &set, check_rules::Kind kind)
{
    set_check::Set checked;
    checked.folder = set.folder;
    checked.stickers = set.stamp_paths;
    checked.main_path = set.main_path;
    checked.tab_path = set.tab_path;
    checked.kind = kind;
    set_check::Report report = set_check::check(checked);
    QList<intended_findings::Intended> intended;
    QStringList unknown;
    for (const QString &text : set.allowed) {
        if (const std::optional<intended_findings::Intended> one = intended_findings::parse(text)) {
            intended.append(*one);
            if (!intended_findings::in_set(*one, checked))
                unknown.append(one->file);
        }
    }
    // The returned count and summary are read only after this step.
    intended_findings::apply(report, intended);
    return {report.errors, intended_findings::count_line(report), unknown};
}

} // namespace export_check
