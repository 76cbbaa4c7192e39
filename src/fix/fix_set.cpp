/*
 * Makes the fixed copy of a set, as a folder or a ZIP archive. plan() checks the set and plans a
 * task per file; prepare() also runs each task to learn its outcome; preview() runs one again for
 * its pictures; write() runs them once more, keeps the bytes, checks the result and puts it in
 * place. The last three go through fix_file, so what is shown and what is written come from the
 * same steps. The workers share one thread pool and one memory budget, of which a file holds its
 * share while its pictures are in use.
 */
#include "fix_set.h"

#include "background_removal.h"
#include "fix_write.h"
#include "format_rules.h"
#include "native_name.h"
#include "png_facts.h"
#include "regular_file.h"
#include "stamp_folder.h"
#include "upload_zip.h"

#include <QFuture>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace fix_set {

namespace {

using check_rules::Limit;
using check_rules::Rule;
using fix_plan::Task;
using set_check::Finding;
using set_check::Role;

// What the workers' pictures may take together. A file that needs more is fixed alone.
constexpr qint64 picture_budget = qint64(1) << 30;

// The pictures' memory the workers hold: a worker waits until its file fits beside the others'.
class PictureMemory
{
public:
    // A file gets in at once when nothing is held, whatever it costs, so an oversized one cannot
    // wait for ever. Otherwise the sum must fit: of pictures of 4000 × 4000 px, at 256,000,000
    // bytes each, four run together and a fifth waits.
    void acquire(qint64 cost)
    {
        const QMutexLocker locker(&lock);
        while (used > 0 && used + cost > picture_budget)
            freed.wait(&lock);
        used += cost;
    }
    void release(qint64 cost)
    {
        const QMutexLocker locker(&lock);
        used -= cost;
        // Wakes all the waiters, since the space given back may suit several small files or none;
        // each tests its own cost again in the loop.
        freed.wakeAll();
    }

private:
    QMutex lock;
    QWaitCondition freed;
    qint64 used = 0;
};

PictureMemory &picture_memory()
{
    // One budget for the whole process. A local static is initialised once even when several
    // workers arrive together.
    static PictureMemory memory;
    return memory;
}

// A file's share of the pictures' memory, given back when the last picture of it goes.
class Share
{
public:
    // May block. A thread must not ask for a second share while it holds one: two threads doing so
    // could each wait for what the other holds.
    explicit Share(qint64 cost)
        : cost(cost)
    {
        picture_memory().acquire(cost);
    }
    ~Share() { picture_memory().release(cost); }
    // A copy would give the same cost back twice and let too many files in.
    Share(const Share &) = delete;
    Share &operator=(const Share &) = delete;

private:
    const qint64 cost;
};

struct Source
{
    QByteArray bytes;
    int error = 0;
    png_facts::Facts facts;
    QImage image;                 // as decoding gives it; null when it cannot be decoded
    std::shared_ptr<Share> share; // of the pictures' memory while it and what is made of it live
};

// On a read error only error is set. An animated PNG or a file of another format keeps its bytes
// but gets no image, so it can still be copied as it is.
Source read_source(const QString &path)
{
    Source source;
    regular_file::Contents contents = regular_file::read(path, set_check::read_limit);
    source.error = contents.error;
    if (!contents.ok())
        return source;
    source.bytes = std::move(contents.bytes);
    source.facts = png_facts::read(source.bytes);
    // The size comes from the file's facts, so the memory is reserved before decoding takes it.
    if (source.facts.is_png() && !source.facts.animated) {
        // The decoded pixels, the normalised copy and the fixes' own: four images of its size.
        const qint64 cost = qint64(source.facts.width) * source.facts.height * 4 * 4;
        // The upper bound makes a huge file wait until it is alone; the lower one makes even a
        // file with a zero side hold something.
        source.share = std::make_shared<Share>(std::clamp<qint64>(cost, 1, picture_budget));
        source.image = set_check::decode(source.bytes);
    }
    return source;
}

bool has(const QList<Finding> &findings, Rule rule)
{
    return std::any_of(findings.begin(), findings.end(),
                       [rule](const Finding &f) { return f.rule == rule; });
}

// One value serves both axes: the lower of the two, but at least 2835. A picture with 5669 across
// and 3780 down gets 3780; one with 2000 both ways is raised to 2835.
int dots_per_metre(const png_facts::Facts &facts)
{
    if (!facts.physical || !facts.unit_is_metre)
        return fix_image::dots_per_metre_72;
    return std::max<int>(fix_image::dots_per_metre_72,
                         int(std::min(facts.pixels_per_unit_x, facts.pixels_per_unit_y)));
}

// White and black by name, as a creator calls them; any other colour by its code.
QString colour_name(QRgb colour)
{
    // Each channel may be off by 8: #f7f7f7 (247) still counts as white, #f6f6f6 (246) is shown by
    // its code.
    const auto near = [colour](int level) {
        constexpr int tolerance = 8;
        return std::abs(qRed(colour) - level) <= tolerance
               && std::abs(qGreen(colour) - level) <= tolerance
               && std::abs(qBlue(colour) - level) <= tolerance;
    };
    if (near(255))
        return QStringLiteral("白");
    if (near(0))
        return QStringLiteral("黒");
    // The mask drops the alpha byte and the padding keeps leading zeros, so 0xff00a0ff reads
    // #00a0ff.
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
}

QString background_cleared(const background_removal::Removal &removal)
{
    const QString name = colour_name(removal.colour);
    const QString pixels = removal.pockets > 0 ? QStringLiteral("%1 px、絵に囲まれた %2 か所を含む")
                                                         .arg(removal.cleared)
                                                         .arg(removal.pockets)
                                               : QStringLiteral("%1 px").arg(removal.cleared);
    // The leading # tells a code from a name, as the two need different wording in the sentence.
    QString text = name.startsWith(QLatin1Char('#'))
                           ? QStringLiteral("背景の色 %1 を透明にしました（%2）").arg(name, pixels)
                           : QStringLiteral("背景の%1を透明にしました（%2）").arg(name, pixels);
    if (removal.kept_pockets > 0)
        text += QStringLiteral("— 絵の中の同じ色の %1 か所は残しました").arg(removal.kept_pockets);
    if (removal.white_too)
        text += QStringLiteral("— 白いふちも背景と同じ色のため消えます");
    return text;
}

// The format fixes that writing the pixels again makes by itself.
void note_format(const Task &task, const Source &source, const QString &profile,
                 QList<fix_image::Action> &done)
{
    // Only writes down what happened: the pixels were changed by normalised() and the rest follows
    // from encode(). Findings of other rules are reported by the step that deals with them.
    for (const Finding &finding : task.fixable) {
        switch (finding.rule) {
        case Rule::Grayscale:
            done.append({finding.rule, QStringLiteral("グレースケールを RGBA にしました")});
            break;
        case Rule::BitDepth:
            done.append(
                    {finding.rule,
                     QStringLiteral("%1 ビットを 8 ビットにしました").arg(source.facts.bit_depth)});
            break;
        case Rule::Profile:
            // Without a name to show, the text claims the removal only and says nothing of a
            // conversion.
            done.append({finding.rule,
                         profile.isEmpty() ? QStringLiteral("ICC プロファイルを外しました")
                                           : QStringLiteral("ICC プロファイル「%1」から sRGB "
                                                            "に変換し、プロファイルを外しました")
                                                     .arg(profile)});
            break;
        case Rule::Dpi:
            done.append({finding.rule, QStringLiteral("解像度を 72 dpi にしました")});
            break;
        default:
            break;
        }
    }
}

// One file as the fix-up makes it: what was done, and the bytes and pixels of the copy's file.
struct Made
{
    File file;
    QByteArray bytes; // empty when the copy does without it
    QImage before;
    QImage after;
    std::shared_ptr<Share> share; // of the pictures' memory, while before and after live
};

// The fixes of a task on one source's pixels; empty bytes when nothing could be made.
QByteArray fixed_bytes(const Task &task, const Source &source, const fix_plan::Options &options,
                       Made &made, QImage &image, QList<fix_image::Action> &done)
{
    // The order of the steps matters. The background goes first, because specks and halo are
    // looked for against clear pixels; the size is fitted after them, once it is settled what
    // belongs to the drawing; encoding comes last.
    QString profile;
    image = fix_image::normalised(source.image, &profile);
    if (task.mode == Task::Fix)
        note_format(task, source, profile, done);

    // Starts from what the check found and turns false once the background is cleared. While it is
    // true, specks and halo are left alone and a sticker gets no clear margin.
    bool opaque = task.opaque;
    if (task.background) {
        const background_removal::Removal removal = background_removal::remove(image);
        // One action covers both rules; Ring gives its name when it is among the findings.
        const Rule rule = has(task.fixable, Rule::Ring) ? Rule::Ring : Rule::Transparency;
        if (removal.done()) {
            opaque = false;
            // Filled only when white goes too, the case in which background_cleared adds its
            // sentence on the white edge.
            made.file.rim = removal.white_too ? removal.rim : QList<QRect>();
            if (task.mode == Task::Fix)
                done.append({rule, background_cleared(removal)});
        } else if (task.mode == Task::Fix) {
            // The removal cleared nothing, so these findings move to unfixed and the picture goes
            // on as opaque.
            for (const Finding &finding : task.fixable) {
                if (finding.rule == Rule::Transparency || finding.rule == Rule::Ring)
                    made.file.unfixed.append(finding);
            }
        }
    }
    if (task.specks && !opaque) {
        // Measured again instead of taken from the report, whose boxes belong to the picture
        // before its background was cleared.
        const pixel_facts::Facts facts = pixel_facts::measure(image,
                                                              fix_image::thresholds(options.kind));
        if (!facts.specks.isEmpty()) {
            fix_image::remove_specks(image, facts.specks);
            if (task.mode == Task::Fix)
                done.append({Rule::Specks, QStringLiteral("離れた小さな点 %1 か所を消しました")
                                                   .arg(facts.specks.size())});
        }
    }

    if (task.halo && !opaque) {
        // The fringe's new colour may leave a neighbour lighter than it: looked at again.
        int changed = 0;
        // Three rounds at most, and a round without a change ends it. The counts add up: 40, 5 and
        // 0 give 45, and a pixel recoloured in two rounds counts twice.
        for (int round = 0; round < 3; ++round) {
            const pixel_facts::Thresholds limits = fix_image::thresholds(options.kind);
            const pixel_facts::Facts facts = pixel_facts::measure(image, limits);
            const int now = facts.halo.isEmpty()
                                    ? 0
                                    : fix_image::remove_halo(image, facts.halo, limits);
            changed += now;
            if (now == 0)
                break;
        }
        // When no pixel changed, no fix is claimed and the Halo finding goes to unfixed instead.
        if (changed > 0 && task.mode == Task::Fix)
            done.append({Rule::Halo, QStringLiteral("輪郭の白っぽいふち %1 px を内側の絵の色に"
                                                    "しました")
                                             .arg(changed)});
        else if (task.mode == Task::Fix)
            for (const Finding &finding : task.fixable) {
                if (finding.rule == Rule::Halo)
                    made.file.unfixed.append(finding);
            }
    }

    // A made icon is fitted into its box and a sticker into its limits. An icon of the set's own
    // that is only being fixed takes neither branch and keeps its size.
    if (task.mode == Task::Make) {
        const bool main = task.role == Role::Main;
        const QSize box(check_rules::limit(options.kind, main ? Limit::MainWidth : Limit::TabWidth),
                        check_rules::limit(options.kind,
                                           main ? Limit::MainHeight : Limit::TabHeight));
        image = fix_image::icon_from(image, options.kind, box);
        // Empty bytes tell make_icon to go on to the next sticker.
        if (image.isNull())
            return QByteArray();
    } else if (task.role == Role::Sticker) {
        image = fix_image::fit_sticker(image, options.kind, !opaque, done);
        // A side that cannot be cut or grown (1 px of an opaque picture) stays odd.
        const int multiple = check_rules::limit(options.kind, Limit::SizeMultiple);
        for (const Finding &finding : task.fixable) {
            // The check tells each side apart, the width first.
            const bool width = finding.message.startsWith(QStringLiteral("幅"));
            if (finding.rule == Rule::Even
                && (width ? image.width() : image.height()) % multiple != 0)
                made.file.unfixed.append(finding);
        }
    }

    const int most = check_rules::limit(options.kind, Limit::FileBytesMax);
    const bool shrink = has(task.fixable, Rule::FileSize);
    QByteArray bytes = fix_image::encode(image, dots_per_metre(source.facts), shrink);
    // Writing the pixels again can push a file over the limit that was under it before, so the
    // strongest compression gets a try although no finding asked for it.
    if (!shrink && bytes.size() > most)
        bytes = fix_image::encode(image, dots_per_metre(source.facts), true);
    // Without a FileSize finding the bytes go back even when they are still too large. The check
    // of the finished copy, or made_error for an icon, judges them then.
    if (bytes.isEmpty() || !shrink)
        return bytes;
    if (bytes.size() <= most) {
        done.append({Rule::FileSize, QStringLiteral("付帯情報を外して最大の圧縮で書き、%1 "
                                                    "バイトにしました")
                                             .arg(set_check::grouped(bytes.size()))});
    } else {
        // The list cannot be empty here, because shrink means it holds a FileSize finding. The
        // loop finds that one, so its file, rule and severity stay and only the message is new.
        Finding still = task.fixable.at(0);
        for (const Finding &finding : task.fixable) {
            if (finding.rule == Rule::FileSize)
                still = finding;
        }
        still.message = QStringLiteral("最大の圧縮でも %1 バイトです — %2 バイト以下に"
                                       "してください")
                                .arg(set_check::grouped(bytes.size()), set_check::grouped(most));
        made.file.unfixed.append(still);
    }
    return bytes;
}

// The first error of a made image's own rules, or none when it passes them.
std::optional<Finding> made_error(const Task &task, const fix_plan::Options &options,
                                  const QByteArray &bytes)
{
    // Judges the encoded bytes, not the image in memory, so that size and format count too.
    // Findings below an error do not reject the icon.
    const QList<Finding> found = set_check::check_file(options.kind, task.file, bytes, task.role);
    for (const Finding &finding : found) {
        if (finding.severity == check_rules::Severity::Error)
            return finding;
    }
    return std::nullopt;
}

// main.png or tab.png made from the first sticker in turn that gives one passing the rules.
void make_icon(const Task &task, const fix_plan::Options &options, Made &made)
{
    const bool main = task.role == Role::Main;
    // The finding the icon is listed under. The missing rule also stands in when a remake was
    // asked for and nothing was found, or when the old file could not be used.
    const Rule rule = main ? (has(task.fixable, Rule::MainSize) ? Rule::MainSize : Rule::MainMissing)
                           : (has(task.fixable, Rule::TabSize) ? Rule::TabSize : Rule::TabMissing);
    std::optional<Finding> first_error;
    QString first_source;
    for (const QString &path : QStringList{task.source} + task.next_sources) {
        // Lives for one turn of the loop, so a rejected sticker gives its share back before the
        // next one asks for memory.
        const Source source = read_source(path);
        if (source.error || source.image.isNull())
            continue;
        QImage image;
        QList<fix_image::Action> done;
        // Takes the notes of this try alone; a rejected sticker leaves no trace in made.
        Made attempt;
        const QByteArray bytes = fixed_bytes(task, source, options, attempt, image, done);
        if (bytes.isEmpty())
            continue;
        if (const std::optional<Finding> error = made_error(task, options, bytes)) {
            // Only the first failure is kept, because the message at the end names one sticker and
            // its reason.
            if (!first_error) {
                first_error = error;
                first_source = path;
            }
            continue;
        }
        const QString text = QStringLiteral("%1 の絵から %2 × %3 px で作りました")
                                     .arg(set_check::readable_file_name(path))
                                     .arg(image.width())
                                     .arg(image.height());
        made.file.fixed.append({rule, text});
        // Making the icon anew also settles the other findings on the old file, so each is listed
        // with the same text.
        for (const Finding &finding : task.fixable) {
            if (finding.rule != rule)
                made.file.fixed.append({finding.rule, text});
        }
        made.file.unfixed += attempt.file.unfixed;
        made.before = source.image;
        made.after = image;
        made.bytes = bytes;
        made.share = source.share;
        return;
    }
    // Nothing to show for it: what was to be fixed stays, and why.
    Finding none;
    none.file = task.file;
    none.rule = rule;
    // The strings go in with one call of arg, so a % sign in a file name or message is not taken
    // for a place to fill.
    none.message = first_error
                           ? QStringLiteral("どのスタンプから作っても %1 は LINE のルールに"
                                            "合いません（%2 から作ると: %3）— 背景が透明な"
                                            "スタンプを選ぶか、%1 を用意してください")
                                     .arg(task.name, set_check::readable_file_name(first_source),
                                          first_error->message)
                           : QStringLiteral("%1 を作れる絵のスタンプがありません — %1 を"
                                            "用意してください")
                                     .arg(task.name);
    made.file.unfixed.append(none);
    // The finding of this rule is skipped, as the one just added stands for it.
    for (const Finding &finding : task.fixable) {
        if (finding.rule != rule)
            made.file.unfixed.append(finding);
    }
}

// Runs a task from its source file on, sharing nothing with other runs but the memory budget.
// Whether the file gets into the copy is read off made.bytes at the end, so a branch that fails
// must leave them empty.
Made fix_file(const Task &task, const fix_plan::Options &options)
{
    Made made;
    File &file = made.file;
    file.task = task;
    file.unfixed = task.unfixed;
    // What was to be fixed stays when the file cannot be read or decoded after all.
    const auto keep_findings = [&file, &task] {
        for (const Finding &finding : task.fixable) {
            // A copied sticker still gets its number as its name, so this finding is cleared even
            // when the pixels are not.
            if (finding.rule != Rule::Names)
                file.unfixed.append(finding);
        }
    };
    if (task.mode == Task::Make) {
        make_icon(task, options, made);
    } else if (task.mode != Task::Leave && !task.source.isEmpty()) {
        const Source source = read_source(task.source);
        // Outlives source, so the budget counts the pictures for as long as made holds them.
        made.share = source.share;
        if (source.error) {
            keep_findings();
        } else if (task.mode == Task::Copy || source.image.isNull()) {
            // A Fix whose picture will not decode ends here as well: the bytes are copied
            // unchanged and its findings are kept.
            made.before = source.image;
            made.bytes = source.bytes;
            made.after = source.image;
            file.copied = true;
            if (task.mode != Task::Copy)
                keep_findings();
        } else {
            made.before = source.image;
            QImage image;
            QList<fix_image::Action> done;
            QByteArray bytes = fixed_bytes(task, source, options, made, image, done);
            if (bytes.isEmpty()) { // no encoder would take it: the file stays as it was
                made.bytes = source.bytes;
                made.after = source.image;
                file.copied = true;
                keep_findings();
            } else {
                made.bytes = std::move(bytes);
                made.after = image; // an 8-bit RGBA PNG decodes to these very pixels
                file.fixed += done;
            }
        }
    }
    // Covers each way to end without bytes: a file left out, a read error, an empty file or an
    // icon no sticker could give.
    file.in_copy = !made.bytes.isEmpty();
    if (file.in_copy && task.renamed)
        file.fixed.prepend({Rule::Names, QStringLiteral("%1 として書き出しました").arg(task.name)});
    if (!file.in_copy && task.role == Role::Sticker) {
        // Never a copy with fewer stickers than the set without a word about it.
        Finding gone;
        gone.file = task.file;
        // Borrows the rule of the first finding that stays, so the gap is listed under its likely
        // cause; Unreadable stands in when there is none.
        gone.rule = file.unfixed.isEmpty() ? Rule::Unreadable : file.unfixed.first().rule;
        gone.message = QStringLiteral("コピーに入りません — %1 は欠番になります").arg(task.name);
        file.unfixed.append(gone);
    }
    return made;
}

QString errno_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Leaves files, copy and report empty: a stopped write tells only where and why it stopped.
Written stopped(Written::Stop stop, const QString &path, int error, const QString &reason,
                const QString &system_text)
{
    Written written;
    written.stop = stop;
    written.path = path;
    written.error = error;
    written.reason = reason;
    written.system_text = system_text;
    return written;
}

QString write_reason(int error)
{
    // Both codes mean that the name is taken; POSIX allows either when a folder is renamed onto
    // one that is not empty.
    if (error == EEXIST || error == ENOTEMPTY)
        return QStringLiteral("同じ名前のファイルかフォルダが既にあります。");
    return upload_zip::target_write_reason(error,
                                           QStringLiteral(
                                                   "修正したコピーを書き込めませんでした。"));
}

Written write_failed(const QString &path, int error)
{
    return stopped(error == EEXIST || error == ENOTEMPTY ? Written::TargetExists
                                                         : Written::WriteFailed,
                   path, error, write_reason(error), errno_text(error));
}

// The check names the staged files; the copy is read at target.
QString moved_path(const QString &path, const QString &from, const QString &to)
{
    if (path == from)
        return to;
    // The slash keeps neighbours apart: moving /x/part to /x/copy turns /x/part/01.png into
    // /x/copy/01.png but leaves /x/part2/01.png as it is.
    if (path.startsWith(from + QLatin1Char('/')))
        return stamp_folder::join_path(to, path.mid(from.size() + 1));
    return path;
}

} // namespace

