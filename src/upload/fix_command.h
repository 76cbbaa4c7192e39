#ifndef PELLAVO_FIX_COMMAND_H
#define PELLAVO_FIX_COMMAND_H

#include <QStringList>

class QTextStream;

// pellavo --fix FOLDER OUT [--kind emoji] [--main FILE] [--tab FILE] [--remove-background]
// [--remove-specks] [--json] [--force]: a corrected copy of the set, without a window.
namespace fix_command {

// True when the arguments after the program's name ask for this command.
bool is_requested(const QStringList &args);

// One line per file and action, "FILE: fixed: RULE: what was done", and per finding that
// stays, "FILE: unfixed: RULE: message"; then the check of the copy as --check prints it.
// Returns 0 when the copy has no error, 1 when some remain, 2 for a wrong command line, a
// folder that cannot be read, a taken OUT or a failed write.
int run(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace fix_command

#endif // PELLAVO_FIX_COMMAND_H
