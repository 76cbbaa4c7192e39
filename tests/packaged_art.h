#ifndef PELLAVO_PACKAGED_ART_H
#define PELLAVO_PACKAGED_ART_H

// Artwork nobody here drew, from Debian's clip art package, fitted at test time into stickers as
// a careful creator fits them (transparent, 10 px margins, even sizes), and then with one defect
// applied at a time. The package is the source: no file of it is copied into the repository, and
// without it this part of the corpus is skipped.

#include "corpus_fixtures.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <optional>

namespace packaged_art {

using corpus_fixtures::Sample;

// A package of artwork: its name, where its PNG files are, and whether it is pixel art, which a
// careful creator scales up by whole steps without smoothing.
struct Source
{
    QString package;
    QString folder;
    bool pixel_art = false;
    int count = 0; // of the pieces taken from it
};

inline QList<Source> sources()
{
    return {{QStringLiteral("openclipart-png"), QStringLiteral("/usr/share/openclipart/png"), false,
             200},
            {QStringLiteral("pingus-data"), QStringLiteral("/usr/share/games/pingus/data/images"),
             true, 120}};
}

// The box of the pixels with any alpha.
inline QRect content_box(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The art's box scaled into area, the aspect kept, averaged in premultiplied alpha as an
// editor's export does, and drawn centred in it.
inline void draw_fitted(QPainter &painter, const QImage &art, const QRect &area, bool pixel_art)
{
    const QImage cropped = art.copy(content_box(art));
    QSize size = cropped.size().scaled(area.size(), Qt::KeepAspectRatio);
    const int steps = size.width() / cropped.width();
    if (pixel_art && steps >= 1)
        size = cropped.size() * steps;
    const QImage scaled = cropped.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .scaled(size, Qt::IgnoreAspectRatio,
                                          pixel_art && steps >= 1 ? Qt::FastTransformation
                                                                  : Qt::SmoothTransformation);
    painter.drawImage(area.x() + (area.width() - size.width()) / 2,
                      area.y() + (area.height() - size.height()) / 2, scaled);
}

// The sticker's canvas: the art's box scaled to fit 350 x 300, 10 px around it, even.
inline QSize canvas_for(const QImage &art)
{
    const QSize size = content_box(art).size().scaled(QSize(350, 300), Qt::KeepAspectRatio);
    auto even = [](int n) { return n + n % 2; };
    return QSize(std::min(370, even(size.width() + 20)), std::min(320, even(size.height() + 20)));
}

inline QImage fitted(const QImage &art, bool pixel_art)
{
    QImage image = corpus_fixtures::canvas(canvas_for(art));
    QPainter painter(&image);
    draw_fitted(painter, art, image.rect().adjusted(10, 10, -10, -10), pixel_art);
    painter.end();
    return image;
}

// Pieces a creator would start from: an alpha channel, clear corners, room to fit.
inline bool usable(const QImage &art)
{
    if (art.isNull() || !art.hasAlphaChannel() || std::min(art.width(), art.height()) < 48)
        return false;
    for (const QPoint &corner :
         {QPoint(0, 0), QPoint(art.width() - 1, 0), QPoint(0, art.height() - 1),
          QPoint(art.width() - 1, art.height() - 1)}) {
        if (qAlpha(art.pixel(corner)) != 0)
            return false;
    }
    const QRect box = content_box(art);
    return box.width() >= 32 && box.height() >= 32 && box.width() <= 4 * box.height()
           && box.height() <= 4 * box.width();
}

// count pieces spread evenly over the package's files in name order, each a picture of its
// own once fitted; their paths relative to the package's folder.
inline QList<QPair<QString, QImage>> pieces(const Source &source)
{
    const QString &root = source.folder;
    const int count = source.count;
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    QList<QPair<QString, QImage>> chosen;
    QSet<QByteArray> seen;
    if (files.isEmpty())
        return chosen;
    const double step = double(files.size()) / count;
    for (int i = 0; i < count; ++i) {
        // The first usable file from this piece's place on.
        for (qsizetype k = qsizetype(i * step); k < qsizetype((i + 1) * step); ++k) {
            QImageReader reader(files[k]);
            if (reader.size().isValid()
                && qint64(reader.size().width()) * reader.size().height() > 4000 * 4000)
                continue;
            const QImage art = reader.read().convertToFormat(QImage::Format_ARGB32);
            if (!usable(art))
                continue;
            const QImage sticker = fitted(art, source.pixel_art);
            const QByteArray hash = QCryptographicHash::hash(
                    QByteArray::fromRawData(reinterpret_cast<const char *>(sticker.constBits()),
                                            sticker.sizeInBytes()),
                    QCryptographicHash::Sha1);
            if (seen.contains(hash))
                continue;
            seen.insert(hash);
            chosen.append({files[k].mid(root.size() + 1), art});
            break;
        }
    }
    return chosen;
}

// A point outside the drawing's outline (clear all the way to one edge of the canvas), at least
// clear px from every pixel with any alpha and 12 px inside the canvas, for a stray mark; the
// first found in an order of places that the seed turns, or none.
inline std::optional<QPoint> clear_place(const QImage &image, int clear, int seed)
{
    const int w = image.width(), h = image.height();
    auto empty = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y <= std::min(h - 1, y1); ++y) {
            for (int x = std::max(0, x0); x <= std::min(w - 1, x1); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
            }
        }
        return true;
    };
    const int columns = 7, rows = 7;
    for (int k = 0; k < columns * rows; ++k) {
        const int cell = (k * 17 + seed * 11) % (columns * rows);
        const int x = 12 + (w - 26) * (cell % columns) / (columns - 1);
        const int y = 12 + (h - 26) * (cell / columns) / (rows - 1);
        if (empty(x - clear, y - clear, x + clear, y + clear)
            && (empty(0, y, x, y) || empty(x, y, w - 1, y) || empty(x, 0, x, y)
                || empty(x, y, x, h - 1)))
            return QPoint(x, y);
    }
    return std::nullopt;
}

