#include "colour_rules.h"

#include "png_facts.h"

#include <QColorSpace>
#include <QColorTransform>

#include <algorithm>
#include <cstdlib>

namespace set_check {

namespace {

// Whether a profile shows colours as sRGB does: its primaries and transfer function are
// compared by what they do, so an sRGB profile written by any tool passes, whatever the iCCP
// chunk calls it and whether its curve is a formula or a table. A colour may move by 2 levels of
// 255 at most, the rounding of a tabulated curve; gamma 2.2 moves dark tones by 5 and more.
bool shows_as_srgb(const QColorSpace &space)
{
    const QColorTransform to_srgb = space.transformationToColorSpace(QColorSpace::SRgb);
    constexpr int levels[] = {0, 24, 64, 128, 192, 255};
    for (const int r : levels) {
        for (const int g : levels) {
            for (const int b : levels) {
                const QRgb shown = to_srgb.map(qRgb(r, g, b));
                if (std::abs(qRed(shown) - r) > 2 || std::abs(qGreen(shown) - g) > 2
                    || std::abs(qBlue(shown) - b) > 2)
                    return false;
            }
        }
    }
    return true;
}

} // namespace

void check_colour(Findings &findings, const QString &path, const png_facts::Facts &facts)
{
    if (facts.grayscale())
        findings.add(path, Rule::Grayscale,
                     QStringLiteral("グレースケールの PNG です — RGB で保存してください"));
    if (facts.bit_depth > 8)
        findings.add(path, Rule::BitDepth,
                     QStringLiteral("%1 ビットの PNG です — 8 ビットで保存してください")
                             .arg(facts.bit_depth));
    if (facts.icc_profile) {
        // The chunk's name is a free label ("ICC Profile", "icc"): the profile itself decides,
        // and its own description names it.
        const QColorSpace space = QColorSpace::fromIccProfile(facts.icc_data);
        if (!space.isValid() || !shows_as_srgb(space)) {
            QString name = space.isValid() ? space.description() : QString();
            if (name.isEmpty())
                name = facts.icc_name.isEmpty() ? QStringLiteral("名前なし") : facts.icc_name;
            findings.add(path, Rule::Profile,
                         QStringLiteral("ICC プロファイル「%1」— sRGB にしてください").arg(name));
        }
    }
    if (facts.physical && facts.unit_is_metre) {
        const quint32 per_metre = std::min(facts.pixels_per_unit_x, facts.pixels_per_unit_y);
        // Whole dpi, rounded, as a person means them: ImageMagick writes 72 dpi as 2834 px/m
        // (71.98 dpi), others as 2835.
        const qint64 dpi = (qint64(per_metre) * 254 + 5000) / 10000;
        const int dpi_min = findings.limit(Limit::DpiMin);
        if (dpi < dpi_min)
            findings.add(path, Rule::Dpi,
                         QStringLiteral("解像度 %1 dpi — %2 dpi 以上にしてください")
                                 .arg(dpi)
                                 .arg(dpi_min));
    }
}

} // namespace set_check
