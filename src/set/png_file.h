#ifndef PELLAVO_PNG_FILE_H
#define PELLAVO_PNG_FILE_H

#include <QString>

class QImage;
class QPixmap;

// Writing a picture as a PNG file so that a failure is seen: Qt's PNG writer and QSaveFile both
// report success after a failed write(), so the picture is encoded into memory first and every
// step of the write is checked before the new file takes the name.
namespace png_file {

struct SaveResult
{
    bool saved = false;
    int error = 0;          // errno of the failing step, 0 when the system gave none
    QString detail;         // Qt's own description of the failure
    bool kept_file = false; // a file was at the path before, and it is unchanged
};

// Writes image as PNG to path, whatever its extension, through a temporary file beside it that
// replaces the old file only once every byte is written and on disk.
SaveResult save(const QImage &image, const QString &path);
SaveResult save(const QPixmap &pixmap, const QString &path);

} // namespace png_file

#endif // PELLAVO_PNG_FILE_H