// Of the outline of the art cut out of white, the share in percent that the cut turned into a
// fringe: pixels the art had only partly covered beside an opaque one, now opaque and lighter
// than the art's colour there. Art whose edges fall on whole pixels, or that is faint, gets none.
inline int fringe_percent(const QImage &art, const QImage &cut)
{
    qint64 fringe = 0, outline = 0;
    for (int y = 1; y + 1 < cut.height(); ++y) {
        for (int x = 1; x + 1 < cut.width(); ++x) {
            const QRgb p = cut.pixel(x, y);
            if (qAlpha(p) < 16
                || std::min({qAlpha(cut.pixel(x - 1, y)), qAlpha(cut.pixel(x + 1, y)),
                             qAlpha(cut.pixel(x, y - 1)), qAlpha(cut.pixel(x, y + 1))})
                           >= 16)
                continue;
            ++outline;
            const QRgb a = art.pixel(x, y);
            const bool beside_core = std::max({qAlpha(art.pixel(x - 1, y)),
                                               qAlpha(art.pixel(x + 1, y)),
                                               qAlpha(art.pixel(x, y - 1)),
                                               qAlpha(art.pixel(x, y + 1))})
                                     >= 240;
            fringe += qAlpha(a) < 224 && beside_core && qGray(p) >= qGray(a) + 24;
        }
    }
    return outline ? int(fringe * 100 / outline) : 0;
}

// The clean stickers, with the findings the source art itself earns (strays in the drawing as
// it is packaged), by the piece's path.
inline QList<Sample> clean_samples(const Source &source,
                                   const QList<QPair<QString, QImage>> &pieces,
                                   const QHash<QString, QStringList> &earned)
{
    QList<Sample> samples;
    for (const auto &[path, art] : pieces)
        samples.append(
                {path, corpus_fixtures::png_of(fitted(art, source.pixel_art)), earned.value(path)});
    return samples;
}

