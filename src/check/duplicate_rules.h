#ifndef PELLAVO_DUPLICATE_RULES_H
#define PELLAVO_DUPLICATE_RULES_H

#include "findings.h"

#include <QImage>
#include <QStringList>

// Stickers that show the same picture.
namespace set_check {

// duplicate: decoded holds each sticker's frames as shown, in the order of stickers, empty for
// one that did not decode. An animation is a duplicate when every frame is.
void check_duplicates(Findings &findings, const QStringList &stickers,
                      const QList<QList<QImage>> &decoded);

} // namespace set_check

#endif // PELLAVO_DUPLICATE_RULES_H