QThreadPool *pool()
{
    // As many as the cores; the pictures' memory holds back those that would not fit.
    static QThreadPool *workers = [] {
        // Made on the first call and never deleted, so no destructor waits for its threads while
        // the program exits.
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 16));
        return made;
    }();
    return workers;
}

// The check's pictures decoded on the pool a few files ahead of it, in the order it asks for
// them, each let go once the check has it.
class DecodedAhead
{
public:
    // Lists the files in the order the check is expected to ask for them: main.png, tab.png,
    // stickers. Nothing is decoded until the first take.
    explicit DecodedAhead(const set_check::Set &set)
    {
        if (set.main_path)
            order.append(*set.main_path);
        if (set.tab_path)
            order.append(*set.tab_path);
        order += set.stickers;
        for (qsizetype i = 0; i < order.size(); ++i)
            place.insert(order.at(i), i);
    }

    // Has no lock, so one thread at a time may call it. The first call, for place 0, starts places
    // 0 to 3; the call for place 1 then starts only place 4. Dropping the future of a file passed
    // over does not stop its decoding, it only discards the result.
    QImage take(const QString &path)
    {
        const qsizetype at = place.value(path, -1);
        if (at < 0)
            return QImage(); // the check decodes it itself
        // Files the check passed over are not wanted any more.
        while (!running.isEmpty() && running.firstKey() < at)
            running.erase(running.begin());
        const qsizetype ahead = 3; // their pictures wait for the check beside its own
        for (; started < order.size() && started <= at + ahead; ++started) {
            // Places before the one asked for count as started without being decoded.
            if (started < at)
                continue;
            // The path is copied into the task, so the thread does not depend on order. The file's
            // share ends with the Source inside, so a picture waiting here is outside the budget;
            // the small number ahead is what limits these.
            running.insert(started, QtConcurrent::run(pool(), [file = order.at(started)] {
                               return read_source(file).image;
                           }));
        }
        // Each picture is handed out once. result() waits when the worker has not finished.
        QFuture<QImage> future = running.take(at);
        return future.isValid() ? future.result() : QImage();
    }

