// placeholder, filled below
#include "animated_set.h"
#include <QGuiApplication>
#include <QTextStream>
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--write-set"))
        return write_frame_folder_set(args.at(2), args.value(3, QStringLiteral("24")).toInt(),
                                      QSize(640, 540), 24, 72)
                       ? 0
                       : 1;
    return 0;
}
