#ifndef PELLAVO_EXPORT_CHECK_H
#define PELLAVO_EXPORT_CHECK_H

#include "check_rules.h"
#include "export_zip_command.h"
#include "upload_zip.h"

// The pre-flight check as the upload archive's export asks for it. The check and the archive
// each name the two kinds of set; these keep them in step. Free of widgets.
namespace export_check {

check_rules::Kind check_kind(upload_zip::Kind kind);
upload_zip::Kind archive_kind(check_rules::Kind kind);

// Checks the set about to be exported, its stickers in archive order: the number of errors and
// the summary line.
export_zip_command::CheckFindings check(const export_zip_command::SetFiles &set,
                                        upload_zip::Kind kind);

} // namespace export_check

#endif // PELLAVO_EXPORT_CHECK_H
