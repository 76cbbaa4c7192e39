/*
 * Judges a sticker set against the limits of its kind and returns a report of findings, sorted and
 * counted. read_set turns a folder into a Set, and check hands a Set to a Checker, whose run
 * drives the rest: the set as a whole, then each picture, then duplicates and names. For one
 * picture, check_image reads the bytes, parses the PNG facts, judges size and colour, decodes to
 * frames and has their pixels measured. The rules all write to one shared report through add.
 * Sorting and counting must come last in run, because both work on the finished list of findings.
 */
#include "set_check.h"

#include "animation_timing.h"
#include "apng.h"
#include "failure_text.h"
#include "image_cache.h"
#include "native_name.h"
#include "pixel_facts.h"
#include "png_facts.h"
#include "regular_file.h"
#include "stamp_folder.h"

#include <QHash>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace set_check {

namespace {

using check_rules::Limit;

// Past this a file is not read at all: it is a thousand times over the file-size limit anyway.
constexpr qint64 read_limit = qint64(64) * 1024 * 1024;

// Both names must stay in lower case: check_set_level compares them with lower-cased directory
// names, so a capital here would never match.
const QString main_name = QStringLiteral("main.png");
const QString tab_name = QStringLiteral("tab.png");

// What a picture is for in the set. The size rule picks its limits by it, and timing, colour,
// margin, specks and halo are judged for Sticker alone.
enum class Role { Main, Tab, Sticker };

// 1000000 as "1,000,000".
QString grouped(qint64 value)
{
    QString digits = QString::number(value);
    // Commas go in from the right, so the positions still to come do not shift. The lower bound of
    // 1 for a negative number keeps a comma from landing right after the sign: -100000 gets one at
    // position 4, giving -100,000, and stops at position 1.
    for (qsizetype at = digits.size() - 3; at > (value < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

// For text in messages only. check_names compares what file_name_of gives, without the readable
// step.
QString file_name(const QString &path)
{
    return native_name::readable(stamp_folder::file_name_of(path));
}

// The digit count is a minimum width filled with zeros: with two digits, 7 gives 07.png, while 100
// stays 100.png.
QString numbered_name(int number, int digits)
{
    return QStringLiteral("%1.png").arg(number, digits, 10, QLatin1Char('0'));
}

// Whether two images of one size show the same pixels, comparing colour as it is shown: a
// fully transparent pixel is the same whatever colour it hides.
bool same_pixels(const QImage &a, const QImage &b)
{
    // Equal sizes are also what lets one row and column index both images below.
    if (a.size() != b.size())
        return false;
    // The two formats kept as they are hold one QRgb per pixel, so their rows can be read through
    // a QRgb pointer. Any other format has to be converted before that.
    auto argb = [](const QImage &image) {
        return image.format() == QImage::Format_ARGB32
                               || image.format() == QImage::Format_ARGB32_Premultiplied
                       ? image
                       : image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage x = argb(a);
    const QImage y = argb(b);
    const bool x_pm = x.format() == QImage::Format_ARGB32_Premultiplied;
    const bool y_pm = y.format() == QImage::Format_ARGB32_Premultiplied;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        // Two premultiplied rows can be compared as raw bytes, since a fully transparent pixel is
        // 0 in that form. Plain ARGB32 cannot take this way: 0x00FF0000 and 0x00000000 differ in
        // bytes, yet both show nothing.
        if (x_pm && y_pm) {
            if (std::memcmp(p, q, size_t(x.width()) * sizeof(QRgb)) != 0)
                return false;
            continue;
        }
        for (int column = 0; column < x.width(); ++column) {
            // Premultiplying scales the colours by alpha, so 0x00FF0000 becomes 0 and equals any
            // other fully transparent pixel. A side that is premultiplied already is taken as it
            // is, because scaling it twice would darken it.
            const QRgb u = x_pm ? p[column] : qPremultiply(p[column]);
            const QRgb v = y_pm ? q[column] : qPremultiply(q[column]);
            if (u != v)
                return false;
        }
    }
    return true;
}

// A cheap key for finding duplicates: the size and a grid of pixels, as shown.
quint64 pixel_key(const QImage &image)
{
    quint64 key = 1469598103934665603ull;
    // Xor followed by multiply makes the key depend on the order of the values as well as on the
    // values. The product overflows on purpose: quint64 wraps around.
    auto mix = [&key](quint64 value) {
        key ^= value;
        key *= 1099511628211ull;
    };
    // Width fills the upper half and height the lower, so 100 × 200 and 200 × 100 start from
    // different values.
    mix(quint64(image.width()) << 32 | quint64(image.height()));
    const bool pm = image.format() == QImage::Format_ARGB32_Premultiplied;
    const bool argb = pm || image.format() == QImage::Format_ARGB32;
    constexpr int steps = 16;
    // Samples a 16 by 16 grid. In an image 320 high the rows are 0, 20, 40 and so on to 300; one
    // under 16 high reads some rows twice, which does no harm. The image must have at least one
    // pixel, since row 0 and column 0 are read.
    for (int i = 0; i < steps; ++i) {
        const int y = image.height() * i / steps;
        for (int j = 0; j < steps; ++j) {
            const int x = image.width() * j / steps;
            QRgb pixel = argb ? reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]
                              : image.pixel(x, y);
            // Premultiplied as in same_pixels: images which that function calls equal must get
            // equal keys, or check_duplicates would put them in different groups and never compare
            // them.
            mix(pm ? pixel : qPremultiply(pixel));
        }
    }
    return key;
}

// Holds the state of one run. It keeps references to the set and the image provider, so both must
// outlive it, and run must be called once only, because a second call would add its findings to
// those of the first.
class Checker
{
public:
    Checker(const Set &set, const ImageProvider &images)
        : set(set)
        , images(images)
        , kind(set.kind)
    {}

    Report run();

private:
    // For MainWidth, LongSideMin and Margin a limit of 0 switches the rule off, and the code tests
    // for that before using them. CountStep and SizeMultiple are divisors and must not be 0.
    int limit(Limit which) const { return check_rules::limit(kind, which); }
    // Main and stickers are APNGs in an animated kind; tab.png is a still in every kind.
    bool wants_animation(Role role) const { return limit(Limit::Frames) == 1 && role != Role::Tab; }
    // marks are rectangles in the picture's own pixels that show where the finding applies, such
    // as the specks; most rules leave them out.
    void add(const QString &file, Rule rule, const QString &message, QList<QRect> marks = {});
    bool has_finding(const QString &file, Rule rule) const;
    // The image's frames as shown: one for a still, none when it cannot be decoded.
    QList<QImage> check_image(const QString &path, Role role);
    QList<QImage> check_animation(const QString &path, const QByteArray &bytes,
                                  const png_facts::Facts &facts, Role role);
    void check_timing(const QString &path, const apng::Animation &animation);
    void check_size(const QString &path, const png_facts::Facts &facts, Role role);
    void check_colour(const QString &path, const png_facts::Facts &facts);
    // frame: 0 for a still, else the frame's number from 1.
    void check_pixels(const QString &path, const QImage &image, const png_facts::Facts &facts,
                      Role role, int frame = 0);
    void check_set_level(const QStringList &names);
    void check_names();
    void check_duplicates(const QList<QList<QImage>> &decoded);

    const Set &set;
    const ImageProvider &images;
    const Kind kind;
    Report report;
};

void Checker::add(const QString &file, Rule rule, const QString &message, QList<QRect> marks)
{
    report.findings.append({file, check_rules::severity(rule), rule, message, std::move(marks)});
}

// Lets check_pixels report a rule once per animation: a later frame that trips the same rule for
// the same path is dropped.
bool Checker::has_finding(const QString &file, Rule rule) const
{
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding &finding) {
        return finding.rule == rule && finding.file == file;
    });
}

Report Checker::run()
{
    QStringList names;
    const bool listed = stamp_folder::list_names(set.folder, names) == 0;
    // When the folder cannot be listed, only the rule on upper and lower case in names falls
    // silent. Missing files and the sticker count are judged from the set itself.
    check_set_level(listed ? names : QStringList());

    // A kind whose main width limit is 0 has no main image, so a main.png in its folder is not
    // judged.
    const bool wants_main = limit(Limit::MainWidth) > 0;
    if (wants_main && set.main_path)
        check_image(*set.main_path, Role::Main);
    if (set.tab_path)
        check_image(*set.tab_path, Role::Tab);
    // Holds one entry per sticker, empty where no image came out, so that an index in decoded is
    // also the index in set.stickers. check_duplicates relies on that to name the files.
    QList<QList<QImage>> decoded;
    decoded.reserve(set.stickers.size());
    for (const QString &path : set.stickers)
        decoded.append(check_image(path, Role::Sticker));
    check_duplicates(decoded);
    check_names();

    // By file in the order of the set, then errors first, then in the order of the rules.
    QHash<QString, int> order;
    // Gives each file the next free rank, and the first placing wins. The folder gets 0 and
    // main.png 1; placing set.main_path afterwards changes nothing if it is the same path.
    auto place = [&order](const QString &file) {
        if (!order.contains(file))
            order.insert(file, int(order.size()));
    };
    place(set.folder);
    // Placed whether or not the file exists, because the finding for a missing main.png is filed
    // under this path. The same holds for tab.png below.
    place(stamp_folder::join_path(set.folder, main_name));
    if (set.main_path)
        place(*set.main_path);
    place(stamp_folder::join_path(set.folder, tab_name));
    if (set.tab_path)
        place(*set.tab_path);
    // A name such as MAIN.PNG has no place of its own in the set, so it is ranked here, after main
    // and tab and before the stickers. Every file a finding names must be placed before the sort:
    // order.value gives 0 for an unknown one, which is the folder's rank.
    for (const Finding &finding : std::as_const(report.findings)) {
        if (finding.rule == Rule::NameCase)
            place(finding.file);
    }
    for (const QString &path : set.stickers)
        place(path);
    // The sort has to be stable: findings equal in file, severity and rule keep the order they
    // were added in, such as width before height under Rule::Even.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [&order](const Finding &a, const Finding &b) {
                         const int x = order.value(a.file), y = order.value(b.file);
                         if (x != y)
                             return x < y;
                         if (a.severity != b.severity)
                             return a.severity == Severity::Error;
                         return a.rule < b.rule;
                     });
    for (const Finding &finding : std::as_const(report.findings))
        (finding.severity == Severity::Error ? report.errors : report.warnings) += 1;
    return report;
}

