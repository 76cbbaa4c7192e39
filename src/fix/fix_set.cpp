#include "fix_set.h"

#include "background_removal.h"
#include "fix_write.h"
#include "format_rules.h"
#include "image_cache.h"
#include "native_name.h"
#include "png_facts.h"
#include "regular_file.h"
#include "stamp_folder.h"
#include "upload_zip.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace fix_set {

namespace {

using check_rules::Limit;
using check_rules::Rule;
using fix_plan::Task;
using set_check::Finding;
using set_check::Role;

struct Source
{
    QByteArray bytes;
    int error = 0;
    png_facts::Facts facts;
    QImage image; // as decoding gives it; null when it cannot be decoded
};

using Sources = QHash<QString, Source>;

Source read_source(const QString &path)
{
    Source source;
    regular_file::Contents contents = regular_file::read(path, set_check::read_limit);
    source.error = contents.error;
    if (!contents.ok())
        return source;
    source.bytes = std::move(contents.bytes);
    source.facts = png_facts::read(source.bytes);
    if (source.facts.is_png() && !source.facts.animated)
        source.image = set_check::decode(source.bytes);
    return source;
}

bool has(const QList<Finding> &findings, Rule rule)
{
    return std::any_of(findings.begin(), findings.end(),
                       [rule](const Finding &f) { return f.rule == rule; });
}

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
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
}

QString background_cleared(const background_removal::Removal &removal)
{
    const QString name = colour_name(removal.colour);
    const QString pixels = removal.pockets > 0 ? QStringLiteral("%1 px、絵に囲まれた %2 か所を含む")
                                                         .arg(removal.cleared)
                                                         .arg(removal.pockets)
                                               : QStringLiteral("%1 px").arg(removal.cleared);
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

File fix_file(const Task &task, const Sources &sources, const fix_plan::Options &options)
{
    File file;
    file.task = task;
    file.unfixed = task.unfixed;
    if (task.mode == Task::Leave || !sources.contains(task.source))
        return file;
    const Source &source = sources[task.source];
    if (!source.error)
        file.before = source.image; // for a made one, the sticker it comes from
    // What was to be fixed stays when the file cannot be read or decoded after all.
    const auto keep_findings = [&file, &task] {
        for (const Finding &finding : task.fixable) {
            if (finding.rule != Rule::Names)
                file.unfixed.append(finding);
        }
    };
    if (source.error) {
        keep_findings();
        return file;
    }
    if (task.renamed)
        file.fixed.append({Rule::Names, QStringLiteral("%1 として書き出しました").arg(task.name)});
    if (task.mode == Task::Make && source.image.isNull()) {
        keep_findings(); // nothing to make it from
        return file;
    }
    if (task.mode == Task::Copy || source.image.isNull()) {
        file.bytes = source.bytes;
        file.after = source.image;
        file.copied = true;
        if (task.mode != Task::Copy)
            keep_findings();
        return file;
    }

    QString profile;
    QImage image = fix_image::normalised(source.image, &profile);
    QList<fix_image::Action> done;
    if (task.mode == Task::Fix)
        note_format(task, source, profile, done);

    bool opaque = task.opaque;
    if (task.background) {
        const background_removal::Removal removal = background_removal::remove(image);
        const Rule rule = has(task.fixable, Rule::Ring) ? Rule::Ring : Rule::Transparency;
        if (removal.done()) {
            opaque = false;
            file.rim = removal.white_too ? removal.rim : QList<QRect>();
            if (task.mode == Task::Fix)
                done.append({rule, background_cleared(removal)});
        } else if (task.mode == Task::Fix) {
            for (const Finding &finding : task.fixable) {
                if (finding.rule == Rule::Transparency || finding.rule == Rule::Ring)
                    file.unfixed.append(finding);
            }
        }
    }
    if (task.specks && !opaque) {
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
        if (changed > 0 && task.mode == Task::Fix)
            done.append({Rule::Halo, QStringLiteral("輪郭の白っぽいふち %1 px を内側の絵の色に"
                                                    "しました")
                                             .arg(changed)});
        else if (task.mode == Task::Fix)
            for (const Finding &finding : task.fixable) {
                if (finding.rule == Rule::Halo)
                    file.unfixed.append(finding);
            }
    }

    if (task.mode == Task::Make) {
        const bool main = task.role == Role::Main;
        const QSize box(check_rules::limit(options.kind, main ? Limit::MainWidth : Limit::TabWidth),
                        check_rules::limit(options.kind,
                                           main ? Limit::MainHeight : Limit::TabHeight));
        image = fix_image::icon_from(image, options.kind, box);
        if (image.isNull()) {
            keep_findings();
            return file;
        }
        const QString text = QStringLiteral("%1 の絵から %2 × %3 px で作りました")
                                     .arg(set_check::readable_file_name(task.source))
                                     .arg(box.width())
                                     .arg(box.height());
        const Rule rule = main ? (has(task.fixable, Rule::MainSize) ? Rule::MainSize
                                                                    : Rule::MainMissing)
                               : (has(task.fixable, Rule::TabSize) ? Rule::TabSize
                                                                   : Rule::TabMissing);
        done.append({rule, text});
        for (const Finding &finding : task.fixable) {
            if (finding.rule != rule)
                done.append({finding.rule, text});
        }
    } else if (task.role == Role::Sticker) {
        image = fix_image::fit_sticker(image, options.kind, !opaque, done);
    }

    const int most = check_rules::limit(options.kind, Limit::FileBytesMax);
    const bool shrink = has(task.fixable, Rule::FileSize);
    QByteArray bytes = fix_image::encode(image, dots_per_metre(source.facts), shrink);
    if (!shrink && bytes.size() > most)
        bytes = fix_image::encode(image, dots_per_metre(source.facts), true);
    if (bytes.isEmpty()) { // no encoder would take it: the file stays as it was
        file.bytes = source.bytes;
        file.after = source.image;
        file.copied = true;
        keep_findings();
        return file;
    }
    if (shrink) {
        if (bytes.size() <= most) {
            done.append({Rule::FileSize, QStringLiteral("付帯情報を外して最大の圧縮で書き、%1 "
                                                        "バイトにしました")
                                                 .arg(set_check::grouped(bytes.size()))});
        } else {
            Finding still = task.fixable.at(0);
            for (const Finding &finding : task.fixable) {
                if (finding.rule == Rule::FileSize)
                    still = finding;
            }
            still.message = QStringLiteral("最大の圧縮でも %1 バイトです — %2 バイト以下に"
                                           "してください")
                                    .arg(set_check::grouped(bytes.size()), set_check::grouped(most));
            file.unfixed.append(still);
        }
    }
    file.bytes = bytes;
    file.after = image; // an 8-bit RGBA PNG decodes to these very pixels
    file.fixed += done;
    return file;
}

QString errno_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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
    if (path.startsWith(from + QLatin1Char('/')))
        return stamp_folder::join_path(to, path.mid(from.size() + 1));
    return path;
}

} // namespace

