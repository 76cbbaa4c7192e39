/*
 * Builds the Japanese message texts from outcome structs, counts and errno values, and does no
 * file work itself. The public functions choose a heading by the step that stopped, then append
 * the path with its reason and, for most stopped renames and move-backs, lines saying how many
 * files are where. The shared helpers supply their own separators inside a block but not after it,
 * so callers add the blank line between blocks.
 */
#include "failure_text.h"

#include "native_name.h"
#include "png_file.h"
#include "stamp_folder.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

namespace failure_text {

namespace {

// Includes its own brackets and the word for folder, so sentences insert it as it is. Two headings
// in rename_failure spell the folder name out themselves and must be changed along with it.
const QString temp_folder = QStringLiteral("「_temp_rename」フォルダ");

// Starts with a blank line and ends without a newline, so it can follow a heading directly or
// close a message.
QString where(const QString &path, int error)
{
    return QStringLiteral("\n\n対象: ") + native_name::readable(path) + QStringLiteral("\n理由: ")
           + describe_error(error);
}

// Pads to at least two digits: 7 gives 07.png, while 120 gives 120.png.
QString position_name(int position)
{
    return QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0'));
}

// Where the stickers of a stopped rename are, one line for each place that holds any.
QString rename_placement(const stamp_folder::RenameOutcome &outcome)
{
    // With nothing renamed or waiting, this one sentence is the whole answer, and the unmoved
    // count is not mentioned.
    if (outcome.renamed == 0 && outcome.waiting == 0)
        return QStringLiteral("ファイルは移動していません。");
    QStringList lines;
    if (outcome.renamed == 1) {
        lines << QStringLiteral("1個のファイルは新しい名前 01.png になっています。");
    } else if (outcome.renamed > 1) {
        // The count doubles as the last number of the range: 12 renamed files read as 01.png to
        // 12.png. That holds only while files take their new names in order from 01 without gaps.
        // A single file has its own sentence above, since a range would name 01.png twice.
        lines << QStringLiteral("%1個のファイルは新しい名前 01.png 〜 %2 になっています。")
                         .arg(outcome.renamed)
                         .arg(position_name(outcome.renamed));
    }
    if (outcome.waiting > 0) {
        lines << QStringLiteral(
                         "%1個のファイルは元の名前のまま、スタンプフォルダ内の%2にあります。")
                         .arg(outcome.waiting)
                         .arg(temp_folder);
    }
    if (outcome.unmoved > 0) {
        lines << QStringLiteral("%1個のファイルは元の名前のまま、スタンプフォルダにあります。")
                         .arg(outcome.unmoved);
    }
    return lines.join(QLatin1Char('\n'));
}

// The line about files still in the temporary folder is added even when none moved, so that case
// gives two lines.
QString recovery_placement(const stamp_folder::RecoveryOutcome &outcome)
{
    QStringList lines;
    if (outcome.moved > 0)
        lines << QStringLiteral("%1個のファイルはスタンプフォルダに戻りました。").arg(outcome.moved);
    else
        lines << QStringLiteral("ファイルは移動していません。");
    if (outcome.left > 0) {
        lines << QStringLiteral("%1個のファイルは%2に残っています。")
                         .arg(outcome.left)
                         .arg(temp_folder);
    }
    return lines.join(QLatin1Char('\n'));
}

// The taken names, at most ten of them, so that the box stays on the screen.
QString taken_names(const QStringList &taken)
{
    constexpr int shown = 10;
    QStringList lines;
    for (qsizetype i = 0; i < taken.size() && i < shown; ++i)
        lines << native_name::readable(stamp_folder::file_name_of(taken[i]));
    // Thirteen taken names give ten lines and a last one counting the other 3; exactly ten give no
    // extra line.
    if (taken.size() > shown)
        lines << QStringLiteral("ほか%1個").arg(taken.size() - shown);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Zero has no case of its own, so screenshot_failure tests for it before calling here.
QString describe_error(int error)
{
    switch (error) {
    case EROFS:
        return QStringLiteral("読み取り専用の場所のため、変更できません。");
    case EACCES:
        return QStringLiteral("アクセスが拒否されました。");
    case EPERM:
        return QStringLiteral("この操作は許可されていません。");
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダが見つかりません。");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルが既にあります。");
    case ENOTEMPTY:
        return QStringLiteral("フォルダが空ではありません。");
    case ENOTDIR:
        return QStringLiteral("フォルダがあるべき場所に、フォルダではない項目があります。");
    case EISDIR:
        return QStringLiteral("ファイルがあるべき場所に、フォルダがあります。");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が足りません。");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の上限（クォータ）に達しました。");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます。");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが起きました。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名またはパスが長すぎます。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが多すぎるか、循環しています。");
    case EBUSY:
        return QStringLiteral("ファイルまたはフォルダが使用中です。");
    case EXDEV:
        return QStringLiteral("別のドライブへは移動できません。");
    case EINVAL:
        return QStringLiteral("この場所では、この操作はできません。");
    default:
        // strerror returns bytes in the locale's encoding, hence the local 8-bit conversion.
        return QString::fromLocal8Bit(strerror(error));
    }
}

