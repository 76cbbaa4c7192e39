/*
 * Turns the findings of a check into one task per file, reading and writing nothing itself. plan()
 * lists the icon tasks first and the stickers after them, in set order. Both task builders pick
 * the findings that carry their file's path and sort them through can_fix into fixable and
 * unfixed. A task starts as Copy and turns into Fix at its first fixable finding, into Make when
 * an icon has to be drawn anew, or into Leave. Paths are compared as text, so the set and the
 * report must spell them alike.
 */
#include "fix_plan.h"

#include "set_rules.h"
#include "stamp_folder.h"

#include <algorithm>

namespace fix_plan {

namespace {

// Nothing of the file can be used: it is copied as it is, or left out when it cannot be read.
bool unusable(Rule rule)
{
    // Serves twice: it blocks the fixes of a sticker and keeps that sticker from being picked as
    // an icon's source.
    switch (rule) {
    case Rule::Unreadable:
    case Rule::NotPng:
    case Rule::Animated:
    case Rule::NotAnimated:
    case Rule::BadAnimation:
    case Rule::Undecodable:
    case Rule::Empty:
        return true;
    default:
        return false;
    }
}

// The set's own main.png or tab.png will not do: one is made from a sticker instead.
bool remade(Rule rule)
{
    // A wrong size counts like an unreadable file: the icon is drawn anew, not resized.
    return unusable(rule) || rule == Rule::MainMissing || rule == Rule::MainSize
           || rule == Rule::TabMissing || rule == Rule::TabSize;
}

// Both rules mark a task as opaque, which later holds back the margin, specks and halo.
bool opaque_background(Rule rule)
{
    return rule == Rule::Transparency || rule == Rule::Ring;
}

// Pads with zeros: 7 with two digits gives 07.png, while 123 is still written in full.
QString numbered(int number, int digits)
{
    return QStringLiteral("%1.png").arg(number, digits, 10, QLatin1Char('0'));
}

QList<Finding> findings_of(const set_check::Report &report, const QString &file)
{
    QList<Finding> found;
    for (const Finding &finding : report.findings) {
        if (finding.file == file)
            found.append(finding);
    }
    return found;
}

Task sticker_task(const QString &path, const QString &name, const set_check::Report &report,
                  const Options &options)
{
    Task task;
    task.name = name;
    task.file = path;
    task.source = path;
    task.renamed = stamp_folder::file_name_of(path) != name; // a copy's name is always its number
    const QList<Finding> found = findings_of(report, path);
    const bool blocked = std::any_of(found.begin(), found.end(),
                                     [](const Finding &f) { return unusable(f.rule); });
    for (const Finding &finding : found) {
        // One unusable finding blocks the whole sticker: its findings all go to unfixed and the
        // mode stays Copy.
        if (!blocked && can_fix(finding.rule, Role::Sticker, options)) {
            task.fixable.append(finding);
            task.mode = Task::Fix;
        } else {
            task.unfixed.append(finding);
        }
        if (opaque_background(finding.rule)) {
            task.opaque = true;
            task.background = !blocked && options.remove_background;
        }
    }
    // Needs no Specks finding, since a cleared background can leave specks the check could not
    // see; but a Copy must keep its bytes, so only a Fix gets it.
    task.specks = !blocked && options.remove_specks && task.mode == Task::Fix;
    // Only a halo the check reports: a few light pixels on a clean outline are drawing.
    task.halo = !blocked && options.remove_halo
                && std::any_of(task.fixable.begin(), task.fixable.end(),
                               [](const Finding &f) { return f.rule == Rule::Halo; });
    // Comes last because it overrides the mode; the findings are already in unfixed, as Unreadable
    // blocks.
    if (std::any_of(found.begin(), found.end(),
                    [](const Finding &f) { return f.rule == Rule::Unreadable; }))
        task.mode = Task::Leave;
    return task;
}

// The stickers whose picture can be used, in order; the first one when none can.
QStringList usable(const set_check::Set &set, const set_check::Report &report)
{
    QStringList paths;
    for (const QString &path : set.stickers) {
        const QList<Finding> found = findings_of(report, path);
        if (std::none_of(found.begin(), found.end(),
                         [](const Finding &f) { return unusable(f.rule); }))
            paths.append(path);
    }
    // Keeps a source to try, so that the failure is explained when the icon is made. Only a set
    // without stickers gives an empty list.
    if (paths.isEmpty() && !set.stickers.isEmpty())
        paths.append(set.stickers.first());
    return paths;
}

// main.png or tab.png: the set's own while it will do and none is asked for, else made.
Task icon_task(Role role, const QString &name, const std::optional<QString> &own,
               const std::optional<QString> &chosen, bool remake, const set_check::Set &set,
               const set_check::Report &report, const Options &options)
{
    Task task;
    task.role = role;
    task.name = name;
    // A missing icon has no path, so its findings are looked up under the path it would have.
    task.file = own.value_or(stamp_folder::join_path(set.folder, name));
    const QList<Finding> found = findings_of(report, task.file);
    const bool make = remake || !own
                      || std::any_of(found.begin(), found.end(),
                                     [](const Finding &f) { return remade(f.rule); });
    if (make) {
        task.mode = Task::Make;
        // A chosen sticker gets no substitutes: when it fails, that is reported rather than
        // another picture taken.
        if (chosen) {
            task.source = *chosen;
        } else {
            task.next_sources = usable(set, report);
            task.source = task.next_sources.value(0);
            if (!task.next_sources.isEmpty())
                task.next_sources.removeFirst();
        }
        // The new picture replaces the old file, so whatever was found on that file counts as
        // fixable.
        task.fixable = found;
        task.background = options.remove_background;
        task.specks = options.remove_specks;
        task.halo = options.remove_halo;
        if (task.source.isEmpty()) {
            task.mode = Task::Leave;
            task.unfixed = found;
            task.fixable.clear();
        }
        return task;
    }
    // own holds a value here, because a missing one forces the Make branch above.
    task.source = *own;
    for (const Finding &finding : found) {
        if (can_fix(finding.rule, role, options)) {
            task.fixable.append(finding);
            task.mode = Task::Fix;
        } else {
            task.unfixed.append(finding);
        }
        if (opaque_background(finding.rule)) {
            task.opaque = true;
            task.background = options.remove_background;
        }
    }
    return task;
}

} // namespace

bool can_fix(Rule rule, Role role, const Options &options)
{
    switch (rule) {
    case Rule::Width:
    case Rule::Height:
    case Rule::Even:
    case Rule::Margin:
    case Rule::Grayscale:
    case Rule::BitDepth:
    case Rule::Profile:
    case Rule::Dpi:
    case Rule::Names:
        // An icon that is kept is neither resized nor given a margin, so these stay unfixed there.
        return role == Role::Sticker;
    case Rule::FileSize:
        // Accepted before anything is tried: fixed_bytes reports it as unfixed when the strongest
        // compression is not enough.
        return true;
    case Rule::Transparency:
    case Rule::Ring:
        return options.remove_background;
    case Rule::Specks:
        return options.remove_specks && role == Role::Sticker;
    case Rule::Halo:
        return options.remove_halo && role == Role::Sticker;
    case Rule::MainMissing:
    case Rule::MainSize:
    case Rule::TabMissing:
    case Rule::TabSize:
        return role != Role::Sticker;
    default:
        return false;
    }
}

Plan plan(const set_check::Set &set, const set_check::Report &report, const Options &options)
{
    Plan plan;
    if (check_rules::row(options.kind).files.main)
        plan.tasks.append(icon_task(Role::Main, set_check::main_name, set.main_path,
                                    options.main_from, options.remake_main, set, report, options));
    plan.tasks.append(icon_task(Role::Tab, set_check::tab_name, set.tab_path, options.tab_from,
                                options.remake_tab, set, report, options));
    // Numbers follow the position in the set: with two digits, index 0 becomes 01.png and index 9
    // becomes 10.png.
    const int digits = check_rules::row(options.kind).files.digits;
    for (qsizetype i = 0; i < set.stickers.size(); ++i)
        plan.tasks.append(
                sticker_task(set.stickers.at(i), numbered(int(i) + 1, digits), report, options));

    // Findings on single files already sit in their tasks. What is gathered here concerns the
    // folder itself or files that no task stands for.
    for (const Finding &finding : report.findings) {
        if (finding.rule == Rule::Names)
            continue; // the copy numbers its stickers
        if (finding.file == set.folder)
            plan.set_wide.append(finding);
        else if (finding.rule == Rule::NameCase)
            plan.left_out.append(finding);
    }
    return plan;
}

} // namespace fix_plan
