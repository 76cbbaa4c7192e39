/*
 * Turns an animated sticker's source, either a folder of PNG frames or the bytes of an APNG, into
 * one Source with ARGB32 frames, delays and byte counts. Both readers work out the pixel memory
 * from the PNG chunks and compare it with the caller's limit before they decode. A folder is first
 * listed and sorted, then read and measured file by file, then thinned to the frames worth
 * decoding, and only those are decoded. Any failure returns a rule and a Japanese sentence instead
 * of part of an animation. decoded_bytes makes the same estimate without decoding, so its folder
 * branch has to follow the limits read_folder applies.
 */
#include "frame_source.h"

#include "apng.h"
#include "fix_image.h"
#include "format_rules.h"
#include "frame_count_fit.h"
#include "native_name.h"
#include "natural_order.h"
#include "png_facts.h"
#include "regular_file.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace frame_source {

namespace {

using check_rules::Rule;

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// counts as not a folder.
bool is_folder(const QString &path)
{
    struct stat info;
    return ::stat(native_name::encode(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString size_text(int width, int height)
{
    return QStringLiteral("%1 × %2 px").arg(width).arg(height);
}

// Rounds up, so that an amount just over a limit never reads the same as the limit: 64 MiB gives
// 64, one byte more gives 65.
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

// Starts from a fresh Source, so bytes already added up by a reader that gives up halfway are not
// handed on. The error must not be empty, since ok() looks at nothing else.
Source failed(Rule rule, const QString &error)
{
    Source source;
    source.rule = rule;
    source.error = error;
    return source;
}

// These two codes get wording that fits a frame file; the system's own text for them would speak
// of an invalid argument.
QString read_error(int error)
{
    if (error == EINVAL)
        return QStringLiteral("通常のファイルではありません");
    if (error == EFBIG)
        return QStringLiteral("大きすぎます");
    return QString::fromLocal8Bit(std::strerror(error));
}

// The PNG frames of folder in natural order, by their names' bytes.
int frame_names(const QString &folder, QStringList &frames)
{
    QStringList names;
    if (const int error = stamp_folder::list_names(folder, names))
        return error;
    for (const QString &name : names) {
        // Takes "0001.PNG" as well as "0001.png", but leaves out dot files such as "._0001.png".
        if (!name.startsWith(QLatin1Char('.'))
            && name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            frames.append(name);
    }
    frames = natural_order::sorted(frames);
    return 0;
}

// One frame's pixels may take what Qt's reader allows for one image.
qint64 frame_limit()
{
    // Widened before multiplying: a limit of 2048 MiB is 2^31 bytes, one more than a 32-bit int
    // holds.
    return qint64(QImageReader::allocationLimit()) * 1024 * 1024;
}

} // namespace

QStringList frame_folders(const QString &folder)
{
    QStringList names;
    QStringList found;
    // A folder that cannot be listed looks the same to the caller as one without sub-folders.
    if (stamp_folder::list_names(folder, names) != 0)
        return found;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.'))
            || name == QLatin1String(stamp_folder::temp_folder_name)
            || name.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
            continue;
        const QString path = stamp_folder::join_path(folder, name);
        if (is_folder(path))
            found.append(path);
    }
    return found;
}

QString sticker_name_of(const QString &frame_folder)
{
    return stamp_folder::file_name_of(frame_folder) + QStringLiteral(".png");
}

Source read_folder(const QString &folder, int fps, qint64 max_bytes, int least, int most)
{
    QStringList names;
    if (const int error = frame_names(folder, names))
        return failed(Rule::Unreadable,
                      QStringLiteral("フレームのフォルダを読めません（%1）").arg(read_error(error)));
    if (names.isEmpty())
        return failed(Rule::BadAnimation, QStringLiteral("フレームの PNG がありません"));
    if (names.size() > max_frames)
        return failed(Rule::BadAnimation,
                      QStringLiteral("フレームが %1 枚あります — %2 枚までにしてください")
                              .arg(names.size())
                              .arg(max_frames));

    // Every file read and its header looked at before anything is decoded.
    Source source;
    QList<QByteArray> files;
    QSize size;
    for (const QString &name : std::as_const(names)) {
        const QString shown = native_name::readable(name);
        regular_file::Contents contents = regular_file::read(stamp_folder::join_path(folder, name),
                                                             set_check::read_limit);
        if (!contents.ok())
            return failed(Rule::Unreadable, QStringLiteral("フレーム「%1」を読めません（%2）")
                                                    .arg(shown, read_error(contents.error)));
        source.bytes += contents.bytes.size();
        // Checked after each file, so reading stops at the first one that crosses the limit
        // instead of holding the whole folder first.
        if (source.bytes > max_bytes)
            return failed(Rule::BadAnimation,
                          QStringLiteral("フレームのファイルが合わせて %1 MB を超えます")
                                  .arg(megabytes(max_bytes)));
        const png_facts::Facts facts = png_facts::read(contents.bytes);
        if (!facts.is_png())
            return failed(Rule::NotPng,
                          QStringLiteral("フレーム「%1」が PNG ではありません").arg(shown));
        const QSize frame_size(facts.width, facts.height);
        // Computed in 64 bits: a header claiming 30000 × 30000 needs 3.6 billion bytes, which
        // would overflow an int.
        if (qint64(frame_size.width()) * frame_size.height() * 4 > frame_limit())
            return failed(Rule::BadAnimation,
                          QStringLiteral("フレーム「%1」が %2 で大きすぎます")
                                  .arg(shown, size_text(frame_size.width(), frame_size.height())));
        // files is still empty only for the first frame, because each file is appended at the end
        // of its turn; that frame sets the size for the rest.
        if (files.isEmpty())
            size = frame_size;
        else if (frame_size != size)
            return failed(Rule::BadAnimation,
                          QStringLiteral("フレーム「%1」の大きさ %2 が 1 枚目の %3 と違います — "
                                         "すべて同じ大きさにしてください")
                                  .arg(shown, size_text(frame_size.width(), frame_size.height()),
                                       size_text(size.width(), size.height())));
        files.append(std::move(contents.bytes));
    }

    // Which frames are decoded, and for how long each is shown.
    const animated_frames::Delay delay = animated_frames::reduced({1, std::max(1, fps)});
    QList<qsizetype> first;             // the first file of each frame
    QList<animated_frames::Delay> time; // and its delay
    qsizetype left = files.size();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // left counts the frames that would remain, so merging stops at least. With files A A A B
        // and least 3, the second A joins the first, but the third starts a frame of its own:
        // first becomes 0, 2, 3 and the first delay is doubled. With most at 0 every file stays a
        // frame.
        if (most > 0 && !first.isEmpty() && left > least && files.at(i) == files.at(first.last())) {
            time.last() = time.last() + delay;
            --left;
        } else {
            first.append(i);
            time.append(delay);
        }
    }
    // Holds positions in first and time, not file numbers; without thinning it is simply all of
    // them.
    QList<qsizetype> kept;
    for (qsizetype k = 0; k < first.size(); ++k)
        kept.append(k);
    if (most > 0 && first.size() > most)
        kept = frame_count_fit::spread_indices(time, most);

    // Counts only the frames kept, so a long sequence can fit once thinned. Twenty frames of 320 ×
    // 270 take 6,912,000 bytes, and the files' own bytes are added because they stay in memory
    // during decoding.
    const qint64 needed = qint64(size.width()) * size.height() * 4 * kept.size();
    if (needed + source.bytes > max_bytes)
        return failed(Rule::BadAnimation,
                      QStringLiteral("フレームが大きすぎます（%1 × %2 枚で %3 MB — %4 MB まで）")
                              .arg(size_text(size.width(), size.height()))
                              .arg(kept.size())
                              .arg(megabytes(needed), megabytes(max_bytes)));
    animated_frames::Animation &animation = source.animation;
    animation.size = size;
    animation.plays = 0;
    for (qsizetype k = 0; k < kept.size(); ++k) {
        // Two steps back to the file: kept gives the position in first, and first gives the index
        // into files and names.
        const qsizetype file = first.at(kept.at(k));
        const QImage decoded = set_check::decode(files.at(file));
        // The memory check relied on the header's size, so a picture that decodes to another size
        // is refused too.
        if (decoded.isNull() || decoded.size() != size)
            return failed(Rule::Undecodable, QStringLiteral("フレーム「%1」を読み込めません")
                                                     .arg(native_name::readable(names.at(file))));
        animated_frames::Delay shown = time.at(kept.at(k));
        // A kept frame also takes the time of those dropped after it, up to the next kept one.
        // With 7 frames and 0, 3, 5 kept, they last for 0–2, 3–4 and 5–6, so the total length is
        // unchanged. This needs kept in ascending order.
        const qsizetype end = k + 1 < kept.size() ? kept.at(k + 1) : first.size();
        for (qsizetype j = kept.at(k) + 1; j < end; ++j)
            shown = shown + time.at(j);
        animation.frames.append({fix_image::normalised(decoded), shown});
    }
    source.frames = int(files.size());
    return source;
}

Source read_apng(const QByteArray &bytes, qint64 max_bytes)
{
    const png_facts::Facts facts = png_facts::read(bytes);
    // A frame count of 0 is still charged as one picture.
    const qint64 needed = qint64(facts.width) * facts.height * 4
                          * std::max<qint64>(1, facts.frames);
    if (needed > max_bytes)
        return failed(Rule::BadAnimation,
                      QStringLiteral("フレームが大きすぎます（%1 × %2 枚で %3 MB — %4 MB まで）")
                              .arg(size_text(facts.width, facts.height))
                              .arg(facts.frames)
                              .arg(megabytes(needed), megabytes(max_bytes)));
    const apng::Animation decoded = apng::decode(bytes);
    if (!decoded.ok() || decoded.frames.isEmpty())
        return failed(Rule::BadAnimation,
                      QStringLiteral("APNG として読み込めません（%1）").arg(decoded.error_text));
    Source source;
    source.bytes = bytes.size();
    source.frames = int(decoded.frames.size());
    source.animation.size = decoded.canvas;
    source.animation.plays = decoded.plays;
    for (const apng::Frame &frame : decoded.frames)
        source.animation.frames.append(
                {frame.image.convertToFormat(QImage::Format_ARGB32),
                 animated_frames::reduced({frame.delay_num, frame.delay_den})});
    return source;
}

// Only the first frame's header is read for a folder; its size stands for all, as read_folder
// accepts no other. Files that differ are therefore noticed there, not here.
qint64 decoded_bytes(const QString &path, int most)
{
    if (is_folder(path)) {
        QStringList names;
        if (frame_names(path, names) != 0 || names.isEmpty() || names.size() > max_frames)
            return -1;
        // The files are held while the frames are decoded.
        qint64 files = 0;
        for (const QString &name : std::as_const(names)) {
            struct stat info;
            // A file that cannot be examined adds nothing to the sum and does not make the result
            // -1.
            if (::stat(native_name::encode(stamp_folder::join_path(path, name)).constData(), &info)
                == 0)
                files += info.st_size;
        }
        const regular_file::Contents first
                = regular_file::read(stamp_folder::join_path(path, names.first()),
                                     set_check::read_limit);
        const png_facts::Facts facts = png_facts::read(first.bytes);
        if (!first.ok() || !facts.is_png())
            return -1;
        // Identical neighbours are not looked for, so this is the highest count: 48 files with
        // most 20 are charged as 20, even if merging would leave fewer.
        const qint64 decoded = most > 0 ? std::min<qint64>(most, names.size()) : names.size();
        return files + qint64(facts.width) * facts.height * 4 * decoded;
    }
    const regular_file::Contents contents = regular_file::read(path, set_check::read_limit);
    const png_facts::Facts facts = png_facts::read(contents.bytes);
    if (!contents.ok() || !facts.is_png())
        return -1;
    // The file's own bytes are left out here, just as read_apng compares only the pixels with its
    // limit.
    return qint64(facts.width) * facts.height * 4 * std::max<qint64>(1, facts.frames);
}

} // namespace frame_source
