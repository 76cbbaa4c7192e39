#ifndef PELLAVO_ANIMATION_CACHE_H
#define PELLAVO_ANIMATION_CACHE_H

#include "regular_file.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// The frames of the animated stickers a build shows, decoded once per file and identity and
// scaled once per box, on the pool's threads: request() returns at once, ready() tells when a
// file's frames have come, and until then the grid shows the still.
//
// One bound, in bytes, covers every decoded and scaled frame held and the canvas of each decode
// under way. It is planned before anything is decoded, from the files' chunks: when the frames
// of every file do not fit, each file keeps only every second, fourth, ... frame (and its last),
// the same most for all; when even two frames a file do not fit, the files past the bound in
// display order stay still and are not decoded at all. A zoom step or a rebuild never decodes a
// file whose frames are held: a new box scales them anew, and fewer frames are a subset of them.
class AnimationCache : public QObject
{
    Q_OBJECT

public:
    // How a picture fills its box: fitted inside it with its aspect ratio kept, or that fitted
    // picture stretched to the whole box, as a reorder tile paints it.
    enum class Fit { Fitted, Stretched };

    // A frame shown for less, 0 included, is shown this long, so that an endless animation of
    // empty delays cannot keep the processor busy.
    static constexpr int min_delay_ms = 10;

    // 512 MiB; PELLAVO_ANIMATION_MB in the environment sets another, in MiB.
    static qint64 default_bound();

    // The threads that read, decode and scale the frames.
    static QThreadPool *pool();

    explicit AnimationCache(qint64 max_bytes = default_bound(), QObject *parent = nullptr);
    ~AnimationCache() override;

    struct Wanted
    {
        QString path;
        QSize box;
        Fit fit = Fit::Fitted;
    };

    // The pictures of a build, in display order: forgets every other file, checks each file's
    // identity on disk, plans the frames within the bound and has the pool make what is
    // missing. Returns at once.
    void request(const QList<Wanted> &wanted);

    // The frames of a file wanted, once ready() has told of them.
    struct Clip
    {
        quint64 serial = 0; // the decode these frames come from; a file read anew gets another
        int frames = 0;
        QList<int> delays_ms; // how long each frame stays, at least min_delay_ms
        quint32 plays = 0;    // 0: without end

        bool playable() const { return frames > 1; }
    };
    // Nothing to play for a still, a damaged file, one left still by the bound, or one whose
    // frames have not come yet.
    Clip clip(const QString &path) const;
    // Frame index of the clip at path, scaled for the box asked for.
    QPixmap frame(const QString &path, int index) const;
    // A file wanted that may still get frames: its facts or frames are being made.
    bool waiting(const QString &path) const;
    // Anything under way.
    bool busy() const;

    // What the latest plan had to leave out to stay within the bound.
    struct Limits
    {
        int animated = 0; // files wanted that are animations
        int reduced = 0;  // of them, played with fewer frames
        int still = 0;    // of them, left still
    };
    Limits limits() const { return limits_; }

    qint64 max_bytes() const { return bound; }
    // Every decoded and scaled frame held, each pixel buffer once.
    qint64 held_bytes() const;
    // How many files were decoded as animations since construction.
    int decodes() const { return decode_count; }

signals:
    // The frames of path are ready for the box it was asked for.
    void ready(const QString &path);
    // A plan was made: limits() may have changed, and files may have gone back to their still.
    void planned();

private:
    struct Facts
    {
        bool animated = false;
        int frames = 0;
        QSize canvas;
    };

    // What a job made, on any thread.
    struct Made
    {
        quint64 job = 0;
        bool readable = false;
        regular_file::Identity identity;
        Facts facts;
        bool decoded = false; // went to the decoder
        QList<QImage> kept;   // every step-th frame and the last, decoded
        QList<int> delays_ms; // of every frame of the file
        quint32 plays = 0;
        QList<QImage> scaled; // of kept, for the job's box
    };

    struct Entry
    {
        regular_file::Identity identity;
        bool probed = false;
        Facts facts;
        quint64 serial = 0;
        int step = 0; // of the frames in decoded; 0 while none are
        QList<QImage> decoded;
        QList<int> all_delays_ms;
        quint32 plays = 0;
        QSize box;
        Fit fit = Fit::Fitted;
        QList<QImage> scaled; // of decoded, for box and fit, as the screen's pixmaps hold them
        QList<QPixmap> shown; // the same pixels as pixmaps
        quint64 job = 0;      // under way; 0 when none
        enum class Job { Probe, Decode, Scale } job_kind = Job::Probe;
        std::shared_ptr<std::atomic_bool> job_stale;
        int job_step = 0;
        QSize job_box;
        Fit job_fit = Fit::Fitted;
    };

    struct Plan
    {
        QSize box;
        Fit fit = Fit::Fitted;
        int step = 0; // 0: left still
    };

    void plan();
    void apply(const QString &path, Entry &entry, const Plan &plan);
    void start(const QString &path, Entry &entry, Entry::Job kind, const Plan &plan);
    static void cancel(Entry &entry);
    void take(const QString &path, const std::shared_ptr<Made> &made);
    static void let_go(QList<QImage> &frames);
    static void drop_frames(Entry &entry);
    static void let_go_scaled(Entry &entry);
    static void set_scaled(Entry &entry, QList<QImage> scaled);
    static Facts facts_of(const QByteArray &bytes);
    static Made probe(const QString &path);
    static Made decode(const QString &path, int step, const QSize &box, Fit fit);
    static QList<QImage> scaled_frames(const QList<QImage> &frames, const QSize &box, Fit fit);
    static int kept_count(int frames, int step);
    static QList<int> kept_indices(int frames, int step);

    QHash<QString, Entry> entries;
    QHash<QString, Plan> wanted_now; // of the latest request
    QStringList wanted_order;
    Limits limits_;
    qint64 bound;
    quint64 next_serial = 1;
    quint64 next_job = 1;
    int decode_count = 0;
    QList<QFuture<void>> in_flight;
    std::shared_ptr<std::atomic_bool> cancelled;
};

#endif // PELLAVO_ANIMATION_CACHE_H
