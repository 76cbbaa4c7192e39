#include "export_check.h"

#include "set_check.h"

namespace export_check {

check_rules::Kind check_kind(upload_zip::Kind kind)
{
    return kind == upload_zip::Kind::Emoji ? check_rules::Kind::Emoji : check_rules::Kind::Stickers;
}

upload_zip::Kind archive_kind(check_rules::Kind kind)
{
    return kind == check_rules::Kind::Emoji ? upload_zip::Kind::Emoji : upload_zip::Kind::Stickers;
}

export_zip_command::CheckFindings check(const export_zip_command::SetFiles &set,
                                        upload_zip::Kind kind)
{
    set_check::Set checked;
    checked.folder = set.folder;
    checked.stickers = set.stamp_paths;
    checked.main_path = set.main_path;
    checked.tab_path = set.tab_path;
    checked.kind = check_kind(kind);
    const set_check::Report report = set_check::check(checked);
    return {report.errors, report.summary()};
}

} // namespace export_check
