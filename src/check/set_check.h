#ifndef PELLAVO_SET_CHECK_H
#define PELLAVO_SET_CHECK_H

#include "findings.h"
#include "regular_file.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The pre-flight check: whether a set passes LINE's submission rules, file by file. Free of
// widgets; the window hands in the images it has already decoded, the command line has them
// decoded here.
namespace set_check {

// Paths are native_name paths, as the folder listing gives them.
struct Set
{
    QString folder;
    QStringList stickers; // in display order
    std::optional<QString> main_path;
    std::optional<QString> tab_path;
    Kind kind = Kind::Stickers;
};

struct Report
{
    QList<Finding> findings; // by file (set, main, tab, stickers in order), errors first
    int errors = 0;
    int warnings = 0;

    // 「エラー N件・警告 M件」, or 「問題は見つかりませんでした」.
    QString summary() const;
};

// The decoded image at a path, or a null image when there is none; the check then decodes the
// file itself, so a null answer costs a decode but never a wrong finding.
using ImageProvider = std::function<QImage(const QString &path)>;

// A file's bytes as the check is to see them: what was written into an archive, say. None
// reads the file with regular_file::read().
using FileReader = std::function<regular_file::Contents(const QString &path)>;

// Reads each file once; without a provider every image is decoded from those bytes.
Report check(const Set &set, const ImageProvider &images = {}, const FileReader &read = {});

// The findings of one file's own rules, from its bytes: main.png made before it is written.
QList<Finding> check_file(Kind kind, const QString &path, const QByteArray &bytes, Role role);

// The set a folder holds, as loading it would give: stickers in listing order, main.png and
// tab.png by their exact names. Nothing, with errno in *error, when it cannot be listed.
std::optional<Set> read_set(const QString &folder, Kind kind, int *error = nullptr);

// Decoding as the grid does, with Qt's default allocation limit.
QImage decode(const QByteArray &bytes);

} // namespace set_check

#endif // PELLAVO_SET_CHECK_H
