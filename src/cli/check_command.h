#ifndef PELLAVO_CHECK_COMMAND_H
#define PELLAVO_CHECK_COMMAND_H

#include "set_check.h"

#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <optional>

// pellavo --check FOLDER [--kind stickers|emoji|animated] [--json] [--allow FILE:RULE]...: the
// pre-flight check without a window or a display; each --allow treats a finding as intended.
// command_line reads the arguments.

struct CheckOptions
{
    QString folder;
    std::optional<QString> kind; // a kind's name; none for stickers
    bool json = false;
    QStringList allowed; // FILE:RULE, each as given
};

// "pellavo --check FOLDER [--kind stickers|emoji|animated] [--json] [--allow FILE:RULE]..."
QString check_synopsis();

// One line per finding, "FILE: error|warning: RULE: message", the intended ones last as
// "FILE: intended: RULE: message", then "N errors, M warnings" (and ", K intended"); or with
// --json one JSON document. Returns 0 without errors, 1 with some, 2 when the folder
// cannot be read or the options make no sense.
int check_command(const CheckOptions &options, QTextStream &out, QTextStream &err);

// The check's report as the command prints it: the lines and the count, or the JSON document.
void print_report(const set_check::Set &set, const set_check::Report &report, bool json,
                  QTextStream &out);
QJsonObject report_json(const set_check::Set &set, const set_check::Report &report);

#endif // PELLAVO_CHECK_COMMAND_H