    ~DecodedAhead()
    {
        // The check may end without asking for every file; the decodes still listed are waited for
        // here.
        for (QFuture<QImage> &future : running)
            future.waitForFinished();
    }

private:
    QStringList order;
    QHash<QString, qsizetype> place;
    QMap<qsizetype, QFuture<QImage>> running;
    qsizetype started = 0;
};

Fixed plan(const set_check::Set &set, const fix_plan::Options &options)
{
    Fixed fixed;
    fixed.set = set;
    fixed.options = options;
    {
        // The check lets each file go once it is done with it; the pool decodes a few ahead.
        DecodedAhead ahead(set);
        // The block around this ends the decoding ahead before the planning starts, so no picture
        // is kept beyond the check.
        fixed.report = set_check::check(set,
                                        [&ahead](const QString &path) { return ahead.take(path); });
    }
    const fix_plan::Plan planned = fix_plan::plan(set, fixed.report, options);
    fixed.set_wide = planned.set_wide;
    fixed.left_out = planned.left_out;
    // No task has run yet: fixed stays empty, and unfixed holds only what the plan already knows
    // will stay.
    for (const Task &task : planned.tasks) {
        File file;
        file.task = task;
        file.unfixed = task.unfixed;
        fixed.files.append(file);
    }
    return fixed;
}

