/*
 * Judges the set from its names and counts, without opening an image. check_set_level() looks for
 * the main and tab images, files left over from a rename, a sticker count the kind does not allow,
 * and names that differ from main.png or tab.png only in case. check_names() compares the
 * stickers' file names with the numbered run that a set of that size should have. Both only add to
 * the Findings they are given, filed under the folder or under the path concerned, and neither
 * depends on the other having run.
 */
#include "set_rules.h"

#include "native_name.h"
#include "natural_order.h"
#include "stamp_folder.h"

#include <QSet>

#include <cerrno>
#include <cstring>

namespace set_check {

namespace {

QString numbered_name(int number, int digits)
{
    // digits is a least width, not a fixed one: 7 with two digits gives 07.png, while 100 gives
    // 100.png.
    return QStringLiteral("%1.png").arg(number, digits, 10, QLatin1Char('0'));
}

} // namespace

void check_set_level(Findings &findings, const Set &set, const QStringList &names)
{
    auto limit = [&findings](Limit which) { return findings.limit(which); };
    const bool wants_main = findings.row().files.main;
    if (wants_main && !set.main_path)
        findings.add(stamp_folder::join_path(set.folder, main_name), Rule::MainMissing,
                     QStringLiteral("main.png がありません — %1 × %2 px の画像が必要です")
                             .arg(limit(Limit::MainWidth))
                             .arg(limit(Limit::MainHeight)));
    // Asked of every kind, unlike main.png, which depends on the kind's row.
    if (!set.tab_path)
        findings.add(stamp_folder::join_path(set.folder, tab_name), Rule::TabMissing,
                     QStringLiteral("tab.png がありません — %1 × %2 px の画像が必要です")
                             .arg(limit(Limit::TabWidth))
                             .arg(limit(Limit::TabHeight)));

    // A rename that stopped leaves part of the set in _temp_rename; loading the folder in the
    // window offers to move it back.
    if (const int left = stamp_folder::leftover_count(set.folder))
        findings.add(set.folder, Rule::Leftovers,
                     QStringLiteral("%1 に %2 個のファイルが残っています — スタンプフォルダに戻す"
                                    "までセットは揃いません（フォルダを読み込むと戻せます）")
                             .arg(QLatin1String(stamp_folder::temp_folder_name))
                             .arg(left));
    // One that cannot be listed may hold stickers all the same.
    else if (const int error = stamp_folder::leftover_error(set.folder))
        findings.add(set.folder, Rule::Leftovers,
                     QStringLiteral("%1 を読めません（%2）— 前回のリネームで残ったファイルがある"
                                    "かもしれません。中を確かめてスタンプフォルダに戻してください")
                             .arg(QLatin1String(stamp_folder::temp_folder_name),
                                  error == ENOTDIR ? QStringLiteral("フォルダではありません")
                                                   : QString::fromLocal8Bit(std::strerror(error))));

    const int count = int(set.stickers.size());
    const int low = limit(Limit::CountMin);
    const int high = limit(Limit::CountMax);
    const int step = limit(Limit::CountStep);
    // Allowed counts start at low and go up by step as far as high. With 8, 40 and 8, a count of
    // 20 fails because (20 - 8) % 8 is 4, and 24 passes. The step has to be at least 1, for this
    // division and for the loop below to end.
    if (count < low || count > high || (count - low) % step != 0) {
        const QString what = check_rules::count_noun(findings.kind);
        QString allowed;
        // With a step of 1 the range says it all; otherwise the permitted counts are spelled out,
        // 8・16・24・32・40 in the example above.
        if (step == 1) {
            allowed = QStringLiteral("%1〜%2 個にしてください").arg(low).arg(high);
        } else {
            QStringList counts;
            for (int n = low; n <= high; n += step)
                counts.append(QString::number(n));
            allowed = QStringLiteral("%1 個のどれかにしてください").arg(counts.join(QChar(0x30FB)));
        }
        findings.add(set.folder, Rule::Count,
                     QStringLiteral("%1 %2 個 — %3").arg(what).arg(count).arg(allowed));
    }

    // The window finds main.png and tab.png by these exact names; any other case is lost.
    for (const QString &name : names) {
        // The lower-cased name must match while the name itself does not, so main.png passes and
        // Main.PNG is reported. In a set from read_set() that has no main.png, Main.PNG brings two
        // findings: main.png is missing, and this name needs changing. Where the kind has no main
        // image, its case does not matter.
        const QString lower = name.toLower();
        const bool main = wants_main && lower == main_name && name != main_name;
        const bool tab = lower == tab_name && name != tab_name;
        if (main || tab)
            findings.add(stamp_folder::join_path(set.folder, name), Rule::NameCase,
                         QStringLiteral("名前 %1 — 小文字の %2 にしてください")
                                 .arg(native_name::readable(name), main ? main_name : tab_name));
    }
}

void check_names(Findings &findings, const Set &set)
{
    // The number of stickers decides which names are expected, and only membership counts, not the
    // order they stand in. Three stickers named 01.png, 02.png and 05.png are held against 01 to
    // 03: 05.png is outside the run and 03.png is missing.
    const int count = int(set.stickers.size());
    const int digits = findings.row().files.digits;
    QSet<QString> expected;
    for (int n = 1; n <= count; ++n)
        expected.insert(numbered_name(n, digits));
    QSet<QString> present;
    QStringList outside;
    for (const QString &path : set.stickers) {
        const QString name = stamp_folder::file_name_of(path);
        present.insert(name);
        // The comparison uses the name as it is on disk; the readable form is only for the
        // message.
        if (!expected.contains(name))
            outside.append(readable_file_name(path));
    }
    // Nothing outside also means nothing missing: as many different names as there are numbers,
    // all within the run, fill it completely.
    if (outside.isEmpty())
        return;
    // Sorted so that the few names shown are the first in natural order, 2.png ahead of 10.png,
    // whatever the display order. The missing names need no sorting, as the loop makes them in
    // ascending order.
    outside = natural_order::sorted(outside);
    QStringList missing;
    for (int n = 1; n <= count; ++n) {
        if (!present.contains(numbered_name(n, digits)))
            missing.append(numbered_name(n, digits));
    }
    // One finding for the set: one gap would otherwise mark every sticker after it.
    // A few names, then the particle: 「a.png が」, 「a.png・b.png・c.png ほか 2 個が」.
    const auto some = [](const QStringList &names, const QString &particle) {
        QString text = names.mid(0, 3).join(QChar(0x30FB));
        if (names.size() > 3)
            return text + QStringLiteral(" ほか %1 個").arg(names.size() - 3) + particle;
        return text + QLatin1Char(' ') + particle;
    };
    QString detail = some(outside, QStringLiteral("が連番の外"));
    if (!missing.isEmpty())
        detail += QStringLiteral("、") + some(missing, QStringLiteral("がありません"));
    // The example name is built with the kind's own number of digits, so it shows the form that is
    // expected.
    findings.add(set.folder, Rule::Names,
                 QStringLiteral("ファイル名が %1 からの連番ではありません — "
                                "並び順でリネームか修正して書き出すで直ります（%2）")
                         .arg(numbered_name(1, digits), detail));
}

} // namespace set_check