void Checker::check_set_level(const QStringList &names)
{
    const bool wants_main = limit(Limit::MainWidth) > 0;
    if (wants_main && !set.main_path)
        add(stamp_folder::join_path(set.folder, main_name), Rule::MainMissing,
            QStringLiteral("main.png がありません — %1 × %2 px の画像が必要です")
                    .arg(limit(Limit::MainWidth))
                    .arg(limit(Limit::MainHeight)));
    if (!set.tab_path)
        add(stamp_folder::join_path(set.folder, tab_name), Rule::TabMissing,
            QStringLiteral("tab.png がありません — %1 × %2 px の画像が必要です")
                    .arg(limit(Limit::TabWidth))
                    .arg(limit(Limit::TabHeight)));

    const int count = int(set.stickers.size());
    const int low = limit(Limit::CountMin);
    const int high = limit(Limit::CountMax);
    const int step = limit(Limit::CountStep);
    // The count must lie between low and high and be a whole number of steps above low. With low
    // 8, high 40 and step 8, a count of 16 passes and 12 fails, as 4 is left over.
    if (count < low || count > high || (count - low) % step != 0) {
        const QString what = kind == Kind::Emoji ? QStringLiteral("絵文字")
                                                 : QStringLiteral("スタンプ");
        QString allowed;
        // A step of 1 is worded as a range. Any other step lists the allowed counts one by one:
        // low 8, high 24 and step 8 give 8・16・24.
        if (step == 1) {
            allowed = QStringLiteral("%1〜%2 個にしてください").arg(low).arg(high);
        } else {
            QStringList counts;
            for (int n = low; n <= high; n += step)
                counts.append(QString::number(n));
            allowed = QStringLiteral("%1 個のどれかにしてください").arg(counts.join(QChar(0x30FB)));
        }
        add(set.folder, Rule::Count,
            QStringLiteral("%1 %2 個 — %3").arg(what).arg(count).arg(allowed));
    }

    // The window finds main.png and tab.png by these exact names; any other case is lost.
    for (const QString &name : names) {
        const QString lower = name.toLower();
        // MAIN.PNG lower-cases to main.png without being equal to it, so it is reported; main.png
        // itself is equal and passes. In a kind without a main image the first test keeps such a
        // name quiet.
        const bool main = wants_main && lower == main_name && name != main_name;
        const bool tab = lower == tab_name && name != tab_name;
        if (main || tab)
            add(stamp_folder::join_path(set.folder, name), Rule::NameCase,
                QStringLiteral("名前 %1 — 小文字の %2 にしてください")
                        .arg(native_name::readable(name), main ? main_name : tab_name));
    }
}

