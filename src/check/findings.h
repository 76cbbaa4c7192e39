#ifndef PELLAVO_FINDINGS_H
#define PELLAVO_FINDINGS_H

#include "check_rules.h"

#include <QList>
#include <QRect>
#include <QString>

// What every family of the check's rules shares: the finding they report, the list they report
// it to, and the numbers of the set's kind they measure against.
namespace set_check {

using check_rules::Kind;
using check_rules::Limit;
using check_rules::Rule;
using check_rules::Severity;

// Which image of the set a file is: the rules differ for each.
enum class Role { Main, Tab, Sticker };

struct Finding
{
    QString file; // the image, or the folder for a finding about the whole set
    Severity severity = Severity::Error;
    Rule rule = Rule::MainMissing;
    QString message;       // Japanese, with the measured value and the limit
    QList<QRect> marks;    // in the image's pixels: the drawing for a margin, each speck, the halo
    bool intended = false; // treated by the creator as drawn on purpose: counted nowhere
};

class Findings
{
public:
    explicit Findings(Kind kind)
        : kind(kind)
    {}

    const Kind kind;

    const check_rules::KindRow &row() const { return check_rules::row(kind); }
    int limit(Limit which) const { return check_rules::limit(kind, which); }
    // Main and stickers are APNGs in an animated kind; tab.png is a still in every kind.
    bool wants_animation(Role role) const { return row().animated && role != Role::Tab; }

    void add(const QString &file, Rule rule, const QString &message, QList<QRect> marks = {});
    bool has(const QString &file, Rule rule) const;

    QList<Finding> list;
};

// 1000000 as "1,000,000".
QString grouped(qint64 value);
// A path's file name as the user reads it.
QString readable_file_name(const QString &path);

} // namespace set_check

#endif // PELLAVO_FINDINGS_H
