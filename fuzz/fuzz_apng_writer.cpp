// libFuzzer target for the animated PNG writer. An input that the reader decides is an APNG
// gives its frames; any other input is turned into frames of its own (straight alpha or a
// palette, with stretches copied from the frame before so that frames share pixels), and also
// given one palette by the byte fit's quantiser. Every animation is written, read back by the
// reader and compared: a file that does not show exactly the frames, delays and plays it was
// given aborts like a crash.

#include "animation_bytes.h"
#include "apng.h"
#include "apng_writer.h"

#include <QImageReader>

#include <cstdint>
#include <cstdlib>

namespace {

// The writer compresses at its strongest: larger canvases only slow the search down.
constexpr int max_side = 48;
constexpr int max_frames = 8;

struct Bytes
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    uint8_t next() { return at < size ? data[at++] : uint8_t(at++ * 37); }
    bool left() const { return at < size; }
};

apng_writer::Animation from_reader(const apng::Animation &read)
{
    apng_writer::Animation animation;
    animation.size = read.canvas;
    animation.plays = read.plays;
    for (const apng::Frame &frame : read.frames)
        animation.frames.append({frame.image.convertToFormat(QImage::Format_ARGB32),
                                 frame.delay_num, frame.delay_den});
    return animation;
}

apng_writer::Animation from_bytes(Bytes bytes)
{
    apng_writer::Animation animation;
    const int width = 1 + bytes.next() % max_side;
    const int height = 1 + bytes.next() % max_side;
    const int frames = 1 + bytes.next() % max_frames;
    const uint8_t mode = bytes.next();
    const bool indexed = mode & 1;
    // Few distinct values make palettes and repeats likely.
    const uint8_t mask = mode & 2 ? 0xff : 0xe0;
    animation.size = QSize(width, height);
    animation.plays = bytes.next() % 5;
    QList<QRgb> table;
    if (indexed) {
        const int colours = 1 + bytes.next();
        for (int i = 0; i < colours; ++i)
            table.append(qRgba(bytes.next(), bytes.next(), bytes.next(), bytes.next() & mask));
    }
    for (int f = 0; f < frames; ++f) {
        QImage image(animation.size, indexed ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
        if (indexed)
            image.setColorTable(table);
        const QImage *before = f > 0 ? &animation.frames.last().image : nullptr;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A run of pixels copied from the frame before, else new ones.
                if (before && (bytes.next() & 3) != 0) {
                    if (indexed)
                        image.setPixel(x, y, before->pixelIndex(x, y));
                    else
                        image.setPixel(x, y, before->pixel(x, y));
                } else if (indexed) {
                    image.setPixel(x, y, uint(bytes.next() % table.size()));
                } else {
                    image.setPixel(x, y,
                                   qRgba(bytes.next() & mask, bytes.next() & mask,
                                         bytes.next() & mask, bytes.next() & mask));
                }
            }
        }
        animation.frames.append({image, quint16(bytes.next()), quint16(1 + bytes.next())});
    }
    return animation;
}

void check(const apng_writer::Animation &animation)
{
    const QByteArray png = apng_writer::write(animation);
    if (png.isEmpty())
        std::abort();
    const apng::Animation read = apng::decode(png);
    if (!read.ok() || !read.animated || read.canvas != animation.size
        || read.plays != animation.plays || read.frames.size() != animation.frames.size())
        std::abort();
    for (qsizetype i = 0; i < read.frames.size(); ++i) {
        const apng_writer::Frame &given = animation.frames[i];
        const quint16 den = given.delay_den == 0 ? 100 : given.delay_den;
        if (read.frames[i].delay_num != given.delay_num || read.frames[i].delay_den != den)
            std::abort();
        const QImage expected = given.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = read.frames[i].image.convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (expected.pixel(x, y) != shown.pixel(x, y))
                    std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QImageReader::setAllocationLimit(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const apng::Animation read = apng::decode(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (read.ok() && read.animated && read.canvas.width() <= max_side
        && read.canvas.height() <= max_side && read.frames.size() <= max_frames) {
        check(from_reader(read));
        return 0;
    }
    const apng_writer::Animation animation = from_bytes(Bytes{data, size});
    check(animation);
    const animation_bytes::Quantised quantised = animation_bytes::quantise(animation,
                                                                           size > 0 ? data[size - 1]
                                                                                              % 101
                                                                                    : 100);
    if (quantised.animation.frames.size() != animation.frames.size() || quantised.colours < 1
        || quantised.colours > 256)
        std::abort();
    check(quantised.animation);
    return 0;
}