QList<QImage> Checker::check_image(const QString &path, Role role)
{
    const regular_file::Contents contents = regular_file::read(path, read_limit);
    if (contents.error == EFBIG) {
        // There are no bytes to count for a file past read_limit, so the size comes from stat. If
        // stat fails, read_limit stands in, and the message still has a figure to show.
        struct stat info;
        const qint64 size = ::stat(native_name::encode(path).constData(), &info) == 0
                                    ? qint64(info.st_size)
                                    : read_limit;
        add(path, Rule::FileSize,
            QStringLiteral("ファイルサイズ %1 バイト — %2 バイト以下にしてください")
                    .arg(grouped(size), grouped(limit(Limit::FileBytesMax))));
        return {};
    }
    if (!contents.ok()) {
        add(path, Rule::Unreadable,
            contents.error == EINVAL
                    ? QStringLiteral("ふつうのファイルではありません — PNG ファイルにしてください")
                    : QStringLiteral("ファイルを開けません — %1")
                              .arg(failure_text::describe_error(contents.error)));
        return {};
    }
    const QByteArray &bytes = contents.bytes;
    // No return here: a file that is too large but readable goes through the other rules as well,
    // so that its other findings show up in the same report.
    if (bytes.size() > limit(Limit::FileBytesMax))
        add(path, Rule::FileSize,
            QStringLiteral("ファイルサイズ %1 バイト — %2 バイト以下にしてください")
                    .arg(grouped(bytes.size()), grouped(limit(Limit::FileBytesMax))));

    const png_facts::Facts facts = png_facts::read(bytes);
    if (!facts.signature) {
        add(path, Rule::NotPng,
            facts.other_format.isEmpty()
                    ? QStringLiteral("PNG ではありません — PNG で保存してください")
                    : QStringLiteral("PNG ではありません（%1 形式）— PNG で保存してください")
                              .arg(facts.other_format));
        return {};
    }
    // The size, colour and animation rules all work on facts from the header and the chunks after
    // it, so a file without a usable header ends here with this one finding.
    if (!facts.header) {
        add(path, Rule::NotPng,
            QStringLiteral("PNG の IHDR が壊れています — PNG で保存し直してください"));
        return {};
    }
    const bool animation = wants_animation(role);
    if (facts.animated && !animation)
        add(path, Rule::Animated,
            QStringLiteral("アニメーション PNG です（%1 コマ）— 静止画にしてください")
                    .arg(facts.frames));
    if (!facts.animated && animation)
        add(path, Rule::NotAnimated,
            QStringLiteral("静止画の PNG です — アニメーション PNG（APNG）にしてください"));
    check_size(path, facts, role);
    if (role == Role::Sticker)
        check_colour(path, facts);
    // Only an animated file in an animated role goes this way. A file of the wrong sort has its
    // finding from above and is then judged as a single still image, so its pixels are still
    // checked.
    if (facts.animated && animation)
        return check_animation(path, bytes, facts, role);

    // The provider is asked first. If none is set, or it gives a null image, the bytes read above
    // are decoded instead.
    QImage image = images ? images(path) : QImage();
    if (image.isNull())
        image = decode(bytes);
    if (image.isNull()) {
        // Four bytes per pixel, worked out in 64 bits: 30000 × 30000 px needs 3,600,000,000 bytes,
        // which an int cannot hold.
        const qint64 needed = qint64(facts.width) * facts.height * 4;
        const qint64 allowed = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        // Qt counts its allocation limit in megabytes, and 0 means no limit, so size is given as
        // the cause only when a limit is set and exceeded. The message rounds up, so the figure
        // shown is above the limit even for an excess of one byte: 10000 × 10000 px needs 381.47
        // MB and reads 382.
        if (allowed > 0 && needed > allowed)
            add(path, Rule::Undecodable,
                QStringLiteral("%1 × %2 px は読み込めません — 展開すると %3 MB で、上限の %4 MB "
                               "を超えます")
                        .arg(facts.width)
                        .arg(facts.height)
                        .arg((needed + 1024 * 1024 - 1) / (1024 * 1024))
                        .arg(QImageReader::allocationLimit()));
        else
            add(path, Rule::Undecodable,
                QStringLiteral(
                        "画像データが壊れていて読み込めません — PNG で保存し直してください"));
        return {};
    }
    check_pixels(path, image, facts, role);
    return {image};
}

