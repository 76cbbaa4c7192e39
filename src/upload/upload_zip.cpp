/*
 * Builds a ZIP archive of uncompressed images and puts it at the target in one step. write_archive
 * foretells the size, reads the sources within a byte budget and passes them to write_archive_of,
 * which builds the archive in memory with libzip and hands the bytes to write_file. That function
 * fills a hidden temporary file beside the target, syncs it and moves it into place, so the
 * target's name does not appear before its bytes are complete. The rename, link and unlink calls
 * go through function pointers that can be swapped. Failures come back as an Outcome with a text
 * for the user.
 */
#include "upload_zip.h"

#include "exit_cleanup.h"
#include "native_name.h"
#include "regular_file.h"

#include <QLocale>
#include <QRandomGenerator>

#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload_zip {

namespace {

// Every entry gets the same time, 1980-01-01 00:00, the first a ZIP can hold, so that the same
// set gives the same bytes on any day and in any time zone.
constexpr zip_uint16_t dos_date = (0 << 9) | (1 << 5) | 1;
// Hours, minutes and seconds are packed into one number, so 0 is midnight. The date above comes to
// 0 + 32 + 1 = 33.
constexpr zip_uint16_t dos_time = 0;
// Unpacked on a Unix system, an entry is a plain file readable by everyone.
constexpr zip_uint32_t unix_attributes = zip_uint32_t(S_IFREG | 0644) << 16;

// ZIP's fixed header sizes: local file header, central directory header, end record.
constexpr qint64 local_header = 30;
// An entry has one local and one central header, and each is followed by its own copy of the name.
constexpr qint64 central_header = 46;
// Counted once per archive, without an archive comment.
constexpr qint64 end_record = 22;

// strerror answers in the encoding of the locale, not necessarily in UTF-8.
QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path.
QString file_name(const QString &path)
{
    return native_name::readable(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

Outcome stopped(Outcome::Stop stop, const QString &path, int error, const QString &reason,
                const QString &text)
{
    Outcome outcome;
    outcome.stop = stop;
    outcome.path = path;
    outcome.error = error;
    outcome.reason = reason;
    outcome.system_text = text;
    return outcome;
}

Outcome too_large(qint64 size)
{
    // An example of the rounding below: 20,000,001 bytes make 2000.0001 steps of 10,000, rounded
    // up to 2001, shown as 20.01.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Rounded up, so that a size just over the limit never reads as "20.00".
    const double megabytes = std::ceil(double(size) / 10'000.0) / 100.0;
    Outcome outcome = stopped(Outcome::TooLarge, QString(), 0,
                              QStringLiteral("ZIPの大きさ %1MB（%2 バイト）がLINEの上限の20MB（%3 "
                                             "バイト）を超えます。")
                                      .arg(japanese.toString(megabytes, 'f', 2),
                                           japanese.toString(size), japanese.toString(size_limit)),
                              QString());
    outcome.size = size;
    return outcome;
}

Outcome unreadable(const QString &path, int error)
{
    const QString name = file_name(path);
    switch (error) {
    case ENOENT:
        return stopped(Outcome::SourceUnreadable, path, error,
                       QStringLiteral("画像「%1」が見つかりません。").arg(name),
                       system_text(error));
    case EINVAL: // regular_file's word for a FIFO, a device or a folder
        // The system text is left out because the system's words for EINVAL would not tell the
        // user what kind of file this is.
        return stopped(Outcome::SourceUnreadable, path, error,
                       QStringLiteral("「%1」は通常のファイルではありません。").arg(name),
                       QString());
    case EACCES:
    case EPERM:
        return stopped(Outcome::SourceUnreadable, path, error,
                       QStringLiteral("画像「%1」を読む権限がありません。").arg(name),
                       system_text(error));
    default:
        return stopped(Outcome::SourceUnreadable, path, error,
                       QStringLiteral("画像「%1」を読み込めません。").arg(name),
                       system_text(error));
    }
}

// The first two cases concern the target's own name; the others are shared with
// target_write_reason, which falls back to the sentence given here.
QString write_reason(int error)
{
    switch (error) {
    case EEXIST:
        return QStringLiteral("同じ名前のファイルが既にあります。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダがあります。");
    default:
        return target_write_reason(error, QStringLiteral("ZIPファイルを書き込めませんでした。"));
    }
}

Outcome write_failed(const QString &target, int error)
{
    return stopped(Outcome::WriteFailed, target, error, write_reason(error), system_text(error));
}

qint64 source_size(const QString &path)
{
    // stat follows links, so a linked image counts with the size of the file it leads to.
    struct stat info;
    if (::stat(native_name::encode(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0; // reading it names the fault
    return info.st_size;
}

QList<qint64> source_sizes(const QList<Entry> &entries)
{
    QList<qint64> sizes;
    for (const Entry &entry : entries)
        sizes.append(source_size(entry.source));
    return sizes;
}

// The stored archive, built in memory: what goes to disk is then written, synced and checked by
// this code alone.
bool build_archive(const QList<Entry> &entries, const QList<QByteArray> &contents,
                   QByteArray &archive_bytes, QString &error_text)
{
    // Each way out of this function must call zip_error_fini, and must copy the message into a
    // QString before that.
    zip_error_t error;
    zip_error_init(&error);
    const auto fail_with = [&](const char *text) {
        error_text = QString::fromLocal8Bit(text);
        zip_error_fini(&error);
        return false;
    };
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return fail_with(zip_error_strerror(&error));
    // The archive takes over the buffer only when the open succeeds, so the failure branch has to
    // free it.
    zip_t *archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        return fail_with(zip_error_strerror(&error));
    }
    // Takes a second reference, which each later way out has to give back with zip_source_free.
    zip_source_keep(buffer); // its bytes are wanted after zip_close
    const auto discard_with = [&](const char *text) {
        // Copied first, because text from zip_strerror belongs to the archive and is gone after
        // zip_discard.
        const QString kept = QString::fromLocal8Bit(text);
        zip_discard(archive);
        zip_source_free(buffer);
        zip_error_fini(&error);
        error_text = kept;
        return false;
    };

    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray &data = contents.at(i);
        // With the last argument 0 libzip neither copies nor frees the data. It reads the bytes
        // only in zip_close, so contents must stay unchanged until then.
        zip_source_t *source = zip_source_buffer(archive, data.constData(),
                                                 zip_uint64_t(data.size()), 0);
        if (!source)
            return discard_with(zip_strerror(archive));
        // Flags of 0 make a repeated name an error instead of a replacement.
        const zip_int64_t index = zip_file_add(archive, entries.at(i).name.toUtf8().constData(),
                                               source, 0);
        if (index < 0) {
            // zip_file_add takes over the source only on success.
            zip_source_free(source);
            return discard_with(zip_strerror(archive));
        }
        const auto entry = zip_uint64_t(index);
        // Storing without compression is what lets archive_size know the result's size before
        // anything is built.
        if (zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0) != 0
            || zip_file_set_dostime(archive, entry, dos_time, dos_date, 0) != 0
            || zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, unix_attributes)
                       != 0)
            return discard_with(zip_strerror(archive));
    }
    // The archive is actually put together here. When this fails the archive is still open and has
    // to be discarded; when it succeeds the handle is gone, and discard_with must not be used any
    // more.
    if (zip_close(archive) != 0)
        return discard_with(zip_strerror(archive));

    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_source_stat(buffer, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)
        || zip_source_open(buffer) != 0) {
        const QString text = QString::fromLocal8Bit(zip_error_strerror(zip_source_error(buffer)));
        zip_source_free(buffer);
        zip_error_fini(&error);
        error_text = text;
        return false;
    }
    archive_bytes.resize(qsizetype(info.size));
    qsizetype filled = 0;
    // A read may deliver less than was asked for. An early end or an error leaves filled short,
    // which the comparison after the loop turns into a failure.
    while (filled < archive_bytes.size()) {
        const zip_int64_t got = zip_source_read(buffer, archive_bytes.data() + filled,
                                                zip_uint64_t(archive_bytes.size() - filled));
        if (got <= 0)
            break;
        filled += qsizetype(got);
    }
    // Fetched while the source still exists, though it is used only when bytes are missing.
    const QString text = QString::fromLocal8Bit(zip_error_strerror(zip_source_error(buffer)));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    if (filled != archive_bytes.size()) {
        error_text = text;
        archive_bytes.clear();
        return false;
    }
    return true;
}

// For "a.zip" this is ".", for "/a.zip" it is "/", and for "out/a.zip" it is "out".
QByteArray folder_of(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Owns one temporary file until it has become the target. An empty path means there is nothing to
// delete, and an fd of -1 that nothing is open. On an early return the destructor closes and
// deletes what is left.
struct TempFile
{
    QByteArray path;
    int fd = -1;
    int slot = -1; // removed by a signal that ends the program meanwhile
    ~TempFile()
    {
        // The file goes before its slot is released, so that a signal arriving in between still
        // finds it registered.
        remove();
        forget();
    }
    // Returns false when the file stays behind.
    bool remove()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (path.isEmpty())
            return true;
        // A file that is already gone counts as removed. After any other failure the path is kept,
        // so that write_file can name the file left behind.
        const bool removed = unlink_file(path.constData()) == 0 || errno == ENOENT;
        if (removed)
            path.clear();
        return removed;
    }
    // Once it is the target, or gone.
    void forget()
    {
        exit_cleanup::release(slot);
        slot = -1;
    }
};

// A new file of a fixed-length hidden name in the target's folder, so that a long target name
// cannot make it too long, and the folder's own faults show up here.
int create_temp(const QByteArray &folder, TempFile &temp)
{
    // A name that is taken only leads to another random one; any other error ends the search at
    // once, since a new name would not help.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path = folder + "/.pellavo-"
                                + QByteArray::number(QRandomGenerator::global()->generate(), 16)
                                + ".zip.part";
        // Registered before the file exists, so that there is no moment at which a signal could
        // leave an unknown file behind.
        const int slot = exit_cleanup::take(path, exit_cleanup::Kind::File);
        // O_EXCL refuses an existing name, even a link, so no other file is ever written to. The
        // mode is cut down by the umask and stays with the finished archive.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            exit_cleanup::made(slot);
            temp.path = path;
            temp.fd = fd;
            temp.slot = slot;
            return 0;
        }
        // Saved because the release below may change errno.
        const int error = errno;
        exit_cleanup::release(slot);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Returns 0 or an errno. write may take only part of the bytes, so the loop goes on from where it
// stopped, and a call interrupted by a signal is repeated.
int write_all(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.constData() + written,
                                     size_t(bytes.size() - written));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += done;
    }
    return 0;
}

