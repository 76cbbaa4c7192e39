#ifndef PELLAVO_STAMP_FOLDER_H
#define PELLAVO_STAMP_FOLDER_H

#include <QString>
#include <QStringList>

#include <optional>

// The file-system side of a stamp set, free of widgets: listing a folder with the sticker rule,
// moving an entry without ever copying or replacing, renaming the stickers in display order, and
// bringing back what a stopped rename left in its temporary folder. Paths are native_name paths:
// a name that is not UTF-8 keeps its bytes from the listing to every call made with it.
namespace stamp_folder {

inline constexpr char temp_folder_name[] = "_temp_rename";

// "x.png" in any case, but neither main.png nor tab.png in any case.
bool is_sticker_name(const QString &name);

// Joins as the platform does: no second separator after a folder that already ends in one.
QString join_path(const QString &folder, const QString &name);
QString dir_of(const QString &path);
QString file_name_of(const QString &path);
// The path beside folder named after it with suffix added ("/a/set", "_LINE": "/a/set_LINE"),
// for what is written from a set; a trailing slash is ignored, a folder without a name is
// "stamps".
QString beside(const QString &folder, const QString &suffix);

// The file name of path as a caption shows it: bytes that are not UTF-8 become U+FFFD.
QString caption_of(const QString &path);

// Whether anything exists at path, links followed: a file or a folder.
bool exists(const QString &path);

// Every entry name of the folder but "." and "..", in the file system's own order, each keeping
// its bytes (readdir() rather than QDir). Returns 0 or the errno of the failing call.
int list_names(const QString &folder, QStringList &names);

// The sticker paths of the folder in the natural order of their names (natural_order). Reports to the error
// output and returns nothing when the folder cannot be listed; error then receives the errno.
std::optional<QStringList> list_stamps(const QString &folder, int *error = nullptr);

// Moves an entry to a name that must be free. Returns 0 or the errno of the failing call.
int move_entry(const QString &from, const QString &to);

// The system calls behind every move, replaceable so that tests can make a move fail.
using RenameNoReplaceFn = int (*)(const char *from, const char *to);
extern RenameNoReplaceFn rename_noreplace; // renameat2(RENAME_NOREPLACE)
extern RenameNoReplaceFn link_entry;       // link()
extern RenameNoReplaceFn rename_entry;     // rename(), which replaces
int system_rename_noreplace(const char *from, const char *to);
int system_link(const char *from, const char *to);
int system_rename(const char *from, const char *to);

struct RenameOutcome
{
    enum Stop { Done, FolderGone, TempFolder, MoveOut, MoveBack, RemoveTemp };
    Stop stop = Done;
    QString path;  // the entry at which the run stopped; for RemoveTemp, one left in the folder
    int error = 0; // its errno
    // Where the stickers are when the run ends.
    int renamed = 0; // in the folder under their new names
    int waiting = 0; // in "_temp_rename" under their old names
    int unmoved = 0; // still in the folder under their old names
    bool ok() const { return stop == Done; }
};

// Moves every sticker of the folder of stamp_paths into "_temp_rename", then back as 01.png,
// 02.png, ... in the order of stamp_paths, updating each entry as its file arrives. Creates only
// "_temp_rename", inside a folder that exists: a folder gone since loading stops the run as
// FolderGone. Stops at the first failing step, reports it to the error output and leaves
// everything where it is. An empty list touches nothing.
RenameOutcome rename_in_order(QStringList &stamp_paths);

// How many entries wait in the folder's "_temp_rename", left by a rename that stopped. 0 when
// there is no such folder (a file or a link of that name does not count) or it cannot be read.
int leftover_count(const QString &folder);

// Why the folder's "_temp_rename" cannot be listed, when there is one: the errno (ENOTDIR for a
// file or a link of that name). 0 when there is none or it can be read.
int leftover_error(const QString &folder);

struct RecoveryOutcome
{
    enum Stop { Done, NameTaken, ListTemp, MoveBack, RemoveTemp };
    Stop stop = Done;
    QString path;      // the entry at which it stopped; for NameTaken, the first taken name
    int error = 0;     // its errno
    QStringList taken; // NameTaken: every path in the folder that a waiting entry would need
    int moved = 0;     // back in the folder under their names
    int left = 0;      // still in "_temp_rename"
    bool ok() const { return stop == Done; }
};

// Moves every entry of the folder's "_temp_rename" back into the folder under its name, then
// removes the empty "_temp_rename". Never replaces anything: when a name is taken in the folder,
// nothing is moved and every taken name is returned. Stops at the first failing step and
// reports it to the error output.
RecoveryOutcome recover_leftovers(const QString &folder);

} // namespace stamp_folder

#endif // PELLAVO_STAMP_FOLDER_H
