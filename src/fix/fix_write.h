#ifndef PELLAVO_FIX_WRITE_H
#define PELLAVO_FIX_WRITE_H

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

// The fixed copy's files, written where nothing can see them half done: a new hidden folder
// beside the target, every write checked and synced, then the folder renamed into place, never
// over anything. Until then the folder goes, with everything in it, when its owner does, or
// when SIGINT, SIGTERM or SIGHUP ends the program. A marker inside names the process that made
// it; a later one removes a folder whose maker is gone, and nothing else.
namespace fix_write {

// The marker's name inside a staging folder.
inline constexpr char marker_name[] = ".pellavo-staging";

// The folder target goes into: "." for a bare name.
QString parent_of(const QString &target);

class Staging
{
public:
    // Makes the folder beside target; error() says whether that worked.
    explicit Staging(const QString &target);
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    int error() const { return failure; } // 0 or the errno of making the folder
    const QString &folder() const { return path; }

    // Writes a new file of that name into the folder. Returns 0 or the errno of the failing step.
    // Safe to call from several threads at once.
    int write(const QString &name, const QByteArray &bytes);

    // Renames the folder to target, which must not exist; it is no longer removed then.
    // Returns 0 or an errno.
    int commit(const QString &target);

private:
    void remove();
    void release_slot();

    QString path;
    QStringList written;
    QMutex written_lock;
    int failure = 0;
    bool committed = false;
    int slot = -1; // in the table the signal handler removes from
};

// Removes the staging folders beside target (in its parent folder) whose marker names a process
// of this machine that no longer runs: only the marker and the copy's own file names go, and
// the folder only when nothing else is in it. Returns how many folders went.
int remove_stale(const QString &target);

// The system call behind commit, replaceable so that tests can make it fail. Returns 0 or an
// errno; it never replaces target.
using RenameFolderFn = int (*)(const char *from, const char *to);
extern RenameFolderFn rename_folder;
int system_rename_folder(const char *from, const char *to);

} // namespace fix_write

#endif // PELLAVO_FIX_WRITE_H
