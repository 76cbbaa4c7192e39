#ifndef PELLAVO_ANIMATION_CACHE_H
#define PELLAVO_ANIMATION_CACHE_H

#include "regular_file.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The frames of animated stickers, decoded once per file and scaled once per box, so that
// playing decodes nothing and a rebuild finds its frames ready. Every lookup checks the file's
// identity on disk first, as the still images' cache does.
// The bound counts the decoded frames and the scaled ones. Past it the decoded frames go first,
// those of files scaled for the box last asked for before the others, least recently used first
// (they are needed again only for another box), then whole files.
class AnimationCache
{
public:
    // How a picture fills its box: fitted inside it with its aspect ratio kept, or that fitted
    // picture stretched to the whole box, as a reorder tile paints it.
    enum class Fit { Fitted, Stretched };

    struct Clip
    {
        quint64 serial = 0; // the decode these frames come from; a file read anew gets another
        QList<QPixmap> frames;
        QList<int> delays_ms; // how long each frame stays, at least min_delay_ms
        quint32 plays = 0;    // 0: without end

        // A still, or an animation of a single frame, has nothing to play.
        bool playable() const { return frames.size() > 1; }
    };

    // A frame shown for less, 0 included, is shown this long, so that an endless animation of
    // empty delays cannot keep the processor busy.
    static constexpr int min_delay_ms = 10;

    explicit AnimationCache(qint64 max_bytes = qint64(256) * 1024 * 1024);

    // The frames of the animated PNG at path for box; a clip with nothing to play when the file
    // is a still, damaged, gone or not a regular file.
    Clip clip(const QString &path, const QSize &box, Fit fit);

    // Decodes and scales side by side, on worker threads, every file of paths that clip() would
    // have to decode or scale for box and fit, so that the lookups after it find them ready.
    void prepare(const QStringList &paths, const QSize &box, Fit fit);

    // Forgets every file not in paths.
    void keep_only(const QStringList &paths);

    qint64 held_bytes() const { return total_bytes; }
    // How many files were decoded as animations since construction.
    int decodes() const { return decode_count; }

private:
    struct Entry
    {
        regular_file::Identity identity;
        quint64 serial = 0;
        QList<QImage> decoded; // empty for a still, or once let go of
        QList<int> delays_ms;
        quint32 plays = 0;
        bool animated = false;
        QSize box;
        Fit fit = Fit::Fitted;
        QList<QPixmap> scaled; // for box and fit
        qint64 decoded_bytes = 0;
        qint64 scaled_bytes = 0;
        quint64 last_use = 0;
    };

    // What reading a file gave; made on any thread.
    struct Decoded
    {
        bool readable = false;
        regular_file::Identity identity;
        bool decoded = false; // an animation's chunks were there, and went to the decoder
        bool animated = false;
        QList<QImage> frames;
        QList<int> delays_ms;
        quint32 plays = 0;
        qint64 bytes = 0;
    };
    static Decoded read(const QString &path);

    using Iterator = QHash<QString, Entry>::iterator;
    // Whether a lookup for box and fit has to decode the file of this identity first.
    bool must_decode(const QString &path, const regular_file::Identity &identity, const QSize &box,
                     Fit fit) const;
    // The entry for what was read, or none when nothing could be.
    Iterator store(const QString &path, Decoded decoded);
    // frames scaled for box and fit; a frame that repeats an earlier one shares its result.
    static QList<QImage> scaled_frames(const QList<QImage> &frames, const QSize &box, Fit fit);
    void set_scaled(Entry &entry, const QList<QImage> &scaled, const QSize &box, Fit fit);
    Clip clip_of(const Entry &entry) const;
    void forget(Iterator it);
    void evict_beyond_bound();

    QHash<QString, Entry> entries;
    qint64 max_bytes;
    qint64 total_bytes = 0;
    QSize last_box; // of the latest lookup, whose files keep their decoded frames longest
    Fit last_fit = Fit::Fitted;
    quint64 clock = 0;
    quint64 next_serial = 1;
    int decode_count = 0;
};

#endif // PELLAVO_ANIMATION_CACHE_H
