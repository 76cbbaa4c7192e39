#ifndef PELLAVO_COMMAND_LINE_H
#define PELLAVO_COMMAND_LINE_H

#include "export_zip_command.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// The program's command line, read once from a table of its commands and a table of their
// options: options in any order, before or after the command's operands, "--name value" or
// "--name=value", "--" before operands that start with a dash. Without a command the window
// starts, and the arguments are left to Qt. Free of widgets.
namespace command_line {

// The program's arguments after its own name, each decoded as a native_name path.
QStringList native_arguments(int argc, char **argv);

struct Request
{
    QString command;                     // "--check", ...; empty for the window
    QStringList operands;                // in the order given
    QHash<QString, QStringList> options; // each option given, with its values in order
    QString refusal; // when the command line cannot be run: the lines to print, usage included

    bool wants_window() const { return command.isEmpty() && refusal.isEmpty(); }
    bool has(const QString &option) const { return options.contains(option); }
    std::optional<QString> value(const QString &option) const; // the last one given
};

Request parse(const QStringList &args);

// Runs a request that is not the window's; returns its exit status: a refusal prints itself
// to err and gives 2. The export checks the set with check.
int run(const Request &request, QTextStream &out, QTextStream &err,
        const export_zip_command::Check &check);

// The same on the standard output and error, with the real check; a write to either that
// fails gives 2, whatever the command's status.
int run_on_console(const Request &request);

} // namespace command_line

#endif // PELLAVO_COMMAND_LINE_H
