#ifndef PELLAVO_GRID_PICTURE_H
#define PELLAVO_GRID_PICTURE_H

#include <QLabel>
#include <QPointer>
#include <QString>

// A picture in the grid and the file it shows, for whatever draws over the pictures. The label
// goes with the next rebuild; the pointer then reads null.
struct GridPicture
{
    QString path;
    QPointer<QLabel> label;
};

#endif // PELLAVO_GRID_PICTURE_H
