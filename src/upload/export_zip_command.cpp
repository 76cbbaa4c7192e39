/*
 * Turns a command line into an upload archive without opening a window. run parses the arguments,
 * lists and sorts the folder's names, builds the set from them, hands it to the check if there is
 * one, and only then lets upload_zip write. A step that fails ends the run with a message on err
 * and a nonzero exit status, so nothing is written before the check has passed or --force has
 * overruled it.
 */
#include "export_zip_command.h"

#include "intended_findings.h"
#include "native_name.h"
#include "natural_order.h"
#include "stamp_folder.h"

#include <QLocale>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace export_zip_command {

namespace {

const QString command = QStringLiteral("--export-zip");

struct Options
{
    QString folder;
    QString target;
    bool force = false;
    upload_zip::Kind kind = upload_zip::Kind::Stickers;
    QStringList allowed;
};

bool parse(const QStringList &args, Options &options)
{
    QStringList positional;
    // Starts at 1 because the first argument is the command itself.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--force")) {
            options.force = true;
        } else if (arg == QLatin1String("--kind") && i + 1 < args.size()) {
            // Steps past the value as it takes it. A --kind at the end of the line has no value,
            // fails the condition and is refused below like an unknown option.
            const QString &kind = args.at(++i);
            if (kind == QLatin1String("emoji"))
                options.kind = upload_zip::Kind::Emoji;
            else if (kind == QLatin1String("stickers"))
                options.kind = upload_zip::Kind::Stickers;
            else
                return false;
        } else if ((arg == QLatin1String("--allow") && i + 1 < args.size())
                   || arg.startsWith(QLatin1String("--allow="))) {
            // The 8 is the length of "--allow=", so both spellings leave just FILE:RULE.
            const QString allowed = arg == QLatin1String("--allow") ? args.at(++i) : arg.mid(8);
            // Only the form is tested here; the text is kept as given and handed to the check.
            if (!intended_findings::parse(allowed))
                return false;
            options.allowed.append(allowed);
        } else if (arg.startsWith(QLatin1String("--"))) {
            // A folder whose name begins with two dashes has to be given as ./--name.
            return false;
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2 || positional.at(0).isEmpty() || positional.at(1).isEmpty())
        return false;
    options.folder = positional.at(0);
    options.target = positional.at(1);
    return true;
}

QString join_path(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// lstat looks at the entry itself, so a link that leads nowhere still counts as present and fails
// when it is read, instead of being left out silently.
std::optional<QString> present(const QString &path)
{
    struct stat info;
    if (::lstat(native_name::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return path;
}

} // namespace

bool is_requested(const QStringList &args)
{
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    return args.value(0) == command;
}

int run(const QStringList &args, QTextStream &out, QTextStream &err, const Check &check)
{
    Options options;
    if (!is_requested(args) || !parse(args, options)) {
        err << "使い方: pellavo --export-zip FOLDER OUT.zip [--force] [--kind emoji]"
               " [--allow FILE:RULE]...\n";
        err.flush();
        return 2;
    }

    QStringList names;
    if (const int error = stamp_folder::list_names(options.folder, names)) {
        err << "pellavo: フォルダ「" << native_name::readable(options.folder) << "」を読めません。("
            << QString::fromLocal8Bit(std::strerror(error)) << ")\n";
        err.flush();
        return 2;
    }
    SetFiles set;
    set.folder = options.folder;
    set.allowed = options.allowed;
    // This order becomes the numbering in the archive: 2.png comes before 10.png.
    for (const QString &name : natural_order::sorted(names)) {
        if (stamp_folder::is_sticker_name(name))
            set.stamp_paths.append(join_path(options.folder, name));
    }
    // For emoji, main_path stays empty even if the folder has a main.png, so neither the check nor
    // the archive sees it.
    if (options.kind == upload_zip::Kind::Stickers)
        set.main_path = present(join_path(options.folder, QStringLiteral("main.png")));
    set.tab_path = present(join_path(options.folder, QStringLiteral("tab.png")));

    if (check) {
        const CheckFindings findings = check(set, options.kind);
        if (!findings.summary.isEmpty())
            out << findings.summary << '\n';
        out.flush();
        if (findings.errors > 0 && !options.force) {
            err << "pellavo: チェックでエラーが見つかったため書き出しません。"
                   "それでも書き出すには --force を付けてください。\n";
            err.flush();
            return 1;
        }
    }

    const QList<upload_zip::Entry> entries = upload_zip::entries_for_set(set.main_path,
                                                                         set.tab_path,
                                                                         set.stamp_paths,
                                                                         options.kind);
    // The false forbids replacing an existing file; --force overrules the check's errors and
    // nothing else.
    const upload_zip::Outcome outcome = upload_zip::write_archive(entries, options.target, false);
    if (!outcome.ok()) {
        err << "pellavo: ";
        if (!outcome.path.isEmpty())
            err << native_name::readable(outcome.path) << ": ";
        err << outcome.reason;
        if (!outcome.system_text.isEmpty())
            err << " (" << outcome.system_text << ")";
        err << '\n';
        err.flush();
        return outcome.stop == upload_zip::Outcome::TooLarge ? 1 : 2;
    }
    out << "書き出しました: " << native_name::readable(options.target) << "（" << entries.size()
        << " ファイル、" << QLocale(QLocale::Japanese, QLocale::Japan).toString(outcome.size)
        << " バイト）\n";
    out.flush();
    return 0;
}

} // namespace export_zip_command
