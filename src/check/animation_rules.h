#ifndef PELLAVO_ANIMATION_RULES_H
#define PELLAVO_ANIMATION_RULES_H

#include "findings.h"

#include <QByteArray>
#include <QImage>

namespace png_facts {
struct Facts;
}

// An animated PNG where the kind wants one: that it decodes, its timing, and each frame's
// pixels.
namespace set_check {

// bad-animation; then for a sticker frames, plays, loop-time, play-time, zero-delay,
// default-image and same-frames, and the pixel rules on every frame. The frames as shown; none
// when the file does not decode.
QList<QImage> check_animation(Findings &findings, const QString &path, const QByteArray &bytes,
                              const png_facts::Facts &facts, Role role);

} // namespace set_check

#endif // PELLAVO_ANIMATION_RULES_H