Fixed prepare(const set_check::Set &set, const fix_plan::Options &options)
{
    Fixed fixed = plan(set, options);
    // Just the File is kept; bytes and pictures go as each worker returns, so memory does not grow
    // with the set. The results keep the order of the tasks, which the index of preview() relies
    // on.
    fixed.files = QtConcurrent::blockingMapped(pool(), fixed.files, [&options](const File &file) {
        return fix_file(file.task, options).file;
    });
    return fixed;
}

Preview preview(const Fixed &fixed, qsizetype index)
{
    if (index < 0 || index >= fixed.files.size())
        return {};
    // Runs the task again, since prepare() kept no pictures. A file that does not get into the
    // copy shows its before picture and a null after.
    Made made = fix_file(fixed.files.at(index).task, fixed.options);
    return {made.before, made.bytes.isEmpty() ? QImage() : made.after};
}

int Written::errors() const
{
    // The report covers the copy as written. A file that did not get in adds one, however many
    // errors it has: 2 in the report and one lost file with three errors give 3.
    int count = report.errors;
    for (const File &file : files) {
        if (!file.in_copy
            && std::any_of(file.unfixed.begin(), file.unfixed.end(), [](const Finding &finding) {
                   return finding.severity == check_rules::Severity::Error;
               }))
            ++count;
    }
    return count;
}

