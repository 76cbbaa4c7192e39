#ifndef PELLAVO_ANIMATION_SIZE_FIT_H
#define PELLAVO_ANIMATION_SIZE_FIT_H

#include "animated_frames.h"
#include "check_rules.h"

#include <QRect>
#include <QSize>
#include <QString>

// An animation's canvas brought within a kind's size rules, one change for every frame so that
// nothing jumps: shrunk (area-averaged in premultiplied alpha, never enlarged) only when the
// drawing of all frames together cannot fit otherwise, then moved, cut or grown with clear
// pixels for the margin and the least size. Free of widgets.
namespace animation_size_fit {

using animated_frames::Animation;

struct Limits
{
    QSize least;         // the canvas at least
    QSize most;          // the canvas at most
    int long_side = 0;   // the width or the height at least this; 0 for none
    int margin = 0;      // clear pixels around the drawing on every side
    bool centre = false; // the drawing centred rather than kept in its place
};

// The kind's sticker limits; without margin the drawing may touch the edge.
Limits sticker_limits(check_rules::Kind kind, bool margin);
// A box of exactly that size for main.png: the drawing shrunk to fit it and centred.
Limits box_limits(const QSize &box);

// The limits with the largest canvas shrunk by factor, never below what the rules allow.
Limits smaller(const Limits &limits, double factor);
// The factor below which smaller() changes nothing more.
double least_factor(const Limits &limits);

// The visible pixels of all frames together, in the canvas.
QRect drawing(const Animation &animation);

struct Fitted
{
    Animation animation;
    bool scaled = false;                               // the frames were shrunk
    bool changed = false;                              // the canvas or the drawing's place changed
    check_rules::Rule rule = check_rules::Rule::Width; // the first rule the change is for
    QString text; // 「640 × 540 px を 320 × 270 px に縮小しました」
};

Fitted fit(const Animation &animation, const Limits &limits);

// 「320 × 270 px」
QString size_text(const QSize &size);

} // namespace animation_size_fit

#endif // PELLAVO_ANIMATION_SIZE_FIT_H
