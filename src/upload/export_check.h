#ifndef PELLAVO_EXPORT_CHECK_H
#define PELLAVO_EXPORT_CHECK_H

#include "check_rules.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The pre-flight check as the upload archive's export asks for it. Free of widgets.
namespace export_check {

struct SetFiles
{
    QString folder;
    std::optional<QString> main_path;
    std::optional<QString> tab_path;
    QStringList stamp_paths; // in the order they go into the archive
    QStringList allowed;     // FILE:RULE, findings the check is to treat as intended
};

// What the pre-flight check found in the set about to be exported.
struct CheckFindings
{
    int errors = 0;
    QString summary;        // one line, printed as it is; none is printed when empty
    QStringList not_in_set; // files --allow names that the set does not hold
};
using Check = std::function<CheckFindings(const SetFiles &set, check_rules::Kind kind)>;

// Checks the set about to be exported, its stickers in archive order: the number of errors and
// the summary line.
CheckFindings check(const SetFiles &set, check_rules::Kind kind);

} // namespace export_check

#endif // PELLAVO_EXPORT_CHECK_H
