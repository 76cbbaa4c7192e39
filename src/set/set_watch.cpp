#include "set_watch.h"

#include "folder_notifier.h"
#include "native_name.h"
#include "stamp_folder.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);
const QByteArray iend_start("\0\0\0\0IEND", 8); // an empty IEND chunk, then its CRC
// Where a PNG's end is looked for: its last bytes, with room for what some writers put after it.
constexpr qint64 tail_bytes = 64 * 1024;

// A PNG whose writer is not done with it yet: empty, or without its IEND chunk whole near its
// end. Bytes that are no PNG at all are as complete as they get: they show an empty cell.
bool written_half_way(const regular_file::Ends &ends)
{
    if (ends.head.size() < png_signature.size())
        return png_signature.startsWith(ends.head);
    if (!ends.head.startsWith(png_signature))
        return false;
    const qsizetype at = ends.tail.lastIndexOf(iend_start);
    return at < 0 || at + 12 > ends.tail.size();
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

std::optional<regular_file::Identity> folder_there(const QString &folder)
{
    struct stat info;
    if (::stat(native_name::encode(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return regular_file::identity_of(info);
}

bool same_node(const regular_file::Identity &a, const regular_file::Identity &b)
{
    return a.device == b.device && a.inode == b.inode;
}

QString trimmed(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString parent_of(const QString &folder)
{
    const QString path = trimmed(folder);
    const QString parent = stamp_folder::dir_of(path);
    return parent == path ? QString() : parent;
}

// Runs on the pool. Each file of paths that is not the one shown is read at its ends; with
// renamed_only, only files that are another file than the one shown, as a file renamed over
// the old one is, so that one written in place is left for its writes to settle.
SetWatch::Look look_at(const QString &folder, const QStringList &paths,
                       const QHash<QString, regular_file::Identity> &shown, bool renamed_only)
{
    SetWatch::Look look;
    look.folder = folder_there(folder);
    for (const QString &path : paths) {
        const regular_file::Status status = regular_file::identify(path);
        if (status.ok() || status.error == EINVAL)
            look.existing.insert(path);
        if (!status.ok())
            continue;
        const regular_file::Identity before = shown.value(path);
        if (status.identity == before || (renamed_only && same_node(status.identity, before)))
            continue;
        const regular_file::Ends ends = regular_file::read_ends(path, png_signature.size(),
                                                                tail_bytes);
        if (!ends.ok() || written_half_way(ends))
            continue;
        look.complete.insert(path, ends.identity);
    }
    if (!renamed_only && look.folder)
        look.members = members_of(folder);
    return look;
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
    , renamed_timer(new QTimer(this))
    , settle_timer(new QTimer(this))
    , poll_timer(new QTimer(this))
    , pool(new QThreadPool(this))
{
    renamed_timer->setObjectName(QStringLiteral("renamed_timer"));
    renamed_timer->setSingleShot(true);
    // A coarse timer may fire 5 % early, within a burst of saves, or late, after a single one.
    renamed_timer->setTimerType(Qt::PreciseTimer);
    connect(renamed_timer, &QTimer::timeout, this, [this] { request(Kind::Renamed); });
    settle_timer->setObjectName(QStringLiteral("settle_timer"));
    settle_timer->setSingleShot(true);
    connect(settle_timer, &QTimer::timeout, this, [this] { request(Kind::Full); });
    poll_timer->setObjectName(QStringLiteral("poll_timer"));
    poll_timer->setInterval(poll_ms);
    connect(poll_timer, &QTimer::timeout, this, &SetWatch::poll);
    pool->setMaxThreadCount(1);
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
    followed = QSet<QString>(paths.cbegin(), paths.cend());
    directories = {folder};
    Look now;
    now.folder = folder_there(folder);
    for (const QString &path : std::as_const(paths)) {
        if (stamp_folder::join_path(folder, stamp_folder::file_name_of(path)) == path)
            members.insert(path);
        else if (!directories.contains(stamp_folder::dir_of(path)))
            directories.append(stamp_folder::dir_of(path));
        const regular_file::Status status = regular_file::identify(path);
        if (status.ok())
            shown.insert(path, status.identity);
        if (status.ok() || status.error == EINVAL)
            now.existing.insert(path);
    }

    if (notifies(folder)) {
        watcher = new FolderNotifier(this);
        connect(watcher, &FolderNotifier::written, this, &SetWatch::file_hint);
        connect(watcher, &FolderNotifier::entries_changed, this, &SetWatch::directory_hint);
        watch_again(now);
        // Out of inotify watches: no notifications.
        if (!watched_folder) {
            delete watcher;
            watcher = nullptr;
        } else if (parent_folder = parent_of(folder); !parent_folder.isEmpty()) {
            // Renamed away, the folder's own watch goes with it and says nothing.
            watcher->watch(parent_folder);
        }
    }
    if (!watcher) {
        polled = poll_view();
        poll_timer->start();
    }
    report_listing(members_of(folder), true);
}

void SetWatch::stop()
{
    delete watcher; // its watches and pending notifications go with it
    watcher = nullptr;
    delete running; // what it finds is of no use now
    running = nullptr;
    pending = Kind::None;
    renamed_timer->stop();
    settle_timer->stop();
    poll_timer->stop();
    folder.clear();
    parent_folder.clear();
    watched_folder.reset();
    paths.clear();
    followed.clear();
    directories.clear();
    members.clear();
    shown.clear();
    polled.clear();
    added = removed = 0;
}

// Waits for the writes to settle, but never much longer than a second in all.
void SetWatch::hint()
{
    if (!renamed_timer->isActive() && !settle_timer->isActive())
        first_hint.start();
    start_timer(renamed_timer, renamed_ms);
    start_timer(settle_timer, settle_ms);
}

void SetWatch::start_timer(QTimer *timer, int quiet_ms)
{
    const qint64 left = longest_ms - first_hint.elapsed();
    timer->start(int(std::clamp<qint64>(left, 0, quiet_ms)));
}

// Only the followed files count: a drawing program's own files beside them change nothing.
void SetWatch::file_hint(const QString &directory, const QString &name)
{
    if (followed.contains(stamp_folder::join_path(directory, name)))
        hint();
}

// The folder's own entries, or its parent's, where only the folder's going or coming counts.
void SetWatch::directory_hint(const QString &path, const QString &name)
{
    if (path == parent_folder && path != folder) {
        if (!name.isEmpty() && name != stamp_folder::file_name_of(trimmed(folder)))
            return;
        const std::optional<regular_file::Identity> now = folder_there(folder);
        if (now.has_value() == watched_folder.has_value()
            && (!now || same_node(*now, *watched_folder)))
            return;
    }
    hint();
}

void SetWatch::request(Kind kind)
{
    pending = std::max(pending, kind);
    if (!running)
        start_look();
}

// One look at a time, from the files as shown when it starts: a look asked for meanwhile runs
// after it, from what it found.
void SetWatch::start_look()
{
    const Kind kind = pending;
    pending = Kind::None;
    if (kind == Kind::None || folder.isEmpty())
        return;
    auto *look = new QFutureWatcher<Look>(this);
    running = look;
    connect(look, &QFutureWatcherBase::finished, this, [this, look, kind] {
        look->deleteLater();
        if (look != running)
            return;
        running = nullptr;
        const Look found = look->result();
        looked(found);
        if (kind == Kind::Full)
            report_listing(found.members, false);
        if (pending != Kind::None)
            start_look();
    });
    look->setFuture(QtConcurrent::run(pool, &look_at, folder, paths, shown, kind == Kind::Renamed));
}

// A file counts as changed once it is a readable regular file with other contents than the
// ones shown, written to the end; one still being written waits for its next change.
void SetWatch::looked(const Look &look)
{
    watch_again(look);
    bool changed = false;
    for (auto it = look.complete.cbegin(); it != look.complete.cend(); ++it) {
        if (shown.value(it.key()) == it.value())
            continue;
        shown.insert(it.key(), it.value());
        changed = true;
    }
    if (changed)
        emit contents_changed();
}

// The watches are on the folder's node, not its path: gone or replaced, they are taken off, and
// a folder there again is watched anew. Files renamed over lose their watch too.
void SetWatch::watch_again(const Look &look)
{
    if (!watcher)
        return;
    if (watched_folder && (!look.folder || !same_node(*look.folder, *watched_folder))) {
        for (const QString &directory : std::as_const(directories))
            watcher->unwatch(directory);
        watched_folder.reset();
    }
    if (!look.folder || watched_folder)
        return;
    // The folder, and the folder of any file followed from elsewhere.
    for (const QString &directory : std::as_const(directories)) {
        if (!watcher->watch(directory) && directory == folder)
            return;
    }
    watched_folder = look.folder;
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

// Against what the folder holds now: a folder gone holds nothing.
void SetWatch::report_listing(const std::optional<QSet<QString>> &now, bool always)
{
    int now_added = 0, now_removed = 0;
    if (now) {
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
