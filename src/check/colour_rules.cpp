#include "colour_rules.h"

#include "png_facts.h"

#include <algorithm>

namespace set_check {

void check_colour(Findings &findings, const QString &path, const png_facts::Facts &facts)
{
    if (facts.grayscale())
        findings.add(path, Rule::Grayscale,
                     QStringLiteral("グレースケールの PNG です — RGB で保存してください"));
    if (facts.bit_depth > 8)
        findings.add(path, Rule::BitDepth,
                     QStringLiteral("%1 ビットの PNG です — 8 ビットで保存してください")
                             .arg(facts.bit_depth));
    if (facts.icc_profile && !facts.icc_name.contains(QLatin1String("srgb"), Qt::CaseInsensitive))
        findings.add(path, Rule::Profile,
                     QStringLiteral("ICC プロファイル「%1」— sRGB にしてください")
                             .arg(facts.icc_name.isEmpty() ? QStringLiteral("名前なし")
                                                           : facts.icc_name));
    if (facts.physical && facts.unit_is_metre) {
        const quint32 per_metre = std::min(facts.pixels_per_unit_x, facts.pixels_per_unit_y);
        const int dpi_min = findings.limit(Limit::DpiMin);
        // 72 dpi is 2834.6 pixels per metre: compare in whole numbers, show whole dpi below.
        if (qint64(per_metre) * 254 < qint64(dpi_min) * 10000)
            findings.add(path, Rule::Dpi,
                         QStringLiteral("解像度 %1 dpi — %2 dpi 以上にしてください")
                                 .arg(qint64(per_metre) * 254 / 10000)
                                 .arg(dpi_min));
    }
}

} // namespace set_check
