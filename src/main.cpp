#include "check_command.h"
#include "export_check.h"
#include "export_zip_command.h"
#include "fix_command.h"
#include "viewer.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // The check and the export run without a window, so without a display.
    const QStringList args = native_arguments(argc, argv);
    if (is_check_command(args)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return check_command(args, out, err);
    }
    if (export_zip_command::is_requested(args)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return export_zip_command::run(args, out, err, &export_check::check);
    }
    if (fix_command::is_requested(args)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return fix_command::run(args, out, err);
    }

    // Qt reads these when the application object is created; inherited values must not win.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QApplication app(argc, argv);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/pellavo-%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    // Lets the desktop match the window to the installed launcher and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.pellavo.Pellavo"));

    Pellavo window;
    window.show();
    return app.exec();
}
