#include "stamp_folder.h"

#include "native_name.h"
#include "natural_order.h"

#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stamp_folder {

bool is_sticker_name(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".png")) && lower != QLatin1String("main.png")
           && lower != QLatin1String("tab.png");
}

QString join_path(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString dir_of(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString file_name_of(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString beside(const QString &folder, const QString &suffix)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString name = file_name_of(path);
    if (name.isEmpty())
        name = QStringLiteral("stamps");
    const QString parent = dir_of(path);
    return join_path(parent.isEmpty() ? QStringLiteral(".") : parent, name + suffix);
}

QString caption_of(const QString &path)
{
    return native_name::readable(file_name_of(path));
}

bool exists(const QString &path)
{
    struct stat info;
    return stat(native_name::encode(path).constData(), &info) == 0;
}

int list_names(const QString &folder, QStringList &names)
{
    DIR *dir = opendir(native_name::encode(folder).constData());
    if (!dir)
        return errno;
    errno = 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(native_name::decode(QByteArray(entry->d_name)));
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    return error;
}

std::optional<QStringList> list_stamps(const QString &folder, int *error)
{
    QStringList names;
    if (const int failure = list_names(folder, names)) {
        qWarning().noquote() << "Pellavo: cannot list folder" << native_name::readable(folder)
                             << "-" << strerror(failure);
        if (error)
            *error = failure;
        return std::nullopt;
    }
    // The file system lists in hash or creation order; a person counts 2.png before 10.png.
    QStringList paths;
    for (const QString &name : natural_order::sorted(names)) {
        if (is_sticker_name(name))
            paths.append(join_path(folder, name));
    }
    return paths;
}

int system_rename_noreplace(const char *from, const char *to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int system_link(const char *from, const char *to)
{
    return link(from, to);
}

int system_rename(const char *from, const char *to)
{
    return rename(from, to);
}

RenameNoReplaceFn rename_noreplace = system_rename_noreplace;
RenameNoReplaceFn link_entry = system_link;
RenameNoReplaceFn rename_entry = system_rename;

static bool is_folder(const char *path)
{
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int move_entry(const QString &from, const QString &to)
{
    const QByteArray source = native_name::encode(from);
    const QByteArray target = native_name::encode(to);
    if (rename_noreplace(source.constData(), target.constData()) == 0)
        return 0;
    // EINVAL: the file system cannot refuse to replace on rename; ENOSYS: no renameat2 at all.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link() refuses an existing name.
    if (link_entry(source.constData(), target.constData()) == 0) {
        if (unlink(source.constData()) != 0) {
            const int error = errno;
            unlink(target.constData()); // back to the one name it had
            return error;
        }
        return 0;
    }
    const int link_error = errno;
    const bool links_refused = link_error == EPERM || link_error == EOPNOTSUPP
                               || link_error == EMLINK || link_error == ENOSYS;
    // A folder is never linked, so its EPERM says nothing about the file system; a folder named
    // like a sticker stops the run rather than go the unguarded way below.
    if (!links_refused || is_folder(source.constData()))
        return link_error;
    // Last resort, for file systems with neither (FAT through FUSE): rename() replaces, so the
    // name is checked first. Between the check and the rename lie microseconds, and only another
    // program making that very name in the set's folder or its "_temp_rename" just then could
    // lose a file; on such a file system the alternative is no rename at all.
    struct stat info;
    if (lstat(target.constData(), &info) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (rename_entry(source.constData(), target.constData()) != 0)
        return errno;
    return 0;
}

static RenameOutcome stop_at(RenameOutcome outcome, RenameOutcome::Stop stop, const QString &path,
                             int error)
{
    static const char *const steps[] = {"",
                                        "checking the stamp folder",
                                        "creating the temporary folder",
                                        "moving a sticker out",
                                        "moving a sticker back",
                                        "removing the temporary folder"};
    qWarning().noquote() << "Pellavo: rename stopped while" << steps[stop] << "at"
                         << native_name::readable(path) << "-" << strerror(error);
    outcome.stop = stop;
    outcome.path = path;
    outcome.error = error;
    return outcome;
}

// The stamp folder must still be there: the run makes "_temp_rename" in it and nothing else.
// Returns the errno of the failing step; gone is set when the stamp folder is what is missing.
static int make_temp_folder(const QString &folder, const QString &temp_folder, bool &gone)
{
    gone = true;
    struct stat info;
    if (stat(native_name::encode(folder).constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    gone = false;
    // An existing real directory is reused; anything else under that name stops the run.
    const QByteArray path = native_name::encode(temp_folder);
    if (lstat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (mkdir(path.constData(), 0777) == 0)
        return 0;
    gone = errno == ENOENT; // removed since the look above
    return errno;
}

RenameOutcome rename_in_order(QStringList &stamp_paths)
{
    // Without a sticker there is no folder; an empty one would put "_temp_rename" in the cwd.
    if (stamp_paths.isEmpty())
        return {};
    const QString folder = dir_of(stamp_paths.value(0));
    const QString temp_folder = join_path(folder, QLatin1String(temp_folder_name));
    RenameOutcome outcome;

    bool gone = false;
    if (const int error = make_temp_folder(folder, temp_folder, gone)) {
        if (gone)
            return stop_at(outcome, RenameOutcome::FolderGone, folder, error);
        return stop_at(outcome, RenameOutcome::TempFolder, temp_folder, error);
    }

    QStringList names;
    if (const int error = list_names(folder, names))
        return stop_at(outcome, RenameOutcome::MoveOut, folder, error);
    QStringList stickers;
    for (const QString &name : std::as_const(names)) {
        if (is_sticker_name(name))
            stickers.append(name);
    }
    for (const QString &name : std::as_const(stickers)) {
        const QString path = join_path(folder, name);
        if (const int error = move_entry(path, join_path(temp_folder, name))) {
            outcome.unmoved = int(stickers.size()) - outcome.waiting;
            return stop_at(outcome, RenameOutcome::MoveOut, path, error);
        }
        ++outcome.waiting;
    }

    for (qsizetype i = 0; i < stamp_paths.size(); ++i) {
        const QString temp_path = join_path(temp_folder, file_name_of(stamp_paths[i]));
        const QString new_name = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString new_path = join_path(folder, new_name);
        if (const int error = move_entry(temp_path, new_path))
            return stop_at(outcome, RenameOutcome::MoveBack, temp_path, error);
        stamp_paths[i] = new_path;
        ++outcome.renamed;
        --outcome.waiting;
    }

    if (rmdir(native_name::encode(temp_folder).constData()) != 0) {
        const int error = errno;
        // Name what is left behind: that is the file the user has to go and find.
        QStringList left;
        list_names(temp_folder, left);
        return stop_at(outcome, RenameOutcome::RemoveTemp,
                       left.isEmpty() ? temp_folder : join_path(temp_folder, left.first()), error);
    }
    return outcome;
}

// The names in the folder's "_temp_rename", when it is a real folder. Returns 0 or the errno.
static int list_leftovers(const QString &folder, QStringList &names)
{
    const QString temp_folder = join_path(folder, QLatin1String(temp_folder_name));
    struct stat info;
    if (lstat(native_name::encode(temp_folder).constData(), &info) != 0)
        return errno == ENOTDIR ? ENOENT : errno; // the set's own path is no folder
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return list_names(temp_folder, names);
}

int leftover_count(const QString &folder)
{
    QStringList names;
    if (list_leftovers(folder, names) != 0)
        return 0;
    return int(names.size());
}

int leftover_error(const QString &folder)
{
    QStringList names;
    const int error = list_leftovers(folder, names);
    return error == ENOENT ? 0 : error;
}

static RecoveryOutcome recovery_stop(RecoveryOutcome outcome, RecoveryOutcome::Stop stop,
                                     const QString &path, int error)
{
    static const char *const steps[] = {"", "checking a name", "listing the temporary folder",
                                        "moving an entry back", "removing the temporary folder"};
    qWarning().noquote() << "Pellavo: recovery stopped while" << steps[stop] << "at"
                         << native_name::readable(path) << "-" << strerror(error);
    outcome.stop = stop;
    outcome.path = path;
    outcome.error = error;
    return outcome;
}

RecoveryOutcome recover_leftovers(const QString &folder)
{
    const QString temp_folder = join_path(folder, QLatin1String(temp_folder_name));
    RecoveryOutcome outcome;
    QStringList names;
    if (const int error = list_leftovers(folder, names))
        return recovery_stop(outcome, RecoveryOutcome::ListTemp, temp_folder, error);
    outcome.left = int(names.size());

    // Every name is checked before the first move, so that a taken one leaves nothing half done.
    for (const QString &name : std::as_const(names)) {
        const QString path = join_path(folder, name);
        struct stat info;
        if (lstat(native_name::encode(path).constData(), &info) == 0)
            outcome.taken.append(path);
        else if (errno != ENOENT)
            return recovery_stop(outcome, RecoveryOutcome::NameTaken, path, errno);
    }
    if (!outcome.taken.isEmpty())
        return recovery_stop(outcome, RecoveryOutcome::NameTaken, outcome.taken.first(), EEXIST);

    for (const QString &name : std::as_const(names)) {
        const QString path = join_path(temp_folder, name);
        if (const int error = move_entry(path, join_path(folder, name)))
            return recovery_stop(outcome, RecoveryOutcome::MoveBack, path, error);
        ++outcome.moved;
        --outcome.left;
    }

    if (rmdir(native_name::encode(temp_folder).constData()) != 0)
        return recovery_stop(outcome, RecoveryOutcome::RemoveTemp, temp_folder, errno);
    return outcome;
}

} // namespace stamp_folder
