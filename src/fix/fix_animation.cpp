/*
 * Turns one planned task of an animated sticker set into finished bytes, together with what was
 * fixed and what stays wrong. fix_file sends a tab icon to fix_tab and other roles to
 * fix_animated, which reserves memory, reads the frames, fits count, timing and pixels, then size,
 * then bytes, and finally sorts the plan's findings into settled and still open. Tasks may run on
 * several threads; what they share here is one semaphore that bounds the memory of decoded frames.
 * Around this, add_frame_folders lets folders of frames stand in for stickers in a set, and
 * set_aside_frame_folders takes the findings about such folders out of a report.
 */
#include "fix_animation.h"

#include "animation_bytes.h"
#include "animation_cache.h"
#include "animation_size_fit.h"
#include "animation_timing_fit.h"
#include "apng.h"
#include "background_removal.h"
#include "fix_image.h"
#include "format_rules.h"
#include "frame_count_fit.h"
#include "frame_source.h"
#include "image_cache.h"
#include "native_name.h"
#include "natural_order.h"
#include "pixel_facts.h"
#include "png_facts.h"
#include "regular_file.h"
#include "set_rules.h"
#include "stamp_folder.h"

#include <QSemaphore>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <malloc.h>
#include <sys/stat.h>

namespace fix_animation {

namespace {

using animated_frames::Animation;
using check_rules::Limit;
using check_rules::Rule;
using fix_image::Action;
using fix_plan::Task;
using fix_set::File;
using set_check::Finding;
using set_check::Role;

constexpr qint64 mebibyte = 1024 * 1024;
// What fitting one sticker holds beyond its source frames: at most 20 fitted canvases of
// 320 x 270 several times over while the encoder tries its ways.
constexpr qint64 fitting_bytes = qint64(64) * mebibyte;

// One byte bound for the frames of every sticker being fixed at once, in MiB: a sticker waits
// for its share before it decodes.
QSemaphore &frame_bound()
{
    // Built once, on the first call, which C++ makes safe between threads. It counts whole
    // mebibytes because a QSemaphore counts in int.
    static QSemaphore bound(int(AnimationCache::default_bound() / mebibyte));
    return bound;
}

// Must stay the number the semaphore starts with: BoundShare clamps to it, and a request above the
// semaphore's total would wait forever.
int bound_mib()
{
    return int(AnimationCache::default_bound() / mebibyte);
}

// Holds part of frame_bound for as long as it lives. A thread should hold one at a time: two
// threads that each hold a part and wait for more could block each other for good.
class BoundShare
{
public:
    // A sticker that needs more than the whole bound asks for all of it, so it waits until no
    // other share is out and then runs alone.
    explicit BoundShare(int mib)
        : mib(std::clamp(mib, 1, bound_mib()))
    {
        // The member, not the parameter of the same name: the parameter is not clamped, and the
        // destructor gives back the member's amount.
        frame_bound().acquire(this->mib);
    }
    ~BoundShare() { frame_bound().release(mib); }
    // A copy would release the same permits a second time and raise the bound.
    BoundShare(const BoundShare &) = delete;
    BoundShare &operator=(const BoundShare &) = delete;

private:
    int mib;
};

bool has(const QList<Finding> &findings, Rule rule)
{
    return std::any_of(findings.begin(), findings.end(),
                       [rule](const Finding &f) { return f.rule == rule; });
}

QImage first_image(const Animation &animation)
{
    return animation.frames.isEmpty() ? QImage() : animation.frames.first().image;
}

// The frames go over as ARGB32 with unmultiplied alpha. Numerator and denominator of a delay must
// already fit 16 bits, the width APNG stores them in, as a larger value would wrap in the cast.
apng_writer::Animation for_writer(const Animation &animation)
{
    apng_writer::Animation written;
    written.size = animation.size;
    written.plays = animation.plays;
    for (const animated_frames::Frame &frame : animation.frames)
        written.frames.append({frame.image.convertToFormat(QImage::Format_ARGB32),
                               quint16(frame.delay.num), quint16(frame.delay.den)});
    return written;
}

// A kilobyte is 1000 bytes here and the division drops the rest, so 1999 bytes read as 1 KB.
QString kilobytes(qint64 bytes)
{
    return QStringLiteral("%1 KB").arg(bytes / 1000);
}

// A play count of 0 stands for endless repeating, so it gets its own wording instead of a number.
QString timing_text(const Animation &animation)
{
    const QString loop = animation_timing_fit::seconds_text(animation.loop());
    return animation.plays == 0
                   ? QStringLiteral("1 ループ %1 秒・いつまでも繰り返す").arg(loop)
                   : QStringLiteral("1 ループ %1 秒・%2 回").arg(loop).arg(animation.plays);
}

// What read_source hands back. For a frame folder bytes stays empty and error stays 0, so a caller
// that wants to copy the original has to rule out folders first.
struct Read
{
    frame_source::Source source;
    QByteArray bytes; // an APNG's own, for a copy
    int error = 0;    // errno when the file could not be read
};

// With most above 0, a frame folder's frames beyond most are not decoded (frame_source).
Read read_source(const QString &path, int fps, qint64 max_bytes, int least = 0, int most = 0)
{
    Read read;
    if (is_frame_folder(path)) {
        read.source = frame_source::read_folder(path, fps, max_bytes, least, most);
        return read;
    }
    // A file that cannot be read is stored as a source with a rule and a message, which
    // source_finding can report like a failure of the reader itself.
    regular_file::Contents contents = regular_file::read(path, set_check::read_limit);
    if (!contents.ok()) {
        read.error = contents.error;
        read.source.rule = Rule::Unreadable;
        read.source.error = QStringLiteral("読めません");
        return read;
    }
    // Moved into the result before decoding, so that fix_animated still has the original bytes
    // when it decides to copy the file after all.
    read.bytes = std::move(contents.bytes);
    read.source = frame_source::read_apng(read.bytes, max_bytes);
    return read;
}

// The frames as the rules want them, before size and bytes: count, timing, then the opt-in
// pixel fixes on every frame.
// count is the source's own frame count, of which a frame folder's reader may have kept fewer.
Animation fit_frames(const Animation &source, int count, const Task &task,
                     const fix_plan::Options &options, QList<Action> &done, QList<Finding> &unfixed,
                     bool from_folder)
{
    const auto limit = [&options](Limit which) { return check_rules::limit(options.kind, which); };
    // The count is settled before the timing, since the timing has to be fitted to the delays of
    // the frames that remain.
    Animation animation = frame_count_fit::fit(source, limit(Limit::FramesMin),
                                               limit(Limit::FramesMax));
    // Compared with count and not with source.frames: for a folder of 60 images of which the
    // reader kept 20, both lists hold 20 frames, yet the user must be told that 60 became 20.
    if (animation.frames.size() != count) {
        const bool fewer = animation.frames.size() < count;
        done.append({Rule::Frames,
                     fewer ? QStringLiteral("%1 フレームを %2 フレームにしました（同じ絵が続く"
                                            "フレームをまとめ、時間に沿って均等に残しました）")
                                     .arg(count)
                                     .arg(animation.frames.size())
                           : QStringLiteral("%1 フレームを %2 フレームにしました（各フレームを"
                                            "繰り返し、表示時間を分けました）")
                                     .arg(count)
                                     .arg(animation.frames.size())});
    }
    const animation_timing_fit::Timing timing = animation_timing_fit::fit(animation, options.kind);
    if (timing.loop_changed || timing.plays_changed || timing.zero_delays) {
        // One action covers all timing changes, under the most telling rule. A changed loop wins
        // even when there were also zero delays, which the text then adds in brackets; if only the
        // number of plays changed, the rule is PlayTime when the plan found that, otherwise Plays.
        const Rule rule = timing.zero_delays && !timing.loop_changed ? Rule::ZeroDelay
                          : timing.loop_changed                      ? Rule::LoopTime
                          : has(task.fixable, Rule::PlayTime)        ? Rule::PlayTime
                                                                     : Rule::Plays;
        done.append({rule, QStringLiteral("%1 を %2 にしました%3")
                                   .arg(timing_text(animation), timing_text(timing.animation),
                                        timing.zero_delays
                                                ? QStringLiteral("（表示時間 0 のフレームなし）")
                                                : QString())});
    }
    // Assigned only now, because the message above sets the old timing beside the new one.
    animation = timing.animation;
    if (has(task.fixable, Rule::DefaultImage))
        done.append({Rule::DefaultImage, QStringLiteral("1 フレーム目を静止画にしました")});

    // For an APNG the plan's flag decides alone; frames from a folder also follow the user's
    // option directly.
    const bool background = task.background || (from_folder && options.remove_background);
    const bool specks = task.specks || (from_folder && options.remove_specks);
    if (background) {
        // A sum over the frames: 1000 pixels cleared in each of 20 frames are reported as 20000.
        // Each frame is judged by its own border, so one without an even background adds 0 and
        // stays as it was. The frames must be ARGB32, since remove copies whole lines of QRgb.
        int cleared = 0;
        for (animated_frames::Frame &frame : animation.frames)
            cleared += background_removal::remove(frame.image).cleared;
        if (cleared > 0)
            done.append({has(task.fixable, Rule::Ring) ? Rule::Ring : Rule::Transparency,
                         QStringLiteral("背景の色をすべてのフレームで透明にしました（%1 px）")
                                 .arg(cleared)});
        else
            for (const Finding &finding : task.fixable) {
                // No frame had a background that could be cleared, so what the plan hoped to fix
                // this way goes to the open findings.
                if (finding.rule == Rule::Transparency || finding.rule == Rule::Ring)
                    unfixed.append(finding);
            }
    }
    // Comes after the background step, because a frame loses its specks only when it is measured
    // as transparent, and clearing the background can make it so.
    if (specks) {
        int removed = 0;
        const pixel_facts::Thresholds thresholds = fix_image::thresholds(options.kind);
        for (animated_frames::Frame &frame : animation.frames) {
            const pixel_facts::Facts facts = pixel_facts::measure(frame.image, thresholds);
            if (!facts.specks.isEmpty() && facts.transparent) {
                fix_image::remove_specks(frame.image, facts.specks);
                // Counted frame by frame: the same dot in 20 frames counts as 20.
                removed += int(facts.specks.size());
            }
        }
        if (removed > 0)
            done.append({Rule::Specks, QStringLiteral("離れた小さな点をすべてのフレームで %1 か所"
                                                      "消しました")
                                               .arg(removed)});
    }
    return animation;
}

// The best attempt of fit_bytes. The bytes and the animation come from the same attempt, so the
// sizes and frame counts reported match what is written. With fits false and bytes present, it is
// a result still over the budget.
struct Bytes
{
    animation_bytes::Encoded encoded;
    Animation animation; // what the bytes show
    bool fits = false;
};

// The bytes within budget, giving up frames (down to the least) and then size (down to the
// least the rules allow) only when the palette is not enough. Says what was given up.
Bytes fit_bytes(const Animation &fitted, const Animation &unsized,
                const animation_size_fit::Limits &limits, const fix_plan::Options &options,
                qint64 budget, QList<Action> &done)
{
    // At least 1 whatever the rules say, so that thinning cannot arrive at an animation without
    // frames.
    const int least = std::max(1, check_rules::limit(options.kind, Limit::FramesMin));
    Bytes best;
    // Encodes one candidate and remembers it in best when it is the first, when it is the first to
    // fit, or when nothing fits yet and it is smaller. Returns whether this candidate fits, which
    // ends the search.
    const auto attempt = [&](const Animation &animation) {
        const animation_bytes::Encoded encoded = animation_bytes::fit(for_writer(animation), budget);
        const bool fits = !encoded.bytes.isEmpty() && encoded.bytes.size() <= budget;
        if (best.encoded.bytes.isEmpty() || (fits && !best.fits)
            || (fits == best.fits && !fits && encoded.bytes.size() < best.encoded.bytes.size())) {
            best.encoded = encoded;
            best.animation = animation;
            best.fits = fits;
        }
        return fits;
    };
    const auto fewer = [&](const Animation &animation) {
        // frame counts from three quarters down to the least
        QList<int> counts;
        // Each count is three quarters of the last, rounded down. From 20 frames with a least of 5
        // this tries 15, 11, 8 and 6; the next would be 4, so the loop ends and the least itself
        // is added below. An animation already at the least gives an empty list and no attempt.
        for (int n = int(animation.frames.size()) * 3 / 4; n > least; n = n * 3 / 4)
            counts.append(n);
        if (animation.frames.size() > least)
            counts.append(least);
        for (const int n : counts) {
            // Each candidate is spread from the full animation, not from the one tried before, so
            // uneven gaps do not add up. The timing is fitted again because the frames and their
            // delays have changed.
            Animation thinner = animation_timing_fit::fit(frame_count_fit::spread(animation, n),
                                                          options.kind)
                                        .animation;
            // The counts fall, so the first one that fits is the highest of those tried.
            if (attempt(thinner))
                return true;
        }
        return false;
    };

    if (attempt(fitted))
        return best;
    const qsizetype frames = fitted.frames.size();
    if (fewer(fitted)) {
        done.append({Rule::FileSize, QStringLiteral("%1 に収めるためフレームを %2 から %3 に減らし"
                                                    "ました")
                                             .arg(kilobytes(budget))
                                             .arg(frames)
                                             .arg(best.animation.frames.size())});
        return best;
    }
    // The smallest scale the limits permit, tried last. With a floor of 0.95 the step of 0.92 is
    // skipped and just 0.95 is tried; with a floor of 1.0 both are skipped and the size stays.
    const double floor = animation_size_fit::least_factor(limits);
    for (const double factor : {0.92, floor}) {
        if (factor < floor || factor >= 1.0)
            continue;
        // Scaled from the unsized frames and not from the fitted ones, so the pixels are resampled
        // once and not twice.
        const Animation small = animation_size_fit::fit(unsized,
                                                        animation_size_fit::smaller(limits, factor))
                                        .animation;
        // A step that ends at the size already tried would repeat the same work; the floor is
        // still tried. The exact comparison holds, since factor is then a copy of floor.
        if (small.size == fitted.size && factor != floor)
            continue;
        // All frames at the smaller size come first; frames are given up only if that is still too
        // large.
        if (attempt(small) || fewer(small)) {
            done.append({Rule::FileSize,
                         QStringLiteral("%1 に収めるため %2 に縮小しました")
                                 .arg(kilobytes(budget),
                                      animation_size_fit::size_text(best.animation.size))});
            // The frame count is mentioned only when the smaller size alone was not enough.
            if (best.animation.frames.size() != frames)
                done.append({Rule::FileSize,
                             QStringLiteral("%1 に収めるためフレームを %2 から %3 に減らし"
                                            "ました")
                                     .arg(kilobytes(budget))
                                     .arg(frames)
                                     .arg(best.animation.frames.size())});
            return best;
        }
    }
    // Nothing fitted: the caller gets the remembered attempt with fits false, and done has no new
    // entries.
    return best;
}

// Puts the encoder's own part before the notes on frames and size. A reduced palette is always
// mentioned; without one, a line appears only when the source was over the budget and the new
// bytes are not.
void note_bytes(const Bytes &bytes, qint64 source_bytes, qint64 budget, QList<Action> &done)
{
    const qint64 size = bytes.encoded.bytes.size();
    if (bytes.encoded.colours > 0)
        done.prepend({Rule::FileSize, QStringLiteral("%1 に収めるため %2 色にしました（品質 %3）")
                                              .arg(kilobytes(budget))
                                              .arg(bytes.encoded.colours)
                                              .arg(bytes.encoded.quality)});
    else if (source_bytes > budget)
        done.prepend({Rule::FileSize, QStringLiteral("変わった部分だけを最大の圧縮で書き、%1 "
                                                     "バイトにしました")
                                              .arg(set_check::grouped(size))});
}

Finding too_large(const Made &made, const Bytes &bytes, qint64 budget)
{
    Finding finding;
    finding.file = made.file.task.file;
    finding.rule = Rule::FileSize;
    finding.severity = check_rules::severity(Rule::FileSize);
    // Each arg call fills the lowest markers still open, so the order must follow the text: %1 and
    // %2 together, then %3, then %4 and %5.
    finding.message = QStringLiteral("最も小さくしても %1 バイトです（%2・%3 フレーム%4）— %5 "
                                     "バイト以下にしてください")
                              .arg(set_check::grouped(bytes.encoded.bytes.size()),
                                   animation_size_fit::size_text(bytes.animation.size))
                              .arg(bytes.animation.frames.size())
                              .arg(bytes.encoded.colours > 0
                                           ? QStringLiteral("・%1 色").arg(bytes.encoded.colours)
                                           : QString(),
                                   set_check::grouped(budget));
    return finding;
}

Finding source_finding(const QString &file, const frame_source::Source &source)
{
    Finding finding;
    finding.file = file;
    finding.rule = source.rule;
    finding.severity = check_rules::severity(source.rule);
    finding.message = source.error;
    return finding;
}

// For the ways out where the planned fixes were not made. Names is left out because it does not
// depend on the pixels; fix_animated also counts it as settled.
void keep_findings(Made &made)
{
    for (const Finding &finding : made.file.task.fixable) {
        if (finding.rule != Rule::Names)
            made.file.unfixed.append(finding);
    }
}

// Hands the original bytes on unchanged. The preview is the first animation frame; a null image
// stays null through convertToFormat, so the test below still catches a file without one and
// decodes it as a still.
void copy_file(Made &made, const QByteArray &bytes)
{
    made.bytes = bytes;
    made.file.copied = true;
    made.after = apng::first_frame(bytes).convertToFormat(QImage::Format_ARGB32);
    if (made.after.isNull())
        made.after = set_check::decode(bytes);
}

// Only reports. The change itself comes from writing the file anew, so this belongs only where new
// bytes are made.
void note_colour(const Task &task, QList<Action> &done)
{
    for (const Finding &finding : task.fixable) {
        switch (finding.rule) {
        case Rule::Grayscale:
            done.append({finding.rule, QStringLiteral("グレースケールを RGBA にしました")});
            break;
        case Rule::BitDepth:
            done.append({finding.rule, QStringLiteral("8 ビットにしました")});
            break;
        case Rule::Profile:
            done.append({finding.rule, QStringLiteral("ICC プロファイルを外しました")});
            break;
        case Rule::Dpi:
            done.append({finding.rule, QStringLiteral("解像度の指定を外しました")});
            break;
        default:
            break;
        }
    }
}

// A negative size counts as 0, so the share then covers the fitting allowance alone: 64 MiB and
// the one added on top, 65 in all.
qint64 source_size(const QString &path, int most)
{
    const qint64 decoded = frame_source::decoded_bytes(path, most);
    return decoded < 0 ? 0 : decoded;
}

// The rules the steps here clear when their finding is there: a fresh write of the frames fits
// the size, the frames, the timing and the bytes, and drops what the colour warnings name.
bool handled(Rule rule)
{
    // Used for findings with no matching action, which fix_animated then drops in silence. A rule
    // not listed stays reported, so a new rule belongs here only once a step really settles it.
    switch (rule) {
    case Rule::Width:
    case Rule::Height:
    case Rule::LongSide:
    case Rule::Margin:
    case Rule::FileSize:
    case Rule::Frames:
    case Rule::Plays:
    case Rule::LoopTime:
    case Rule::PlayTime:
    case Rule::ZeroDelay:
    case Rule::DefaultImage:
    case Rule::Grayscale:
    case Rule::BitDepth:
    case Rule::Profile:
    case Rule::Dpi:
    case Rule::MainMissing:
    case Rule::MainSize:
        return true;
    default:
        return false;
    }
}

// A sticker, or main.png, as an APNG.
Made fix_animated(const Task &task, const fix_plan::Options &options)
{
    Made made;
    File &file = made.file;
    file.task = task;
    file.unfixed = task.unfixed;
    if (task.mode == Task::Leave || task.source.isEmpty())
        return made;
    const bool main = task.role == Role::Main;
    const bool folder = is_frame_folder(task.source);
    // False when the file is made from another sticker's frames, as main.png can be. Repairs to
    // that sticker are then not listed as repairs of this file.
    const bool own = task.source == task.file;
    // "05/" becoming 05.png keeps its name.
    if (folder && own && frame_source::sticker_name_of(task.source) == task.name)
        file.task.renamed = false;
    // A passing APNG of its own is copied without being decoded.
    if (task.mode == Task::Copy && !folder) {
        // A frame folder has no bytes of its own to copy, so even in Copy mode it goes on to be
        // encoded below.
        const regular_file::Contents contents = regular_file::read(task.source,
                                                                   set_check::read_limit);
        if (contents.ok()) {
            file.source_bytes = contents.bytes.size();
            copy_file(made, contents.bytes);
        }
        return made;
    }
    const qint64 bound = AnimationCache::default_bound();
    const int least = check_rules::limit(options.kind, Limit::FramesMin);
    const int most = check_rules::limit(options.kind, Limit::FramesMax);
    // Taken before any frame is decoded and held until the function returns, so it covers the
    // encoder too. 30 MiB of frames ask for 30 + 64 + 1 = 95; the extra one makes up for the
    // division rounding down. Being declared before read, it is released after the frames in read
    // are freed.
    const BoundShare share(int((source_size(task.source, most) + fitting_bytes) / mebibyte) + 1);
    // The reader may fill the bound less the fitting allowance, so that one sticker and the work
    // on it stay within the whole.
    Read read = read_source(task.source, options.fps, bound - fitting_bytes, least, most);
    file.source_bytes = read.source.bytes;
    if (!read.source.ok()) {
        // A folder, or a source borrowed from another sticker, leaves nothing to copy, so the
        // reader's message is reported; a borrowed one also keeps the plan's findings. An APNG of
        // its own is passed on unchanged with its findings.
        if (folder || !own) {
            file.unfixed.append(source_finding(folder ? task.source : task.file, read.source));
            if (!own)
                keep_findings(made);
        } else {
            // Empty when the file could not even be read; then no bytes are produced.
            if (!read.bytes.isEmpty())
                copy_file(made, read.bytes);
            keep_findings(made);
        }
        return made;
    }
    // A reference into read, valid only until the animation there is emptied below.
    const Animation &source = read.source.animation;
    made.before = first_image(source);

    QList<Action> done;
    if (folder && own)
        done.append({Rule::NotAnimated, QStringLiteral("%1 枚のフレームから %2 fps で APNG を作り"
                                                       "ました")
                                                .arg(read.source.frames)
                                                .arg(options.fps)});
    if (own)
        note_colour(task, done);
    // Fitted in count, timing and pixels but not in size. It is kept beside the sized version
    // because fit_bytes scales from it again.
    Animation unsized = fit_frames(source, read.source.frames, task, options, done, file.unfixed,
                                   folder);
    // source refers to this object and is empty from here on. read.bytes stays, for the copy made
    // when the budget cannot be met.
    read.source.animation = {}; // the source's frames go before the encoder's work begins
    if (!own || main) {
        // made from a sticker's frames: only what the made file shows is said
        done.clear();
    }
    const animation_size_fit::Limits limits
            = main ? animation_size_fit::box_limits(
                      QSize(check_rules::limit(options.kind, Limit::MainWidth),
                            check_rules::limit(options.kind, Limit::MainHeight)))
                   : animation_size_fit::sticker_limits(options.kind, !task.opaque);
    const animation_size_fit::Fitted sized = animation_size_fit::fit(unsized, limits);
    if (sized.changed && !main)
        done.append({sized.rule, sized.text});

    const qint64 budget = check_rules::limit(options.kind, Limit::FileBytesMax);
    // Kept apart from done so that note_bytes can put its line first among the byte notes without
    // moving ahead of the earlier steps.
    QList<Action> given_up;
    const Bytes bytes = fit_bytes(sized.animation, unsized, limits, options, budget, given_up);
    // The encoder gave nothing to write, so the result has no bytes and the plan's findings stay
    // open.
    if (bytes.encoded.bytes.isEmpty()) {
        keep_findings(made);
        return made;
    }
    if (!bytes.fits) {
        file.unfixed.append(too_large(made, bytes, budget));
        // An APNG of its own goes out unchanged, and the actions gathered in done are dropped with
        // the attempt. A folder or a borrowed source has no such original, so it goes on with the
        // bytes that are too large and the finding that says so.
        if (own && !folder) { // left as it is, the file's size said once, as reached
            copy_file(made, read.bytes);
            for (const Finding &finding : task.fixable) {
                if (finding.rule != Rule::Names && finding.rule != Rule::FileSize)
                    file.unfixed.append(finding);
            }
            return made;
        }
    } else {
        // main.png passes 0 as its source size, so the line about compression, which compares with
        // a source over the budget, is not said for it.
        note_bytes(bytes, main ? 0 : file.source_bytes, budget, given_up);
        done += given_up;
    }
    if (main) {
        const Rule rule = has(task.fixable, Rule::MainSize) ? Rule::MainSize : Rule::MainMissing;
        const QString text = QStringLiteral("%1 の絵から %2 × %3 px の APNG で作りました")
                                     .arg(set_check::readable_file_name(task.source))
                                     .arg(limits.most.width())
                                     .arg(limits.most.height());
        done.prepend({rule, text});
        // Making main.png anew answers every finding about it, so each gets the same text under
        // its own rule and counts as cleared in the loop below.
        for (const Finding &finding : task.fixable) {
            if (finding.rule != rule)
                done.append({finding.rule, text});
        }
    }
    made.bytes = bytes.encoded.bytes;
    made.after = first_image(bytes.animation);
    // What the plan counted on and no step here clears (a halo, say) stays, said.
    for (const Finding &finding : task.fixable) {
        // A finding is settled when it is about names or when an action carries its rule. One that
        // is neither settled nor already listed as open is added, unless handled names its rule: a
        // Width finding without an action is dropped, a Transparency finding without one stays.
        const bool cleared = finding.rule == Rule::Names
                             || std::any_of(done.begin(), done.end(), [&finding](const Action &a) {
                                    return a.rule == finding.rule;
                                });
        const bool said = std::any_of(file.unfixed.begin(), file.unfixed.end(),
                                      [&finding](const Finding &f) {
                                          return f.rule == finding.rule;
                                      });
        if (!cleared && !said && !handled(finding.rule))
            file.unfixed.append(finding);
    }
    file.fixed += done;
    return made;
}

// tab.png: a still, made from the first frame of a sticker.
Made fix_tab(const Task &task, const fix_plan::Options &options)
{
    Made made;
    File &file = made.file;
    file.task = task;
    file.unfixed = task.unfixed;
    if (task.mode == Task::Leave || task.source.isEmpty())
        return made;
    if (task.mode != Task::Make) {
        const regular_file::Contents contents = regular_file::read(task.source,
                                                                   set_check::read_limit);
        if (!contents.ok())
            return made;
        file.source_bytes = contents.bytes.size();
        made.before = set_check::decode(contents.bytes);
        // A still that passes, or one that cannot be decoded, goes out byte for byte; only the
        // second keeps its findings.
        if (task.mode == Task::Copy || made.before.isNull()) {
            made.bytes = contents.bytes;
            made.after = made.before;
            file.copied = true;
            if (task.mode != Task::Copy)
                keep_findings(made);
            return made;
        }
        const QImage image = fix_image::normalised(made.before);
        made.bytes = fix_image::encode(image, fix_image::dots_per_metre_72, true);
        made.after = image;
        note_colour(task, file.fixed);
        // This way rewrites the still without measuring the new bytes against the limit, so a
        // finding about the file size stays open.
        for (const Finding &finding : task.fixable) {
            if (finding.rule == Rule::FileSize)
                file.unfixed.append(finding);
        }
        return made;
    }
    // Room for one frame and the fitting allowance, taken before reading as in fix_animated.
    const BoundShare share(int((source_size(task.source, 1) + fitting_bytes) / mebibyte) + 1);
    const Read read = read_source(task.source, options.fps,
                                  AnimationCache::default_bound() - fitting_bytes, 1, 1);
    if (!read.source.ok()) {
        keep_findings(made);
        return made;
    }
    QImage image = first_image(read.source.animation);
    // QImage shares its pixels until one side writes. Clearing the background writes to image,
    // which then gets its own copy, so before still shows the untouched frame.
    made.before = image;
    // Done on the whole frame before icon_from fits it to the box, since remove finds the
    // background from the frame's own border.
    if (options.remove_background)
        background_removal::remove(image);
    const QSize box(check_rules::limit(options.kind, Limit::TabWidth),
                    check_rules::limit(options.kind, Limit::TabHeight));
    image = fix_image::icon_from(image, options.kind, box);
    if (image.isNull()) {
        keep_findings(made);
        return made;
    }
    made.bytes = fix_image::encode(image, fix_image::dots_per_metre_72, true);
    made.after = image;
    const Rule rule = has(task.fixable, Rule::TabSize) ? Rule::TabSize : Rule::TabMissing;
    const QString text = QStringLiteral("%1 の 1 フレーム目から %2 × %3 px で作りました")
                                 .arg(set_check::readable_file_name(task.source))
                                 .arg(box.width())
                                 .arg(box.height());
    file.fixed.append({rule, text});
    // The new icon answers all of the plan's findings, so the others are listed as fixed with the
    // same text.
    for (const Finding &finding : task.fixable) {
        if (finding.rule != rule)
            file.fixed.append({finding.rule, text});
    }
    return made;
}

} // namespace

Made fix_file(const Task &task, const fix_plan::Options &options)
{
    // May block until other tasks give back their share of the frame bound. Roles other than Tab
    // take the animated way.
    Made made = task.role == Role::Tab ? fix_tab(task, options) : fix_animated(task, options);
    // The frames freed on a pool thread otherwise stay with that thread's heap: with a dozen
    // threads the process would keep a dozen stickers' worth of frames past the bound.
    malloc_trim(0);
    return made;
}

// stat follows links, so a link to a folder counts as one. A path that is missing or cannot be
// examined gives false and is then treated as a file.
bool is_frame_folder(const QString &path)
{
    struct stat info;
    return ::stat(native_name::encode(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void add_frame_folders(set_check::Set &set)
{
    // Names are compared in lower case: with a file 05.PNG in the set, the folder 05, which would
    // become 05.png, is left out.
    QSet<QString> taken;
    for (const QString &path : std::as_const(set.stickers))
        taken.insert(stamp_folder::file_name_of(path).toLower());
    QStringList folders = frame_source::frame_folders(set.folder);
    // Sorted before they are added, so the folders follow the sticker files in their natural
    // order.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    for (const QString &path : std::as_const(folders)) {
        const QString name = stamp_folder::file_name_of(path);
        if (name == QLatin1String("main")) {
            // A main image already in the set wins over the folder. Either way the folder named
            // main is not added as a sticker.
            if (!set.main_path)
                set.main_path = path;
            continue;
        }
        if (!taken.contains(frame_source::sticker_name_of(path).toLower()))
            set.stickers.append(path);
    }
}

// Takes no BoundShare, so these frames are not counted in the semaphore. A failure is not
// reported; the caller gets whatever animation the reader left.
Animation frames_of(const QByteArray &apng)
{
    return frame_source::read_apng(apng, AnimationCache::default_bound()).animation;
}

// Without a least and a most, so a folder is not cut down to the allowed frame count. Like
// frames_of, it reserves nothing and drops the reader's error.
Animation source_frames(const QString &path, int fps)
{
    return read_source(path, fps, AnimationCache::default_bound()).source.animation;
}

void set_aside_frame_folders(set_check::Report &report, const set_check::Set &set)
{
    QList<Finding> kept;
    for (const Finding &finding : std::as_const(report.findings)) {
        // The set's own folder is a directory too, so it is tested first; otherwise findings about
        // the set as a whole would be lost.
        if (finding.file == set.folder || !is_frame_folder(finding.file))
            kept.append(finding);
    }
    report.findings = kept;
    // Counted afresh, since the old totals include the findings just removed. Whatever is not an
    // error counts as a warning.
    report.errors = report.warnings = 0;
    for (const Finding &finding : std::as_const(kept))
        (finding.severity == check_rules::Severity::Error ? report.errors : report.warnings) += 1;
}

} // namespace fix_animation