void sync_folder(const QByteArray &folder)
{
    // Failures are ignored here: the archive is in place by now, and reporting an error would
    // wrongly say that it was not written.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the name survives a crash; the archive is already complete without it
        ::close(fd);
    }
}

int write_temp(const QByteArray &bytes, const QByteArray &target, bool replace, TempFile &temp)
{
    if (const int error = write_all(temp.fd, bytes))
        return error;
    // The bytes must reach the disk before the move. Otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (::fsync(temp.fd) != 0)
        return errno;
    const int fd = temp.fd;
    // Cleared before the result of close is looked at, since the descriptor must not be closed a
    // second time by remove().
    temp.fd = -1;
    // Some file systems report a failed write only at close, so this too has to succeed before the
    // move.
    if (::close(fd) != 0)
        return errno;
    if (const int error = move_into_place(temp.path.constData(), target.constData(), replace))
        return error;
    temp.path.clear(); // it is the target now
    temp.forget();
    return 0;
}

// Returns 0 or the errno; left receives the temporary file when a failure could not remove it.
int write_file(const QByteArray &bytes, const QByteArray &target, bool replace, QByteArray &left)
{
    // The temporary file shares the target's folder because rename and link cannot cross from one
    // file system to another.
    const QByteArray folder = folder_of(target);
    TempFile temp;
    if (const int error = create_temp(folder, temp))
        return error;
    // Kept in a variable, since the cleanup below makes system calls of its own that may overwrite
    // errno.
    const int error = write_temp(bytes, target, replace, temp);
    if (error == 0)
        sync_folder(folder);
    else if (!temp.remove())
        left = temp.path;
    return error;
}

} // namespace

