#ifndef PELLAVO_TEST_FILES_H
#define PELLAVO_TEST_FILES_H

// Fixture files and folder snapshots, free of widgets: the tests without a window use only this.
// Paths are native_name paths, so a fixture can carry a name that is not UTF-8.

#include "native_name.h"
#include "stamp_folder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

inline QByteArray read_bytes(const QString &path)
{
    const int fd = ::open(native_name::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            bytes.append(chunk, got);
    }
    ::close(fd);
    return bytes;
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(native_name::encode(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

inline QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Saves as most drawing programs do: the whole file under a temporary name, then renamed over
// path in one step.
inline bool save_by_rename(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".saving");
    return write_bytes(temporary, bytes)
           && ::rename(native_name::encode(temporary).constData(),
                       native_name::encode(path).constData())
                      == 0;
}

// An opaque one-colour PNG; the colour makes every file's bytes distinct.
inline bool write_png(const QString &path, int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return write_bytes(path, png_bytes(image));
}

// How many different colours a picture holds: a window drawn for real has more than two.
inline int colour_count(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// Removes path and everything below it by the names' bytes: QDir cannot remove a name that is
// not UTF-8. Links are removed, never followed.
inline bool remove_tree(const QString &path)
{
    const auto remove_one = [](const char *name, const struct stat *, int, struct FTW *) {
        return ::remove(name);
    };
    return ::nftw(native_name::encode(path).constData(), remove_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// A finished set of stickers 01.png to 16.png, written in a scrambled order into a folder on
// tmpfs, which lists a folder in the reverse order of creation: as ext4's hash order does, the
// listing is then no order a person chose. Elsewhere where there is no tmpfs.
inline const int scrambled_numbers[] = {15, 1, 14, 13, 11, 2, 16, 3, 9, 12, 4, 10, 5, 8, 6, 7};
inline QString scrambled_root()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/pellavo-XXXXXX")
                                                     : QDir::tempPath() + "/pellavo-XXXXXX";
}
inline bool write_scrambled_set(const QString &folder)
{
    for (const int number : scrambled_numbers) {
        if (!write_png(QDir(folder).filePath(
                               QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0'))),
                       64, 48, QColor::fromHsv(number * 22, 200, 200)))
            return false;
    }
    return true;
}

// Every entry below a folder by relative path: a file's bytes, a link's target, or a marker for a
// folder, so that an empty folder named like a sticker counts too.
using Tree = QMap<QString, QByteArray>;
inline const QByteArray folder_marker = "<folder>";

// readdir() and lstat() rather than QDir: a name that is not UTF-8 is listed by its bytes.
inline void add_entries(const QString &root, const QString &prefix, Tree &tree)
{
    const QString folder = prefix.isEmpty() ? root : root + QLatin1Char('/') + prefix;
    DIR *dir = opendir(native_name::encode(folder).constData());
    if (!dir)
        return;
    QStringList names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(native_name::decode(QByteArray(entry->d_name)));
    }
    closedir(dir);
    for (const QString &name : std::as_const(names)) {
        const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        const QByteArray native = native_name::encode(folder + QLatin1Char('/') + name);
        struct stat info;
        if (lstat(native.constData(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(native.constData(), target, sizeof target);
            tree[relative] = "link:" + QByteArray(target, int(std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(info.st_mode)) {
            tree[relative] = folder_marker;
            add_entries(root, relative, tree);
        } else {
            tree[relative] = read_bytes(folder + QLatin1Char('/') + name);
        }
    }
}

inline Tree snapshot(const QString &folder)
{
    Tree tree;
    add_entries(folder, QString(), tree);
    return tree;
}

inline void compare_trees(const Tree &actual, const Tree &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key()));
}

// before, with each top-level entry named in moves at its new relative path, and the rename's
// temporary folder where it is to remain.
inline Tree moved(const Tree &before, const QMap<QString, QString> &moves, bool temp_remains)
{
    const QString temp_name = QLatin1String(stamp_folder::temp_folder_name);
    Tree tree;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString top = it.key().section(QLatin1Char('/'), 0, 0);
        const QString rest = it.key().mid(top.size());
        tree[moves.value(top, top) + rest] = it.value();
    }
    if (temp_remains && !tree.contains(temp_name))
        tree[temp_name] = folder_marker;
    return tree;
}

// Writes to regular files beyond `bytes` fail with EFBIG instead of killing the process, until
// the limit and the signal's handling are put back.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_limit);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    bool active = false;

private:
    rlimit old_limit{};
    void (*old_handler)(int) = SIG_DFL;
};

} // namespace test_support

#endif // PELLAVO_TEST_FILES_H
