#ifndef PELLAVO_FAILURE_TEXT_H
#define PELLAVO_FAILURE_TEXT_H

#include <QString>

namespace png_file {
struct SaveResult;
}
namespace stamp_folder {
struct RecoveryOutcome;
struct RenameOutcome;
} // namespace stamp_folder

// The Japanese texts that tell the user what failed and where the files are now, free of
// widgets. Paths are shown readably: bytes that are not UTF-8 as U+FFFD.
namespace failure_text {

// A short reason for an errno; the system's own text for one without a reason of its own.
QString describe_error(int error);

// A rename that stopped: the step, the entry, the reason, and how many files are where.
QString rename_failure(const stamp_folder::RenameOutcome &outcome);

// The question when a folder holds entries left in "_temp_rename" by a stopped rename.
QString leftover_question(int count);
// The warning when the folder's "_temp_rename" is there but cannot be listed.
QString leftover_unreadable(const QString &temp_folder, int error);
// The notice after they were all moved back.
QString leftover_recovered(int count);
// A move-back that stopped: the taken names, or the step and how many files are where.
QString recovery_failure(const stamp_folder::RecoveryOutcome &outcome);

// A folder that could not be listed when it was chosen.
QString cannot_load(const QString &folder, int error);
// A folder that could not be listed when the new order was to be thrown away.
QString cannot_restore_order(const QString &folder, int error);

// A screenshot that was not saved.
QString screenshot_failure(const QString &path, const png_file::SaveResult &result);

} // namespace failure_text

#endif // PELLAVO_FAILURE_TEXT_H