// Holds only the reasons that fit any kind of output file; otherwise is the caller's own sentence
// for the rest.
QString target_write_reason(int error, const QString &otherwise)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("保存先のフォルダがありません。");
    case ENOTDIR:
        return QStringLiteral("保存先のパスにフォルダではないファイルがあります。");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空き容量が足りません。");
    case EFBIG:
        return QStringLiteral("ファイルの大きさの上限を超えました。");
    case EACCES:
    case EPERM:
        return QStringLiteral("保存先に書き込む権限がありません。");
    case EROFS:
        return QStringLiteral("保存先は読み取り専用です。");
    default:
        return otherwise;
    }
}

QList<Entry> entries_for_set(const std::optional<QString> &main_path,
                             const std::optional<QString> &tab_path, const QStringList &stickers,
                             check_rules::Kind kind)
{
    // The kind's layout decides whether a main image belongs in the archive and how many digits
    // the sticker names have.
    const check_rules::Layout &files = check_rules::row(kind).files;
    QList<Entry> entries;
    if (files.main && main_path)
        entries.append({QStringLiteral("main.png"), *main_path});
    if (tab_path)
        entries.append({QStringLiteral("tab.png"), *tab_path});
    const int digits = files.digits;
    // Numbers start at 1 and are padded with zeros: with two digits the first is 01.png, with
    // three 001.png. A number that needs more digits is not cut, so the hundredth is 100.png in
    // either case.
    for (qsizetype i = 0; i < stickers.size(); ++i)
        entries.append({QStringLiteral("%1.png").arg(i + 1, digits, 10, QLatin1Char('0')),
                        stickers.at(i)});
    return entries;
}

