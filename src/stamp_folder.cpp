/*
 * Works on a sticker folder through POSIX calls, so that failures come back as errno values.
 * rename_in_order() ties the helpers together: make_temp_folder() prepares a staging folder,
 * move_entry() takes the stickers found by list_names() into it and then brings them back numbered
 * in the caller's order. Moves go through the global pointer rename_noreplace, so replacing it
 * affects later calls. A failing step ends in stop_at(), and earlier moves are not undone.
 */
#include "stamp_folder.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stamp_folder {

// Judges the name alone, so a directory called x.png passes too, and so does a file called just
// ".png".
bool is_sticker_name(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".png")) && lower != QLatin1String("main.png")
           && lower != QLatin1String("tab.png");
}

QString join_path(const QString &folder, const QString &name)
{
    // An empty folder gives the bare name, which the system resolves against the current
    // directory; a slash added there would point at the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString dir_of(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // For "/a.png" the slash is at 0 and left(0) would be empty, turning the root into the current
    // directory.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString file_name_of(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// readdir() rather than QDir: its order is the file system's own, and a failure has an errno.
// Returns 0 or the errno of the failing call.
static int list_names(const QString &folder, QStringList &names)
{
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    // readdir() returns null both at the end and on failure and leaves errno alone at the end, so
    // errno has to be zero before each call.
    errno = 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    return error;
}

std::optional<QStringList> list_stamps(const QString &folder)
{
    QStringList names;
    if (const int error = list_names(folder, names)) {
        qWarning().noquote() << "Pellavo: cannot list folder" << folder << "-" << strerror(error);
        return std::nullopt;
    }
    QStringList paths;
    for (const QString &name : std::as_const(names)) {
        if (is_sticker_name(name))
            paths.append(join_path(folder, name));
    }
    return paths;
}

int system_rename_noreplace(const char *from, const char *to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

RenameNoReplaceFn rename_noreplace = system_rename_noreplace;

int move_entry(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (rename_noreplace(source.constData(), target.constData()) == 0)
        return 0;
    // EEXIST and other errors are final; EINVAL leads on to link() and unlink(), between which the
    // file has both names.
    if (errno != EINVAL)
        return errno;
    // The file system cannot refuse to replace on rename; link() refuses an existing name.
    if (link(source.constData(), target.constData()) != 0)
        return errno;
    if (unlink(source.constData()) != 0) {
        const int error = errno;
        unlink(target.constData()); // back to the one name it had
        return error;
    }
    return 0;
}

static RenameOutcome stop_at(RenameOutcome::Stop stop, const QString &path, int error)
{
    // Indexed by Stop, so the texts must keep the order of the enum; the empty one stands for
    // Done.
    static const char *const steps[] = {"", "creating the temporary folder", "moving a sticker out",
                                        "moving a sticker back", "removing the temporary folder"};
    qWarning().noquote() << "Pellavo: rename stopped while" << steps[stop] << "at" << path << "-"
                         << strerror(error);
    return {stop, path, error};
}

// An existing real directory is reused; anything else under that name stops the run.
static int make_temp_folder(const QString &temp_folder)
{
    struct stat info;
    // lstat() does not follow links, so a symbolic link to a directory also ends in ENOTDIR.
    if (lstat(QFile::encodeName(temp_folder).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QByteArray path = QFile::encodeName(temp_folder);
    if (mkdir(path.constData(), 0777) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // A parent is missing too: make the whole path, then ask again for the reason.
    QDir().mkpath(temp_folder);
    if (lstat(path.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

RenameOutcome rename_in_order(QStringList &stamp_paths)
{
    // Without a sticker there is no folder; an empty one would put "_temp_rename" in the cwd.
    if (stamp_paths.isEmpty())
        return {};
    const QString folder = dir_of(stamp_paths.value(0));
    const QString temp_folder = join_path(folder, QLatin1String(temp_folder_name));

    if (const int error = make_temp_folder(temp_folder))
        return stop_at(RenameOutcome::TempFolder, temp_folder, error);

    // Collected before the first move, so that the moves cannot disturb the reading of the
    // directory.
    QStringList names;
    if (const int error = list_names(folder, names))
        return stop_at(RenameOutcome::MoveOut, folder, error);
    // Emptying the folder of stickers first frees the numbered names: for the order 02.png, 01.png
    // a direct rename of 02.png would hit the existing 01.png.
    for (const QString &name : std::as_const(names)) {
        if (!is_sticker_name(name))
            continue;
        const QString path = join_path(folder, name);
        if (const int error = move_entry(path, join_path(temp_folder, name)))
            return stop_at(RenameOutcome::MoveOut, path, error);
    }

    // A sticker missing from stamp_paths stays in the temporary folder and makes rmdir() fail
    // below. A path listed twice fails at its second turn, as its file has already left.
    for (qsizetype i = 0; i < stamp_paths.size(); ++i) {
        const QString temp_path = join_path(temp_folder, file_name_of(stamp_paths[i]));
        // The width of 2 is a minimum: index 0 gives 01.png, index 99 gives 100.png.
        const QString new_name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString new_path = join_path(folder, new_name);
        if (const int error = move_entry(temp_path, new_path))
            return stop_at(RenameOutcome::MoveBack, temp_path, error);
        // Updated one at a time, so after a failure at index 2 entries 0 and 1 hold their new
        // paths and the rest their old ones.
        stamp_paths[i] = new_path;
    }

    if (rmdir(QFile::encodeName(temp_folder).constData()) != 0) {
        const int error = errno;
        // Name what is left behind: that is the file the user has to go and find.
        QStringList left;
        list_names(temp_folder, left);
        return stop_at(RenameOutcome::RemoveTemp,
                       left.isEmpty() ? temp_folder : join_path(temp_folder, left.first()), error);
    }
    return {};
}

QString describe_error(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("ファイルが見つかりません。");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルが既にあります。");
    case ENOTEMPTY:
        return QStringLiteral("フォルダが空ではありません。");
    case ENOTDIR:
        return QStringLiteral("フォルダではない同名の項目があります。");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が足りません。");
    case EXDEV:
        return QStringLiteral("別のドライブへは移動できません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが拒否されました。");
    default:
        return QString::fromLocal8Bit(strerror(error));
    }
}

} // namespace stamp_folder
