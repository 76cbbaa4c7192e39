#ifndef PELLAVO_FIX_COMMAND_H
#define PELLAVO_FIX_COMMAND_H

#include <QString>

#include <optional>

class QTextStream;

// pellavo --fix FOLDER OUT [--kind emoji] [--main FILE] [--tab FILE] [--remove-background]
// [--remove-specks] [--remove-halo] [--json] [--force]: a corrected copy of the set, without a window.
// command_line reads the arguments.
namespace fix_command {

struct Options
{
    QString folder;
    QString target;
    std::optional<QString> kind; // a kind's name; none for stickers
    std::optional<QString> main_from;
    std::optional<QString> tab_from;
    bool remove_background = false;
    bool remove_specks = false;
    bool remove_halo = false;
    bool json = false;
    bool force = false;
};

// Its command line, for the usage and the help.
QString synopsis();

// One line per file and action, "FILE: fixed: RULE: what was done", and per finding that
// stays, "FILE: unfixed: RULE: message"; then the check of the copy as --check prints it.
// Returns 0 when the copy has no error, 1 when some remain, 2 for a folder that cannot be
// read, a taken OUT or a failed write.
int run(const Options &options, QTextStream &out, QTextStream &err);

} // namespace fix_command

#endif // PELLAVO_FIX_COMMAND_H