// A size missing from the list counts as 0, so an empty list gives the headers and names alone.
// One entry 01.png of 1,000 bytes makes 22 + 30 + 46 + 2 * 6 + 1,000 = 1,110.
qint64 archive_size(const QList<Entry> &entries, const QList<qint64> &source_sizes)
{
    qint64 size = end_record;
    for (qsizetype i = 0; i < entries.size(); ++i)
        size += entry_size(entries.at(i).name, source_sizes.value(i));
    return size;
}

// Returns 0 or an errno. With replace, rename exchanges an existing target in one step; without
// it, the target's name has to be free at the moment of the move.
int system_move_into_place(const char *from, const char *to, bool replace)
{
    if (replace)
        return ::rename(from, to) == 0 ? 0 : errno;
    if (rename_noreplace(from, to) == 0)
        return 0;
    // Only these two errors mean that the call itself is not supported; others, such as EEXIST,
    // are real answers and must not lead to the second attempt.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse to replace on rename; link() refuses an existing name.
    if (link_file(from, to) != 0)
        return errno;
    if (unlink_file(from) != 0) {
        // Saved before the next unlink can overwrite it.
        const int error = errno;
        // Two names for one archive: the new one goes, so that the failure leaves the old state.
        unlink_file(to);
        return error;
    }
    return 0;
}

// write_temp moves through this pointer, so another function put here replaces the whole step,
// fallback included.
MoveFn move_into_place = system_move_into_place;

