/*
 * Takes a loaded set through questions, file choice and writing, and reports the result in a
 * message box. run() leads through the steps in order and returns at the first that stops it: no
 * folder, a refused warning, a cancelled dialog or a failed write. The helpers before it only ask
 * or build text; nothing is written until a target has been chosen.
 */
#include "upload_export.h"

#include "native_name.h"
#include "stamp_folder.h"
#include "stamp_set.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace upload_export {

namespace {

const QString title = QStringLiteral("申請用ZIPを書き出す");

// Groups digits for reading: 1234567 becomes "1,234,567".
QString grouped(qint64 value)
{
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(value);
}

// Returns true only for OK. Cancel is the default button, and closing the box or pressing Escape
// counts as Cancel too.
bool export_anyway(QWidget *window, int errors)
{
    QMessageBox question(window);
    question.setWindowTitle(title);
    question.setIcon(QMessageBox::Warning);
    question.setText(QStringLiteral("入稿チェックでエラーが %1件 見つかりました。\n"
                                    "このまま申請すると通らないおそれがあります。\n\n"
                                    "それでも書き出しますか？")
                             .arg(errors));
    question.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    question.setDefaultButton(QMessageBox::Cancel);
    return question.exec() == QMessageBox::Ok;
}

// The reason is always given; path and system text are added only when the outcome has them, so no
// empty line or empty brackets appear.
QString failure_text(const upload_zip::Outcome &outcome)
{
    QString text = QStringLiteral("申請用ZIPを書き出せませんでした。\n\n") + outcome.reason;
    if (!outcome.path.isEmpty())
        text += QStringLiteral("\n\n") + native_name::readable(outcome.path);
    if (!outcome.system_text.isEmpty())
        text += QStringLiteral("\n（%1）").arg(outcome.system_text);
    return text;
}

} // namespace

QString proposed_path(const QString &folder)
{
    return stamp_folder::beside(folder, QStringLiteral(".zip"));
}

// errors is taken as given and not counted again here, so the caller has to pass the count for
// this same set.
void run(QWidget *window, const StampSet &set, check_rules::Kind kind, int errors)
{
    if (set.folder.isEmpty()) {
        QMessageBox::information(window, title, QStringLiteral("スタンプが読み込まれていません。"));
        return;
    }
    if (errors > 0 && !export_anyway(window, errors))
        return;
    const QString target = QFileDialog::getSaveFileName(window, title, proposed_path(set.folder),
                                                        QStringLiteral("ZIP (*.zip)"));
    // A cancelled dialog returns an empty path: the export ends without a message.
    if (target.isEmpty())
        return;

    // The dialog has asked before letting an existing file be chosen.
    const QList<upload_zip::Entry> entries = upload_zip::entries_for_set(set.main_path,
                                                                         set.tab_path,
                                                                         set.stamp_paths, kind);
    const upload_zip::Outcome outcome = upload_zip::write_archive(entries, target, true);
    if (!outcome.ok()) {
        // All three texts go in with one arg() call, so a "%2" inside a file name is not taken for
        // a placeholder. This line names the chosen target; the box below names outcome.path, if
        // there is one.
        std::fputs(qUtf8Printable(QStringLiteral("Pellavo: upload archive not written: %1: %2 %3\n")
                                          .arg(native_name::readable(target), outcome.reason,
                                               outcome.system_text)),
                   stderr);
        QMessageBox::warning(window, title, failure_text(outcome));
        return;
    }
    QMessageBox::information(window, title,
                             QStringLiteral("申請用ZIPを書き出しました。\n\n%1\n\n"
                                            "%2 ファイル、%3 バイト")
                                     .arg(native_name::readable(target))
                                     .arg(entries.size())
                                     .arg(grouped(outcome.size)));
}

} // namespace upload_export
