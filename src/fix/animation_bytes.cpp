#include "animation_bytes.h"

#include <QHash>

#include <libimagequant.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace animation_bytes {

namespace {

constexpr int aim_step = 5;
// No file came out of the strongest compression smaller than this share of the quick one.
constexpr double smallest_over_quick = 0.8;

struct Deleter
{
    void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
    void operator()(liq_histogram *histogram) const { liq_histogram_destroy(histogram); }
    void operator()(liq_result *result) const { liq_result_destroy(result); }
};
using Attr = std::unique_ptr<liq_attr, Deleter>;
using Histogram = std::unique_ptr<liq_histogram, Deleter>;
using Result = std::unique_ptr<liq_result, Deleter>;

// Fully transparent pixels are all alike to a viewer.
QRgb normalised(QRgb pixel)
{
    return qAlpha(pixel) == 0 ? 0 : pixel;
}

// How far apart two colours look, the larger of the two differences they show over black and
// over white, per channel of premultiplied colour.
struct Premultiplied
{
    explicit Premultiplied(QRgb c)
        : a(float(qAlpha(c)) / 255)
        , r(float(qRed(c)) / 255 * a)
        , g(float(qGreen(c)) / 255 * a)
        , b(float(qBlue(c)) / 255 * a)
    {}
    float a, r, g, b;
};

float difference(const Premultiplied &x, const Premultiplied &y)
{
    const float alphas = y.a - x.a;
    auto channel = [alphas](float p, float q) {
        const float on_black = p - q, on_white = on_black + alphas;
        return std::max(on_black * on_black, on_white * on_white);
    };
    return channel(x.r, y.r) + channel(x.g, y.g) + channel(x.b, y.b);
}

// One palette for the frames of an animation, at any aim. The colours are counted once; each
// is mapped to its nearest entry, the same wherever it stands, so that pixels that stay the
// same from frame to frame keep their index and the writer can still leave them out.
class Quantiser
{
public:
    explicit Quantiser(const apng_writer::Animation &animation)
        : m_animation(animation)
        , m_attr(liq_attr_create())
    {
        if (!m_attr || animation.frames.isEmpty())
            return;
        liq_set_max_colors(m_attr.get(), 256);
        liq_set_speed(m_attr.get(), 3);
        for (const apng_writer::Frame &frame : animation.frames)
            m_sources.append(frame.image.convertToFormat(QImage::Format_ARGB32));
        QHash<QRgb, unsigned> counts;
        for (const QImage &source : m_sources) {
            for (int y = 0; y < source.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
                for (int x = 0; x < source.width(); ++x)
                    ++counts[normalised(line[x])];
            }
        }
        // The library's histogram is used up by one palette: it is made anew at every aim from
        // these counts.
        // In the colours' order, not the hash's, which changes from run to run: the same
        // frames give the same palette.
        QList<QRgb> keys = counts.keys();
        std::sort(keys.begin(), keys.end());
        m_entries.reserve(size_t(keys.size()));
        for (const QRgb c : keys) {
            m_entries.push_back(
                    {liq_color{uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), uchar(qAlpha(c))},
                     counts.value(c)});
        }
    }

    Quantised at(int aim) const
    {
        Quantised quantised;
        if (m_entries.empty())
            return quantised;
        liq_set_quality(m_attr.get(), 0, qBound(0, aim, 100));
        const Histogram histogram(liq_histogram_create(m_attr.get()));
        if (!histogram
            || liq_histogram_add_colors(histogram.get(), m_attr.get(), m_entries.data(),
                                        int(m_entries.size()), 0)
                       != LIQ_OK)
            return quantised;
        // The clear background keeps an entry of its own, whatever the aim.
        liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0);
        liq_result *raw_result = nullptr;
        if (liq_histogram_quantize(histogram.get(), m_attr.get(), &raw_result) != LIQ_OK)
            return quantised;
        const Result result(raw_result);

