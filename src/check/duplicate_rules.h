#ifndef PELLAVO_DUPLICATE_RULES_H
#define PELLAVO_DUPLICATE_RULES_H

#include "findings.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>

#include <functional>

// Stickers that show the same picture.
namespace set_check {

// duplicate, told as the stickers are checked one by one: each sticker's frames are hashed as
// shown and then let go. Only when two hashes are equal are the pictures compared pixel by pixel,
// the earlier one decoded again for it.
class Duplicates
{
public:
    // A sticker's frames as shown, as the check decoded them; none when it does not decode.
    using Frames = std::function<QList<QImage>(const QString &path)>;

    Duplicates(Findings &findings, Frames decode_again);

    // The next sticker in display order. An animation is a duplicate when every frame is.
    void add(const QString &path, const QList<QImage> &frames);

private:
    const QList<QImage> &earlier(const QString &path);

    Findings &findings;
    Frames decode_again;
    QHash<quint64, QStringList> firsts; // per hash, the first sticker of each different picture
    QString again_path;                 // the earlier sticker decoded last, while it is asked for
    QList<QImage> again_frames;
};

// A hash of the frames' pixels as shown: premultiplied, so that a fully transparent pixel is the
// same whatever colour it hides, and the same for every format that shows the same pixels.
quint64 pixel_hash(const QList<QImage> &frames);
// Whether the frames show the same pixels, by the same measure.
bool same_frames(const QList<QImage> &a, const QList<QImage> &b);

} // namespace set_check

#endif // PELLAVO_DUPLICATE_RULES_H
