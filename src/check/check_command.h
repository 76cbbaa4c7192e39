#ifndef PELLAVO_CHECK_COMMAND_H
#define PELLAVO_CHECK_COMMAND_H

#include "set_check.h"

#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <optional>

// pellavo --check FOLDER [--kind stickers|emoji|animated] [--json]: the pre-flight check without
// a window or a display. command_line reads the arguments.

struct CheckOptions
{
    QString folder;
    std::optional<QString> kind; // a kind's name; none for stickers
    bool json = false;
};

// "pellavo --check FOLDER [--kind stickers|emoji|animated] [--json]"
QString check_synopsis();

// One line per finding, "FILE: error|warning: RULE: message", then "N errors, M warnings"; or
// with --json one JSON document. Returns 0 without errors, 1 with some, 2 when the folder
// cannot be read or the options make no sense.
int check_command(const CheckOptions &options, QTextStream &out, QTextStream &err);

// The check's report as the command prints it: the lines and the count, or the JSON document.
void print_report(const set_check::Set &set, const set_check::Report &report, bool json,
                  QTextStream &out);
QJsonObject report_json(const set_check::Set &set, const set_check::Report &report);

#endif // PELLAVO_CHECK_COMMAND_H