QList<QImage> Checker::check_animation(const QString &path, const QByteArray &bytes,
                                       const png_facts::Facts &facts, Role role)
{
    // The image provider is not asked here: it gives a single image for a path, while the rules
    // need every frame with its delay.
    const apng::Animation animation = apng::decode(bytes);
    if (!animation.ok()) {
        add(path, Rule::BadAnimation,
            QStringLiteral("APNG として読み込めません（%1）— APNG で保存し直してください")
                    .arg(animation.error_text));
        return {};
    }
    if (role == Role::Sticker)
        check_timing(path, animation);
    QList<QImage> frames;
    for (qsizetype i = 0; i < animation.frames.size(); ++i) {
        frames.append(animation.frames[i].image);
        check_pixels(path, frames.last(), facts, role, int(i + 1));
    }
    return frames;
}

// 1.25 as "1.25", 4/3 as "1.333", 2 as "2".
static QString seconds_text(double seconds)
{
    QString text = QString::number(seconds, 'f', 3);
    // Three decimals always put a point in the text, so this loop stops there at the latest and
    // cannot eat the zeros of the whole part: 10.000 becomes "10." here and "10" below.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

void Checker::check_timing(const QString &path, const apng::Animation &animation)
{
    const QList<apng::Frame> &frames = animation.frames;
    const int count = int(frames.size());
    if (count < limit(Limit::FramesMin) || count > limit(Limit::FramesMax))
        add(path, Rule::Frames,
            QStringLiteral("フレーム数 %1 — %2〜%3 フレームにしてください")
                    .arg(count)
                    .arg(limit(Limit::FramesMin))
                    .arg(limit(Limit::FramesMax)));

    const qint64 plays = animation.plays;
    const QString plays_wanted = QStringLiteral("%1〜%2 回にしてください")
                                         .arg(limit(Limit::PlaysMin))
                                         .arg(limit(Limit::PlaysMax));
    // In an APNG, 0 plays means that it repeats for ever, so it gets wording of its own instead of
    // a bare number.
    if (plays < limit(Limit::PlaysMin) || plays > limit(Limit::PlaysMax))
        add(path, Rule::Plays,
            plays == 0 ? QStringLiteral("ループ数 0（いつまでも繰り返す）— %1").arg(plays_wanted)
                       : QStringLiteral("ループ数 %1 — %2").arg(plays).arg(plays_wanted));

    const animation_timing::Timing timing = animation_timing::of(frames, animation.plays);
    // The rounded value serves only for the range test. Rounding alone would let a loop of 1.5
    // seconds through as 2, so loop_whole is tested first.
    const qint64 loop = std::llround(timing.loop_seconds);
    if (!timing.loop_whole || loop < limit(Limit::LoopSecondsMin)
        || loop > limit(Limit::LoopSecondsMax))
        add(path, Rule::LoopTime,
            QStringLiteral("1 ループ %1 秒 — %2〜%3 秒の整数秒にしてください")
                    .arg(seconds_text(timing.loop_seconds))
                    .arg(limit(Limit::LoopSecondsMin))
                    .arg(limit(Limit::LoopSecondsMax)));
    // Endless plays have no total; the plays rule speaks for them.
    const int max_total = limit(Limit::PlaySecondsMax);
    // A whole total is rounded first, so that a tiny error in the double cannot push exactly 4
    // seconds over a limit of 4. A total that is not whole is compared as it is, since 4.4 would
    // round down to 4 and pass.
    const bool over = timing.play_whole ? std::llround(timing.play_seconds) > max_total
                                        : timing.play_seconds > max_total;
    if (plays > 0 && over)
        add(path, Rule::PlayTime,
            QStringLiteral("再生時間 %1 秒（%2 秒 × %3 回）— 合わせて %4 秒以下にしてください")
                    .arg(seconds_text(timing.play_seconds), seconds_text(timing.loop_seconds))
                    .arg(plays)
                    .arg(max_total));

    // Collects frame numbers counted from 1. The message names the first three at most: zero
    // delays in frames 2, 4, 6 and 8 read 2・4・6 ほか.
    QStringList zero;
    for (int i = 0; i < count; ++i) {
        if (frames[i].delay_num == 0)
            zero.append(QString::number(i + 1));
    }
    if (!zero.isEmpty())
        add(path, Rule::ZeroDelay,
            QStringLiteral("表示時間 0 のフレーム %1%2 — どのフレームも 0 より長く表示してください")
                    .arg(zero.mid(0, 3).join(QChar(0x30FB)))
                    .arg(zero.size() > 3 ? QStringLiteral(" ほか") : QString()));

    // An APNG may carry a default image that is not part of its animation, and a viewer that knows
    // only plain PNG shows that one.
    if (!animation.default_image_is_first_frame)
        add(path, Rule::DefaultImage,
            QStringLiteral("アニメーションに含まれない静止画が先頭にあります — 1 フレーム目が"
                           "静止画として表示されるように保存してください"));

    // The count is tested first because begin() + 1 is out of range for an empty list, and a
    // single frame has nothing to be compared with.
    const bool all_same = count > 1
                          && std::all_of(frames.begin() + 1, frames.end(),
                                         [&](const apng::Frame &frame) {
                                             return same_pixels(frames.first().image, frame.image);
                                         });
    if (all_same)
        add(path, Rule::SameFrames,
            QStringLiteral(
                    "%1 フレームがすべて同じ画像です — 動きのあるアニメーションにしてください")
                    .arg(count));
}

void Checker::check_size(const QString &path, const png_facts::Facts &facts, Role role)
{
    const int width = facts.width;
    const int height = facts.height;
    // Main and tab have one exact size, so they return before the ranges, the long side and the
    // multiple, which are for stickers.
    if (role != Role::Sticker) {
        const bool main = role == Role::Main;
        const int w = limit(main ? Limit::MainWidth : Limit::TabWidth);
        const int h = limit(main ? Limit::MainHeight : Limit::TabHeight);
        if (width != w || height != h)
            add(path, main ? Rule::MainSize : Rule::TabSize,
                QStringLiteral("大きさ %1 × %2 px — %3 × %4 px にしてください")
                        .arg(width)
                        .arg(height)
                        .arg(w)
                        .arg(h));
        return;
    }
    // Picks the wording by how the value fails. With limits of 80 and 320, a value of 350 is told
    // 320 or less and 60 is told 80 or more; when both limits are the same number, that number is
    // asked for outright.
    auto range = [&](Rule rule, const QString &what, int value, Limit low, Limit high) {
        const int min = limit(low);
        const int max = limit(high);
        if (value >= min && value <= max)
            return;
        const QString wanted = min == max ? QStringLiteral("%1 px にしてください").arg(min)
                               : value > max ? QStringLiteral("%1 px 以下にしてください").arg(max)
                                             : QStringLiteral("%1 px 以上にしてください").arg(min);
        add(path, rule, QStringLiteral("%1 %2 px — %3").arg(what).arg(value).arg(wanted));
    };
    range(Rule::Width, QStringLiteral("幅"), width, Limit::WidthMin, Limit::WidthMax);
    range(Rule::Height, QStringLiteral("高さ"), height, Limit::HeightMin, Limit::HeightMax);
    const int long_side = limit(Limit::LongSideMin);
    // One side is enough: with a limit of 270, 270 × 100 passes and 260 × 260 does not.
    if (long_side > 0 && std::max(width, height) < long_side)
        add(path, Rule::LongSide,
            QStringLiteral("大きさ %1 × %2 px — 幅か高さを %3 px 以上にしてください")
                    .arg(width)
                    .arg(height)
                    .arg(long_side));

    // A multiple of 1 lets every size pass. Width and height are reported separately, both under
    // Rule::Even whatever the multiple is; only the wording is special for 2.
    const int multiple = limit(Limit::SizeMultiple);
    const QString wanted = multiple == 2 ? QStringLiteral("偶数にしてください")
                                         : QStringLiteral("%1 の倍数にしてください").arg(multiple);
    if (width % multiple != 0)
        add(path, Rule::Even, QStringLiteral("幅 %1 px — %2").arg(width).arg(wanted));
    if (height % multiple != 0)
        add(path, Rule::Even, QStringLiteral("高さ %1 px — %2").arg(height).arg(wanted));
}

void Checker::check_colour(const QString &path, const png_facts::Facts &facts)
{
    if (facts.grayscale())
        add(path, Rule::Grayscale,
            QStringLiteral("グレースケールの PNG です — RGB で保存してください"));
    // Only greater depths are reported, so palette images of 1, 2 or 4 bits pass.
    if (facts.bit_depth > 8)
        add(path, Rule::BitDepth,
            QStringLiteral("%1 ビットの PNG です — 8 ビットで保存してください").arg(facts.bit_depth));
    // Goes by the profile's name alone, in upper or lower case. A profile with an empty name does
    // not contain "srgb", so it is reported too, as 名前なし.
    if (facts.icc_profile && !facts.icc_name.contains(QLatin1String("srgb"), Qt::CaseInsensitive))
        add(path, Rule::Profile,
            QStringLiteral("ICC プロファイル「%1」— sRGB にしてください")
                    .arg(facts.icc_name.isEmpty() ? QStringLiteral("名前なし") : facts.icc_name));
    if (facts.physical && facts.unit_is_metre) {
        // The lower of the two densities decides. For a minimum of 72 dpi the product must reach
        // 720000: 2834 × 254 is 719836 and is reported as 71 dpi, while 2835 × 254 is 720090 and
        // passes. A file that gives no density per metre is not judged.
        const quint32 per_metre = std::min(facts.pixels_per_unit_x, facts.pixels_per_unit_y);
        // 72 dpi is 2834.6 pixels per metre: compare in whole numbers, show whole dpi below.
        if (qint64(per_metre) * 254 < qint64(limit(Limit::DpiMin)) * 10000)
            add(path, Rule::Dpi,
                QStringLiteral("解像度 %1 dpi — %2 dpi 以上にしてください")
                        .arg(qint64(per_metre) * 254 / 10000)
                        .arg(limit(Limit::DpiMin)));
    }
}

void Checker::check_pixels(const QString &path, const QImage &image, const png_facts::Facts &facts,
                           Role role, int frame)
{
    // A file with neither an alpha channel nor tRNS cannot hold a transparent pixel, so measuring
    // it would tell nothing more. This is a fact about the file and not about a frame, so it is
    // added once, for a still or the first frame, without a frame number.
    if (!facts.alpha_channel() && !facts.transparency_chunk) {
        if (frame <= 1)
            add(path, Rule::Transparency,
                QStringLiteral("透過の情報（アルファチャンネルか tRNS）がありません — "
                               "背景を透明にして保存してください"));
        return;
    }
    // A frame's finding names the frame, and only the first frame to trip a rule is told.
    auto note = [&](Rule rule, const QString &message, QList<QRect> marks = {}) {
        if (frame == 0)
            add(path, rule, message, std::move(marks));
        else if (!has_finding(path, rule))
            add(path, rule, QStringLiteral("フレーム %1: ").arg(frame) + message, std::move(marks));
    };
    // The first frame is the still image LINE shows; the later ones may well go blank for a
    // moment or scatter sparkles, so the empty and specks rules are for the first one alone.
    const bool still_image = frame <= 1;
    // The values are matched to the fields of Thresholds by position. All of them are ints, so two
    // swapped lines would still compile and quietly spoil the measures.
    const pixel_facts::Thresholds thresholds{limit(Limit::VisibleAlpha),
                                             limit(Limit::OpaqueAlpha),
                                             limit(Limit::SpeckPixels),
                                             limit(Limit::SpeckGap),
                                             limit(Limit::HaloLightness),
                                             limit(Limit::HaloContrast),
                                             limit(Limit::HaloDepth)};
    const pixel_facts::Facts pixels = pixel_facts::measure(image, thresholds);
    // Without a visible pixel there is no drawing to measure, so a blank later frame also stops
    // here, only without a finding.
    if (!pixels.visible) {
        if (still_image)
            note(Rule::Empty,
                 QStringLiteral("何も見えません — 不透明度 %1 以上のピクセルがありません")
                         .arg(limit(Limit::VisibleAlpha)));
        return;
    }
    // An alpha channel may be present and yet opaque throughout, which the test of the file's
    // facts above cannot tell.
    if (!pixels.transparent) {
        note(Rule::Transparency,
             QStringLiteral("透明なピクセルがありません — 背景を透明にしてください"));
        return;
    }
    // A background left in makes every other measure of the drawing meaningless.
    if (pixels.ring_percent >= limit(Limit::RingPercent)) {
        note(Rule::Ring, QStringLiteral("画像の縁が不透明です（最も少ない辺でも %1 %）— "
                                        "背景を消して透明にしてください")
                                 .arg(pixels.ring_percent));
        return;
    }
    if (role != Role::Sticker)
        return;

    const int margin = limit(Limit::Margin);
    if (margin > 0) {
        const QRect &drawing = pixels.drawing;
        // The order must match side_names. The bottom and right of a QRect are the last row and
        // column inside it, hence the - 1: in an image 100 high with a drawing in rows 10 to 89,
        // the space below is 100 - 1 - 89 = 10.
        const int sides[] = {drawing.top(), image.height() - 1 - drawing.bottom(), drawing.left(),
                             image.width() - 1 - drawing.right()};
        const char16_t *const side_names[] = {u"上", u"下", u"左", u"右"};
        const int least = *std::min_element(std::begin(sides), std::end(sides));
        if (least < margin) {
            QStringList where;
            // Names every side that ties for the least, so 3 px both above and on the left reads
            // 上・左.
            for (int i = 0; i < 4; ++i) {
                if (sides[i] == least)
                    where.append(QString::fromUtf16(side_names[i]));
            }
            note(Rule::Margin,
                 QStringLiteral("余白 %1 px（%2）— %3 px ほど空けてください")
                         .arg(least)
                         .arg(where.join(QChar(0x30FB)))
                         .arg(margin),
                 {drawing});
        }
    }

    if (still_image && !pixels.specks.isEmpty()) {
        QStringList where;
        // The text gives the centres of the first three specks at most, while the marks passed to
        // note hold all of them.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, pixels.specks.size()); ++i) {
            const QPoint centre = pixels.specks[i].center();
            where.append(QStringLiteral("(%1, %2)").arg(centre.x()).arg(centre.y()));
        }
        if (pixels.specks.size() > 3)
            where.append(QStringLiteral("ほか"));
        note(Rule::Specks,
             QStringLiteral("離れた小さな点 %1 か所 %2 — 消し残しなら消してください")
                     .arg(pixels.specks.size())
                     .arg(where.join(QChar(0x3001))),
             pixels.specks);
    }

    // Both tests must hold: enough halo pixels in number, and a large enough share of the outline.
    // The share is cross-multiplied in 64 bits to avoid rounding: at 10 %, 30 of 299 outline
    // pixels give 3000 against 2990 and count, while 30 of 301 give 3000 against 3010 and do not.
    // The message divides by at least 1, in case the outline is empty.
    if (pixels.halo_pixels >= limit(Limit::HaloPixels)
        && qint64(pixels.halo_pixels) * 100
                   >= qint64(limit(Limit::HaloPercent)) * pixels.outline_pixels)
        note(Rule::Halo,
             QStringLiteral("輪郭に白っぽいふち %1 px（輪郭の %2 %）— 暗い背景で白く浮きます")
                     .arg(pixels.halo_pixels)
                     .arg(pixels.halo_pixels * 100 / std::max(1, pixels.outline_pixels)),
             pixels.halo);
}

