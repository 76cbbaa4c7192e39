// Draws the README's pictures: the real window on a generated sample set, captured from the
// screen as the program's own screenshot button does. Run it through scripts/readme-picture.sh.

#include "sample_set.h"
#include "stamp_folder.h"
#include "viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

#include "reorder_item.h"

static void settle(const Pellavo &window)
{
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (window.redraw_pending);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

static bool capture(const Pellavo &window, const QString &path)
{
    settle(window);
    return QApplication::primaryScreen()->grabWindow(window.winId()).save(path, "PNG");
}

int main(int argc, char **argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");

    QTemporaryDir scratch;
    const QString folder = scratch.filePath("sample-set");
    if (!write_sample_set(folder, 16))
        return 1;

    Pellavo window;
    window.show();
    settle(window);
    // What the load button does once the folder is chosen.
    window.stamp_paths = *stamp_folder::list_stamps(folder);
    window.main_path = stamp_folder::join_path(folder, "main.png");
    window.tab_path = stamp_folder::join_path(folder, "tab.png");
    window.bg_selector->setCurrentIndex(1);
    window.zoom_selector->setCurrentIndex(1);
    if (!capture(window, QDir(out).filePath("pellavo.png")))
        return 1;

    window.toggle_reorder_mode();
    settle(window);
    window.reorder_items.value(1)->checkbox->setChecked(true);
    window.reorder_items.value(6)->checkbox->setChecked(true);
    return capture(window, QDir(out).filePath("pellavo-reorder.png")) ? 0 : 1;
}
