#ifndef PELLAVO_FIX_WRITE_H
#define PELLAVO_FIX_WRITE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixed copy's files, written where nothing can see them half done: a new hidden folder
// beside the target, every write checked and synced, then the folder renamed into place, never
// over anything. Until then the folder goes, with everything in it, when its owner does.
namespace fix_write {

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
    int write(const QString &name, const QByteArray &bytes);

    // Renames the folder to target, which must not exist; it is no longer removed then.
    // Returns 0 or an errno.
    int commit(const QString &target);

private:
    void remove();

    QString path;
    QStringList written;
    int failure = 0;
    bool committed = false;
};

// The system call behind commit, replaceable so that tests can make it fail. Returns 0 or an
// errno; it never replaces target.
using RenameFolderFn = int (*)(const char *from, const char *to);
extern RenameFolderFn rename_folder;
int system_rename_folder(const char *from, const char *to);

} // namespace fix_write

#endif // PELLAVO_FIX_WRITE_H
