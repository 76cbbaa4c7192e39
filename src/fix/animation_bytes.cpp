#include "animation_bytes.h"

#include <QHash>

#include <libimagequant.h>

#include <memory>
#include <vector>

namespace animation_bytes {

namespace {

constexpr int aim_step = 5;

struct Deleter
{
    void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
    void operator()(liq_histogram *histogram) const { liq_histogram_destroy(histogram); }
    void operator()(liq_image *image) const { liq_image_destroy(image); }
    void operator()(liq_result *result) const { liq_result_destroy(result); }
};
using Attr = std::unique_ptr<liq_attr, Deleter>;
using Histogram = std::unique_ptr<liq_histogram, Deleter>;
using Image = std::unique_ptr<liq_image, Deleter>;
using Result = std::unique_ptr<liq_result, Deleter>;

// A frame as the quantiser reads it: RGBA bytes in rows, kept alive as long as its image.
struct Rgba
{
    QImage pixels;
    std::vector<void *> rows;
    Image image;
};

Rgba rgba_of(const liq_attr *attr, const QImage &frame)
{
    Rgba rgba;
    rgba.pixels = frame.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.pixels.height(); ++y)
        rgba.rows.push_back(const_cast<uchar *>(rgba.pixels.constScanLine(y)));
    rgba.image.reset(liq_image_create_rgba_rows(attr, rgba.rows.data(), rgba.pixels.width(),
                                                rgba.pixels.height(), 0));
    return rgba;
}

// Pixels that did not change from one frame to the next keep their index, so that the
// writer can still leave them out of the frame; fully transparent ones take the transparent
// entry, so that the background stays clear.
void steady(const QImage &source, const QImage *previous_source, const QImage *previous_indices,
            int transparent, QImage &indices)
{
    for (int y = 0; y < source.height(); ++y) {
        const auto *now = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        const auto *before = previous_source ? reinterpret_cast<const QRgb *>(
                                     previous_source->constScanLine(y))
                                             : nullptr;
        const uchar *kept = previous_indices ? previous_indices->constScanLine(y) : nullptr;
        uchar *out = indices.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            if (qAlpha(now[x]) == 0 && transparent >= 0)
                out[x] = uchar(transparent);
            else if (before
                     && (before[x] == now[x] || (qAlpha(before[x]) == 0 && qAlpha(now[x]) == 0)))
                out[x] = kept[x];
        }
    }
}

// One palette for the frames of an animation, at any aim: the frames' histogram is made once.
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
        // The library's histogram is used up by one palette: the colours are counted here once
        // and handed to a new one at every aim.
        QHash<QRgb, unsigned> counts;
        for (const QImage &source : m_sources) {
            for (int y = 0; y < source.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
                for (int x = 0; x < source.width(); ++x)
                    ++counts[qAlpha(line[x]) == 0 ? 0 : line[x]];
            }
        }
        m_entries.reserve(size_t(counts.size()));
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const QRgb c = it.key();
            m_entries.push_back(
                    {liq_color{uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), uchar(qAlpha(c))},
                     it.value()});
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
        // Dithering's noise costs far more bytes than the palette saves, and measures worse on
        // the corpus than the bands it hides.
        liq_set_dithering_level(result.get(), 0.0f);

        const liq_palette *palette = liq_get_palette(result.get());
        QList<QRgb> colours;
        int transparent = -1;
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color c = palette->entries[i];
            colours.append(qRgba(c.r, c.g, c.b, c.a));
            if (c.a == 0 && transparent < 0)
                transparent = int(i);
        }

        quantised.animation.size = m_animation.size;
        quantised.animation.plays = m_animation.plays;
        const QSize size = m_animation.size;
        for (qsizetype i = 0; i < m_sources.size(); ++i) {
            const Rgba rgba = rgba_of(m_attr.get(), m_sources[i]);
            QImage indices(size, QImage::Format_Indexed8);
            if (indices.isNull() || !rgba.image)
                return Quantised();
            std::vector<uchar *> rows;
            for (int y = 0; y < size.height(); ++y)
                rows.push_back(indices.scanLine(y));
            if (liq_write_remapped_image_rows(result.get(), rgba.image.get(), rows.data()) != LIQ_OK)
                return Quantised();
            indices.setColorTable(colours);
            steady(m_sources[i], i > 0 ? &m_sources[i - 1] : nullptr,
                   i > 0 ? &quantised.animation.frames.last().image : nullptr, transparent,
                   indices);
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
    Encoded best;
    best.bytes = apng_writer::write(animation);
    if (best.bytes.isEmpty() || best.bytes.size() <= budget)
        return best;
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
    int low = lowest_aim, high = 99, chosen = lowest_aim;
    while (low <= high) {
        const int aim = (low + high + 1) / 2;
        const Quantised quantised = quantiser.at(aim);
        const qint64 quick = apng_writer::write(quantised.animation, apng_writer::Effort::Quick)
                                     .size();
        if (quantised.animation.frames.isEmpty() || quick * scale > budget) {
            high = aim - 1;
        } else {
            chosen = aim;
            low = aim + 1;
        }
    }
    // The estimate may miss a little: step down until the smallest file fits.
    Encoded smallest = top.bytes.size() < best.bytes.size() ? top : best;
    for (int aim = chosen; aim >= lowest_aim; aim -= aim_step) {
        const Quantised quantised = quantiser.at(aim);
        if (quantised.animation.frames.isEmpty())
            break;
        const Encoded candidate = encoded(quantised, apng_writer::Effort::Smallest);
        if (candidate.bytes.size() <= budget)
            return candidate;
        if (candidate.bytes.size() < smallest.bytes.size())
            smallest = candidate;
        if (aim > lowest_aim && aim - aim_step < lowest_aim)
            aim = lowest_aim + aim_step;
    }
    return smallest;
}

} // namespace animation_bytes
