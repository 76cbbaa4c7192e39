/*
 * Runs a whole set through the rules and gathers the outcome in one sorted, counted Report.
 * check() applies the rules for the set first, then sends main, tab and each sticker through
 * check_image(), and hands every sticker's frames on to the duplicate search. All of them write
 * into the same Findings, which is sorted only at the end. check_file() takes the same path
 * through check_contents() for bytes already in memory, and read_set() builds the Set that check()
 * needs from a folder.
 */
#include "set_check.h"

#include "animation_rules.h"
#include "apng.h"
#include "colour_rules.h"
#include "duplicate_rules.h"
#include "format_rules.h"
#include "image_cache.h"
#include "pixel_rules.h"
#include "png_facts.h"
#include "regular_file.h"
#include "set_rules.h"
#include "stamp_folder.h"

#include <QHash>

#include <algorithm>

namespace set_check {

namespace {

// One file through the families that apply to it; its frames as shown, one for a still, none
// when it cannot be decoded.
regular_file::Contents read_file(const QString &path, const FileReader &read)
{
    // read_limit bounds only the direct read; a reader passed in sets its own bounds.
    return read ? read(path) : regular_file::read(path, read_limit);
}

QList<QImage> check_contents(Findings &findings, const QString &path,
                             const regular_file::Contents &contents, Role role,
                             const ImageProvider &images);

QList<QImage> check_image(Findings &findings, const QString &path, Role role,
                          const ImageProvider &images, const FileReader &read)
{
    return check_contents(findings, path, read_file(path, read), role, images);
}

QList<QImage> check_contents(Findings &findings, const QString &path,
                             const regular_file::Contents &contents, Role role,
                             const ImageProvider &images)
{
    // Each gate ends the file's check with an empty list, so the steps after it can count on bytes
    // that were read and on a format that passed.
    if (!check_read(findings, path, contents))
        return {};
    const QByteArray &bytes = contents.bytes;
    const png_facts::Facts facts = png_facts::read(bytes);
    if (!check_format(findings, path, facts, role))
        return {};
    // Size and colour are judged from the facts alone, ahead of decoding, so a file whose pixels
    // cannot be decoded still gets these findings.
    check_size(findings, path, facts, role);
    if (role == Role::Sticker)
        check_colour(findings, path, facts);
    // An animated file in a role that wants a still falls through and is checked as a single
    // image.
    if (facts.animated && findings.wants_animation(role))
        return check_animation(findings, path, bytes, facts, role);

    // The provider's picture is taken as it is, while format and size were judged from the bytes,
    // so both have to stand for the same state of the file.
    QImage image = images ? images(path) : QImage();
    if (image.isNull())
        image = decode(bytes);
    if (image.isNull()) {
        report_undecodable(findings, path, facts);
        return {};
    }
    check_pixels(findings, path, image, facts, role);
    return {image};
}

// A sticker's frames as check_image() found them, decoded again from the file.
QList<QImage> sticker_frames(const QString &path, bool animation, const FileReader &read)
{
    // Adds no findings, since check_image() has already reported on this file. The choice between
    // animation and still must stay the same as in check_contents(), or the frames would not be
    // the ones checked there.
    const regular_file::Contents contents = read_file(path, read);
    if (!contents.ok())
        return {};
    const png_facts::Facts facts = png_facts::read(contents.bytes);
    if (!facts.is_png())
        return {};
    if (facts.animated && animation) {
        const apng::Animation decoded = apng::decode(contents.bytes);
        QList<QImage> frames;
        if (decoded.ok()) {
            for (const apng::Frame &frame : decoded.frames)
                frames.append(frame.image);
        }
        return frames;
    }
    const QImage image = decode(contents.bytes);
    // A failed decode becomes an empty list, never a list holding a null image.
    return image.isNull() ? QList<QImage>() : QList<QImage>{image};
}

// By file in the order of the set, then errors first, then in the order of the rules.
void sort_findings(QList<Finding> &findings, const Set &set)
{
    QHash<QString, int> order;
    // The first call for a file settles its place and later ones change nothing, so a main_path
    // equal to the joined path keeps the number it already has.
    auto place = [&order](const QString &file) {
        if (!order.contains(file))
            order.insert(file, int(order.size()));
    };
    place(set.folder);
    // Placed even when the file does not exist, because the finding for a missing main or tab
    // image carries this path.
    place(stamp_folder::join_path(set.folder, main_name));
    if (set.main_path)
        place(*set.main_path);
    place(stamp_folder::join_path(set.folder, tab_name));
    if (set.tab_path)
        place(*set.tab_path);
    // Files with a wrongly cased name belong to no field of the set, so their places come from the
    // findings themselves, between tab and the stickers.
    for (const Finding &finding : std::as_const(findings)) {
        if (finding.rule == Rule::NameCase)
            place(finding.file);
    }
    for (const QString &path : set.stickers)
        place(path);
    std::stable_sort(findings.begin(), findings.end(), [&order](const Finding &a, const Finding &b) {
        // A file without a place reads as 0 and sorts with the folder. The sort is stable, so
        // findings equal in file, severity and rule stay in the order they were added.
        const int x = order.value(a.file), y = order.value(b.file);
        if (x != y)
            return x < y;
        if (a.severity != b.severity)
            return a.severity == Severity::Error;
        return a.rule < b.rule;
    });
}

} // namespace

QString Report::summary() const
{
    if (errors == 0 && warnings == 0)
        return QStringLiteral("問題は見つかりませんでした");
    return QStringLiteral("エラー %1件・警告 %2件").arg(errors).arg(warnings);
}

Report check(const Set &set, const ImageProvider &images, const FileReader &read)
{
    Findings findings(set.kind);
    QStringList names;
    // A folder that cannot be listed does not stop the check: only the search for wrongly cased
    // names uses the listing, and the rest goes by the paths in the set.
    const bool listed = stamp_folder::list_names(set.folder, names) == 0;
    check_set_level(findings, set, listed ? names : QStringList());

    if (findings.row().files.main && set.main_path)
        check_image(findings, *set.main_path, Role::Main, images, read);
    if (set.tab_path)
        check_image(findings, *set.tab_path, Role::Tab, images, read);
    // Each sticker's pixels go once its own rules and its hash are done with them.
    const bool animation = findings.wants_animation(Role::Sticker);
    Duplicates duplicates(findings, [animation, &read](const QString &path) {
        return sticker_frames(path, animation, read);
    });
    // The inner call runs first, so a sticker's own findings precede what the duplicate search
    // adds. A sticker that could not be decoded is still added, with no frames.
    for (const QString &path : set.stickers)
        duplicates.add(path, check_image(findings, path, Role::Sticker, images, read));
    check_names(findings, set);

    Report report;
    // Moves the list out, so every rule must have run by now.
    report.findings = std::move(findings.list);
    sort_findings(report.findings, set);
    for (const Finding &finding : std::as_const(report.findings))
        (finding.severity == Severity::Error ? report.errors : report.warnings) += 1;
    return report;
}

QList<Finding> check_file(Kind kind, const QString &path, const QByteArray &bytes, Role role)
{
    // The findings come back in the order they were made, unsorted, and the rules that need the
    // whole set are not applied.
    Findings findings(kind);
    regular_file::Contents contents;
    contents.bytes = bytes;
    check_contents(findings, path, contents, role, {});
    return findings.list;
}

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
        // Names are compared exactly, so one such as Main.PNG never becomes main_path.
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
