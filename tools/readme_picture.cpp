// Draws the README's pictures: the real window on a generated sample set, captured from the
// screen as the program's own screenshot button does. Run it through scripts/readme-picture.sh.

#include "reorder_item.h"
#include "sample_set.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

namespace ui = test_support::ui;

static bool capture(const Pellavo &window, const QString &path)
{
    test_support::settle(window);
    // The picture comes from the X server, which needs its paint events too.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    test_support::settle(window);
    if (!window.open_folder(folder))
        return 1;
    ui::bg_selector(window)->setCurrentIndex(1);
    ui::zoom_selector(window)->setCurrentIndex(1);
    if (!capture(window, QDir(out).filePath("pellavo.png")))
        return 1;

    window.toggle_reorder_mode();
    test_support::settle(window);
    window.reorder_items().value(1)->checkbox->setChecked(true);
    window.reorder_items().value(6)->checkbox->setChecked(true);
    return capture(window, QDir(out).filePath("pellavo-reorder.png")) ? 0 : 1;
}
