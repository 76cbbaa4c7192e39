#ifndef PELLAVO_UPLOAD_EXPORT_H
#define PELLAVO_UPLOAD_EXPORT_H

#include "upload_zip.h"

#include <QString>

class QWidget;
struct StampSet;

// The window's export of the upload archive: a question when the check found errors, the save
// dialog, the archive of the set in the order shown, and a box that says how it went.
namespace upload_export {

// The name the save dialog proposes: the set's folder name with ".zip", beside the folder.
QString proposed_path(const QString &folder);

// errors is what the check found in the set just now. Message boxes and the dialog have window
// as their parent.
void run(QWidget *window, const StampSet &set, check_rules::Kind kind, int errors);

} // namespace upload_export

#endif // PELLAVO_UPLOAD_EXPORT_H
