#ifndef PELLAVO_PIXEL_RULES_H
#define PELLAVO_PIXEL_RULES_H

#include "findings.h"

class QImage;
namespace png_facts {
struct Facts;
}

// What the decoded pixels show: transparency, and the traces a background leaves behind.
namespace pixel_facts {
struct Thresholds;
}

namespace set_check {

// The pixel measures' thresholds for a kind, from the limits table; the fix-up measures with
// the same ones, so that what it removes is what the check reports.
pixel_facts::Thresholds pixel_thresholds(Kind kind);

// transparency, empty, ring, margin, specks, halo. frame: 0 for a still, else the frame's
// number from 1; a frame's finding names the frame, and only the first frame to trip a rule is
// told.
void check_pixels(Findings &findings, const QString &path, const QImage &image,
                  const png_facts::Facts &facts, Role role, int frame = 0);

} // namespace set_check

#endif // PELLAVO_PIXEL_RULES_H
