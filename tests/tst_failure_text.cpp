// The Japanese texts that say what failed and where the files are, character for character.

#include "failure_text.h"
#include "native_name.h"
#include "png_file.h"
#include "stamp_folder.h"

#include <QTest>

#include <cerrno>
#include <cstring>

using stamp_folder::RecoveryOutcome;
using stamp_folder::RenameOutcome;

namespace {

// Neither folder exists on disk; the paths serve as text in the messages. temp is built from
// folder and has to be defined after it, since both are initialised in the order they stand here.
const QString folder = QStringLiteral("/home/u/set");
const QString temp = folder + QStringLiteral("/_temp_rename");

// The three counts are plain ints side by side, so a swapped pair still compiles. renamed counts
// files that have new names, waiting those in _temp_rename under their old names, and unmoved
// those still in the sticker folder.
RenameOutcome rename_outcome(RenameOutcome::Stop stop, const QString &path, int error, int renamed,
                             int waiting, int unmoved)
{
    RenameOutcome outcome;
    outcome.stop = stop;
    outcome.path = path;
    outcome.error = error;
    outcome.renamed = renamed;
    outcome.waiting = waiting;
    outcome.unmoved = unmoved;
    return outcome;
}

// moved counts files already back in the sticker folder and left those still in _temp_rename.
// taken lists the full paths of names that are in the way; left empty with NameTaken, it stands
// for a check that itself failed.
RecoveryOutcome recovery_outcome(RecoveryOutcome::Stop stop, const QString &path, int error,
                                 int moved, int left, const QStringList &taken = {})
{
    RecoveryOutcome outcome;
    outcome.stop = stop;
    outcome.path = path;
    outcome.error = error;
    outcome.moved = moved;
    outcome.left = left;
    outcome.taken = taken;
    return outcome;
}

} // namespace

// The outcomes are put together by hand and only turned into text, so no test here touches a file.
// A change to any wording, line break or count shows up as a failure.
class TestFailureText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // for each row it added.
    void every_move_error_has_a_reason_data();
    void every_move_error_has_a_reason();
    void unknown_error_gives_the_system_text();
    void rename_failure_says_where_the_files_are_data();
    void rename_failure_says_where_the_files_are();
    void leftover_texts();
    void recovery_failure_says_where_the_files_are_data();
    void recovery_failure_says_where_the_files_are();
    void listing_failures();
    void screenshot_failure_data();
    void screenshot_failure();
    void paths_are_shown_readably();
};

// Each error number here has a Japanese reason of its own. The rows of the other tests use the
// same sentences, so a changed reason has to be changed there too.
void TestFailureText::every_move_error_has_a_reason_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    const std::pair<int, const char *> reasons[] = {
            {EROFS, "読み取り専用の場所のため、変更できません。"},
            {EACCES, "アクセスが拒否されました。"},
            {EPERM, "この操作は許可されていません。"},
            {ENOENT, "ファイルまたはフォルダが見つかりません。"},
            {EEXIST, "同じ名前のファイルが既にあります。"},
            {ENOTEMPTY, "フォルダが空ではありません。"},
            {ENOTDIR, "フォルダがあるべき場所に、フォルダではない項目があります。"},
            {EISDIR, "ファイルがあるべき場所に、フォルダがあります。"},
            {ENOSPC, "ディスクの空き容量が足りません。"},
            {EDQUOT, "ディスクの使用量の上限（クォータ）に達しました。"},
            {EFBIG, "ファイルが大きすぎます。"},
            {EIO, "ディスクの読み書きでエラーが起きました。"},
            {ENAMETOOLONG, "ファイル名またはパスが長すぎます。"},
            {ELOOP, "シンボリックリンクが多すぎるか、循環しています。"},
            {EBUSY, "ファイルまたはフォルダが使用中です。"},
            {EXDEV, "別のドライブへは移動できません。"},
            {EINVAL, "この場所では、この操作はできません。"},
    };
    // strerrorname_np is a glibc function that gives the symbol's name, so a failing row is
    // reported as EROFS or EXDEV and not as a number.
    for (const auto &[error, reason] : reasons)
        QTest::addRow("%s", strerrorname_np(error)) << error << QString::fromUtf8(reason);
}

