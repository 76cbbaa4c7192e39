#include "command_line.h"
#include "qt_japanese.h"
#include "viewer.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char *argv[])
{
    // Past a file-size limit a write then fails with EFBIG, which every writer reports, instead
    // of the signal ending the program with its window and leaving a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);

    // The commands run without a window, so without a display.
    const command_line::Request request = command_line::parse(
            command_line::native_arguments(argc, argv));
    if (!request.wants_window()) {
        QCoreApplication app(argc, argv);
        return command_line::run_on_console(request);
    }

    // Qt reads these when the application object is created; inherited values must not win.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QApplication app(argc, argv);
    qt_japanese::install(app);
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