        // No dithering: its noise costs far more bytes than the palette saves, and measures
        // worse on the corpus than the bands it would hide.
        const liq_palette *palette = liq_get_palette(result.get());
        QList<QRgb> colours;
        std::vector<Premultiplied> entries;
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color c = palette->entries[i];
            colours.append(qRgba(c.r, c.g, c.b, c.a));
            entries.emplace_back(colours.last());
        }
        QHash<QRgb, uchar> index;
        index.reserve(qsizetype(m_entries.size()));
        for (const liq_histogram_entry &entry : m_entries) {
            const liq_color c = entry.color;
            const QRgb colour = qRgba(c.r, c.g, c.b, c.a);
            const Premultiplied wanted(colour);
            size_t nearest = 0;
            float nearest_difference = std::numeric_limits<float>::max();
            for (size_t i = 0; i < entries.size(); ++i) {
                const float d = difference(wanted, entries[i]);
                if (d < nearest_difference) {
                    nearest_difference = d;
                    nearest = i;
                }
            }
            index.insert(colour, uchar(nearest));
        }

        quantised.animation.size = m_animation.size;
        quantised.animation.plays = m_animation.plays;
        for (qsizetype i = 0; i < m_sources.size(); ++i) {
            const QImage &source = m_sources[i];
            QImage indices(source.size(), QImage::Format_Indexed8);
            if (indices.isNull())
                return Quantised();
            indices.setColorTable(colours);
            for (int y = 0; y < source.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
                uchar *out = indices.scanLine(y);
                for (int x = 0; x < source.width(); ++x)
                    out[x] = index.value(normalised(line[x]));
            }
            apng_writer::Frame frame = m_animation.frames[i];
            frame.image = indices;
            quantised.animation.frames.append(frame);
        }
        quantised.colours = int(palette->count);
        quantised.quality = liq_get_quantization_quality(result.get());
        return quantised;
    }

private:
    const apng_writer::Animation &m_animation;
    Attr m_attr;
    QList<QImage> m_sources;
    std::vector<liq_histogram_entry> m_entries;
};

Encoded encoded(const Quantised &quantised, apng_writer::Effort effort)
{
    Encoded out;
    out.bytes = apng_writer::write(quantised.animation, effort);
    out.colours = quantised.colours;
    out.quality = quantised.quality;
    return out;
}

} // namespace

Quantised quantise(const apng_writer::Animation &animation, int max_quality)
{
    return Quantiser(animation).at(max_quality);
}

Encoded fit(const apng_writer::Animation &animation, qint64 budget)
{
    // The strongest compression is the slowest step, and saves some per cent: it is spent
    // without loss only where that could fit.
    Encoded best;
    best.bytes = apng_writer::write(animation, apng_writer::Effort::Quick);
    if (best.bytes.isEmpty())
        return best;
    if (double(best.bytes.size()) * smallest_over_quick <= double(budget)) {
        best.bytes = apng_writer::write(animation);
        if (best.bytes.size() <= budget)
            return best;
    }
    const Quantiser quantiser(animation);
    const Quantised first = quantiser.at(100);
    if (first.animation.frames.isEmpty())
        return best;
    Encoded top = encoded(first, apng_writer::Effort::Smallest);
    if (top.bytes.size() <= budget || top.bytes.isEmpty())
        return top.bytes.size() < best.bytes.size() ? top : best;

    // Below the best palette the aims are searched with quick files, scaled by how much
    // smaller the smallest file came out at the top, and only the one chosen is made smallest.
    const qint64 quick_top = apng_writer::write(first.animation, apng_writer::Effort::Quick).size();
    const double scale = quick_top > 0 ? double(top.bytes.size()) / double(quick_top) : 1.0;
    auto estimate = [&](const Quantised &quantised) {
        return quantised.animation.frames.isEmpty()
                       ? std::numeric_limits<double>::max()
                       : double(apng_writer::write(quantised.animation, apng_writer::Effort::Quick)
                                        .size())
                                 * scale;
    };
    // The lowest aim first: when even it is clearly over, no aim between fits.
    int chosen = lowest_aim;
    if (estimate(quantiser.at(lowest_aim)) <= double(budget) * 1.05) {
        int low = lowest_aim + 1, high = 99;
        while (low <= high) {
            const int aim = (low + high + 1) / 2;
            if (estimate(quantiser.at(aim)) > double(budget)) {
                high = aim - 1;
            } else {
                chosen = aim;
                low = aim + 1;
            }
        }
    }
    // The estimate may miss a little: step down until the smallest file fits.
    Encoded smallest = top.bytes.size() < best.bytes.size() ? top : best;
    for (int aim = chosen;; aim = std::max(lowest_aim, aim - aim_step)) {
        const Quantised quantised = quantiser.at(aim);
        if (quantised.animation.frames.isEmpty())
            break;
        const Encoded candidate = encoded(quantised, apng_writer::Effort::Smallest);
        if (candidate.bytes.size() <= budget)
            return candidate;
        if (candidate.bytes.size() < smallest.bytes.size())
            smallest = candidate;
        if (aim == lowest_aim)
            break;
    }
    return smallest;
}

} // namespace animation_bytes
