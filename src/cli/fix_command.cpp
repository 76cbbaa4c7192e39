/*
 * Makes a corrected copy of a sticker set and reports what was changed and what remains. run
 * validates the options, reads the set and has fix_set plan the repairs before fix_set::write
 * produces the copy. lines_of flattens the findings and repairs into one list, which feeds both
 * the text output and the JSON. The status is 2 for unusable options or a failed read or write, 1
 * when errors remain or leftover files stop the run, and 0 otherwise.
 */
#include "fix_command.h"

#include "check_command.h"
#include "fix_set.h"
#include "format_rules.h"
#include "native_name.h"
#include "natural_order.h"
#include "pixel_facts.h"
#include "png_facts.h"
#include "quiet_decoder.h"
#include "regular_file.h"
#include "stamp_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fix_command {

namespace {

// A bare name is a file of the set; anything with a slash is a path.
QString chosen_path(const QString &folder, const QString &file)
{
    // "01.png" means the one in the set's folder, while "./01.png" is taken as it stands, relative
    // to the working directory.
    return file.contains(QLatin1Char('/')) ? file : stamp_folder::join_path(folder, file);
}

// Returns 2, the status for a run that could not be done, so that a caller can print and leave in
// one statement.
int fail(QTextStream &err, const QString &text)
{
    err << "pellavo: " << text << '\n';
    err.flush();
    return 2;
}

QString readable(const QString &path)
{
    return native_name::readable(path);
}

// Why a file cannot give main.png or tab.png its picture; empty when it can.
QString unusable(const QString &path)
{
    // The tests build on each other: the facts need the bytes, and the picture is decoded only
    // once the bytes are known to be a PNG that is not animated. The first test that fails gives
    // the reason.
    const regular_file::Contents contents = regular_file::read(path, set_check::read_limit);
    // EINVAL and EFBIG get wording of their own, since the system's general texts would not say
    // what is wrong with the file. Other errors are shown through strerror.
    if (contents.error == EINVAL)
        return QStringLiteral("通常のファイルではありません");
    if (contents.error == EFBIG)
        return QStringLiteral("ファイルが大きすぎます");
    if (!contents.ok())
        return QStringLiteral("読めません（%1）")
                .arg(QString::fromLocal8Bit(std::strerror(contents.error)));
    const png_facts::Facts facts = png_facts::read(contents.bytes);
    if (!facts.is_png())
        return QStringLiteral("PNG ではありません");
    if (facts.animated)
        return QStringLiteral("アニメーション PNG です — 静止画を選んでください");
    const QImage image = set_check::decode(contents.bytes);
    if (image.isNull())
        return QStringLiteral("絵を読み取れません");
    // Decoding is not enough: a picture in which these thresholds find nothing visible is turned
    // down too.
    if (!pixel_facts::measure(image, fix_image::thresholds(check_rules::Kind::Stickers)).visible)
        return QStringLiteral("見える絵がありません");
    return QString();
}

// One line of the report, for the text and the JSON alike. lines_of fills it by position, so the
// order of the fields matters.
struct Line
{
    QString file;
    bool fixed = false;
    check_rules::Rule rule;
    QString text;
    // Read only for unfixed lines; the fixed ones keep the default, which says nothing about them.
    check_rules::Severity severity = check_rules::Severity::Error;
};

QList<Line> lines_of(const fix_set::Fixed &fixed, const QList<fix_set::File> &files)
{
    // The order is the set-wide findings, the files left out of the copy, then file by file its
    // repairs followed by what remains. The files are a separate argument because run and as_json
    // pass those of the finished writing.
    QList<Line> lines;
    const auto unfixed = [&lines](const set_check::Finding &finding) {
        lines.append({finding.file, false, finding.rule, finding.message, finding.severity});
    };
    for (const set_check::Finding &finding : fixed.set_wide)
        unfixed(finding);
    // Leaving a file out settles its finding, so it is reported as fixed.
    for (const set_check::Finding &finding : fixed.left_out)
        lines.append(
                {finding.file, true, finding.rule, QStringLiteral("コピーには入れませんでした")});
    for (const fix_set::File &file : files) {
        for (const fix_image::Action &action : file.fixed)
            lines.append({file.task.file, true, action.rule, action.text});
        for (const set_check::Finding &finding : file.unfixed)
            unfixed(finding);
    }
    return lines;
}

QJsonObject as_json(const fix_set::Fixed &fixed, const fix_set::Written &written)
{
    QJsonArray fixes;
    QJsonArray remaining;
    // Splits the lines into two arrays. A fixed entry carries "done" and no severity; an unfixed
    // one carries "severity" and "message".
    for (const Line &line : lines_of(fixed, written.files)) {
        QJsonObject entry{{QStringLiteral("file"), readable(line.file)},
                          {QStringLiteral("file_escaped"), native_name::escaped(line.file)},
                          {QStringLiteral("rule"), check_rules::name(line.rule)}};
        if (line.fixed) {
            entry.insert(QStringLiteral("done"), line.text);
            fixes.append(entry);
        } else {
            entry.insert(QStringLiteral("severity"), line.severity == check_rules::Severity::Error
                                                             ? QStringLiteral("error")
                                                             : QStringLiteral("warning"));
            entry.insert(QStringLiteral("message"), line.text);
            remaining.append(entry);
        }
    }
    // "folder" is the source, while "target" and "check" are about the copy that was written.
    return QJsonObject{{QStringLiteral("folder"), readable(fixed.set.folder)},
                       {QStringLiteral("target"), readable(written.path)},
                       {QStringLiteral("fixed"), fixes},
                       {QStringLiteral("unfixed"), remaining},
                       {QStringLiteral("check"), report_json(written.copy, written.report)}};
}

} // namespace

