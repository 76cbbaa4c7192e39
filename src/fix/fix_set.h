#ifndef PELLAVO_FIX_SET_H
#define PELLAVO_FIX_SET_H

#include "fix_image.h"
#include "fix_plan.h"
#include "set_check.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// The fix-up of a whole set: the check of the set, the plan, each file fixed on the image
// cache's pool, all in memory; then the copy written beside its target, checked, and moved into
// place as a folder or as the upload archive. The set's folder is only read. Free of widgets.
namespace fix_set {

struct File
{
    fix_plan::Task task;
    QByteArray bytes; // in the copy; empty when the copy does without it
    QImage before;    // the source as decoded (for a made one, the sticker), null when it cannot be
    QImage after;     // the pixels of bytes as decoding gives them
    bool copied = false;               // bytes are the source's, byte for byte
    QList<fix_image::Action> fixed;    // what was done, one per finding it clears
    QList<set_check::Finding> unfixed; // what stays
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

// Reads and checks set (its stickers in the copy's order), then fixes every file.
Fixed prepare(const set_check::Set &set, const fix_plan::Options &options);

struct Written
{
    enum Stop { Done, TargetExists, TooLarge, WriteFailed };
    Stop stop = Done;
    QString path;             // where it stopped
    int error = 0;            // errno, when a system call failed
    QString reason;           // a short Japanese sentence for the user
    QString system_text;      // what the system said, or empty
    qint64 size = 0;          // the archive's size in bytes
    set_check::Set copy;      // the copy as it now is at target
    set_check::Report report; // its check, naming the files at target
    bool ok() const { return stop == Done; }
};

// Whether target names the upload archive rather than a folder.
bool is_archive(const QString &target);

// Writes the copy to target: a new folder, or with is_archive(target) the upload archive, which
// replace lets take the place of an existing one. Nothing is left at target on failure.
Written write(const Fixed &fixed, const QString &target, bool replace);

} // namespace fix_set

#endif // PELLAVO_FIX_SET_H
