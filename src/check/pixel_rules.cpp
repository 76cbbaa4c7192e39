/*
 * Turns what one decoded picture shows into findings about its transparency and about what a
 * removed background has left behind. check_pixels() measures the image once, with the thresholds
 * pixel_thresholds() collects for the set's kind, and then puts the rules to the result in a fixed
 * order. A finding about missing transparency, an empty picture or a remaining background ends the
 * run, because the later rules only make sense for a drawing that has been cut out. Margin, specks
 * and halo come last and apply to stickers alone.
 */
#include "pixel_rules.h"

#include "pixel_facts.h"
#include "png_facts.h"

#include <QImage>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace set_check {

namespace {

// Opacity as drawing programs show it.
int percent_of_alpha(int alpha)
{
    // Adding 127, about half of 255, rounds to the nearest percent instead of down: alpha 2 gives
    // 327 / 255 = 1, where plain division would give 0. Alpha 255 still gives 100.
    return (alpha * 100 + 127) / 255;
}

} // namespace

pixel_facts::Thresholds pixel_thresholds(Kind kind)
{
    auto limit = [kind](Limit which) { return check_rules::limit(kind, which); };
    // The values are matched by position, not by name, so their order has to follow the fields of
    // Thresholds.
    return {limit(Limit::VisibleAlpha),  limit(Limit::OpaqueAlpha), limit(Limit::SameColour),
            limit(Limit::RingPercent),   limit(Limit::RingDepth),   limit(Limit::RingEdge),
            limit(Limit::RingLightness), limit(Limit::SpeckMass),   limit(Limit::SpeckGap),
            limit(Limit::SpeckAlpha),    limit(Limit::HaloAlpha),   limit(Limit::HaloMix),
            limit(Limit::HaloContrast),  limit(Limit::HaloDepth),   limit(Limit::HaloBand)};
}

void check_pixels(Findings &findings, const QString &path, const QImage &image,
                  const png_facts::Facts &facts, Role role, int frame)
{
    auto limit = [&findings](Limit which) { return findings.limit(which); };
    // Judged from the file's facts, before any pixel is measured. All frames of a file share those
    // facts, so frames after the first return without repeating the finding.
    if (!facts.alpha_channel() && !facts.transparency_chunk) {
        if (frame <= 1)
            findings.add(path, Rule::Transparency,
                         QStringLiteral("透過の情報（アルファチャンネルか tRNS）がありません — "
                                        "背景を透明にして保存してください"));
        return;
    }
    auto note = [&](Rule rule, const QString &message, QList<QRect> marks = {}) {
        if (frame == 0)
            findings.add(path, rule, message, std::move(marks));
        else if (!findings.has(path, rule))
            findings.add(path, rule, QStringLiteral("フレーム %1: ").arg(frame) + message,
                         std::move(marks));
    };
    // The first frame is the still image LINE shows; the later ones may well go blank for a
    // moment or scatter sparkles, so the empty and specks rules are for the first one alone.
    const bool still_image = frame <= 1;
    // Uses findings.kind, as limit() above does, so the measures and the comparisons below work
    // from the same row of limits.
    const pixel_facts::Facts pixels = pixel_facts::measure(image, pixel_thresholds(findings.kind));
    if (!pixels.visible) {
        if (still_image)
            note(Rule::Empty,
                 QStringLiteral("何も見えません — 不透明度 %1 % 以上のピクセルがありません")
                         .arg(percent_of_alpha(limit(Limit::VisibleAlpha))));
        return;
    }
    const int ring = limit(Limit::RingPercent);
    // A picture opaque to its edges has no transparency at all; one that is partly transparent
    // there has a background left in.
    if (!pixels.transparent && pixels.ring_percent >= ring) {
        // Has to come before the ring test, which a fully opaque picture would meet as well and be
        // reported for a leftover background instead.
        note(Rule::Transparency,
             QStringLiteral("透明なピクセルがありません — 背景を透明にしてください"));
        return;
    }
    // A background left in makes every other measure of the drawing meaningless.
    if (pixels.ring_percent >= ring) {
        note(Rule::Ring, QStringLiteral("画像の縁が不透明です（最も少ない辺でも %1 %）— "
                                        "背景を消して透明にしてください")
                                 .arg(pixels.ring_percent));
        return;
    }
    if (!pixels.background.isEmpty()) {
        const QRect &box = pixels.background;
        note(Rule::Ring,
             QStringLiteral("絵のまわりに長方形の背景が残っています（%1 × %2 px、四隅の不透明度 "
                            "%3 %）— 背景を消して透明にしてください")
                     .arg(box.width())
                     .arg(box.height())
                     .arg(percent_of_alpha(pixels.background_alpha)),
             {box});
        return;
    }
    if (!pixels.transparent) {
        note(Rule::Transparency,
             QStringLiteral("透明なピクセルがありません — 背景を透明にしてください"));
        return;
    }
    if (role != Role::Sticker)
        return;

    // A limit of 0 switches the rule off for the kind.
    const int margin = limit(Limit::Margin);
    if (margin > 0) {
        const QRect &drawing = pixels.drawing;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // - 1: in an image 320 high, a drawing ending at row 309 leaves 320 - 1 - 309 = 10 free
        // rows. The order must match side_names.
        const int sides[] = {drawing.top(), image.height() - 1 - drawing.bottom(), drawing.left(),
                             image.width() - 1 - drawing.right()};
        const char16_t *const side_names[] = {u"上", u"下", u"左", u"右"};
        const int least = *std::min_element(std::begin(sides), std::end(sides));
        if (least < margin) {
            QStringList where;
            // Names every side that ties for the smallest gap, and no other: gaps of 4, 6, 4 and
            // 20 against a margin of 10 name the top and the left, though 6 is too little as well.
            for (int i = 0; i < 4; ++i) {
                if (sides[i] == least)
                    where.append(QString::fromUtf16(side_names[i]));
            }
            note(Rule::Margin,
                 QStringLiteral("余白 %1 px（%2）— %3 px ほど空けてください")
                         .arg(least)
                         .arg(where.join(QChar(0x30FB)))
                         .arg(margin),
                 {drawing});
        }
    }

    if (still_image && !pixels.specks.isEmpty()) {
        QStringList where;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, pixels.specks.size()); ++i) {
            const QPoint centre = pixels.specks[i].center();
            where.append(QStringLiteral("(%1, %2)").arg(centre.x()).arg(centre.y()));
        }
        if (pixels.specks.size() > 3)
            where.append(QStringLiteral("ほか"));
        note(Rule::Specks,
             QStringLiteral("離れた小さな点 %1 か所 %2 — 消し残しなら消してください")
                     .arg(pixels.specks.size())
                     .arg(where.join(QChar(0x3001))),
             pixels.specks);
    }

    // The halo must reach both a number of pixels and a share of the outline. Multiplying across
    // in 64 bits avoids rounding, overflow and a division by zero: 30 of 200 outline pixels
    // against 15 % compares 3000 with 3000 and is reported.
    if (pixels.halo_pixels >= limit(Limit::HaloPixels)
        && qint64(pixels.halo_pixels) * 100
                   >= qint64(limit(Limit::HaloPercent)) * pixels.outline_pixels)
        note(Rule::Halo,
             QStringLiteral("輪郭に白っぽいふち %1 px（輪郭の %2 %、暗い背景で白く浮きます）— "
                            "白背景で切り抜いたふちを消してください")
                     .arg(pixels.halo_pixels)
                     .arg(pixels.halo_pixels * 100 / std::max(1, pixels.outline_pixels)),
             pixels.halo);
}

} // namespace set_check