void Checker::check_names()
{
    const int count = int(set.stickers.size());
    const int digits = limit(Limit::NameDigits);
    // The wanted names follow from the count alone: 8 stickers with two digits must be 01.png to
    // 08.png.
    QSet<QString> expected;
    for (int n = 1; n <= count; ++n)
        expected.insert(numbered_name(n, digits));
    QSet<QString> present;
    for (const QString &path : set.stickers)
        present.insert(stamp_folder::file_name_of(path));
    // Filled by number and not from the QSet, which has no fixed order, so that the hint names the
    // lowest gaps first.
    QStringList missing;
    for (int n = 1; n <= count; ++n) {
        if (!present.contains(numbered_name(n, digits)))
            missing.append(numbered_name(n, digits));
    }
    QString hint;
    if (!missing.isEmpty())
        hint = QStringLiteral("（%1%2 がありません）")
                       .arg(missing.mid(0, 3).join(QChar(0x30FB)))
                       .arg(missing.size() > 3 ? QStringLiteral(" ほか") : QString());
    for (const QString &path : set.stickers) {
        // With three stickers named 01.png, 02.png and 04.png, 04.png is reported and the hint
        // names 03.png. A sticker outside the expected names always leaves at least one number
        // unused, so the hint is never empty here.
        if (expected.contains(stamp_folder::file_name_of(path)))
            continue;
        add(path, Rule::Names,
            QStringLiteral("名前 %1 — %2〜%3 の連番にしてください%4")
                    .arg(file_name(path), numbered_name(1, digits), numbered_name(count, digits),
                         hint));
    }
}

