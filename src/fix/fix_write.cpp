#include "fix_write.h"

#include "native_name.h"
#include "stamp_folder.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fix_write {

namespace {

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

void sync_folder(const QString &folder)
{
    const int fd = ::open(native_name::encode(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

int system_rename_folder(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate
                = stamp_folder::join_path(parent,
                                          QStringLiteral(".pellavo-%1.part")
                                                  .arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QLatin1Char('0')));
        if (::mkdir(native_name::encode(candidate).constData(), 0777) == 0) {
            path = candidate;
            return;
        }
        if (errno != EEXIST) {
            failure = errno;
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
    for (const QString &name : std::as_const(written))
        ::unlink(native_name::encode(stamp_folder::join_path(path, name)).constData());
    ::rmdir(native_name::encode(path).constData());
}

int Staging::write(const QString &name, const QByteArray &bytes)
{
    if (path.isEmpty())
        return failure ? failure : ENOENT;
    const QByteArray file = native_name::encode(stamp_folder::join_path(path, name));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    written.append(name);
    int error = write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}

int Staging::commit(const QString &target)
{
    if (path.isEmpty())
        return failure ? failure : ENOENT;
    sync_folder(path);
    if (const int error = rename_folder(native_name::encode(path).constData(),
                                        native_name::encode(target).constData()))
        return error;
    committed = true;
    sync_folder(parent_of(target));
    return 0;
}

} // namespace fix_write
