#ifndef PELLAVO_NATURAL_ORDER_H
#define PELLAVO_NATURAL_ORDER_H

#include <QString>
#include <QStringList>

// File names in the order a person counts them: "2.png" before "10.png", letters without regard
// to case. Names that still tie are ordered by their code units, so that the result never
// depends on the order they came in.
namespace natural_order {

bool less(const QString &a, const QString &b);
QStringList sorted(QStringList names);

} // namespace natural_order

#endif // PELLAVO_NATURAL_ORDER_H