// One defect at a time: every piece on a light card hugging the drawing (the gaps from 0 to
// 12 px in turn) and cut out of white with a magic wand, and each in turn with a lone stray,
// four identical taps of a round brush, or a haze inset from the canvas too faint to see.
inline QList<Sample> defect_samples(const Source &source,
                                    const QList<QPair<QString, QImage>> &pieces)
{
    QList<Sample> samples;
    const QColor cards[] = {Qt::white, QColor("#FFF6E0"), QColor("#F4F4F4")};
    int n = 0;
    for (const auto &[path, art] : pieces) {
        const QSize size = canvas_for(art);
        // Every piece on a card, the gaps taking turns.
        {
            const int gap = n % 13;
            QImage image = corpus_fixtures::canvas(size);
            QPainter painter(&image);
            const QRect card = image.rect().adjusted(4, 4, -4, -4);
            painter.fillRect(card, cards[n % 3]);
            draw_fitted(painter, art, card.adjusted(gap, gap, -gap, -gap), source.pixel_art);
            painter.end();
            samples.append({QStringLiteral("%1, on a card %2 px around").arg(path).arg(gap),
                            corpus_fixtures::png_of(image),
                            {"ring"}});
        }
        // Every piece cut out of white with a wand, where that leaves a fringe.
        {
            // Scaled smoothly (pixel art too, as on white its hard edges then mix with white),
            // laid on white and cut out.
            QImage soft = corpus_fixtures::canvas(size);
            QPainter painter(&soft);
            draw_fitted(painter, art, soft.rect().adjusted(10, 10, -10, -10), false);
            painter.end();
            QImage on_white = corpus_fixtures::canvas(size, Qt::white);
            painter.begin(&on_white);
            painter.drawImage(0, 0, soft);
            painter.end();
            const QImage cut = corpus_fixtures::wand_cut(on_white, 24);
            if (fringe_percent(soft, cut) >= 15)
                samples.append({QStringLiteral("%1, cut out of white").arg(path),
                                corpus_fixtures::png_of(cut),
                                {"halo"}});
        }
        const QImage clean = fitted(art, source.pixel_art);
        switch (n % 3) {
        case 0: { // a lone stray
            QImage image = clean;
            if (const auto at = clear_place(image, 14, n)) {
                corpus_fixtures::speck(image, *at, 3 + n % 4, n);
                samples.append({QStringLiteral("%1, a stray").arg(path),
                                corpus_fixtures::png_of(image),
                                {"specks"}});
            }
            break;
        }
        case 1: { // four identical 2 x 2 taps, scattered
            QImage image = clean;
            int placed = 0;
            for (int k = 0; k < 4; ++k) {
                if (const auto at = clear_place(image, 14, n + 5 * k)) {
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx)
                            image.setPixel(*at + QPoint(dx, dy), qRgba(40, 30, 30, 255));
                    }
                    ++placed;
                }
            }
            if (placed == 4)
                samples.append({QStringLiteral("%1, four taps").arg(path),
                                corpus_fixtures::png_of(image),
                                {"specks"}});
            break;
        }
        default: { // a haze below the visible alpha, inset from the canvas
            QImage image = corpus_fixtures::canvas(size);
            QPainter painter(&image);
            painter.fillRect(image.rect().adjusted(4, 4, -4, -4), QColor(255, 255, 255, 6 + n % 10));
            painter.drawImage(0, 0, clean);
            painter.end();
            samples.append({QStringLiteral("%1, a haze at alpha %2").arg(path).arg(6 + n % 10),
                            corpus_fixtures::png_of(image),
                            {"ring"}});
            break;
        }
        }
        ++n;
    }
    return samples;
}

} // namespace packaged_art

#endif // PELLAVO_PACKAGED_ART_H
