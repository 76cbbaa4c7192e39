#ifndef PELLAVO_ANIMATION_PLAYER_H
#define PELLAVO_ANIMATION_PLAYER_H

#include "animation_cache.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

class QLabel;

// Plays the animated stickers shown in the grid: each on its own delays and number of plays,
// resting on its last frame after the last play. One timer serves every picture, woken for the
// next frame that is due. A sticker's place in its animation belongs to its path, not to its
// label, so that a rebuild hands the new labels the frames where the old ones were. The frames
// come from the cache as they are ready; until then a label shows its still. The player holds
// no frame of its own: what the cache lets go of is gone.
class AnimationPlayer : public QObject
{
    Q_OBJECT

public:
    explicit AnimationPlayer(QObject *parent = nullptr);

    // Off, nothing plays and nothing is decoded; every switch on starts from the first frames.
    bool is_on() const { return on; }
    void set_on(bool on);

    // A rebuild hands over its pictures between these two calls; a sticker not handed over
    // again stops.
    void begin_build();
    void end_build();

    // label shows the sticker at path in a box of that size from now on. A still is left as
    // the label shows it.
    void attach(QLabel *label, const QString &path, const QSize &box, AnimationCache::Fit fit);

    // The grid gave label its still only now: kept for when playing stops, and covered again by
    // the frame playing.
    void still_shown(QLabel *label, const QString &path);

    // Stickers that have frames still to come, waiting ones included.
    int playing() const;
    // Stickers handed over whose frames are still being made.
    int waiting() const;
    bool timer_active() const { return timer.isActive(); }
    const AnimationCache &cache() const { return frames; }

    // A line for the window when the memory bound keeps stickers from playing in full; empty
    // otherwise.
    QString notice() const;

signals:
    void notice_changed();

private:
    struct Track
    {
        QPointer<QLabel> label;
        QPixmap still;             // what the label showed when handed over
        AnimationCache::Clip clip; // empty while waiting for its frames
        int frame = 0;             // shown now
        quint32 loops = 0;         // finished
        qint64 due = 0;            // when the frame shown now ends, on the player's clock
        bool resting = false;      // on its last frame for good
        bool handed_over = false;
    };

    void frames_ready(const QString &path);
    void replanned();
    void start(Track &track, const AnimationCache::Clip &clip);
    void advance();
    void schedule();
    void step(Track &track) const;

    bool on = false;
    AnimationCache frames;
    QHash<QString, Track> tracks;
    QList<AnimationCache::Wanted> wanted; // handed over in the build under way
    QTimer timer{this};
    QElapsedTimer clock;
};

#endif // PELLAVO_ANIMATION_PLAYER_H
