#ifndef PELLAVO_FIX_ANIMATION_H
#define PELLAVO_FIX_ANIMATION_H

#include "animated_frames.h"
#include "fix_set.h"

#include <QImage>
#include <QList>
#include <QString>

// The fix-up of an animated set: each sticker an APNG, copied byte for byte when it passes, or
// made from its frames (an APNG's, or a frame folder's) with the frame count, the timing, the
// size and the bytes brought within the kind's rules, smallest change first; main.png made as an
// APNG and tab.png as a still from a sticker. Free of widgets.
namespace fix_animation {

// Adds to set the frame folders of its folder that no sticker of the same name hides, as
// stickers, and main/ as main.png when the set has none.
void add_frame_folders(set_check::Set &set);

bool is_frame_folder(const QString &path);

// One file of an animated kind's set as the fix-up makes it: what was done, the bytes of the
// copy's file (empty when the copy does without it), the source's first frame and the copy's.
struct Made
{
    fix_set::File file;
    QByteArray bytes;
    QImage before;
    QImage after;
};
Made fix_file(const fix_plan::Task &task, const fix_plan::Options &options);

// The check knows no frame folder: its findings about them go, but for the set's count.
void set_aside_frame_folders(set_check::Report &report, const set_check::Set &set);

// The frames of a sticker's source as a viewer shows them, for a preview; empty when it cannot
// be read. An APNG's bytes or a frame folder, at fps.
animated_frames::Animation source_frames(const QString &path, int fps);
// The frames of APNG bytes.
animated_frames::Animation frames_of(const QByteArray &apng);

} // namespace fix_animation

#endif // PELLAVO_FIX_ANIMATION_H
