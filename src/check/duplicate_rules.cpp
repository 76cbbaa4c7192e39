#include "duplicate_rules.h"

#include "pixel_facts.h"

#include <QHash>

#include <algorithm>

namespace set_check {

namespace {

// A cheap key for finding duplicates: the size and a grid of pixels, as shown.
quint64 pixel_key(const QImage &image)
{
    quint64 key = 1469598103934665603ull;
    auto mix = [&key](quint64 value) {
        key ^= value;
        key *= 1099511628211ull;
    };
    mix(quint64(image.width()) << 32 | quint64(image.height()));
    const bool pm = image.format() == QImage::Format_ARGB32_Premultiplied;
    const bool argb = pm || image.format() == QImage::Format_ARGB32;
    constexpr int steps = 16;
    for (int i = 0; i < steps; ++i) {
        const int y = image.height() * i / steps;
        for (int j = 0; j < steps; ++j) {
            const int x = image.width() * j / steps;
            QRgb pixel = argb ? reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]
                              : image.pixel(x, y);
            mix(pm ? pixel : qPremultiply(pixel));
        }
    }
    return key;
}

} // namespace

void check_duplicates(Findings &findings, const QStringList &stickers,
                      const QList<QList<QImage>> &decoded)
{
    auto same = [&decoded](qsizetype i, qsizetype j) {
        const QList<QImage> &a = decoded[i];
        const QList<QImage> &b = decoded[j];
        if (a.size() != b.size())
            return false;
        for (qsizetype k = 0; k < a.size(); ++k) {
            if (!pixel_facts::same_pixels(a[k], b[k]))
                return false;
        }
        return true;
    };
    QHash<quint64, QList<int>> by_key;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (!decoded[i].isEmpty())
            by_key[pixel_key(decoded[i].first()) ^ quint64(decoded[i].size())].append(int(i));
    }
    for (const QList<int> &same_key : std::as_const(by_key)) {
        QList<int> firsts; // one of each different picture under this key
        for (const int i : same_key) {
            const auto original = std::find_if(firsts.begin(), firsts.end(),
                                               [&](int j) { return same(j, i); });
            if (original == firsts.end()) {
                firsts.append(i);
                continue;
            }
            findings.add(stickers[i], Rule::Duplicate,
                         QStringLiteral("%1 と同じ画像です — 別の絵にしてください")
                                 .arg(readable_file_name(stickers[*original])));
        }
    }
}

} // namespace set_check