// An animation is a duplicate when every frame is.
void Checker::check_duplicates(const QList<QList<QImage>> &decoded)
{
    auto same = [&decoded](qsizetype i, qsizetype j) {
        const QList<QImage> &a = decoded[i];
        const QList<QImage> &b = decoded[j];
        if (a.size() != b.size())
            return false;
        for (qsizetype k = 0; k < a.size(); ++k) {
            if (!same_pixels(a[k], b[k]))
                return false;
        }
        return true;
    };
    // Groups the stickers by a cheap key, so that the full comparison runs only within a group.
    // The frame count goes into the key, which tends to part animations that merely begin with the
    // same picture.
    QHash<quint64, QList<int>> by_key;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        // Stickers without an image must stay out: there is no first frame to take a key from, and
        // same would call two empty lists equal.
        if (!decoded[i].isEmpty())
            by_key[pixel_key(decoded[i].first()) ^ quint64(decoded[i].size())].append(int(i));
    }
    // QHash gives its groups in no fixed order. That does not show in the report, because run
    // sorts the findings by file.
    for (const QList<int> &same_key : std::as_const(by_key)) {
        QList<int> firsts; // one of each different picture under this key
        for (const int i : same_key) {
            // Pictures that differ only between the grid points share a key, so each is compared
            // in full with the different ones found so far. Indexes rise within a group, so the
            // earliest sticker is the original: if 2, 5 and 7 are alike, 5 and 7 are both reported
            // against 2, and 2 gets no finding.
            const auto original = std::find_if(firsts.begin(), firsts.end(),
                                               [&](int j) { return same(j, i); });
            if (original == firsts.end()) {
                firsts.append(i);
                continue;
            }
            add(set.stickers[i], Rule::Duplicate,
                QStringLiteral("%1 と同じ画像です — 別の絵にしてください")
                        .arg(file_name(set.stickers[*original])));
        }
    }
}

} // namespace

