/*
 * Finds repeated pictures by hashing each sticker's decoded frames and, where a hash has come up
 * before, comparing pixels with the earlier stickers filed under it. Hash and comparison both read
 * frames as premultiplied ARGB32 through premultiplied_rows, so they agree on what counts as the
 * same pixel. Between stickers only paths are kept, plus the frames of the one decoded again last.
 */
#include "duplicate_rules.h"

#include <QHashFunctions>

#include <cstring>

namespace set_check {

namespace {

// Rows converted a strip at a time, so that an image in another format is never copied whole.
constexpr int strip_rows = 64;

// Rows first to first + count of image as premultiplied ARGB32, sharing the pixels when they
// are in that format already.
QImage premultiplied_rows(const QImage &image, int first, int count)
{
    // Wraps the rows in place without copying, so a strip returned in this format is valid only
    // while image lives.
    QImage strip(image.constScanLine(first), image.width(), count, image.bytesPerLine(),
                 image.format());
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        return strip;
    // The wrapping constructor takes no colour table, and without one an indexed image's pixels
    // would lose their colours in the conversion.
    if (!image.colorTable().isEmpty())
        strip.setColorTable(image.colorTable());
    return strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Calls row(y, pixels) for every row of image as premultiplied ARGB32, until it returns false.
template<typename Row>
bool each_row(const QImage &image, Row row)
{
    for (int first = 0; first < image.height(); first += strip_rows) {
        // 150 rows go as 64, 64 and 22.
        const int count = qMin(strip_rows, image.height() - first);
        const QImage strip = premultiplied_rows(image, first, count);
        for (int y = 0; y < count; ++y) {
            if (!row(first + y, reinterpret_cast<const QRgb *>(strip.constScanLine(y))))
                return false;
        }
    }
    return true;
}

} // namespace

quint64 pixel_hash(const QList<QImage> &frames)
{
    quint64 hash = quint64(frames.size());
    for (const QImage &frame : frames) {
        const quint64 size[2] = {quint64(frame.width()), quint64(frame.height())};
        // Each hash seeds the next, so the order of frames counts, and the size keeps a plain 2 x
        // 8 apart from a 4 x 4.
        hash = qHashBits(size, sizeof size, size_t(hash));
        const size_t row_bytes = size_t(frame.width()) * sizeof(QRgb);
        each_row(frame, [&](int, const QRgb *pixels) {
            hash = qHashBits(pixels, row_bytes, size_t(hash));
            return true;
        });
    }
    return hash;
}

bool same_frames(const QList<QImage> &a, const QList<QImage> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size())
            return false;
        const QImage &other = b[k];
        const size_t row_bytes = size_t(other.width()) * sizeof(QRgb);
        QImage strip;
        const bool same = each_row(a[k], [&](int y, const QRgb *pixels) {
            if (y % strip_rows == 0)
                strip = premultiplied_rows(other, y, qMin(strip_rows, other.height() - y));
            return std::memcmp(pixels, strip.constScanLine(y % strip_rows), row_bytes) == 0;
        });
        if (!same)
            return false;
    }
    return true;
}

Duplicates::Duplicates(Findings &findings, Frames decode_again)
    : findings(findings)
    , decode_again(std::move(decode_again))
{}

const QList<QImage> &Duplicates::earlier(const QString &path)
{
    if (path != again_path) {
        // Let go first, so that two earlier stickers are not held in memory at once.
        again_frames.clear();
        again_frames = decode_again(path);
        again_path = path;
    }
    return again_frames;
}

void Duplicates::add(const QString &path, const QList<QImage> &frames)
{
    // Two empty lists would hash and compare as equal, making undecodable stickers duplicates of
    // each other.
    if (frames.isEmpty())
        return;
    QStringList &same_hash = firsts[pixel_hash(frames)];
    for (const QString &first : std::as_const(same_hash)) {
        if (same_frames(earlier(first), frames)) {
            findings.add(path, Rule::Duplicate,
                         QStringLiteral("%1 と同じ画像です — 別の絵にしてください")
                                 .arg(readable_file_name(first)));
            return;
        }
    }
    // Reached only by a new picture, so a third copy is also reported against the first.
    same_hash.append(path);
}

} // namespace set_check
