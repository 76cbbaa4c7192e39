#ifndef PELLAVO_ANIMATED_FIXTURES_H
#define PELLAVO_ANIMATED_FIXTURES_H

// Animated sticker and emoji sets that pass the pre-flight check, and the frames to break them
// with; a clean set of every kind.

#include "apng_writer.h"
#include "check_fixtures.h"
#include "check_rules.h"

#include <QDir>
#include <QList>
#include <QPainter>

namespace animated_fixtures {

using apng_writer::Frame;

// The size of a clean sticker: its width is the side of at least 270 px.
inline const QSize sticker_size(270, 200);

// Frame number frame of a clean drawing that slides 20 px to the right over frames frames,
// always at least 14 px from every edge. The seed changes its colour and style.
inline QImage clean_frame(int seed, int frame, int frames, const QSize &size = sticker_size)
{
    QImage image = check_fixtures::transparent_image(size);
    QPainter painter(&image);
    const qreal shift = frames > 1 ? 20.0 * frame / (frames - 1) : 0;
    check_fixtures::draw_clean(painter,
                               QRectF(14 + shift, 14, size.width() - 48, size.height() - 28),
                               seed % 2 == 0 ? 0 : 3, seed);
    return image;
}

// The frames of a clean drawing, each shown delay_num / delay_den seconds.
inline QList<Frame> clean_frames(int seed, int frames = 5, quint16 delay_num = 1,
                                 quint16 delay_den = 5, const QSize &size = sticker_size)
{
    QList<Frame> list;
    for (int i = 0; i < frames; ++i)
        list.append(Frame(clean_frame(seed, i, frames, size), QPoint(), delay_num, delay_den));
    return list;
}

inline QByteArray animation(const QList<Frame> &frames, quint32 plays = 2,
                            const QSize &size = sticker_size)
{
    apng_writer::Options options;
    options.plays = plays;
    return apng_writer::apng(size, frames, options);
}

// A sticker of five frames of 1/5 s, played twice: two seconds in all.
inline QByteArray clean_animation(int seed)
{
    return animation(clean_frames(seed));
}

// count animated stickers 01.png ..., an animated main.png and a still tab.png, all passing
// every rule of the animated kind.
inline bool write_clean_animated_set(const QString &folder, int count = 8)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        if (!check_fixtures::write_file(dir.filePath(check_fixtures::sticker_name(i + 1)),
                                        clean_animation(i)))
            return false;
    }
    const QSize main_size(240, 240);
    return check_fixtures::write_file(dir.filePath(QStringLiteral("main.png")),
                                      animation(clean_frames(1, 5, 1, 5, main_size), 1, main_size))
           && check_fixtures::save(check_fixtures::clean_sticker(2, QSize(96, 74), 2),
                                   dir.filePath(QStringLiteral("tab.png")));
}

// The size of every animated emoji.
inline const QSize emoji_size(180, 180);

// An animated emoji of five frames of 1/5 s, played twice.
inline QByteArray clean_emoji(int seed)
{
    return animation(clean_frames(seed, 5, 1, 5, emoji_size), 2, emoji_size);
}

// count animated emoji 001.png ... and a still tab.png, no main.png, all passing every rule of
// the animated emoji kind.
inline bool write_clean_animated_emoji_set(const QString &folder, int count = 8)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        if (!check_fixtures::write_file(dir.filePath(check_fixtures::sticker_name(i + 1, 3)),
                                        clean_emoji(i)))
            return false;
    }
    return check_fixtures::save(check_fixtures::clean_sticker(2, QSize(96, 74), 2),
                                dir.filePath(QStringLiteral("tab.png")));
}

// A clean set of any kind: count of its stickers, and its main.png and tab.png where it has them.
inline bool write_clean_set_of(check_rules::Kind kind, const QString &folder, int count = 8)
{
    switch (kind) {
    case check_rules::Kind::Stickers:
        return check_fixtures::write_clean_set(folder, count);
    case check_rules::Kind::Emoji:
        return check_fixtures::write_clean_emoji(folder, count);
    case check_rules::Kind::Animated:
        return write_clean_animated_set(folder, count);
    case check_rules::Kind::AnimatedEmoji:
        return write_clean_animated_emoji_set(folder, count);
    }
    return false;
}

} // namespace animated_fixtures

#endif // PELLAVO_ANIMATED_FIXTURES_H
