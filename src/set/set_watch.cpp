#include "set_watch.h"

#include "native_name.h"
#include "stamp_folder.h"

#include <QFileSystemWatcher>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// As much as the image cache reads of one file.
constexpr qint64 max_file_bytes = qint64(256) * 1024 * 1024;

// A PNG whose writer is not done with it yet: empty, or cut off before the end of its IEND
// chunk. Bytes that are no PNG at all are as complete as they get: they show an empty cell.
bool written_half_way(const QByteArray &bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < signature.size())
        return signature.startsWith(bytes);
    if (!bytes.startsWith(signature))
        return false;
    qint64 at = signature.size();
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const qint64 end = at + 12 + qint64(length);
        if (bytes.mid(at + 4, 4) == "IEND")
            return end > bytes.size();
        at = end;
    }
    return true;
}

// The entries of folder that a set read now would show: the stickers, main.png and tab.png.
std::optional<QSet<QString>> members_of(const QString &folder)
{
    QStringList names;
    if (stamp_folder::list_names(folder, names) != 0)
        return std::nullopt;
    QSet<QString> members;
    for (const QString &name : std::as_const(names)) {
        const QString path = stamp_folder::join_path(folder, name);
        if (stamp_folder::is_sticker_name(name)
            || ((name == QLatin1String("main.png") || name == QLatin1String("tab.png"))
                && stamp_folder::exists(path)))
            members.insert(path);
    }
    return members;
}

// A folder's own identity changes with every entry added, removed or renamed in it.
regular_file::Identity folder_identity(const QString &folder)
{
    struct stat info;
    if (::stat(native_name::encode(folder).constData(), &info) != 0)
        return {};
    return regular_file::identity_of(info);
}

} // namespace

SetWatch::NotifiesFn SetWatch::notifies = &SetWatch::system_notifies;

bool SetWatch::system_notifies(const QString &folder)
{
    struct statfs info;
    if (::statfs(native_name::encode(folder).constData(), &info) != 0)
        return true;
    switch (quint32(info.f_type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x65735546u: // FUSE
    case 0x01021997u: // 9p
    case 0x5346414Fu: // AFS
    case 0x6B414653u: // kAFS
    case 0x00C36400u: // Ceph
    case 0x73757245u: // Coda
        return false;
    default:
        return true;
    }
}

SetWatch::SetWatch(QObject *parent)
    : QObject(parent)
    , settle_timer(new QTimer(this))
    , poll_timer(new QTimer(this))
{
    settle_timer->setObjectName(QStringLiteral("settle_timer"));
    settle_timer->setSingleShot(true);
    connect(settle_timer, &QTimer::timeout, this, &SetWatch::look);
    poll_timer->setObjectName(QStringLiteral("poll_timer"));
    poll_timer->setInterval(poll_ms);
    connect(poll_timer, &QTimer::timeout, this, &SetWatch::poll);
}

SetWatch::~SetWatch() = default;

bool SetWatch::polling() const
{
    return poll_timer->isActive();
}

void SetWatch::follow(const StampSet &set)
{
    stop();
    folder = set.folder;
    if (folder.isEmpty())
        return;
    paths = set.all_paths();
    for (const QString &path : std::as_const(paths)) {
        if (stamp_folder::join_path(folder, stamp_folder::file_name_of(path)) == path)
            members.insert(path);
        const regular_file::Status status = regular_file::identify(path);
        if (status.ok())
            shown.insert(path, status.identity);
    }

    if (notifies(folder)) {
        watcher = new QFileSystemWatcher(this);
        connect(watcher, &QFileSystemWatcher::fileChanged, this, &SetWatch::file_hint);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, &SetWatch::hint);
        // Out of inotify watches, or a name Qt cannot pass on (it is not UTF-8): no notifications.
        if (!watch_again()) {
            delete watcher;
            watcher = nullptr;
        }
    }
    if (!watcher) {
        polled = poll_view();
        poll_timer->start();
    }
    report_listing(true);
}

void SetWatch::stop()
{
    delete watcher; // its pending notifications go with it
    watcher = nullptr;
    settle_timer->stop();
    poll_timer->stop();
    folder.clear();
    paths.clear();
    members.clear();
    shown.clear();
    polled.clear();
    added = removed = 0;
}

// Waits for the writes to settle, but never much longer than a second in all.
void SetWatch::hint()
{
    if (!settle_timer->isActive())
        first_hint.start();
    const qint64 left = longest_ms - first_hint.elapsed();
    settle_timer->start(int(std::clamp<qint64>(left, 0, settle_ms)));
}

// A file replaced by another renamed over it is no longer watched: the new one is.
void SetWatch::file_hint(const QString &path)
{
    if (watcher && !watcher->files().contains(path) && stamp_folder::exists(path))
        watcher->addPath(path);
    hint();
}

bool SetWatch::watch_again()
{
    if (!watcher)
        return false;
    const QStringList files = watcher->files();
    const QStringList directories = watcher->directories();
    QStringList missing;
    for (const QString &path : std::as_const(paths)) {
        if (!files.contains(path) && !directories.contains(path) && stamp_folder::exists(path))
            missing.append(path);
    }
    if (!directories.contains(folder) && stamp_folder::exists(folder))
        missing.append(folder);
    return missing.isEmpty() || watcher->addPaths(missing).isEmpty();
}

// A file counts as changed once it is a readable regular file with other contents than the
// ones shown, written to the end; one still being written waits for its next change.
void SetWatch::look()
{
    watch_again();
    bool changed = false;
    for (const QString &path : std::as_const(paths)) {
        const regular_file::Status status = regular_file::identify(path);
        if (!status.ok() || status.identity == shown.value(path))
            continue;
        const regular_file::Contents contents = regular_file::read(path, max_file_bytes);
        if (!contents.ok() || written_half_way(contents.bytes))
            continue;
        shown.insert(path, contents.identity);
        changed = true;
    }
    report_listing(false);
    if (changed)
        emit contents_changed();
}

void SetWatch::poll()
{
    QList<regular_file::Identity> view = poll_view();
    if (view == polled)
        return;
    polled = std::move(view);
    hint();
}

QList<regular_file::Identity> SetWatch::poll_view() const
{
    QList<regular_file::Identity> view;
    view.reserve(paths.size() + 1);
    view.append(folder_identity(folder));
    for (const QString &path : paths)
        view.append(regular_file::identify(path).identity);
    return view;
}

void SetWatch::report_listing(bool always)
{
    int now_added = 0, now_removed = 0;
    if (const std::optional<QSet<QString>> now = members_of(folder)) {
        for (const QString &path : *now)
            now_added += !members.contains(path);
        for (const QString &path : std::as_const(members))
            now_removed += !now->contains(path);
    } else {
        now_removed = int(members.size());
    }
    if (!always && now_added == added && now_removed == removed)
        return;
    added = now_added;
    removed = now_removed;
    emit listing_changed(added, removed);
}