QString rename_failure(const stamp_folder::RenameOutcome &outcome)
{
    using stamp_folder::RenameOutcome;
    QString heading;
    // There is no default, so a stop value without a case would leave the heading empty above the
    // path and the counts.
    switch (outcome.stop) {
    case RenameOutcome::FolderGone:
        heading = QStringLiteral("スタンプフォルダが見つからないため、リネームを中止しました。"
                                 "フォルダが移動または削除されていないか確認してください。");
        break;
    case RenameOutcome::TempFolder:
        heading = QStringLiteral("一時フォルダ「_temp_rename」を作れないため、"
                                 "リネームを中止しました。");
        break;
    case RenameOutcome::RemoveTemp:
        heading = QStringLiteral("表示中のスタンプはすべてリネームしましたが、"
                                 "一時フォルダ「_temp_rename」を削除できませんでした。");
        break;
    case RenameOutcome::Done:
    case RenameOutcome::MoveOut:
    case RenameOutcome::MoveBack:
        heading = QStringLiteral("リネームが途中で止まりました。");
        break;
    }
    return heading + where(outcome.path, outcome.error) + QStringLiteral("\n\n")
           + rename_placement(outcome);
}

QString leftover_question(int count)
{
    // Each arg() call replaces the lowest-numbered marker left, so the folder must be passed
    // before the count. The lines in rename_placement number them the other way round.
    return QStringLiteral("前回のリネームが途中で止まったため、スタンプフォルダ内の%1に"
                          "%2個のファイルが残っています。\n\n"
                          "これらのファイルを今の名前のまま、スタンプフォルダに戻しますか？\n"
                          "同じ名前のファイルがスタンプフォルダにある場合は、"
                          "上書きせずに中止します。")
            .arg(temp_folder)
            .arg(count);
}

QString leftover_unreadable(const QString &temp_folder_path, int error)
{
    // The arg() call applies to the literal alone, and the path is joined on afterwards, so a path
    // that contains "%1" is shown unchanged.
    return QStringLiteral("スタンプフォルダ内の%1を読めません。前回のリネームが途中で止まったときの"
                          "ファイルが残っているかもしれません。")
                   .arg(temp_folder)
           + where(temp_folder_path, error);
}

QString leftover_recovered(int count)
{
    return QStringLiteral("%1の%2個のファイルを、スタンプフォルダに戻しました。")
            .arg(temp_folder)
            .arg(count);
}

QString recovery_failure(const stamp_folder::RecoveryOutcome &outcome)
{
    using stamp_folder::RecoveryOutcome;
    switch (outcome.stop) {
    case RecoveryOutcome::NameTaken:
        // Taken names explain the stop by themselves, so they replace the path and reason. An
        // empty list under the same stop value means the check itself failed, and the text below
        // reports its errno instead.
        if (!outcome.taken.isEmpty()) {
            return QStringLiteral("スタンプフォルダに同じ名前のファイルがあるため、"
                                  "戻すのを中止しました。\n\n同じ名前のファイル:\n")
                   + taken_names(outcome.taken) + QStringLiteral("\n\n")
                   + recovery_placement(outcome);
        }
        return QStringLiteral("スタンプフォルダの中を確かめられないため、戻すのを中止しました。")
               + where(outcome.path, outcome.error) + QStringLiteral("\n\n")
               + recovery_placement(outcome);
    case RecoveryOutcome::ListTemp:
        return QStringLiteral("%1を読めないため、戻すのを中止しました。").arg(temp_folder)
               + where(outcome.path, outcome.error) + QStringLiteral("\n\n")
               + recovery_placement(outcome);
    // This text already says every file is back, so it is the one branch that leaves out the
    // placement lines.
    case RecoveryOutcome::RemoveTemp:
        return QStringLiteral("ファイルはすべてスタンプフォルダに戻しましたが、"
                              "%1を削除できませんでした。")
                       .arg(temp_folder)
               + where(outcome.path, outcome.error);
    // Both leave the switch for the general text below, which says that the move-back stopped
    // partway.
    case RecoveryOutcome::Done:
    case RecoveryOutcome::MoveBack:
        break;
    }
    return QStringLiteral("ファイルを戻す途中で止まりました。") + where(outcome.path, outcome.error)
           + QStringLiteral("\n\n") + recovery_placement(outcome);
}

QString cannot_load(const QString &folder, int error)
{
    return QStringLiteral("フォルダの中を読めないため、スタンプを読み込めませんでした。")
           + where(folder, error);
}

// The text tells the user that reorder mode is still on, which is true only if the caller leaves
// that mode active.
QString cannot_restore_order(const QString &folder, int error)
{
    return QStringLiteral("フォルダの中を読めないため、並び順を元に戻せませんでした。"
                          "並び替えモードのままです。")
           + where(folder, error);
}

QString screenshot_failure(const QString &path, const png_file::SaveResult &result)
{
    // The errno comes first because it has a Japanese text; Qt's own description is used only
    // without one, and a fixed sentence covers the case where both are missing.
    QString reason;
    if (result.error != 0)
        reason = describe_error(result.error);
    else if (!result.detail.isEmpty())
        reason = result.detail;
    else
        reason = QStringLiteral("原因はわかりません。");
    QString text = QStringLiteral("スクリーンショットを保存できませんでした。");
    // Added only when an earlier file stood at the path and is unchanged; a failed first save says
    // nothing about it.
    if (result.kept_file)
        text += QStringLiteral("元のファイルはそのままです。");
    // where() takes only an errno, so the same layout is built here for a reason that may be Qt's
    // text.
    return text + QStringLiteral("\n\n対象: ") + native_name::readable(path)
           + QStringLiteral("\n理由: ") + reason;
}

} // namespace failure_text
