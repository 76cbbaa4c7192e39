#ifndef PELLAVO_FRAME_SOURCE_H
#define PELLAVO_FRAME_SOURCE_H

#include "animated_frames.h"
#include "check_rules.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where an animated sticker's frames come from: an APNG, or a folder of PNG frames as drawing
// programs export a sequence ("05/" holding 0001.png, 0002.png, ... for 05.png). Every frame is
// read through regular_file and its size known from its chunks before it is decoded, so that a
// FIFO, a huge frame or a thousand frames give a clear reason instead of blocking or exhausting
// memory. Free of widgets.
namespace frame_source {

// More frames than a sticker could ever need from (20 s at 24 fps): the rest is a mistake.
inline constexpr int max_frames = 480;

struct Source
{
    animated_frames::Animation animation; // frames ARGB32; empty on failure
    qint64 bytes = 0;                     // the file's bytes, or the frame files' together
    int frames = 0;                       // the frames it holds, decoded or not
    check_rules::Rule rule = check_rules::Rule::BadAnimation; // what failed
    QString error; // a Japanese sentence, empty when every frame was read
    bool ok() const { return error.isEmpty(); }
};

// The sub-folders of folder that may hold a sticker's frames, as native_name paths: every folder
// but hidden ones, tab/ and the rename's own.
QStringList frame_folders(const QString &folder);

// The sticker name a frame folder stands for: "05" gives "05.png".
QString sticker_name_of(const QString &frame_folder);

// The frames of folder in natural order, each shown 1/fps s, without end. The decoded frames may
// take at most max_bytes. With most above 0 only what frame_count_fit keeps of more frames is
// decoded: frame files byte for byte the same as the one before merged with it (while more than
// least remain), then at most most frames evenly spread in time, their delays summed.
Source read_folder(const QString &folder, int fps, qint64 max_bytes, int least = 0, int most = 0);

// The frames of an APNG as a viewer shows them, with its delays and plays. A delay of 0 stays 0.
Source read_apng(const QByteArray &bytes, qint64 max_bytes);

// The bytes the decoded frames of an APNG or a frame folder take, from their chunks alone, at
// most most frames of a folder when most is above 0; -1 when that cannot be told.
qint64 decoded_bytes(const QString &path, int most = 0);

} // namespace frame_source

#endif // PELLAVO_FRAME_SOURCE_H
