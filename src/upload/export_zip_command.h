#ifndef PELLAVO_EXPORT_ZIP_COMMAND_H
#define PELLAVO_EXPORT_ZIP_COMMAND_H

#include "upload_zip.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

// pellavo --export-zip FOLDER OUT.zip [--force] [--kind emoji]: the upload archive without a
// window, the stickers in the natural order of their names.
namespace export_zip_command {

struct SetFiles
{
    QString folder;
    std::optional<QString> main_path;
    std::optional<QString> tab_path;
    QStringList stamp_paths; // in the order they go into the archive
};

// What the pre-flight check found in the set about to be exported.
struct CheckFindings
{
    int errors = 0;
    QString summary; // one line, printed as it is; none is printed when empty
};
using Check = std::function<CheckFindings(const SetFiles &set, upload_zip::Kind kind)>;

struct Options
{
    QString folder; // native_name paths
    QString target;
    bool force = false;
    std::optional<QString> kind; // "stickers" or "emoji"; none for stickers
};

// "pellavo --export-zip FOLDER OUT.zip [--force] [--kind emoji]"
QString synopsis();

// Returns the exit status: 0 written; 1 the check found errors and --force was not given, or the
// archive would be over the size limit; 2 wrong options, an existing OUT.zip, or any failure to
// read the set or to write the archive. Without a check none is run.
int run(const Options &options, QTextStream &out, QTextStream &err, const Check &check = {});

} // namespace export_zip_command

#endif // PELLAVO_EXPORT_ZIP_COMMAND_H
