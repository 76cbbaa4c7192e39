#ifndef PELLAVO_CHECK_COMMAND_H
#define PELLAVO_CHECK_COMMAND_H

#include "set_check.h"

#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

// pellavo --check FOLDER [--kind emoji] [--json]: the pre-flight check without a window or a
// display. Any other argument is ignored, as the window ignores them.

// The program's arguments after its own name, each decoded as a native_name path.
QStringList native_arguments(int argc, char **argv);

// Whether the arguments ask for the check rather than the window.
bool is_check_command(const QStringList &args);

// One line per finding, "FILE: error|warning: RULE: message", then "N errors, M warnings"; or
// with --json one JSON document. Returns 0 without errors, 1 with some, 2 when the folder
// cannot be read or the arguments make no sense.
int check_command(const QStringList &args, QTextStream &out, QTextStream &err);

// The check's report as the command prints it: the lines and the count, or the JSON document.
void print_report(const set_check::Set &set, const set_check::Report &report, bool json,
                  QTextStream &out);
QJsonObject report_json(const set_check::Set &set, const set_check::Report &report);

// While one lives, the decoder's own warnings are not printed: the findings name the file.
class QuietDecoder
{
public:
    QuietDecoder();
    ~QuietDecoder();
    QuietDecoder(const QuietDecoder &) = delete;
    QuietDecoder &operator=(const QuietDecoder &) = delete;
};

#endif // PELLAVO_CHECK_COMMAND_H