void TestFailureText::every_move_error_has_a_reason()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(failure_text::describe_error(error), reason);
}

void TestFailureText::unknown_error_gives_the_system_text()
{
    // ENOTSOCK is not in the table above, so the system's own text is expected. It depends on the
    // locale and is therefore fetched the same way here.
    QCOMPARE(failure_text::describe_error(ENOTSOCK), QString::fromLocal8Bit(strerror(ENOTSOCK)));
}

// The last paragraph of the text follows from the counts. A count of zero gets no sentence, and
// when nothing is renamed or waiting a single sentence says that no file was moved.
void TestFailureText::rename_failure_says_where_the_files_are_data()
{
    QTest::addColumn<RenameOutcome>("outcome");
    QTest::addColumn<QString>("text");

    QTest::newRow("folder gone")
            << rename_outcome(RenameOutcome::FolderGone, folder, ENOENT, 0, 0, 0)
            << QStringLiteral(
                       "スタンプフォルダが見つからないため、リネームを中止しました。"
                       "フォルダが移動または削除されていないか確認してください。\n\n"
                       "対象: /home/u/set\n理由: ファイルまたはフォルダが見つかりません。\n\n"
                       "ファイルは移動していません。");
    QTest::newRow("temp folder")
            << rename_outcome(RenameOutcome::TempFolder, temp, ENOTDIR, 0, 0, 0)
            << QStringLiteral("一時フォルダ「_temp_rename」を作れないため、リネームを中止しました。"
                              "\n\n対象: /home/u/set/_temp_rename\n"
                              "理由: フォルダがあるべき場所に、フォルダではない項目があります。\n\n"
                              "ファイルは移動していません。");
    // The path is the folder itself, not a file in it: the listing failed before there were any
    // files to count, so all three counts are zero.
    QTest::newRow("listing failed")
            << rename_outcome(RenameOutcome::MoveOut, folder, EIO, 0, 0, 0)
            << QStringLiteral("リネームが途中で止まりました。\n\n対象: /home/u/set\n"
                              "理由: ディスクの読み書きでエラーが起きました。\n\n"
                              "ファイルは移動していません。");
    // Four files are unmoved, but none has left its place, so the text says that nothing was moved
    // instead of counting them.
    QTest::newRow("first move out")
            << rename_outcome(RenameOutcome::MoveOut, folder + "/a.png", EROFS, 0, 0, 4)
            << QStringLiteral("リネームが途中で止まりました。\n\n対象: /home/u/set/a.png\n"
                              "理由: 読み取り専用の場所のため、変更できません。\n\n"
                              "ファイルは移動していません。");
    // Two files are already in _temp_rename and two are not. Both groups still have their old
    // names, and each gets its own sentence, the waiting ones first.
    QTest::newRow("third move out")
            << rename_outcome(RenameOutcome::MoveOut, folder + "/c.png", ENOSPC, 0, 2, 2)
            << QStringLiteral("リネームが途中で止まりました。\n\n対象: /home/u/set/c.png\n"
                              "理由: ディスクの空き容量が足りません。\n\n"
                              "2個のファイルは元の名前のまま、スタンプフォルダ内の"
                              "「_temp_rename」フォルダにあります。\n"
                              "2個のファイルは元の名前のまま、スタンプフォルダにあります。");
    // All files are out and the first one cannot go back, so the sentence about new names is left
    // out and the three waiting files are the whole account.
    QTest::newRow("first move back")
            << rename_outcome(RenameOutcome::MoveBack, temp + "/d.png", ENOENT, 0, 3, 0)
            << QStringLiteral(
                       "リネームが途中で止まりました。\n\n対象: /home/u/set/_temp_rename/d.png"
                       "\n理由: ファイルまたはフォルダが見つかりません。\n\n"
                       "3個のファイルは元の名前のまま、スタンプフォルダ内の"
                       "「_temp_rename」フォルダにあります。");
    // One renamed file is given by its single name, 01.png, not as a range from 01.png to 01.png.
    QTest::newRow("second move back")
            << rename_outcome(RenameOutcome::MoveBack, temp + "/c.png", EXDEV, 1, 3, 0)
            << QStringLiteral(
                       "リネームが途中で止まりました。\n\n対象: /home/u/set/_temp_rename/c.png"
                       "\n理由: 別のドライブへは移動できません。\n\n"
                       "1個のファイルは新しい名前 01.png になっています。\n"
                       "3個のファイルは元の名前のまま、スタンプフォルダ内の"
                       "「_temp_rename」フォルダにあります。");
    // Eleven renamed files become the range 01.png to 11.png. The end of the range comes from the
    // count alone, padded to two digits; the outcome carries no list of new names.
    QTest::newRow("twelfth move back")
            << rename_outcome(RenameOutcome::MoveBack, temp + "/l.png", EIO, 11, 9, 0)
            << QStringLiteral(
                       "リネームが途中で止まりました。\n\n対象: /home/u/set/_temp_rename/l.png"
                       "\n理由: ディスクの読み書きでエラーが起きました。\n\n"
                       "11個のファイルは新しい名前 01.png 〜 11.png になっています。\n"
                       "9個のファイルは元の名前のまま、スタンプフォルダ内の"
                       "「_temp_rename」フォルダにあります。");
    // The renaming itself succeeded, so the opening sentence differs from the other rows. The
    // waiting count of 1 is the extra file that keeps _temp_rename from being removed, and the
    // path names it.
    QTest::newRow("extra file left")
            << rename_outcome(RenameOutcome::RemoveTemp, temp + "/zz.png", ENOTEMPTY, 4, 1, 0)
            << QStringLiteral("表示中のスタンプはすべてリネームしましたが、"
                              "一時フォルダ「_temp_rename」を削除できませんでした。\n\n"
                              "対象: /home/u/set/_temp_rename/zz.png\n"
                              "理由: フォルダが空ではありません。\n\n"
                              "4個のファイルは新しい名前 01.png 〜 04.png になっています。\n"
                              "1個のファイルは元の名前のまま、スタンプフォルダ内の"
                              "「_temp_rename」フォルダにあります。");
}

