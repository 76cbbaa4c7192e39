// libFuzzer target for the animated PNG reader. Each input is read as it is, and once more
// with every chunk's CRC made right, so that mutations reach past the CRC check. A result that
// breaks the reader's promises aborts like a crash.

#include "apng.h"

#include <QImageReader>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const apng::Animation &animation, qint64 limit_bytes)
{
    if (!animation.ok() && (animation.frames.size() > 1 || animation.error_text.isEmpty()))
        std::abort();
    if (animation.ok() && (animation.frames.isEmpty() || !animation.error_text.isEmpty()))
        std::abort();
    if (animation.frames.size() > apng::max_frames || animation.frame_bytes() > limit_bytes)
        std::abort();
    for (const apng::Frame &frame : animation.frames) {
        if (frame.image.size() != animation.canvas || frame.delay_den == 0
            || !QRect(QPoint(0, 0), animation.canvas).contains(frame.region))
            std::abort();
    }
}

QByteArray with_right_crcs(QByteArray bytes)
{
    bytes.detach();
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
        const quint32 length = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8
                               | p[3];
        if (qint64(length) > bytes.size() - at - 12)
            break;
        const uLong crc = crc32(0L, p + 4, uInt(length) + 4);
        char *out = bytes.data() + at + 8 + length;
        out[0] = char(crc >> 24);
        out[1] = char(crc >> 16);
        out[2] = char(crc >> 8);
        out[3] = char(crc);
        at += 12 + qsizetype(length);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // A lower limit than the default keeps each run short; the bounds are the same code.
    QImageReader::setAllocationLimit(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qint64 limit_bytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                   qsizetype(size));
    check(apng::decode(raw), limit_bytes);
    const QByteArray fixed = with_right_crcs(raw);
    if (fixed != raw)
        check(apng::decode(fixed), limit_bytes);
    return 0;
}
