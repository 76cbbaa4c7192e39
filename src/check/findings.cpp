/*
 * Holds the list the rule families report to, and the number and file name formatting their
 * messages share.
 */
#include "findings.h"

#include "native_name.h"
#include "stamp_folder.h"

#include <algorithm>

namespace set_check {

void Findings::add(const QString &file, Rule rule, const QString &message, QList<QRect> marks)
{
    list.append({file, check_rules::severity(rule), rule, message, std::move(marks)});
}

bool Findings::has(const QString &file, Rule rule) const
{
    return std::any_of(list.begin(), list.end(), [&](const Finding &finding) {
        return finding.rule == rule && finding.file == file;
    });
}

QString grouped(qint64 value)
{
    QString digits = QString::number(value);
    // Works from the right so that earlier commas do not shift later places: 1000000 gets one at
    // 4, then at 1. The bound 1 keeps -100 from becoming -,100.
    for (qsizetype at = digits.size() - 3; at > (value < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString readable_file_name(const QString &path)
{
    return native_name::readable(stamp_folder::file_name_of(path));
}

} // namespace set_check