// Reads the two counters and not the list of findings, so it is right only after run has counted
// them.
QString Report::summary() const
{
    if (errors == 0 && warnings == 0)
        return QStringLiteral("問題は見つかりませんでした");
    return QStringLiteral("エラー %1件・警告 %2件").arg(errors).arg(warnings);
}

Report check(const Set &set, const ImageProvider &images)
{
    // The Checker lives only for this call, which keeps its references to set and images valid,
    // and the report is returned by value.
    return Checker(set, images).run();
}

// Builds the set from a single listing, with the stickers in the order list_names gives them.
// error may be null; otherwise it receives the failure code, or 0 on success.
std::optional<Set> read_set(const QString &folder, Kind kind, int *error)
{
    QStringList names;
    if (const int failure = stamp_folder::list_names(folder, names)) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    Set set;
    set.folder = folder;
    set.kind = kind;
    for (const QString &name : std::as_const(names)) {
        // main.png and tab.png must match in exact case. A name that passes none of the three
        // tests is left out of the set.
        if (stamp_folder::is_sticker_name(name))
            set.stickers.append(stamp_folder::join_path(folder, name));
        else if (name == main_name)
            set.main_path = stamp_folder::join_path(folder, name);
        else if (name == tab_name)
            set.tab_path = stamp_folder::join_path(folder, name);
    }
    if (error)
        *error = 0;
    return set;
}

QImage decode(const QByteArray &bytes)
{
    return ImageCache::decode_bytes(bytes);
}

} // namespace set_check
