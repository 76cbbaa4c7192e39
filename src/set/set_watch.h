#ifndef PELLAVO_SET_WATCH_H
#define PELLAVO_SET_WATCH_H

#include "regular_file.h"
#include "stamp_set.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class FolderNotifier;
class QThreadPool;
class QTimer;
template<typename T>
class QFutureWatcher;

// Follows the files of the set shown and its folder on disk, free of widgets. A change is
// looked at off the GUI thread, reading of each changed file only its ends: a file of the set
// with new, complete contents is told by contents_changed(), entries added to or removed from
// the folder by listing_changed(). A file renamed over the old one is complete as it arrives and
// is told at once; a file written in place waits until the writes have settled. The folder is
// followed by its path: gone (deleted or renamed away) it counts as empty, and when a folder is
// there again it is followed anew. Where the file system tells of no changes, a light look at
// the files' identities every two seconds stands in. A quiet folder runs no timer and reads
// nothing.
class SetWatch : public QObject
{
    Q_OBJECT

public:
    explicit SetWatch(QObject *parent = nullptr);
    ~SetWatch() override;

    // Follows set from now on instead of what was followed before, taking its files as they are
    // now as the ones shown. Tells listing_changed() at once how the folder differs from set.
    void follow(const StampSet &set);
    // Follows nothing, until the next follow().
    void stop();

    // Whether the identities are looked at every two seconds for want of notifications.
    bool polling() const;

    // Whether the file system of folder tells of changes made by others; replaceable, so that
    // tests can have the polling on a local folder.
    using NotifiesFn = bool (*)(const QString &folder);
    static NotifiesFn notifies;
    // False for network and user-space file systems (NFS, SMB, FUSE, 9p, AFS, Ceph, Coda), whose
    // changes made elsewhere never reach inotify.
    static bool system_notifies(const QString &folder);

    static constexpr int renamed_ms = 30;   // a file renamed over: without a further change
    static constexpr int settle_ms = 200;   // a file written in place: without a further change
    static constexpr int longest_ms = 1000; // a folder that keeps changing is looked at anyway
    static constexpr int poll_ms = 2000;

    // What a look off the GUI thread found.
    struct Look
    {
        QHash<QString, regular_file::Identity> complete; // files with other, complete contents
        QSet<QString> existing;                          // the followed paths there now
        std::optional<regular_file::Identity> folder;    // none when it is gone
        std::optional<QSet<QString>> members;            // listed; none when not or it cannot be
    };

signals:
    // A file of the set has new contents, complete and readable.
    void contents_changed();
    // How many set entries the folder holds that the set has not, and the other way round.
    void listing_changed(int added, int removed);

private:
    enum class Kind { None, Renamed, Full };

    void hint();
    void file_hint(const QString &directory, const QString &name);
    void directory_hint(const QString &path, const QString &name);
    void start_timer(QTimer *timer, int quiet_ms);
    void request(Kind kind);
    void start_look();
    void looked(const Look &look);
    void watch_again(const Look &look);
    void poll();
    void report_listing(const std::optional<QSet<QString>> &now, bool always);
    QList<regular_file::Identity> poll_view() const;

    FolderNotifier *watcher = nullptr;
    QTimer *renamed_timer;
    QTimer *settle_timer;
    QTimer *poll_timer;
    QElapsedTimer first_hint; // of the changes the timers wait out
    QThreadPool *pool;        // one thread: looks run one after another
    QFutureWatcher<Look> *running = nullptr;
    Kind pending = Kind::None;

    QString folder;
    QString parent_folder; // watched so that the folder's going and coming is heard of
    std::optional<regular_file::Identity> watched_folder; // the folder the watches are in
    QStringList paths;
    QSet<QString> followed;  // paths, to look up
    QStringList directories; // the folder, then those of files followed from elsewhere
    QSet<QString> members;   // of the folder, as the set was taken
    QHash<QString, regular_file::Identity> shown;
    QList<regular_file::Identity> polled;
    int added = 0;
    int removed = 0;
};

#endif // PELLAVO_SET_WATCH_H
