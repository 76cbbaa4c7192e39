#ifndef PELLAVO_INTENDED_FINDINGS_H
#define PELLAVO_INTENDED_FINDINGS_H

#include "set_check.h"

#include <QList>
#include <QString>

#include <optional>

// Findings the creator treats as intended (a card that is a rectangle on purpose, a speck that
// is a star): they stay in the report, after all the others, and count neither as errors nor as
// warnings. Nothing of it is kept beyond the one check.
namespace intended_findings {

struct Intended
{
    QString file; // a file's name in the set's folder, or its path; the folder's for the set
    check_rules::Rule rule = check_rules::Rule::MainMissing;
};

// "FILE:RULE", as --allow takes it: RULE a rule's name ("specks"), FILE everything before the
// last colon. Nothing when the rule is unknown or either part empty.
std::optional<Intended> parse(const QString &text);

// Whether a finding is the one meant.
bool matches(const Intended &intended, const set_check::Finding &finding);

// Marks as intended exactly the findings meant (the check's report, or one marked before), puts
// them after the others in their order and counts the rest again.
void apply(set_check::Report &report, const QList<Intended> &intended);

// How many findings of the report are intended.
int count(const set_check::Report &report);

// The line that counts what the check found: "7 errors, 19 warnings", then ", 2 intended" when
// any are. Scripts read it, so every command prints it so.
QString count_line(const set_check::Report &report);

// Whether intended names the set's folder or one of its files, as matches() would.
bool in_set(const Intended &intended, const set_check::Set &set);

} // namespace intended_findings

#endif // PELLAVO_INTENDED_FINDINGS_H
