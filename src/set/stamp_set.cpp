#include "stamp_set.h"

#include "stamp_folder.h"

// The lower-case name only: on a file system that tells case apart, MAIN.PNG is not the main image.
// By the path's bytes, so that a folder whose name is not UTF-8 still has its main and tab.
static std::optional<QString> existing(const QString &folder, const QString &name)
{
    const QString path = stamp_folder::join_path(folder, name);
    if (stamp_folder::exists(path))
        return path;
    return std::nullopt;
}

std::optional<StampSet> StampSet::read(const QString &folder, int *error)
{
    std::optional<QStringList> listed = stamp_folder::list_stamps(folder, error);
    if (!listed)
        return std::nullopt;
    StampSet set;
    set.folder = folder;
    set.stamp_paths = std::move(*listed);
    set.main_path = existing(folder, QStringLiteral("main.png"));
    set.tab_path = existing(folder, QStringLiteral("tab.png"));
    return set;
}

bool StampSet::reread_stickers(int *error)
{
    if (stamp_paths.isEmpty() || folder.isEmpty())
        return true;
    std::optional<QStringList> listed = stamp_folder::list_stamps(folder, error);
    if (!listed)
        return false;
    stamp_paths = std::move(*listed);
    return true;
}

QStringList StampSet::all_paths() const
{
    QStringList paths = stamp_paths;
    if (main_path)
        paths.append(*main_path);
    if (tab_path)
        paths.append(*tab_path);
    return paths;
}
