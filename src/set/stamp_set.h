#ifndef PELLAVO_STAMP_SET_H
#define PELLAVO_STAMP_SET_H

#include <QString>
#include <QStringList>

#include <optional>

// One sticker set as the window shows it: the folder it was read from, its stickers in display
// order, and its main and tab images where the folder has them. Free of widgets.
struct StampSet
{
    QString folder;
    QStringList stamp_paths; // display order
    std::optional<QString> main_path;
    std::optional<QString> tab_path;

    // The set in folder: its stickers in the natural order of their names, main.png and
    // tab.png where an entry of exactly that name exists. Nothing when the folder cannot be
    // listed; the reason goes to the error output and its errno to error.
    static std::optional<StampSet> read(const QString &folder, int *error = nullptr);

    // Lists the folder again for the stickers, in natural order; main and tab stay as they are.
    // Without stickers there is no folder to list, and nothing changes. False when the folder
    // cannot be listed, and the stickers stay as they are; error then receives the errno.
    bool reread_stickers(int *error = nullptr);

    // Every picture the set shows: the stickers in display order, then main and tab.
    QStringList all_paths() const;
};

#endif // PELLAVO_STAMP_SET_H