QString synopsis()
{
    return QStringLiteral("pellavo --fix FOLDER OUT [--kind %1] [--main FILE] [--tab FILE] "
                          "[--remove-background] [--remove-specks] [--remove-halo] [--json] "
                          "[--force]")
            .arg(check_rules::kind_names(QStringLiteral("|")));
}

int run(const Options &options, QTextStream &out, QTextStream &err)
{
    // Declared first so that it is in place for the decoding in unusable as well as for the
    // planning and writing further down.
    const QuietDecoder quiet;
    const QString kind_name = options.kind.value_or(
            check_rules::kind_name(check_rules::Kind::Stickers));
    const std::optional<check_rules::Kind> kind = check_rules::kind_from_name(kind_name);
    if (!kind)
        return fail(err, QStringLiteral("種類「%1」はありません — %2 のどれかです")
                                 .arg(native_name::escaped(kind_name),
                                      check_rules::kind_names(QString(QChar(0x30FB)))));
    // Animated kinds are turned away before the folder is read or anything is written.
    if (check_rules::row(*kind).animated)
        return fail(err, QStringLiteral("%1の修正にはまだ対応していません")
                                 .arg(check_rules::kind_title(*kind)));

    int error = 0;
    // error is used only when no set comes back; its value is then shown through strerror.
    std::optional<set_check::Set> set = set_check::read_set(options.folder, *kind, &error);
    if (!set)
        return fail(err, QStringLiteral("フォルダ「%1」を読めません。(%2)")
                                 .arg(readable(options.folder),
                                      QString::fromLocal8Bit(std::strerror(error))));
    // No window, so no display order: the natural order of the names.
    std::sort(set->stickers.begin(), set->stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });

    fix_plan::Options fix;
    fix.kind = *kind;
    fix.remove_background = options.remove_background;
    fix.remove_specks = options.remove_specks;
    fix.remove_halo = options.remove_halo;
    // One loop serves both options. The address of the field to fill tells which of them is being
    // handled, and the field is set only after the file has passed the tests below.
    for (const auto &[chosen, into] : {std::pair{options.main_from, &fix.main_from},
                                       std::pair{options.tab_from, &fix.tab_from}}) {
        if (!chosen)
            continue;
        const QString option = into == &fix.main_from ? QStringLiteral("--main")
                                                      : QStringLiteral("--tab");
        // Has to come before chosen_path, which would join an empty name to the folder and so
        // point at the folder itself.
        if (chosen->isEmpty())
            return fail(err, QStringLiteral("%1 にファイルの名前がありません").arg(option));
        const QString path = chosen_path(options.folder, *chosen);
        // Asked separately from unusable, so that a mistyped name is answered with a plain "not
        // there".
        if (!stamp_folder::exists(path))
            return fail(err, QStringLiteral("「%1」がありません").arg(readable(path)));
        if (const QString why = unusable(path); !why.isEmpty())
            return fail(err, QStringLiteral("%1 の「%2」からは作れません — %3")
                                     .arg(option, readable(path), why));
        *into = path;
    }

    const fix_set::Fixed fixed = fix_set::plan(*set, fix);
    // Stickers half way through a rename are not in the set the copy would be made of.
    const bool leftovers = std::any_of(fixed.set_wide.begin(), fixed.set_wide.end(),
                                       [](const set_check::Finding &finding) {
                                           return finding.rule == check_rules::Rule::Leftovers;
                                       });
    // Stops before anything is written. --force gets past this point, but the findings stay in
    // set_wide, so they are still reported afterwards and an error among them still gives 1.
    if (leftovers && !options.force) {
        for (const set_check::Finding &finding : fixed.set_wide) {
            if (finding.rule == check_rules::Rule::Leftovers)
                out << native_name::escaped(finding.file)
                    << ": unfixed: " << check_rules::name(finding.rule) << ": "
                    << native_name::escaped(finding.message) << '\n';
        }
        out.flush();
        err << "pellavo: 「_temp_rename」に残っているファイルがあるため書き出しません。"
               "それでも書き出すには --force を付けてください。\n";
        err.flush();
        return 1;
    }
    // --force is handed on here too, so the same flag that lets leftovers pass also reaches the
    // writer.
    const fix_set::Written written = fix_set::write(fixed, options.target, options.force);
    if (!written.ok()) {
        err << "pellavo: " << readable(written.path) << ": " << written.reason;
        if (!written.system_text.isEmpty())
            err << " (" << written.system_text << ")";
        err << '\n';
        err.flush();
        return 2;
    }
    // The JSON output has to be a single document, so the check's report goes inside it. In text
    // the report follows the lines, hence print_report with false.
    if (options.json) {
        out << QJsonDocument(as_json(fixed, written)).toJson(QJsonDocument::Indented);
    } else {
        for (const Line &line : lines_of(fixed, written.files))
            out << native_name::escaped(line.file) << ": " << (line.fixed ? "fixed" : "unfixed")
                << ": " << check_rules::name(line.rule) << ": " << native_name::escaped(line.text)
                << '\n';
        print_report(written.copy, written.report, false, out);
    }
    out.flush();
    // What is said of the set as a whole stays, the stickers left in _temp_rename among it.
    const bool set_error = std::any_of(fixed.set_wide.begin(), fixed.set_wide.end(),
                                       [](const set_check::Finding &finding) {
                                           return finding.severity == check_rules::Severity::Error;
                                       });
    // Status 1 does not mean that the copy is missing: it has been written by now. A copy without
    // errors still gives 1 when one set-wide finding of the source is an error.
    return written.errors() > 0 || set_error ? 1 : 0;
}

} // namespace fix_command
