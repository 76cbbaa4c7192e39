/*
 * Builds the copy in a hidden folder beside the target and moves it into place with one rename, so
 * the target name shows either nothing or the whole copy. A Staging makes the folder and its
 * marker, write adds files and records their names, and commit drops the marker, syncs and
 * renames. Without a successful commit the destructor deletes the recorded files and then the
 * folder. A slot in exit_cleanup is held for the folder while it has its hidden name. remove_stale
 * deals with folders whose process ended before either could clean up.
 */
#include "fix_write.h"

#include "exit_cleanup.h"
#include "native_name.h"
#include "stamp_folder.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fix_write {

// Trailing slashes go first, so that a folder written with one still yields its parent: "/a/b/"
// gives "/a", "/b" gives "/", and "/" stays "/".
QString parent_of(const QString &target)
{
    QString path = target;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

namespace {

// write() may take fewer bytes than asked, so the loop goes on from done: when 4 of 10 bytes were
// taken, the next call starts at offset 4 with 6 left. An interrupted call is repeated.
int write_all(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += wrote;
    }
    return 0;
}

// Makes the folder's entries durable, which syncing the files inside it does not do. A failure is
// not reported, so it never changes commit's result.
void sync_folder(const QString &folder)
{
    const int fd = ::open(native_name::encode(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray host_name()
{
    // One byte less than the buffer is offered, so that the zero fill still ends a name that was
    // cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name);
}

QByteArray marker_text()
{
    return "pid " + QByteArray::number(qint64(::getpid())) + "\nhost " + host_name() + "\n";
}

// A marker of this machine whose process is gone.
bool maker_gone(const QByteArray &marker)
{
    const QList<QByteArray> lines = marker.split('\n');
    if (lines.size() < 2 || !lines.at(0).startsWith("pid ") || lines.at(1) != "host " + host_name())
        return false;
    bool number = false;
    const qint64 pid = lines.at(0).mid(4).toLongLong(&number);
    // Zero and negative numbers would make kill() address process groups instead of one process.
    if (!number || pid <= 0)
        return false;
    // Signal 0 sends nothing and only tests for the process. EPERM means it runs under another
    // user, so only ESRCH counts as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The names a staging folder's files have: the marker and the copy's images.
bool staging_name(const QByteArray &name)
{
    static const QRegularExpression image(QStringLiteral("^(main|tab|[0-9]+)\\.png$"));
    return name == marker_name || image.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace

int remove_stale(const QString &target)
{
    const QByteArray parent = native_name::encode(parent_of(target));
    DIR *dir = ::opendir(parent.constData());
    if (!dir)
        return 0;
    static const QRegularExpression staging(QStringLiteral("^\\.pellavo-[0-9a-f]{8}\\.part$"));
    QList<QByteArray> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        if (staging.match(QString::fromLatin1(entry->d_name)).hasMatch())
            candidates.append(parent + '/' + entry->d_name);
    }
    ::closedir(dir);

    int removed = 0;
    for (const QByteArray &folder : std::as_const(candidates)) {
        struct stat info;
        if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // O_NONBLOCK keeps a FIFO of that name from hanging the open, and O_NOFOLLOW refuses a
        // link. A folder whose marker cannot be opened stays.
        const int fd = ::open((folder + '/' + marker_name).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[512];
        const ssize_t got = ::read(fd, text, sizeof text);
        ::close(fd);
        if (got <= 0 || !maker_gone(QByteArray(text, int(got))))
            continue;
        DIR *inside = ::opendir(folder.constData());
        if (!inside)
            continue;
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(inside)) {
            if (staging_name(entry->d_name))
                names.append(entry->d_name);
        }
        ::closedir(inside);
        for (const QByteArray &name : std::as_const(names)) {
            const QByteArray file = folder + '/' + name;
            if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode))
                ::unlink(file.constData());
        }
        // rmdir refuses a folder that still holds anything, so one with other files in it stays
        // and is not counted.
        if (::rmdir(folder.constData()) == 0)
            ++removed;
    }
    return removed;
}

int system_rename_folder(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors lead to the fallback; any other, such as EEXIST for a target already
    // there, goes to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse on rename: rename() replaces only an empty folder, and
    // refuses a file, so look first.
    struct stat info;
    if (::lstat(to, &info) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

RenameFolderFn rename_folder = system_rename_folder;

Staging::Staging(const QString &target)
{
    const QString parent = parent_of(target);
    // The slot before the folder: a signal at any moment finds it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The random number is padded to eight hex digits, 0x1f becoming 0000001f, which is the
        // form remove_stale's pattern matches.
        const QString candidate
                = stamp_folder::join_path(parent,
                                          QStringLiteral(".pellavo-%1.part")
                                                  .arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QLatin1Char('0')));
        const QByteArray bytes = native_name::encode(candidate);
        slot = exit_cleanup::take(bytes, exit_cleanup::Kind::Folder);
        if (::mkdir(bytes.constData(), 0777) == 0) {
            exit_cleanup::made(slot);
            // Must be set before the marker is written, because write refuses to work with an
            // empty path.
            path = candidate;
            // The marker never reaches the copy: commit removes it before the rename.
            if (const int error = write(QLatin1String(marker_name), marker_text())) {
                remove();
                path.clear();
                failure = error;
            }
            return;
        }
        const int error = errno;
        release_slot();
        // Only a name already taken is worth another random one; the other errors would come back
        // on each attempt.
        if (error != EEXIST) {
            failure = error;
            return;
        }
    }
    failure = EEXIST;
}

Staging::~Staging()
{
    if (!committed)
        remove();
}

void Staging::remove()
{
    if (path.isEmpty())
        return;
    release_slot();
    for (const QString &name : std::as_const(written))
        ::unlink(native_name::encode(stamp_folder::join_path(path, name)).constData());
    ::rmdir(native_name::encode(path).constData());
}

void Staging::release_slot()
{
    exit_cleanup::release(slot);
    slot = -1;
}

int Staging::write(const QString &name, const QByteArray &bytes)
{
    if (path.isEmpty())
        return failure ? failure : ENOENT;
    if (exit_cleanup::closing())
        return EINTR;
    const QByteArray file = native_name::encode(stamp_folder::join_path(path, name));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    {
        const QMutexLocker locker(&written_lock);
        // Recorded after O_EXCL has created the file and before any byte goes in, so that remove()
        // also finds a half-written file. A name that already exists fails at the open and is not
        // recorded again.
        written.append(name);
    }
    int error = write_all(fd, bytes);
    // EINVAL and EROFS say that the file cannot be synced at all, not that writing its data
    // failed.
    if (!error && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    // The file is closed even after a failure, and the first error is the one returned.
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}

int Staging::commit(const QString &target)
{
    if (path.isEmpty())
        return failure ? failure : ENOENT;
    const QString marker = stamp_folder::join_path(path, QLatin1String(marker_name));
    // A missing marker is accepted, so commit can be called again after a rename that failed.
    if (::unlink(native_name::encode(marker).constData()) != 0 && errno != ENOENT)
        return errno;
    written.removeAll(QLatin1String(marker_name));
    sync_folder(path);
    if (const int error = rename_folder(native_name::encode(path).constData(),
                                        native_name::encode(target).constData()))
        return error;
    // Set only once the rename has worked: after a failed one the destructor still removes the
    // folder under its hidden name.
    committed = true;
    release_slot();
    sync_folder(parent_of(target));
    return 0;
}

} // namespace fix_write
