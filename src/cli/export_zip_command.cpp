/*
 * Exports a sticker set's folder as an upload archive and gives the result as an exit status. run
 * keeps a fixed order: options, folder listing, paths of the set, the caller's check, and only
 * then the archive, so a refusal at an earlier step comes before write_archive is called. Failures
 * are told on err, the check's summary and the closing line on out.
 */
#include "export_zip_command.h"

#include "intended_findings.h"
#include "native_name.h"
#include "natural_order.h"
#include "stamp_folder.h"

#include <QLocale>
#include <QTextStream>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace export_zip_command {

namespace {

QString join_path(const QString &folder, const QString &name)
{
    // Both "set" and "set/" with "01.png" give "set/01.png".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

std::optional<QString> present(const QString &path)
{
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // gone. If the call fails for whatever reason, the file counts as absent.
    struct stat info;
    if (::lstat(native_name::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return path;
}

} // namespace

QString synopsis()
{
    return QStringLiteral("pellavo --export-zip FOLDER OUT.zip [--force] [--kind %1] "
                          "[--allow FILE:RULE]...")
            .arg(check_rules::kind_names(QStringLiteral("|")));
}

int run(const Options &options, QTextStream &out, QTextStream &err, const Check &check)
{
    // A missing kind becomes the stickers' name and is parsed like a given one, so none here means
    // an unknown name.
    const std::optional<check_rules::Kind> kind = check_rules::kind_from_name(
            options.kind.value_or(check_rules::kind_name(check_rules::Kind::Stickers)));
    const bool allowed_ok = std::all_of(options.allowed.begin(), options.allowed.end(),
                                        [](const QString &text) {
                                            return intended_findings::parse(text).has_value();
                                        });
    if (!kind || !allowed_ok || options.folder.isEmpty() || options.target.isEmpty()) {
        err << "使い方: " << synopsis() << "\n";
        err.flush();
        return 2;
    }

    QStringList names;
    // The result is an errno value, 0 for success, which strerror turns into the reason shown.
    if (const int error = stamp_folder::list_names(options.folder, names)) {
        err << "pellavo: フォルダ「" << native_name::escaped(options.folder) << "」を読めません。("
            << QString::fromLocal8Bit(std::strerror(error)) << ")\n";
        err.flush();
        return 2;
    }
    SetFiles set;
    set.folder = options.folder;
    set.allowed = options.allowed;
    for (const QString &name : natural_order::sorted(names)) {
        if (stamp_folder::is_sticker_name(name))
            set.stamp_paths.append(join_path(options.folder, name));
    }
    // For a kind whose rules have no main image, a main.png in the folder stays out of the set.
    if (check_rules::row(*kind).files.main)
        set.main_path = present(join_path(options.folder, QStringLiteral("main.png")));
    set.tab_path = present(join_path(options.folder, QStringLiteral("tab.png")));

    if (check) {
        const CheckFindings findings = check(set, *kind);
        for (const QString &file : findings.not_in_set)
            err << "pellavo: 警告: --allow の「" << native_name::escaped(file)
                << "」はセットにありません。\n";
        err.flush();
        if (!findings.summary.isEmpty())
            out << findings.summary << '\n';
        out.flush();
        // Warnings do not stop the export. --force skips this stop, not the check itself, so the
        // summary is printed either way.
        if (findings.errors > 0 && !options.force) {
            err << "pellavo: チェックでエラーが見つかったため書き出しません。"
                   "それでも書き出すには --force を付けてください。\n";
            err.flush();
            return 1;
        }
    }

    const QList<upload_zip::Entry> entries = upload_zip::entries_for_set(set.main_path,
                                                                         set.tab_path,
                                                                         set.stamp_paths, *kind);
    // --force does not reach this call: it overrides the check's errors and nothing about the
    // target.
    const upload_zip::Outcome outcome = upload_zip::write_archive(entries, options.target, false);
    if (!outcome.ok()) {
        err << "pellavo: ";
        if (!outcome.path.isEmpty())
            err << native_name::escaped(outcome.path) << ": ";
        err << native_name::escaped(outcome.reason);
        if (!outcome.system_text.isEmpty())
            err << " (" << outcome.system_text << ")";
        err << '\n';
        err.flush();
        // An archive over the size limit shares status 1 with the check's errors; the other stops
        // give 2.
        return outcome.stop == upload_zip::Outcome::TooLarge ? 1 : 2;
    }
    out << "書き出しました: " << native_name::escaped(options.target) << "（" << entries.size()
        << " ファイル、" << QLocale(QLocale::Japanese, QLocale::Japan).toString(outcome.size)
        << " バイト）\n";
    out.flush();
    return 0;
}

} // namespace export_zip_command
