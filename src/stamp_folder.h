#ifndef PELLAVO_STAMP_FOLDER_H
#define PELLAVO_STAMP_FOLDER_H

#include <QString>
#include <QStringList>

#include <optional>

// The file-system side of a stamp set, free of widgets: listing a folder with the sticker rule,
// moving an entry without ever copying or replacing, and renaming the stickers in display order.
namespace stamp_folder {

inline constexpr char temp_folder_name[] = "_temp_rename";

// "x.png" in any case, but neither main.png nor tab.png in any case.
bool is_sticker_name(const QString &name);

// Joins as the platform does: no second separator after a folder that already ends in one.
QString join_path(const QString &folder, const QString &name);
QString dir_of(const QString &path);
QString file_name_of(const QString &path);

// The sticker paths of the folder in the order the file system lists them. Reports to the error
// output and returns nothing when the folder cannot be listed.
std::optional<QStringList> list_stamps(const QString &folder);

// Moves an entry to a name that must be free. Returns 0 or the errno of the failing call.
int move_entry(const QString &from, const QString &to);

// The system call behind every move, replaceable so that tests can make a move fail.
using RenameNoReplaceFn = int (*)(const char *from, const char *to);
extern RenameNoReplaceFn rename_noreplace;
int system_rename_noreplace(const char *from, const char *to);

struct RenameOutcome
{
    enum Stop { Done, TempFolder, MoveOut, MoveBack, RemoveTemp };
    Stop stop = Done;
    QString path;  // the entry at which the run stopped; for RemoveTemp, one left in the folder
    int error = 0; // its errno
    bool ok() const { return stop == Done; }
};

// Moves every sticker of the folder of stamp_paths into "_temp_rename", then back as 01.png,
// 02.png, ... in the order of stamp_paths, updating each entry as its file arrives. Stops at the
// first failing step, reports it to the error output and leaves everything where it is. An empty
// list touches nothing.
RenameOutcome rename_in_order(QStringList &stamp_paths);

// A short Japanese reason for an errno, for the user.
QString describe_error(int error);

} // namespace stamp_folder

#endif // PELLAVO_STAMP_FOLDER_H