Fixed prepare(const set_check::Set &set, const fix_plan::Options &options)
{
    Fixed fixed;
    fixed.set = set;
    fixed.options = options;

    // Every file read and decoded once, on the pool; the check takes these pixels.
    QStringList paths = set.stickers;
    if (set.main_path)
        paths.append(*set.main_path);
    if (set.tab_path)
        paths.append(*set.tab_path);
    for (const std::optional<QString> &chosen : {options.main_from, options.tab_from}) {
        if (chosen && !paths.contains(*chosen))
            paths.append(*chosen);
    }
    const QList<Source> read = QtConcurrent::blockingMapped(ImageCache::pool(), paths, &read_source);
    Sources sources;
    for (qsizetype i = 0; i < paths.size(); ++i)
        sources.insert(paths.at(i), read.at(i));
    fixed.report = set_check::check(set, [&sources](const QString &path) {
        return sources.value(path).image;
    });

    const fix_plan::Plan plan = fix_plan::plan(set, fixed.report, options);
    fixed.set_wide = plan.set_wide;
    fixed.left_out = plan.left_out;
    fixed.files = QtConcurrent::blockingMapped(ImageCache::pool(), plan.tasks,
                                               [&sources, &options](const Task &task) {
                                                   return fix_file(task, sources, options);
                                               });
    return fixed;
}

bool is_archive(const QString &target)
{
    return target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

Written write(const Fixed &fixed, const QString &target, bool replace)
{
    const bool archive = is_archive(target);
    struct stat info;
    if ((!archive || !replace) && ::lstat(native_name::encode(target).constData(), &info) == 0)
        return write_failed(target, EEXIST);

    fix_write::Staging staging(target);
    if (staging.error())
        return write_failed(target, staging.error());
    set_check::Set copy;
    copy.folder = staging.folder();
    copy.kind = fixed.set.kind;
    QHash<QString, QImage> pixels;
    for (const File &file : fixed.files) {
        if (file.bytes.isEmpty())
            continue;
        if (const int error = staging.write(file.task.name, file.bytes))
            return write_failed(target, error);
        const QString path = stamp_folder::join_path(staging.folder(), file.task.name);
        pixels.insert(path, file.after);
        if (file.task.role == Role::Main)
            copy.main_path = path;
        else if (file.task.role == Role::Tab)
            copy.tab_path = path;
        else
            copy.stickers.append(path);
    }
    set_check::Report report = set_check::check(copy, [&pixels](const QString &path) {
        return pixels.value(path);
    });

    Written written;
    if (archive) {
        const upload_zip::Outcome outcome
                = upload_zip::write_archive(upload_zip::entries_for_set(copy.main_path,
                                                                        copy.tab_path, copy.stickers,
                                                                        fixed.set.kind),
                                            target, replace);
        if (!outcome.ok()) {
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
    } else if (const int error = staging.commit(target)) {
        return write_failed(target, error);
    }

    const QString from = copy.folder;
    const auto moved = [&](const QString &path) { return moved_path(path, from, target); };
    for (Finding &finding : report.findings)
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
    written.report = report;
    return written;
}

} // namespace fix_set
