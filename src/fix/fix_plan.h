#ifndef PELLAVO_FIX_PLAN_H
#define PELLAVO_FIX_PLAN_H

#include "set_check.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the fix-up does with each file of a set, decided from the check's findings alone: copied
// byte for byte, written again with its fixable findings cleared, made from a sticker (main.png
// and tab.png), or left out when there is nothing to read. Free of widgets.
namespace fix_plan {

using set_check::Finding;
using set_check::Kind;
using set_check::Role;
using set_check::Rule;

struct Options
{
    Kind kind = Kind::Stickers;
    bool remove_background = false; // an opaque background made clear
    bool remove_specks = false;     // the check's specks removed
    bool remove_halo = false;       // the check's halo given the colour inside it
    // The sticker main.png or tab.png is made from when the set's own will not do; without one,
    // the first sticker whose picture can be used. With remake, it is made from it whatever the
    // set holds.
    std::optional<QString> main_from;
    std::optional<QString> tab_from;
    bool remake_main = false;
    bool remake_tab = false;
};

struct Task
{
    enum Mode { Copy, Fix, Make, Leave };
    Mode mode = Copy;
    Role role = Role::Sticker;
    QString name;   // in the copy: main.png, tab.png, 01.png, ...
    QString file;   // the path the check's findings name for it
    QString source; // the file read: the image itself, or the sticker a made one comes from
    QStringList next_sources; // a made one: the stickers to try in turn when source gives no
                              // image that passes the rules
    bool background = false;  // the opaque background is to be made clear
    bool specks = false;      // the specks are to be removed
    bool halo = false;        // the halo is to take the colour inside it
    bool opaque = false;      // the check found no transparent background
    bool renamed = false;     // a sticker whose name in the copy is not its own
    QList<Finding> fixable;   // what the fix is expected to clear
    QList<Finding> unfixed;   // what stays whatever is done
};

struct Plan
{
    QList<Task> tasks;       // main.png, tab.png, then the stickers in order
    QList<Finding> set_wide; // the findings about the set as a whole that stay
    QList<Finding> left_out; // files the copy does without: main.png or tab.png in another case
};

// set's stickers are in the order the copy numbers them; report is the check of that set.
Plan plan(const set_check::Set &set, const set_check::Report &report, const Options &options);

// Whether the fix-up clears a finding of this rule, for this role, with these options.
bool can_fix(Rule rule, Role role, const Options &options);

} // namespace fix_plan

#endif // PELLAVO_FIX_PLAN_H
