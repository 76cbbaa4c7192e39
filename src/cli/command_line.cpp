/*
 * Turns the program's arguments into a Request and runs the command it names. parse walks the
 * arguments once, sorting them into operands, options, Qt's own options and unknown ones, and
 * judges them against the command's row only afterwards. What cannot run becomes text in the
 * refusal, so parse itself prints nothing. run looks the command up again by name and calls the
 * row's function, mostly a thin adapter that copies the request into that command's own options.
 * run_on_console wraps run with the real descriptors and turns a failed write into status 2.
 */
#include "command_line.h"

#include "check_command.h"
#include "export_check.h"
#include "fix_command.h"
#include "native_name.h"
#include "quiet_decoder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>

namespace command_line {

namespace {

// What an option takes after its name.
enum class Takes {
    Nothing, // a flag
    Value,   // one value; given again, the last one counts
    Values,  // one value each time it is given, all kept
};

// One row of the option table. The name includes its leading dashes, because it is compared with
// the argument as typed, up to any "=".
struct Option
{
    QString name;
    Takes takes;
};

// Every option of the commands; each command's row names those it takes.
const QList<Option> &option_table()
{
    // Built on first use and kept for the rest of the run, so the pointers find_option returns
    // into it stay valid.
    static const QList<Option> table{
            {QStringLiteral("--kind"), Takes::Value},
            {QStringLiteral("--json"), Takes::Nothing},
            {QStringLiteral("--force"), Takes::Nothing},
            {QStringLiteral("--allow"), Takes::Values},
            {QStringLiteral("--main"), Takes::Value},
            {QStringLiteral("--tab"), Takes::Value},
            {QStringLiteral("--remove-background"), Takes::Nothing},
            {QStringLiteral("--remove-specks"), Takes::Nothing},
            {QStringLiteral("--remove-halo"), Takes::Nothing},
    };
    return table;
}

using Run = int (*)(const Request &request, QTextStream &out, QTextStream &err,
                    const export_zip_command::Check &check);

// One row of the command table. The rows are filled by position, so a field moved here has to be
// moved in each row too; two neighbouring strings swapped by mistake would still compile.
struct Command
{
    QString name;
    int operands;          // exactly this many; "--name=VALUE" gives the first
    QStringList options;   // the names of the options it takes
    QString synopsis;      // its command line, for its usage and the help
    QString usage_heading; // before the synopsis in its usage line; none: the help instead
    QString summary;       // what it does, for the help
    Run run;
};

// Passes the values on without judging them: an unknown kind or a malformed --allow is left to
// check_command, which answers senseless options with 2.
int run_check(const Request &request, QTextStream &out, QTextStream &err,
              const export_zip_command::Check &)
{
    CheckOptions options;
    options.folder = request.operands.value(0);
    options.kind = request.value(QStringLiteral("--kind"));
    options.json = request.has(QStringLiteral("--json"));
    options.allowed = request.options.value(QStringLiteral("--allow"));
    return check_command(options, out, err);
}

int run_export_zip(const Request &request, QTextStream &out, QTextStream &err,
                   const export_zip_command::Check &check)
{
    export_zip_command::Options options;
    options.folder = request.operands.value(0);
    options.target = request.operands.value(1);
    options.force = request.has(QStringLiteral("--force"));
    options.kind = request.value(QStringLiteral("--kind"));
    options.allowed = request.options.value(QStringLiteral("--allow"));
    export_zip_command::Check quiet_check;
    // An empty check has to stay empty, because export_zip_command::run then skips checking.
    // Wrapped in the lambda it would look set, and calling it would throw std::bad_function_call.
    if (check) {
        // The QuietDecoder lives for one call of the check, not for the archive writing that
        // follows. Capturing check by reference is enough, as the wrapper is not used after this
        // function returns.
        quiet_check = [&check](const export_zip_command::SetFiles &set, check_rules::Kind kind) {
            const QuietDecoder quiet;
            return check(set, kind);
        };
    }
    return export_zip_command::run(options, out, err, quiet_check);
}

// Has no use for the check passed in, since fix_command::run reports on the copy it has written.
// The operands are the set's folder and the place for the copy, in that order; parse refuses any
// other number of them.
int run_fix(const Request &request, QTextStream &out, QTextStream &err,
            const export_zip_command::Check &)
{
    fix_command::Options options;
    options.folder = request.operands.value(0);
    options.target = request.operands.value(1);
    options.kind = request.value(QStringLiteral("--kind"));
    options.main_from = request.value(QStringLiteral("--main"));
    options.tab_from = request.value(QStringLiteral("--tab"));
    options.remove_background = request.has(QStringLiteral("--remove-background"));
    options.remove_specks = request.has(QStringLiteral("--remove-specks"));
    options.remove_halo = request.has(QStringLiteral("--remove-halo"));
    options.json = request.has(QStringLiteral("--json"));
    options.force = request.has(QStringLiteral("--force"));
    return fix_command::run(options, out, err);
}

// Declared ahead because of a circle: help_text lists the command table, the table holds run_help,
// and run_help prints help_text.
QString help_text();

int run_help(const Request &, QTextStream &out, QTextStream &, const export_zip_command::Check &)
{
    out << help_text();
    return 0;
}

int run_version(const Request &, QTextStream &out, QTextStream &, const export_zip_command::Check &)
{
    out << "pellavo " << PELLAVO_VERSION << "\n";
    return 0;
}

// The commands that run without a window. The check's usage speaks English like its findings'
// lines, which scripts read; the export's speaks the window's Japanese.
const QList<Command> &command_table()
{
    // A new command needs a row here, and parse, run and the help then work from it. An option
    // named in a row also has to be in option_table, or parse treats it as unknown. The order of
    // the rows is the order of the help.
    static const QList<Command> table{
            {QStringLiteral("--check"),
             1,
             {QStringLiteral("--kind"), QStringLiteral("--json"), QStringLiteral("--allow")},
             check_synopsis(),
             QStringLiteral("usage: "),
             QStringLiteral("セットを LINE の申請ルールでチェックします。"),
             run_check},
            {QStringLiteral("--export-zip"),
             2,
             {QStringLiteral("--force"), QStringLiteral("--kind"), QStringLiteral("--allow")},
             export_zip_command::synopsis(),
             QStringLiteral("使い方: "),
             QStringLiteral("申請用 ZIP を書き出します。"),
             run_export_zip},
            {QStringLiteral("--fix"),
             2,
             {QStringLiteral("--kind"), QStringLiteral("--main"), QStringLiteral("--tab"),
              QStringLiteral("--remove-background"), QStringLiteral("--remove-specks"),
              QStringLiteral("--remove-halo"), QStringLiteral("--json"), QStringLiteral("--force")},
             fix_command::synopsis(),
             QStringLiteral("使い方: "),
             QStringLiteral("LINE の申請ルールに合わせて直したコピーを書き出します。"),
             run_fix},
            {QStringLiteral("--help"),
             0,
             {},
             QStringLiteral("pellavo --help"),
             QString(),
             QStringLiteral("この説明を表示します。"),
             run_help},
            {QStringLiteral("--version"),
             0,
             {},
             QStringLiteral("pellavo --version"),
             QString(),
             QStringLiteral("バージョンを表示します。"),
             run_version},
    };
    return table;
}

// Null when no row has exactly this name; case counts and abbreviations do not match. The pointer
// leads into the static table, so parse can tell two commands apart by comparing pointers.
const Command *find_command(const QString &name)
{
    for (const Command &command : command_table()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const Option *find_option(const QString &name)
{
    for (const Option &option : option_table()) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

QString help_text()
{
    // The plain call that opens the window has no row in the table, so it is written out here.
    QString text = QStringLiteral("使い方:\n  pellavo\n      ウィンドウを開きます。\n");
    for (const Command &command : command_table())
        text += QStringLiteral("  ") + command.synopsis + QStringLiteral("\n      ")
                + command.summary + QLatin1Char('\n');
    return text;
}

QString line(const QString &text)
{
    return QStringLiteral("pellavo: ") + text + QLatin1Char('\n');
}

// A fault in one command's line: what is wrong, when there is more to say than the usage, then
// the command's usage line, or the help for a command without one.
QString refused(const Command &command, const QString &reason = QString())
{
    // "--check" without a folder gets just "usage: " and the synopsis, while "--help" with an
    // operand gets the whole help, because its heading is empty.
    const QString usage = command.usage_heading.isEmpty()
                                  ? help_text()
                                  : command.usage_heading + command.synopsis + QLatin1Char('\n');
    return (reason.isEmpty() ? QString() : line(reason)) + usage;
}

// The commands that take an option, for a message about it.
QString commands_taking(const QString &option)
{
    // For --json this gives "--check、--fix", in the table's order.
    QStringList names;
    for (const Command &command : command_table()) {
        if (command.options.contains(option))
            names.append(command.name);
    }
    return names.join(QStringLiteral("、"));
}

// Qt's own options, which the window passes on to Qt, and whether each takes a value.
std::optional<bool> qt_option(const QString &arg)
{
    static const QStringList
            with_value{QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
                       QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
                       QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowicon"),
                       QStringLiteral("-qwindowtitle"),    QStringLiteral("-session"),
                       QStringLiteral("-style"),           QStringLiteral("-stylesheet"),
                       QStringLiteral("-geometry"),        QStringLiteral("-title"),
                       QStringLiteral("-display"),         QStringLiteral("-name"),
                       QStringLiteral("-qmljsdebugger")};
    static const QStringList flags{QStringLiteral("-reverse"), QStringLiteral("-widgetcount"),
                                   QStringLiteral("-nograb"),  QStringLiteral("-dograb"),
                                   QStringLiteral("-sync"),    QStringLiteral("-visual")};
    // Qt takes "--name" as "-name", and a value after "=".
    QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(1) : arg;
    // The value is part of the same argument here, so the answer is false: the next argument does
    // not belong to it. "--style=fusion" has become "-style=fusion", and "-style" is in the list.
    // A flag with a value, as in "-sync=1", is not recognised.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        return with_value.contains(name.left(equals)) ? std::optional(false) : std::nullopt;
    if (with_value.contains(name))
        return true;
    if (flags.contains(name))
        return false;
    // None means the argument is not one of Qt's, which is different from false, a Qt option that
    // stands alone.
    return std::nullopt;
}

// An option as it was met on the command line. These wait in order until the command is known, so
// that an option may come before its command. A flag without "=" has no value.
struct Given
{
    QString name;
    std::optional<QString> value;
};

} // namespace

QStringList native_arguments(int argc, char **argv)
{
    // Starts at 1 to leave out the program's name, and hands native_name the raw bytes of argv
    // rather than text that Qt has already converted.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(native_name::decode(QByteArray(argv[i])));
    return args;
}

std::optional<QString> Request::value(const QString &option) const
{
    // An option that was not given and a flag that was both yield an empty list here, so a flag
    // has to be asked for with has.
    const QStringList values = options.value(option);
    if (values.isEmpty())
        return std::nullopt;
    return values.last();
}

// For "--fix --kind emoji SET OUT" the command is --fix, the operands are SET and OUT, and options
// holds --kind with "emoji". Only the first fault is reported, as later ones do not overwrite it;
// a second, different command ends the scan at once.
Request parse(const QStringList &args)
{
    Request request;
    const Command *command = nullptr;
    std::optional<QString> command_value;
    QList<Given> given;
    QStringList unknown;
    QStringList qt_options; // and their values
    QString fault;          // in an option's value
    bool only_operands = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Qt's options count only before a command and before "--"; after a command, "-style" ends
        // up among the unknown options. The value is stepped over as well, or "offscreen" in
        // "-platform offscreen" would be taken for an operand and refused.
        if (!only_operands && !command) {
            if (const std::optional<bool> takes = qt_option(arg)) {
                qt_options.append(arg);
                if (*takes && i + 1 < args.size())
                    qt_options.append(args.at(++i));
                continue;
            }
        }
        // A lone "-" is an operand too. After "--" even "--check" is one, so the command has to
        // come before it.
        if (only_operands || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            request.operands.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            only_operands = true;
            continue;
        }
        // Only the first "=" splits, so "--allow=a=b.png:RULE" keeps "a=b.png:RULE" as its value.
        // "--kind=" gives an empty value, which is not the same as none.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const std::optional<QString> attached = equals < 0 ? std::nullopt
                                                           : std::optional(arg.mid(equals + 1));
        if (const Command *found = find_command(name)) {
            // request.command is still empty at this return, but the refusal alone keeps
            // wants_window false and makes run give 2.
            if (command && command != found) {
                request.refusal = line(QStringLiteral("%1 と %2 は一緒に使えません。")
                                               .arg(command->name, found->name))
                                  + help_text();
                return request;
            }
            if (command == found) { // the same again: its value is one more operand
                if (attached)
                    request.operands.append(*attached);
                continue;
            }
            command = found;
            // Kept aside until the scan is over, since operands may already have been collected
            // before the command.
            command_value = attached;
        } else if (const Option *option = find_option(name)) {
            Given one{name, attached};
            if (option->takes == Takes::Nothing && attached && fault.isEmpty())
                fault = QStringLiteral("%1 は値を取りません。").arg(name);
            // The next argument is taken whatever it looks like, so a value may begin with a dash.
            // In "--kind --json" the kind is therefore "--json", and no JSON is asked for.
            if (option->takes != Takes::Nothing && !attached) {
                if (i + 1 < args.size())
                    one.value = args.at(++i);
                else if (fault.isEmpty())
                    fault = QStringLiteral("%1 には値が要ります。").arg(name);
            }
            given.append(one);
        } else {
            unknown.append(arg);
        }
    }
    // "OUT.zip --export-zip=SET" gives the operands SET and OUT.zip: the attached value comes
    // first wherever the command stands.
    if (command_value)
        request.operands.prepend(*command_value);

    // The pattern leaves out the stored values that have no leading dash, so that the message
    // names the option and not its value.
    if (command) // Qt's own options mean nothing to a command
        unknown = qt_options.filter(QRegularExpression(QStringLiteral("^-"))) + unknown;
    // With nothing left over the refusal stays empty and the window starts; Qt's own options do
    // not prevent that. Otherwise one complaint is made, a known option first, because its message
    // can name the commands it belongs to.
    if (!command) {
        // An option of a command without its command would start the window instead.
        if (!given.isEmpty()) {
            const QString name = given.first().name;
            request.refusal = line(QStringLiteral("%1 は %2 と一緒に使います。")
                                           .arg(name, commands_taking(name)))
                              + help_text();
        } else if (!unknown.isEmpty()) {
            request.refusal = line(QStringLiteral("「%1」というオプションはありません。")
                                           .arg(native_name::escaped(unknown.first())))
                              + help_text();
        } else if (!request.operands.isEmpty()) {
            request.refusal = line(QStringLiteral("「%1」の前にコマンドがありません — "
                                                  "--check、--export-zip か --fix を付けて"
                                                  "ください。")
                                           .arg(native_name::escaped(request.operands.first())))
                              + help_text();
        }
        // The options are empty as well, as they are moved out of given only further down.
        request.operands.clear();
        return request;
    }
    request.command = command->name;
    // A fault found during the scan goes first, then an unknown option, then one that this command
    // does not take.
    if (!unknown.isEmpty() && fault.isEmpty())
        fault = QStringLiteral("「%1」というオプションはありません。")
                        .arg(native_name::escaped(unknown.first()));
    for (const Given &one : std::as_const(given)) {
        if (!command->options.contains(one.name) && fault.isEmpty())
            fault = QStringLiteral("%1 は %2 には使えません。").arg(one.name, command->name);
        // Looking the name up with [] creates the entry even when there is no value, which is how
        // has finds a flag. A repeated option appends to the same list.
        QStringList &values = request.options[one.name];
        if (one.value)
            values.append(*one.value);
    }
    // A wrong number of operands, or an empty one, adds no reason of its own; the usage line
    // answers it. "--check" and "--check=" are both refused here, before the command sees them.
    if (!fault.isEmpty() || request.operands.size() != command->operands
        || request.operands.contains(QString()))
        request.refusal = refused(*command, fault);
    return request;
}

int run(const Request &request, QTextStream &out, QTextStream &err,
        const export_zip_command::Check &check)
{
    // A request for the window ends here as well, with status 2 and nothing printed, so a caller
    // has to ask wants_window first.
    const Command *command = find_command(request.command);
    if (!request.refusal.isEmpty() || !command) {
        err << request.refusal;
        err.flush();
        return 2;
    }
    const int status = command->run(request, out, err, check);
    // Flushed before returning, so that run_on_console finds a failed write in the state of the
    // streams and files.
    out.flush();
    err.flush();
    return status;
}

int run_on_console(const Request &request)
{
    // Straight to the descriptors, so that a failing write shows at once in the files' state.
    QFile out_file, err_file;
    // A QFile opened from a descriptor like this does not close it when it is destroyed, so
    // standard output and error stay open afterwards.
    out_file.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err_file.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&out_file);
    QTextStream err(&err_file);
    const int status = run(request, out, err, &export_check::check);
    // A full disk, say: what was printed is not all there, so the command did not go well.
    const bool out_written = out.status() == QTextStream::Ok
                             && out_file.error() == QFileDevice::NoError;
    if (!out_written) {
        err << "pellavo: 標準出力に書き込めませんでした。(" << out_file.errorString() << ")\n";
        err.flush();
    }
    // Looked at last, because writing the message above may fail too. A failed write replaces the
    // status whatever it was: "--help" into a full device ends with 2, not 0.
    const bool err_written = err.status() == QTextStream::Ok
                             && err_file.error() == QFileDevice::NoError;
    return out_written && err_written ? status : 2;
}

} // namespace command_line
