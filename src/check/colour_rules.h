#ifndef PELLAVO_COLOUR_RULES_H
#define PELLAVO_COLOUR_RULES_H

#include "findings.h"

namespace png_facts {
struct Facts;
}

// How a sticker's colours are stored, from its PNG header and chunks.
namespace set_check {

// grayscale, bit-depth, profile, dpi.
void check_colour(Findings &findings, const QString &path, const png_facts::Facts &facts);

} // namespace set_check

#endif // PELLAVO_COLOUR_RULES_H