int system_rename_noreplace(const char *from, const char *to)
{
    // The kernel tests the name and renames in one step, so a file that appears after the check in
    // refused is still not overwritten.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int system_link(const char *from, const char *to)
{
    return ::link(from, to);
}

int system_unlink(const char *path)
{
    return ::unlink(path);
}

// These three can be exchanged one by one, for instance to make only the unlink fail and so reach
// the branch that undoes the link.
PathsFn rename_noreplace = system_rename_noreplace;
PathsFn link_file = system_link;
PathFn unlink_file = system_unlink;

namespace {

// Nothing to write, or a target there already that is not to be replaced.
std::optional<Outcome> refused(const QList<Entry> &entries, const QString &target, bool replace)
{
    if (entries.isEmpty())
        return stopped(Outcome::NothingToWrite, QString(), 0,
                       QStringLiteral("書き出す画像がありません。"), QString());
    // lstat also finds a link that leads nowhere, whose name is just as taken. This test merely
    // saves work: the move itself refuses again, and a folder that cannot be reached shows up when
    // the temporary file is created.
    struct stat info;
    if (!replace && ::lstat(native_name::encode(target).constData(), &info) == 0)
        return stopped(Outcome::TargetExists, target, EEXIST, write_reason(EEXIST),
                       system_text(EEXIST));
    return std::nullopt;
}

} // namespace

Outcome write_archive(const QList<Entry> &entries, const QString &target, bool replace)
{
    // Asked first, so that no image is read for an archive that could not be written.
    if (std::optional<Outcome> refusal = refused(entries, target, replace))
        return *refusal;

    // Works from the file system's sizes alone, without opening an image. A source that cannot be
    // examined counts as 0 here and is reported by the read below.
    const qint64 expected = archive_size(entries, source_sizes(entries));
    if (expected > size_limit)
        return too_large(expected);

    // The sizes may change before the files are read: the reads together stop at the limit.
    qint64 budget = size_limit - archive_size(entries, {});
    QList<QByteArray> contents;
    for (const Entry &entry : entries) {
        // The budget starts as the limit less headers and names and shrinks with each file. EFBIG
        // means this file no longer fits; the size then reported is raised to at least one byte
        // over the limit, so that the message cannot contradict itself.
        regular_file::Contents file = regular_file::read(entry.source, budget);
        if (file.error == EFBIG)
            return too_large(std::max(archive_size(entries, source_sizes(entries)), size_limit + 1));
        if (!file.ok())
            return unreadable(entry.source, file.error);
        budget -= file.bytes.size();
        contents.append(file.bytes);
    }

    return write_archive_of(entries, contents, target, replace);
}

// The name counts twice, and in UTF-8 bytes rather than characters, because that is how it is
// stored.
qint64 entry_size(const QString &name, qint64 size)
{
    return local_header + central_header + 2 * name.toUtf8().size() + size;
}

Outcome write_archive_of(const QList<Entry> &entries, const QList<QByteArray> &contents,
                         const QString &target, bool replace)
{
    // Repeated because this function can be called on its own, and because the target may have
    // appeared while write_archive was reading.
    if (std::optional<Outcome> refusal = refused(entries, target, replace))
        return *refusal;
    const QByteArray target_bytes = native_name::encode(target);
    // contents runs parallel to entries: build_archive takes contents.at(i) for entry i, so it
    // must not be shorter.
    QList<qint64> sizes;
    for (const QByteArray &bytes : contents)
        sizes.append(bytes.size());
    if (const qint64 expected = archive_size(entries, sizes); expected > size_limit)
        return too_large(expected);

    QByteArray archive;
    QString zip_text;
    if (!build_archive(entries, contents, archive, zip_text))
        return stopped(Outcome::ArchiveFailed, target, 0, QStringLiteral("ZIPを作れませんでした。"),
                       zip_text);
    if (archive.size() > size_limit) // only if the headers were not what archive_size counts
        return too_large(archive.size());

    QByteArray left;
    // The reason for the failed write stays the main message; a temporary file that could not be
    // deleted is added to it, so that the user can find and remove it.
    if (const int error = write_file(archive, target_bytes, replace, left)) {
        Outcome outcome = write_failed(target, error);
        if (!left.isEmpty())
            outcome.reason += QStringLiteral("一時ファイル「%1」を消せませんでした。")
                                      .arg(file_name(native_name::decode(left)));
        return outcome;
    }
    Outcome done;
    done.path = target;
    // The real length of the archive, not the foretold one; the command line prints it.
    done.size = archive.size();
    return done;
}

} // namespace upload_zip
