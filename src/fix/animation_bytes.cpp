#include "animation_bytes.h"

#include <libimagequant.h>

#include <memory>
#include <vector>

namespace animation_bytes {

namespace {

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

} // namespace

Quantised quantise(const apng_writer::Animation &animation, int max_quality)
{
    Quantised quantised;
    Attr attr(liq_attr_create());
    if (!attr || animation.frames.isEmpty())
        return quantised;
    liq_set_max_colors(attr.get(), 256);
    liq_set_quality(attr.get(), 0, qBound(0, max_quality, 100));
    liq_set_speed(attr.get(), 3);

    QList<QImage> sources;
    for (const apng_writer::Frame &frame : animation.frames)
        sources.append(frame.image.convertToFormat(QImage::Format_ARGB32));

    Histogram histogram(liq_histogram_create(attr.get()));
    for (const QImage &source : sources) {
        Rgba rgba = rgba_of(attr.get(), source);
        if (!rgba.image
            || liq_histogram_add_image(histogram.get(), attr.get(), rgba.image.get()) != LIQ_OK)
            return quantised;
    }
    liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0);
    liq_result *raw_result = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr.get(), &raw_result) != LIQ_OK)
        return quantised;
    Result result(raw_result);
    liq_set_dithering_level(result.get(), 1.0f);

    const liq_palette *palette = liq_get_palette(result.get());
    QList<QRgb> colours;
    int transparent = -1;
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        colours.append(qRgba(c.r, c.g, c.b, c.a));
        if (c.a == 0 && transparent < 0)
            transparent = int(i);
    }

    quantised.animation.size = animation.size;
    quantised.animation.plays = animation.plays;
    const QSize size = animation.size;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        Rgba rgba = rgba_of(attr.get(), sources[i]);
        QImage indices(size, QImage::Format_Indexed8);
        if (indices.isNull() || !rgba.image)
            return Quantised();
        std::vector<uchar *> rows;
        for (int y = 0; y < size.height(); ++y)
            rows.push_back(indices.scanLine(y));
        if (liq_write_remapped_image_rows(result.get(), rgba.image.get(), rows.data()) != LIQ_OK)
            return Quantised();
        indices.setColorTable(colours);
        steady(sources[i], i > 0 ? &sources[i - 1] : nullptr,
               i > 0 ? &quantised.animation.frames.last().image : nullptr, transparent, indices);
        apng_writer::Frame frame = animation.frames[i];
        frame.image = indices;
        quantised.animation.frames.append(frame);
    }
    quantised.colours = int(palette->count);
    quantised.quality = liq_get_quantization_quality(result.get());
    return quantised;
}

Encoded fit(const apng_writer::Animation &animation, qint64 budget)
{
    Encoded best;
    best.bytes = apng_writer::write(animation);
    if (best.bytes.isEmpty() || best.bytes.size() <= budget)
        return best;
    // The highest aim that fits, by halving the range of aims, the best first: the quantiser
    // takes fewer colours and gives smaller files as its aim goes down.
    int low = 0, high = 100, aim = 100;
    bool fitted = false;
    while (low <= high) {
        const Quantised quantised = quantise(animation, aim);
        if (quantised.animation.frames.isEmpty())
            break;
        Encoded encoded;
        encoded.bytes = apng_writer::write(quantised.animation);
        encoded.colours = quantised.colours;
        encoded.quality = quantised.quality;
        if (encoded.bytes.size() <= budget) {
            if (!fitted || encoded.quality >= best.quality)
                best = encoded;
            fitted = true;
            low = aim + 1;
        } else {
            if (!fitted && encoded.bytes.size() < best.bytes.size())
                best = encoded;
            high = aim - 1;
        }
        aim = (low + high + 1) / 2;
    }
    return best;
}

} // namespace animation_bytes
