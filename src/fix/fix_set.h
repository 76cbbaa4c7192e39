#ifndef PELLAVO_FIX_SET_H
#define PELLAVO_FIX_SET_H

#include "fix_image.h"
#include "fix_plan.h"
#include "set_check.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QThreadPool>

// The fix-up of a whole set: the check of the set, the plan, then each file read, decoded,
// fixed and let go by a worker of the pool, the workers' pictures together within 1 GiB (a
// larger file alone), so that a set of any size takes the memory of a few of its largest files. The copy is written beside its target as each file is done, checked as
// written, and moved into place as a folder or as the upload archive. The set's folder is only
// read. Free of widgets.
namespace fix_set {

struct File
{
    fix_plan::Task task;
    bool in_copy = false;              // the copy holds it
    bool copied = false;               // byte for byte the source's
    QList<fix_image::Action> fixed;    // what was done, one per finding it clears
    QList<set_check::Finding> unfixed; // what stays, and why a file is not in the copy
    // Pixels of before, runs one pixel high, that the background removal made clear right
    // beside the drawing, where a white rim of it would go with a white background.
    QList<QRect> rim;
};

struct Fixed
{
    set_check::Set set;       // as checked, stickers in the copy's order
    set_check::Report report; // its check
    fix_plan::Options options;
    QList<set_check::Finding> set_wide; // about the set as a whole: they stay
    QList<set_check::Finding> left_out; // files the copy does without
    QList<File> files;                  // main.png, tab.png, the stickers in order
};

// The pool the files are fixed on: a worker per core, each holding one file at a time.
QThreadPool *pool();

// Checks set (its stickers in the copy's order) and plans each file; nothing is fixed yet, and
// files hold only their tasks.
Fixed plan(const set_check::Set &set, const fix_plan::Options &options);

// plan(), then every file fixed on the pool to tell what it will be, nothing kept but that.
Fixed prepare(const set_check::Set &set, const fix_plan::Options &options);

// One file of a prepared set as it is and as the fix-up makes it, decoded for showing.
struct Preview
{
    QImage before; // the source as decoded (for a made one, the sticker), null when it cannot be
    QImage after;  // the pixels the copy gets, null when the copy does without it
};
Preview preview(const Fixed &fixed, qsizetype index);

struct Written
{
    enum Stop { Done, TargetExists, TooLarge, WriteFailed, InsideSet };
    Stop stop = Done;
    QString path;             // where it stopped
    int error = 0;            // errno, when a system call failed
    QString reason;           // a short Japanese sentence for the user
    QString system_text;      // what the system said, or empty
    qint64 size = 0;          // the archive's size in bytes
    QList<File> files;        // what this write did with each file
    set_check::Set copy;      // the copy as it now is at target
    set_check::Report report; // its check, naming the files at target
    bool ok() const { return stop == Done; }
    // Errors that stay: the copy's, and those of files it does without.
    int errors() const;
};

// Whether target names the upload archive rather than a folder.
bool is_archive(const QString &target);

// Whether target lies in the set's folder, links resolved: the copy never goes there.
bool inside_set(const QString &folder, const QString &target);

// Fixes every file of fixed's plan again from the set's files as they are now and writes the
// copy to target: a new folder, or with is_archive(target) the upload archive, which replace
// lets take the place of an existing one; the archive is refused as soon as its entries pass
// LINE's limit. Nothing is left at target on failure.
Written write(const Fixed &fixed, const QString &target, bool replace);

} // namespace fix_set

#endif // PELLAVO_FIX_SET_H
