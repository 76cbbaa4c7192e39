/*
 * Turns the event stream of one inotify descriptor into two Qt signals, one for writes to a named
 * entry and one for changes to the set of entries or to the folder itself. watch() stores each
 * path under its watch descriptor, and read_events(), run when the socket notifier finds the
 * descriptor readable, looks the path up there. Events whose descriptor has left that table are
 * dropped.
 */
#include "folder_notifier.h"

#include "native_name.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr quint32 written_mask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr quint32 entries_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The kernel sends IN_IGNORED and IN_UNMOUNT unasked, so watch() does not request them.
constexpr quint32 self_mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

FolderNotifier::FolderNotifier(QObject *parent)
    : QObject(parent)
    , fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd < 0)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FolderNotifier::read_events);
}

FolderNotifier::~FolderNotifier()
{
    // Closing takes every watch with it, in one call.
    if (fd >= 0)
        ::close(fd);
}

bool FolderNotifier::watch(const QString &folder)
{
    if (fd < 0)
        return false;
    const int wd = inotify_add_watch(fd, native_name::encode(folder).constData(),
                                     written_mask | entries_mask | IN_DELETE_SELF | IN_MOVE_SELF
                                             | IN_ONLYDIR);
    if (wd < 0)
        return false;
    // A node already watched gives the same descriptor again, so the newer path replaces the older
    // one.
    folders.insert(wd, folder);
    return true;
}

void FolderNotifier::unwatch(const QString &folder)
{
    for (auto it = folders.begin(); it != folders.end();) {
        if (it.value() == folder) {
            inotify_rm_watch(fd, it.key());
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderNotifier::read_events()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return; // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char *name_bytes = buffer + at + sizeof event;
            at += ssize_t(sizeof event + event.len);
            // The loop runs over a copy of the paths, so a slot may call watch() or unwatch()
            // meanwhile.
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were missed: every folder is looked at again.
                for (const QString &folder : QList<QString>(folders.cbegin(), folders.cend()))
                    emit entries_changed(folder, QString());
                continue;
            }
            const QString folder = folders.value(event.wd);
            if (folder.isEmpty())
                continue; // a watch taken off, its last events still coming
            // The kernel pads the name with zero bytes up to event.len; the QByteArray ends at the
            // first.
            const QString name = event.len > 0 ? native_name::decode(QByteArray(name_bytes))
                                               : QString();
            if (event.mask & IN_IGNORED)
                folders.remove(event.wd);
            // An event without a name concerns the folder itself, so even IN_ATTRIB is then
            // reported as entries_changed.
            if (name.isEmpty() || (event.mask & (entries_mask | self_mask)))
                emit entries_changed(folder, name);
            else if (event.mask & written_mask)
                emit written(folder, name);
        }
    }
}
