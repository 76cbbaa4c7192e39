#ifndef PELLAVO_SET_RULES_H
#define PELLAVO_SET_RULES_H

#include "set_check.h"

// The set as a whole: its main and tab images, how many stickers, and how they are named.
namespace set_check {

inline const QString main_name = QStringLiteral("main.png");
inline const QString tab_name = QStringLiteral("tab.png");

// main-missing, tab-missing, leftovers, count, name-case; names is the folder's listing, empty when it
// cannot be listed.
void check_set_level(Findings &findings, const Set &set, const QStringList &names);
// names: the stickers' file names against 01.png, 02.png, ... in display order.
void check_names(Findings &findings, const Set &set);

} // namespace set_check

#endif // PELLAVO_SET_RULES_H
