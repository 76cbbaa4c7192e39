#ifndef PELLAVO_EXPORT_ZIP_COMMAND_H
#define PELLAVO_EXPORT_ZIP_COMMAND_H

#include "export_check.h"
#include "upload_zip.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

// pellavo --export-zip FOLDER OUT.zip [--force] [--kind KIND] [--allow FILE:RULE]...: the
// upload archive without a window, the stickers in the natural order of their names; each
// --allow treats a finding of the check as intended.
namespace export_zip_command {

// The set about to be exported and its check, as the archive's export takes them.
using SetFiles = export_check::SetFiles;
using CheckFindings = export_check::CheckFindings;
using Check = export_check::Check;

struct Options
{
    QString folder; // native_name paths
    QString target;
    bool force = false;
    std::optional<QString> kind; // a kind's name, as --check takes it; none for stickers
    QStringList allowed;         // FILE:RULE, each as given
};

// "pellavo --export-zip FOLDER OUT.zip [--force] [--kind stickers|emoji|...] [--allow ...]..."
QString synopsis();

// Returns the exit status: 0 written; 1 the check found errors and --force was not given, or the
// archive would be over the size limit; 2 wrong options, an existing OUT.zip, or any failure to
// read the set or to write the archive. Without a check none is run.
int run(const Options &options, QTextStream &out, QTextStream &err, const Check &check = {});

} // namespace export_zip_command

#endif // PELLAVO_EXPORT_ZIP_COMMAND_H