bool is_archive(const QString &target)
{
    // The name alone decides, in either case: copy.ZIP is an archive, any other ending means a
    // folder.
    return target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

bool inside_set(const QString &folder, const QString &target)
{
    const auto resolved = [](const QString &path) -> QString {
        // Resolves links and dots, so that another spelling of the set's folder is recognised. It
        // returns null for a path that does not exist; with a null second argument the result is
        // allocated and must be freed.
        char *real = ::realpath(native_name::encode(path).constData(), nullptr);
        if (!real)
            return QString();
        const QString text = native_name::decode(QByteArray(real));
        std::free(real);
        return text;
    };
    const QString set_folder = resolved(folder);
    // The target does not exist yet: the folder it goes into does.
    const QString parent = resolved(fix_write::parent_of(target));
    if (set_folder.isEmpty() || parent.isEmpty())
        return false;
    // The slash at the end keeps /x/set2 from counting as inside /x/set. The root already ends in
    // one.
    const QString in = set_folder.endsWith(QLatin1Char('/')) ? set_folder
                                                             : set_folder + QLatin1Char('/');
    // The last test catches the set's folder itself, or a link to it, given as target: its parent
    // lies outside the set.
    return parent == set_folder || parent.startsWith(in) || resolved(target) == set_folder;
}

// Refuses an unfit target first, then fixes the files in parallel, checks the result and only then
// puts it in place. Findings of that check do not stop the writing; they are returned in the
// report.
Written write(const Fixed &fixed, const QString &target, bool replace)
{
    const bool archive = is_archive(target);
    if (inside_set(fixed.set.folder, target))
        return stopped(Written::InsideSet, target, 0,
                       QStringLiteral("書き出し先がセットのフォルダの中です。セットのフォルダの"
                                      "外を選んでください。"),
                       QString());
    struct stat info;
    // Only an archive can be replaced; a folder must be new. lstat sees a link that points nowhere
    // as well, so such a name counts as taken.
    if ((!archive || !replace) && ::lstat(native_name::encode(target).constData(), &info) == 0)
        return write_failed(target, EEXIST);
    fix_write::remove_stale(target);

    Written written;
    QMutex lock;
    std::atomic<bool> stop{false};
    int failure = 0;
    // Starts with the size of an empty archive, so that adding each entry gives the size of the
    // whole at any moment.
    qint64 total = upload_zip::archive_size({}, {});
    QHash<QString, QByteArray> entries; // an archive's, by name
    std::optional<fix_write::Staging> staging;
    if (!archive) {
        staging.emplace(target);
        if (staging->error())
            return write_failed(target, staging->error());
    }
    const fix_plan::Options &options = fixed.options;
    written.files = QtConcurrent::blockingMapped(pool(), fixed.files, [&](const File &planned) {
        // Files not yet begun return as planned. That result is never shown as written, because
        // whatever sets stop also leads to an early return below.
        if (stop)
            return planned;
        Made made = fix_file(planned.task, options);
        if (!made.file.in_copy)
            return made.file;
        if (staging) {
            // Runs outside the lock: each task has its own name in the copy, so the workers write
            // different files.
            if (const int error = staging->write(planned.task.name, made.bytes)) {
                const QMutexLocker locker(&lock);
                // Keeps the first error; later ones may only follow from it.
                if (!failure)
                    failure = error;
                stop = true;
            }
            return made.file;
        }
        // Guards total and entries, which the workers share. The pictures go when the worker
        // returns; only the encoded bytes stay.
        const QMutexLocker locker(&lock);
        total += upload_zip::entry_size(planned.task.name, made.bytes.size());
        if (total > upload_zip::size_limit)
            stop = true; // LINE takes no more: nothing further is fixed
        else
            entries.insert(planned.task.name, std::move(made.bytes));
        return made.file;
    });
    // Needs no lock: the workers have all finished when blockingMapped returns.
    if (failure)
        return write_failed(target, failure);
    if (archive && total > upload_zip::size_limit) {
        Written refused = stopped(Written::TooLarge, target, 0,
                                  QStringLiteral("ZIPの中身が LINE の上限の 20MB（%1 バイト）を"
                                                 "超えます（ここまでで %2 バイト）。")
                                          .arg(set_check::grouped(upload_zip::size_limit),
                                               set_check::grouped(total)),
                                  QString());
        refused.size = total;
        return refused;
    }

    set_check::Set copy;
    copy.folder = archive ? target : staging->folder();
    copy.kind = fixed.set.kind;
    QList<upload_zip::Entry> in_archive;
    QList<QByteArray> contents;
    // Goes by the order of the tasks, not by the order in which the workers finished, so the
    // entries of an archive always come in the same sequence.
    for (const File &file : std::as_const(written.files)) {
        if (!file.in_copy)
            continue;
        const QString path = stamp_folder::join_path(copy.folder, file.task.name);
        if (file.task.role == Role::Main)
            copy.main_path = path;
        else if (file.task.role == Role::Tab)
            copy.tab_path = path;
        else
            copy.stickers.append(path);
        if (archive) {
            // The two lists belong together by index, so an entry and its bytes must be added in
            // the same step.
            in_archive.append({file.task.name, path});
            contents.append(entries.value(file.task.name));
        }
    }
    // The copy as written: the staged files read from disk, or the archive's entries.
    set_check::FileReader read;
    if (archive) {
        read = [&entries, &copy](const QString &path) {
            regular_file::Contents contents;
            // Cuts off the archive's path and the slash: /x/copy.zip/01.png gives 01.png. copy is
            // captured by reference, so its folder must not change before the check is done.
            const QString name = path.mid(copy.folder.size() + 1);
            if (entries.contains(name))
                contents.bytes = entries.value(name);
            else
                contents.error = ENOENT;
            return contents;
        };
    }
    written.report = set_check::check(copy, {}, read);

    if (archive) {
        const upload_zip::Outcome outcome = upload_zip::write_archive_of(in_archive, contents,
                                                                         target, replace);
        if (!outcome.ok()) {
            // The archive is measured and the target looked at once more when it is written, so
            // both refusals can still come up here.
            Written failed = stopped(outcome.stop == upload_zip::Outcome::TooLarge
                                             ? Written::TooLarge
                                     : outcome.stop == upload_zip::Outcome::TargetExists
                                             ? Written::TargetExists
                                             : Written::WriteFailed,
                                     target, outcome.error, outcome.reason, outcome.system_text);
            failed.size = outcome.size;
            return failed;
        }
        written.size = outcome.size;
        written.path = target;
        written.copy = copy;
        return written;
    }
    if (const int error = staging->commit(target))
        return write_failed(target, error);

    // A copy of the text, because copy.folder is set to the target below while moved still needs
    // the staging path. After the commit the paths in the report and the copy must name the
    // target.
    const QString from = copy.folder;
    const auto moved = [&](const QString &path) { return moved_path(path, from, target); };
    for (Finding &finding : written.report.findings)
        finding.file = moved(finding.file);
    copy.folder = target;
    if (copy.main_path)
        copy.main_path = moved(*copy.main_path);
    if (copy.tab_path)
        copy.tab_path = moved(*copy.tab_path);
    for (QString &path : copy.stickers)
        path = moved(path);
    written.path = target;
    written.copy = copy;
    return written;
}

} // namespace fix_set
