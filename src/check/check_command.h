#ifndef PELLAVO_CHECK_COMMAND_H
#define PELLAVO_CHECK_COMMAND_H

#include <QStringList>
#include <QTextStream>

// pellavo --check FOLDER [--kind emoji] [--json] [--allow FILE:RULE]...: the pre-flight check
// without a window or a display; each --allow treats a finding as intended. Any other argument
// is ignored, as the window ignores them.

// The program's arguments after its own name, each decoded as a native_name path.
QStringList native_arguments(int argc, char **argv);

// Whether the arguments ask for the check rather than the window.
bool is_check_command(const QStringList &args);

// One line per finding, "FILE: error|warning: RULE: message", the intended ones last as
// "FILE: intended: RULE: message", then "N errors, M warnings" (and ", K intended"); or with
// --json one JSON document. Returns 0 without errors, 1 with some, 2 when the folder cannot be
// read or the arguments make no sense.
int check_command(const QStringList &args, QTextStream &out, QTextStream &err);

#endif // PELLAVO_CHECK_COMMAND_H
