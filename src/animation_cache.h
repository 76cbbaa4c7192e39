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
// least recently used first (they are needed again only for another box), then whole files.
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

    bool decode(const QString &path, Entry &entry);
    void scale(Entry &entry, const QSize &box, Fit fit);
    Clip clip_of(const Entry &entry) const;
    void forget(QHash<QString, Entry>::iterator it);
    void evict_beyond_bound();

    QHash<QString, Entry> entries;
    qint64 max_bytes;
    qint64 total_bytes = 0;
    quint64 clock = 0;
    quint64 next_serial = 1;
    int decode_count = 0;
};

#endif // PELLAVO_ANIMATION_CACHE_H
