#ifndef PELLAVO_UPLOAD_ZIP_H
#define PELLAVO_UPLOAD_ZIP_H

#include "check_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The ZIP that LINE's upload takes: main.png, tab.png and the stickers as 01.png, 02.png, ... at
// its root, named by the order given, so that nothing has to be renamed on disk. Free of widgets.
namespace upload_zip {

// LINE allows "20MB" per archive; the decimal reading is the stricter one, so an archive within
// it passes under either reading.
inline constexpr qint64 size_limit = 20'000'000;

struct Entry
{
    QString name;   // in the archive
    QString source; // a native_name path
};

// main.png, tab.png, then the stickers in the order given as 01.png, 02.png, ..., as the kind's
// row lays them out: an emoji set has no main image and numbers its stickers 001.png, 002.png,
// ... Absent images are left out.
QList<Entry> entries_for_set(const std::optional<QString> &main_path,
                             const std::optional<QString> &tab_path, const QStringList &stickers,
                             check_rules::Kind kind);

// The size of a stored archive of these entries with sources of these sizes, in bytes.
qint64 archive_size(const QList<Entry> &entries, const QList<qint64> &source_sizes);

struct Outcome
{
    enum Stop {
        Done,
        NothingToWrite,
        TargetExists,
        TooLarge,
        SourceUnreadable,
        ArchiveFailed,
        WriteFailed
    };
    Stop stop = Done;
    QString path;        // the file it stopped at: a source or the target
    int error = 0;       // errno, when a system call failed
    qint64 size = 0;     // TooLarge: the archive's size in bytes
    QString reason;      // a short Japanese sentence for the user
    QString system_text; // what the system or libzip said, or empty
    bool ok() const { return stop == Done; }
};

// Reads every source, then writes them as a stored archive to a temporary file beside target
// and moves it to target only when it is complete and on disk. Without replace an existing
// target is refused; with it the old file stays as it was until the new one takes its name. A
// failure leaves neither a partial archive nor the temporary file; should the system refuse to
// remove that file, the reason names it. SIGINT, SIGTERM or SIGHUP meanwhile takes the temporary
// file with it.
Outcome write_archive(const QList<Entry> &entries, const QString &target, bool replace);

// The same for entries whose bytes are already at hand, one per entry in contents; the entries'
// sources are not read. The fix-up's archive goes this way, never staged on disk first.
Outcome write_archive_of(const QList<Entry> &entries, const QList<QByteArray> &contents,
                         const QString &target, bool replace);

// The bytes an entry of that name and size adds to a stored archive.
qint64 entry_size(const QString &name, qint64 size);

// Why a write beside or at a target failed, as one sentence; otherwise for an error without a
// sentence of its own. The archive and the fix-up's copy say it alike.
QString target_write_reason(int error, const QString &otherwise);

// The final move of the temporary file, replaceable so that tests can make it fail or race.
// Returns 0 or an errno.
using MoveFn = int (*)(const char *from, const char *to, bool replace);
extern MoveFn move_into_place;
int system_move_into_place(const char *from, const char *to, bool replace);

// The system calls behind that move and the removal of the temporary file, replaceable so that
// tests can make each fail. Each returns 0, or -1 with errno set.
using PathsFn = int (*)(const char *from, const char *to);
using PathFn = int (*)(const char *path);
extern PathsFn rename_noreplace; // renameat2(RENAME_NOREPLACE)
extern PathsFn link_file;        // link()
extern PathFn unlink_file;       // unlink()
int system_rename_noreplace(const char *from, const char *to);
int system_link(const char *from, const char *to);
int system_unlink(const char *path);

} // namespace upload_zip

#endif // PELLAVO_UPLOAD_ZIP_H
