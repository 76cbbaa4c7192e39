/*
 * Judges one image file in stages: whether it could be read, whether it is a PNG of the wanted
 * sort, and whether its dimensions fit its role. check_read and check_format return false when the
 * file gives later stages nothing to measure, and true after a finding that leaves it measurable.
 * check_size trusts the header's dimensions, so it belongs after a check_format that returned
 * true. The limits come from the Findings object, which knows the kind of set.
 */
#include "format_rules.h"

#include "failure_text.h"
#include "native_name.h"
#include "png_facts.h"
#include "regular_file.h"

#include <QImageReader>

#include <cerrno>
#include <sys/stat.h>

namespace set_check {

namespace {

void report_file_size(Findings &findings, const QString &path, qint64 size)
{
    findings.add(path, Rule::FileSize,
                 QStringLiteral("ファイルサイズ %1 バイト — %2 バイト以下にしてください")
                         .arg(grouped(size), grouped(findings.limit(Limit::FileBytesMax))));
}

} // namespace

bool check_read(Findings &findings, const QString &path, const regular_file::Contents &contents)
{
    // Too large to have been read, so the size comes from the file system instead of
    // contents.bytes. If stat fails too, read_limit stands in so that the message still has a
    // number.
    if (contents.error == EFBIG) {
        struct stat info;
        const qint64 size = ::stat(native_name::encode(path).constData(), &info) == 0
                                    ? qint64(info.st_size)
                                    : read_limit;
        report_file_size(findings, path, size);
        return false;
    }
    if (!contents.ok()) {
        findings.add(path, Rule::Unreadable,
                     contents.error == EINVAL
                             ? QStringLiteral(
                                     "ふつうのファイルではありません — PNG ファイルにしてください")
                             : QStringLiteral("ファイルを開けません — %1")
                                       .arg(failure_text::describe_error(contents.error)));
        return false;
    }
    // The limit itself is allowed: 1,000,000 bytes pass for stickers and 1,000,001 do not. The
    // bytes are at hand either way, so the file goes on to the other checks.
    if (contents.bytes.size() > findings.limit(Limit::FileBytesMax))
        report_file_size(findings, path, contents.bytes.size());
    return true;
}

bool check_format(Findings &findings, const QString &path, const png_facts::Facts &facts, Role role)
{
    if (!facts.signature) {
        findings.add(path, Rule::NotPng,
                     facts.other_format.isEmpty()
                             ? QStringLiteral("PNG ではありません — PNG で保存してください")
                             : QStringLiteral(
                                       "PNG ではありません（%1 形式）— PNG で保存してください")
                                       .arg(facts.other_format));
        return false;
    }
    // The signature alone is not enough: without a header there are no dimensions for check_size
    // to compare.
    if (!facts.header) {
        findings.add(path, Rule::NotPng,
                     QStringLiteral("PNG の IHDR が壊れています — PNG で保存し直してください"));
        return false;
    }
    // Depends on the role as well as the kind, since tab.png is a still even in an animated set. A
    // mismatch in either direction is reported but does not stop the check, as the dimensions can
    // still be measured.
    const bool animation = findings.wants_animation(role);
    if (facts.animated && !animation)
        findings.add(path, Rule::Animated,
                     QStringLiteral("アニメーション PNG です（%1 コマ）— 静止画にしてください")
                             .arg(facts.frames));
    if (!facts.animated && animation)
        findings.add(path, Rule::NotAnimated,
                     QStringLiteral(
                             "静止画の PNG です — アニメーション PNG（APNG）にしてください"));
    return true;
}

void check_size(Findings &findings, const QString &path, const png_facts::Facts &facts, Role role)
{
    const int width = facts.width;
    const int height = facts.height;
    // Main and tab have one exact size, so a wrong width and a wrong height make a single finding.
    // The return keeps them from the sticker rules below, which would otherwise measure them
    // against ranges meant for stickers.
    if (role != Role::Sticker) {
        const bool main = role == Role::Main;
        const int w = findings.limit(main ? Limit::MainWidth : Limit::TabWidth);
        const int h = findings.limit(main ? Limit::MainHeight : Limit::TabHeight);
        if (width != w || height != h)
            findings.add(path, main ? Rule::MainSize : Rule::TabSize,
                         QStringLiteral("大きさ %1 × %2 px — %3 × %4 px にしてください")
                                 .arg(width)
                                 .arg(height)
                                 .arg(w)
                                 .arg(h));
        return;
    }
    auto range = [&](Rule rule, const QString &what, int value, Limit low, Limit high) {
        const int min = findings.limit(low);
        const int max = findings.limit(high);
        if (value >= min && value <= max)
            return;
        // Equal bounds mean one exact size: an emoji 200 px wide is told 180 px, not a maximum.
        // Otherwise only the bound that was crossed is named, so a sticker 380 px wide is told 370
        // px or less.
        const QString wanted = min == max ? QStringLiteral("%1 px にしてください").arg(min)
                               : value > max ? QStringLiteral("%1 px 以下にしてください").arg(max)
                                             : QStringLiteral("%1 px 以上にしてください").arg(min);
        findings.add(path, rule, QStringLiteral("%1 %2 px — %3").arg(what).arg(value).arg(wanted));
    };
    range(Rule::Width, QStringLiteral("幅"), width, Limit::WidthMin, Limit::WidthMax);
    range(Rule::Height, QStringLiteral("高さ"), height, Limit::HeightMin, Limit::HeightMax);
    const int long_side = findings.limit(Limit::LongSideMin);
    // One side long enough will do: an animated sticker of 320 x 200 passes, while 260 x 260 is
    // reported although both sides are within their ranges.
    if (long_side > 0 && std::max(width, height) < long_side)
        findings.add(path, Rule::LongSide,
                     QStringLiteral("大きさ %1 × %2 px — 幅か高さを %3 px 以上にしてください")
                             .arg(width)
                             .arg(height)
                             .arg(long_side));

    // Must not be 0, as it divides below. The animated kind's 1 leaves no remainder, so the rule
    // never fires there. Width and height are judged separately and on top of the range, so a
    // sticker 371 px wide gets both a Width and an Even finding.
    const int multiple = findings.limit(Limit::SizeMultiple);
    const QString wanted = multiple == 2 ? QStringLiteral("偶数にしてください")
                                         : QStringLiteral("%1 の倍数にしてください").arg(multiple);
    if (width % multiple != 0)
        findings.add(path, Rule::Even, QStringLiteral("幅 %1 px — %2").arg(width).arg(wanted));
    if (height % multiple != 0)
        findings.add(path, Rule::Even, QStringLiteral("高さ %1 px — %2").arg(height).arg(wanted));
}

// Meant for an image that has already failed to decode: it adds a finding whatever the facts say,
// and they only decide which cause is named.
void report_undecodable(Findings &findings, const QString &path, const png_facts::Facts &facts)
{
    // Four bytes a pixel once decoded. Widening the first factor makes the whole product 64-bit,
    // as large header dimensions would overflow an int.
    const qint64 needed = qint64(facts.width) * facts.height * 4;
    const qint64 allowed = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // Qt counts its limit in megabytes, and 0 means no limit. With a limit of 256, an image of
    // 10000 x 10000 needs 400,000,000 bytes, more than the 268,435,456 allowed, and is shown as
    // 382 MB. Rounding up keeps the figure above the limit even when it is passed by a single
    // byte.
    if (allowed > 0 && needed > allowed)
        findings.add(path, Rule::Undecodable,
                     QStringLiteral(
                             "%1 × %2 px は読み込めません — 展開すると %3 MB で、上限の %4 MB "
                             "を超えます")
                             .arg(facts.width)
                             .arg(facts.height)
                             .arg((needed + 1024 * 1024 - 1) / (1024 * 1024))
                             .arg(QImageReader::allocationLimit()));
    else
        findings.add(path, Rule::Undecodable,
                     QStringLiteral(
                             "画像データが壊れていて読み込めません — PNG で保存し直してください"));
}

} // namespace set_check
