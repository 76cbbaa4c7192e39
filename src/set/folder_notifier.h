#ifndef PELLAVO_FOLDER_NOTIFIER_H
#define PELLAVO_FOLDER_NOTIFIER_H

#include <QHash>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells of changes inside a few folders through inotify, with one watch a folder however many
// files it holds, so that following a folder of thousands costs no more than following one. Each
// folder is watched on its node as it is when watched; names come byte for byte (native_name).
class FolderNotifier : public QObject
{
    Q_OBJECT

public:
    explicit FolderNotifier(QObject *parent = nullptr);
    ~FolderNotifier() override;
    FolderNotifier(const FolderNotifier &) = delete;
    FolderNotifier &operator=(const FolderNotifier &) = delete;

    // Watches folder from now on; false where it cannot (out of watches, not a folder).
    bool watch(const QString &folder);
    // Stops watching folder.
    void unwatch(const QString &folder);

signals:
    // The contents or the attributes of the entry name of folder changed.
    void written(const QString &folder, const QString &name);
    // An entry name of folder was made, removed or renamed; with an empty name, the folder itself
    // changed or went, or changes were missed.
    void entries_changed(const QString &folder, const QString &name);

private:
    void read_events();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QHash<int, QString> folders; // by watch descriptor
};

#endif // PELLAVO_FOLDER_NOTIFIER_H