void TestFailureText::rename_failure_says_where_the_files_are()
{
    QFETCH(RenameOutcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(failure_text::rename_failure(outcome), text);
}

void TestFailureText::leftover_texts()
{
    // The question promises that nothing is overwritten. The "one name taken" row below is the
    // text that follows when a name is in the way.
    QCOMPARE(failure_text::leftover_question(11),
             QStringLiteral("前回のリネームが途中で止まったため、スタンプフォルダ内の"
                            "「_temp_rename」フォルダに11個のファイルが残っています。\n\n"
                            "これらのファイルを今の名前のまま、スタンプフォルダに戻しますか？\n"
                            "同じ名前のファイルがスタンプフォルダにある場合は、"
                            "上書きせずに中止します。"));
    QCOMPARE(failure_text::leftover_recovered(11),
             QStringLiteral(
                     "「_temp_rename」フォルダの11個のファイルを、スタンプフォルダに戻しました。"));
    // No number of files appears, because the folder could not be read; the text says only that
    // files may be left there.
    QCOMPARE(failure_text::leftover_unreadable(temp, EACCES),
             QStringLiteral(
                     "スタンプフォルダ内の「_temp_rename」フォルダを読めません。"
                     "前回のリネームが途中で止まったときのファイルが残っているかもしれません。"
                     "\n\n対象: /home/u/set/_temp_rename\n理由: アクセスが拒否されました。"));
}

// As with renaming, sentences about zero files are dropped. Here, though, "nothing was moved" can
// stand together with the number of files left in _temp_rename.
void TestFailureText::recovery_failure_says_where_the_files_are_data()
{
    QTest::addColumn<RecoveryOutcome>("outcome");
    QTest::addColumn<QString>("text");

    // The name in the way is listed without its folder, and no reason line follows. All three
    // files count as left although one name is taken, since the recovery stops before moving any.
    QTest::newRow("one name taken")
            << recovery_outcome(RecoveryOutcome::NameTaken, folder + "/a.png", EEXIST, 0, 3,
                                {folder + "/a.png"})
            << QStringLiteral(
                       "スタンプフォルダに同じ名前のファイルがあるため、戻すのを中止しました。"
                       "\n\n同じ名前のファイル:\na.png\n\n"
                       "ファイルは移動していません。\n"
                       "3個のファイルは「_temp_rename」フォルダに残っています。");
    QStringList many;
    // Pads the number to two digits with zeros, giving 01.png to 12.png, so the list covers names
    // on both sides of the limit on how many are shown.
    for (int i = 1; i <= 12; ++i)
        many << folder + QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0'));
    // Ten names are shown and the rest are counted: 12 - 10 = 2 gives the line for two more.
    QTest::newRow("twelve names taken")
            << recovery_outcome(RecoveryOutcome::NameTaken, many[0], EEXIST, 0, 12, many)
            << QStringLiteral(
                       "スタンプフォルダに同じ名前のファイルがあるため、戻すのを中止しました。"
                       "\n\n同じ名前のファイル:\n01.png\n02.png\n03.png\n04.png\n05.png\n"
                       "06.png\n07.png\n08.png\n09.png\n10.png\nほか2個\n\n"
                       "ファイルは移動していません。\n"
                       "12個のファイルは「_temp_rename」フォルダに残っています。");
    // The same stop with no taken names means that looking for them failed. The text then gives
    // the path and the reason instead of a list.
    QTest::newRow("name not checked")
            << recovery_outcome(RecoveryOutcome::NameTaken, folder + "/a.png", EACCES, 0, 2)
            << QStringLiteral("スタンプフォルダの中を確かめられないため、戻すのを中止しました。\n\n"
                              "対象: /home/u/set/a.png\n理由: アクセスが拒否されました。\n\n"
                              "ファイルは移動していません。\n"
                              "2個のファイルは「_temp_rename」フォルダに残っています。");
    // With nothing moved and nothing counted as left, only the sentence that no file was moved
    // remains. How many files are in the unreadable folder is not known.
    QTest::newRow("temp folder unreadable")
            << recovery_outcome(RecoveryOutcome::ListTemp, temp, ENOENT, 0, 0)
            << QStringLiteral("「_temp_rename」フォルダを読めないため、戻すのを中止しました。\n\n"
                              "対象: /home/u/set/_temp_rename\n"
                              "理由: ファイルまたはフォルダが見つかりません。\n\n"
                              "ファイルは移動していません。");
    // One file is back and two remain, so both sentences appear and the one about nothing having
    // moved does not.
    QTest::newRow("second move")
            << recovery_outcome(RecoveryOutcome::MoveBack, temp + "/b.png", EIO, 1, 2)
            << QStringLiteral("ファイルを戻す途中で止まりました。\n\n"
                              "対象: /home/u/set/_temp_rename/b.png\n"
                              "理由: ディスクの読み書きでエラーが起きました。\n\n"
                              "1個のファイルはスタンプフォルダに戻りました。\n"
                              "2個のファイルは「_temp_rename」フォルダに残っています。");
    // All files are back, which the opening sentence already says. The count of 3 is not repeated,
    // and with none left the text ends after the reason.
    QTest::newRow("temp folder not removed")
            << recovery_outcome(RecoveryOutcome::RemoveTemp, temp, ENOTEMPTY, 3, 0)
            << QStringLiteral("ファイルはすべてスタンプフォルダに戻しましたが、"
                              "「_temp_rename」フォルダを削除できませんでした。\n\n"
                              "対象: /home/u/set/_temp_rename\n理由: フォルダが空ではありません。");
}

void TestFailureText::recovery_failure_says_where_the_files_are()
{
    QFETCH(RecoveryOutcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(failure_text::recovery_failure(outcome), text);
}

// Both texts share the cause, path and reason. The second also tells the user that the reordering
// mode is still on, because the old order could not be brought back.
void TestFailureText::listing_failures()
{
    QCOMPARE(failure_text::cannot_load(folder, EACCES),
             QStringLiteral("フォルダの中を読めないため、スタンプを読み込めませんでした。\n\n"
                            "対象: /home/u/set\n理由: アクセスが拒否されました。"));
    QCOMPARE(failure_text::cannot_restore_order(folder, ENOENT),
             QStringLiteral("フォルダの中を読めないため、並び順を元に戻せませんでした。"
                            "並び替えモードのままです。\n\n"
                            "対象: /home/u/set\n理由: ファイルまたはフォルダが見つかりません。"));
}

// The reason comes from the first source that has one: the error number, then Qt's own text, then
// a sentence that the cause is unknown.
void TestFailureText::screenshot_failure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("スクリーンショットを保存できませんでした。");
    QTest::newRow("new file, full disk")
            << ENOSPC << QString() << false
            << head
                       + QStringLiteral(
                               "\n\n対象: /tmp/shot.png\n理由: ディスクの空き容量が足りません。");
    // The error number wins over the detail: "File too large" does not appear, and the Japanese
    // text for EFBIG does. The sentence about the kept file follows the first one on the same
    // line.
    QTest::newRow("existing file kept")
            << EFBIG << QStringLiteral("File too large") << true
            << head
                       + QStringLiteral("元のファイルはそのままです。\n\n対象: /tmp/shot.png\n"
                                        "理由: ファイルが大きすぎます。");
    // Error 0 means there is no number to explain, so Qt's text is shown unchanged, in English.
    QTest::newRow("only Qt's text")
            << 0 << QStringLiteral("Existing file /tmp/shot.png is not writable") << true
            << head
                       + QStringLiteral("元のファイルはそのままです。\n\n対象: /tmp/shot.png\n"
                                        "理由: Existing file /tmp/shot.png is not writable");
    QTest::newRow("no reason at all")
            << 0 << QString() << false
            << head + QStringLiteral("\n\n対象: /tmp/shot.png\n理由: 原因はわかりません。");
}

void TestFailureText::screenshot_failure()
{
    QFETCH(int, error);
    QFETCH(QString, detail);
    QFETCH(bool, kept);
    QFETCH(QString, text);
    // Filled in by hand like the outcomes above; nothing is written to /tmp/shot.png.
    png_file::SaveResult result;
    result.error = error;
    result.detail = detail;
    result.kept_file = kept;
    QCOMPARE(failure_text::screenshot_failure(QStringLiteral("/tmp/shot.png"), result), text);
}

// A name that is not UTF-8 is shown with U+FFFD, never with the escapes that carry its bytes.
void TestFailureText::paths_are_shown_readably()
{
    // The bytes 0xFF and 0xFE do not occur in valid UTF-8, and each has to show as one U+FFFD. The
    // dot after them also ends the hex escape, which would otherwise run on into any hex digit
    // that followed.
    const QString bad = native_name::decode("/home/u/set/_temp_rename/bad\xff\xfe.png");
    const QString text = failure_text::rename_failure(
            rename_outcome(RenameOutcome::MoveBack, bad, ENOENT, 0, 1, 0));
    QVERIFY2(text.contains(QStringLiteral("対象: /home/u/set/_temp_rename/bad\uFFFD\uFFFD.png\n")),
             qPrintable(text));
    // The list of taken names is a second place where a file name reaches the user, so it needs
    // the same treatment as the path line.
    const QString taken = failure_text::recovery_failure(
            recovery_outcome(RecoveryOutcome::NameTaken, bad, EEXIST, 0, 1,
                             {native_name::decode("/s/x\xff.png")}));
    // The line break right before the name shows that the folder /s/ has been cut off as well.
    QVERIFY2(taken.contains(QStringLiteral("\nx\uFFFD.png\n")), qPrintable(taken));
}

QTEST_MAIN(TestFailureText)
#include "tst_failure_text.moc"
