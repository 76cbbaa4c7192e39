/*
 * Decodes an animated PNG and reports what breaks the set's limits. check_animation() stops at a
 * file that does not decode. Otherwise it runs the timing rules for a sticker, then the pixel
 * rules on each frame for whatever role the file has, and returns the frames for the caller to
 * use. The rules do not exclude one another, so one file can collect several findings; they are
 * added to the shared Findings in the order the rules run.
 */
#include "animation_rules.h"

#include "animation_timing.h"
#include "apng.h"
#include "pixel_facts.h"
#include "pixel_rules.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace set_check {

namespace {

// 1.25 as "1.25", 4/3 as "1.333", 2 as "2".
QString seconds_text(double seconds)
{
    // Three fixed decimals guarantee a point, so only zeros of the fraction are cut: 10 becomes
    // "10.000", then "10.", then "10".
    QString text = QString::number(seconds, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Expects an animation that decoded, since it reads the first frame and the timing without asking
// again.
void check_timing(Findings &findings, const QString &path, const apng::Animation &animation)
{
    auto limit = [&findings](Limit which) { return findings.limit(which); };
    const QList<apng::Frame> &frames = animation.frames;
    const int count = int(frames.size());
    if (count < limit(Limit::FramesMin) || count > limit(Limit::FramesMax))
        findings.add(path, Rule::Frames,
                     QStringLiteral("フレーム数 %1 — %2〜%3 フレームにしてください")
                             .arg(count)
                             .arg(limit(Limit::FramesMin))
                             .arg(limit(Limit::FramesMax)));

    // A signed 64-bit copy, so the comparisons with the int limits are made between signed values.
    const qint64 plays = animation.plays;
    const QString plays_wanted = QStringLiteral("%1〜%2 回にしてください")
                                         .arg(limit(Limit::PlaysMin))
                                         .arg(limit(Limit::PlaysMax));
    // Zero means endless play and gets its own wording; the wanted range at the end is the same in
    // both messages.
    if (plays < limit(Limit::PlaysMin) || plays > limit(Limit::PlaysMax))
        findings.add(path, Rule::Plays,
                     plays == 0 ? QStringLiteral("ループ数 0（いつまでも繰り返す）— %1")
                                          .arg(plays_wanted)
                                : QStringLiteral("ループ数 %1 — %2").arg(plays).arg(plays_wanted));

    const animation_timing::Timing timing = animation_timing::of(frames, animation.plays);
    // Rounding is for the comparison with the limits; whether the loop is whole is asked
    // separately. A loop of 1.333 s rounds to 1, yet is reported because loop_whole is false. The
    // message shows the unrounded length.
    const qint64 loop = std::llround(timing.loop_seconds);
    if (!timing.loop_whole || loop < limit(Limit::LoopSecondsMin)
        || loop > limit(Limit::LoopSecondsMax))
        findings.add(path, Rule::LoopTime,
                     QStringLiteral("1 ループ %1 秒 — %2〜%3 秒の整数秒にしてください")
                             .arg(seconds_text(timing.loop_seconds))
                             .arg(limit(Limit::LoopSecondsMin))
                             .arg(limit(Limit::LoopSecondsMax)));
    // Endless plays have no total; the plays rule speaks for them.
    const int max_total = limit(Limit::PlaySecondsMax);
    // A whole total is rounded first, so a floating-point sum a hair above 4 does not count as
    // over a limit of 4. A total that is not whole is compared as it is: 4.2 is over.
    const bool over = timing.play_whole ? std::llround(timing.play_seconds) > max_total
                                        : timing.play_seconds > max_total;
    if (plays > 0 && over)
        findings.add(path, Rule::PlayTime,
                     QStringLiteral(
                             "再生時間 %1 秒（%2 秒 × %3 回）— 合わせて %4 秒以下にしてください")
                             .arg(seconds_text(timing.play_seconds),
                                  seconds_text(timing.loop_seconds))
                             .arg(plays)
                             .arg(max_total));

    // A numerator of 0 makes the delay zero whatever the denominator. Frames are numbered from 1
    // in the message.
    QStringList zero;
    for (int i = 0; i < count; ++i) {
        if (frames[i].delay_num == 0)
            zero.append(QString::number(i + 1));
    }
    // Names three frames at most: for 2, 4, 5 and 7 it lists the first three and adds the word for
    // "and others".
    if (!zero.isEmpty())
        findings.add(
                path, Rule::ZeroDelay,
                QStringLiteral(
                        "表示時間 0 のフレーム %1%2 — どのフレームも 0 より長く表示してください")
                        .arg(zero.mid(0, 3).join(QChar(0x30FB)))
                        .arg(zero.size() > 3 ? QStringLiteral(" ほか") : QString()));

    if (!animation.default_image_is_first_frame)
        findings.add(path, Rule::DefaultImage,
                     QStringLiteral(
                             "アニメーションに含まれない静止画が先頭にあります — 1 フレーム目が"
                             "静止画として表示されるように保存してください"));

    // The count is tested first because all_of() is true for an empty range, and a single frame
    // would be reported as all the same.
    const bool all_same = count > 1
                          && std::all_of(frames.begin() + 1, frames.end(),
                                         [&](const apng::Frame &frame) {
                                             // Comparing with the first frame is enough: if each
                                             // equals it, they all equal one another. The search
                                             // ends at the first that differs.
                                             return pixel_facts::same_pixels(frames.first().image,
                                                                             frame.image);
                                         });
    if (all_same)
        findings.add(
                path, Rule::SameFrames,
                QStringLiteral(
                        "%1 フレームがすべて同じ画像です — 動きのあるアニメーションにしてください")
                        .arg(count));
}

} // namespace

QList<QImage> check_animation(Findings &findings, const QString &path, const QByteArray &bytes,
                              const png_facts::Facts &facts, Role role)
{
    const apng::Animation animation = apng::decode(bytes);
    if (!animation.ok()) {
        findings.add(path, Rule::BadAnimation,
                     QStringLiteral("APNG として読み込めません（%1）— APNG で保存し直してください")
                             .arg(animation.error_text));
        // Only the decoding fault is reported; the empty list tells the caller that there are no
        // frames to look at.
        return {};
    }
    // Main and tab pictures skip the timing rules but still go through the pixel rules below.
    if (role == Role::Sticker)
        check_timing(findings, path, animation);
    QList<QImage> frames;
    // The facts describe the file as a whole and are the same in each call; the number i + 1 tells
    // the frames apart, starting at 1.
    for (qsizetype i = 0; i < animation.frames.size(); ++i) {
        frames.append(animation.frames[i].image);
        check_pixels(findings, path, frames.last(), facts, role, int(i + 1));
    }
    return frames;
}

} // namespace set_check
