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
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>

namespace ui = test_support::ui;

static bool capture(const Pellavo &window, const QString &path)
{
    test_support::settle(window);
    // The picture comes from the X server, which needs its paint events too.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QApplication::primaryScreen()->grabWindow(window.winId()).save(path, "PNG");
}

static bool capture_widget(QWidget *widget, const QString &path)
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QApplication::primaryScreen()->grabWindow(widget->winId()).save(path, "PNG");
}

static QString sticker_path(const QString &folder, int number)
{
    return QDir(folder).filePath(QStringLiteral("%1.png").arg(number, 2, 10, QLatin1Char('0')));
}

// The sample stickers redrawn on even sizes with room to every edge, so that the check finds
// only the faults put in on purpose.
static bool tidy(const QString &folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        const QImage drawn(sticker_path(folder, i));
        QImage tidy(drawn.width() & ~1, drawn.height() & ~1, QImage::Format_ARGB32);
        tidy.fill(Qt::transparent);
        QPainter painter(&tidy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(tidy.rect()).adjusted(5, 5, -5, -5), drawn);
        painter.end();
        if (!tidy.save(sticker_path(folder, i), "PNG"))
            return false;
    }
    return true;
}

// A width one pixel odd, three stray dots, and a light fringe left by cutting the picture out of
// a white background.
static bool add_faults(const QString &folder)
{
    const QImage wide(sticker_path(folder, 2));
    QImage odd(wide.width() - 1, wide.height(), QImage::Format_ARGB32);
    odd.fill(Qt::transparent);
    QPainter(&odd).drawImage(0, 0, wide);
    if (!odd.save(sticker_path(folder, 2), "PNG"))
        return false;

    QImage specks(sticker_path(folder, 5));
    specks = specks.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&specks);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#3A2E2A"));
    for (const QPoint &at : {QPoint(18, specks.height() - 34), QPoint(27, specks.height() - 24),
                             QPoint(specks.width() - 24, specks.height() - 30)})
        painter.drawEllipse(at, 2, 2);
    painter.end();
    if (!specks.save(sticker_path(folder, 5), "PNG"))
        return false;

    // Every edge pixel turned light, and a light pixel more outside it.
    const QImage cut = QImage(sticker_path(folder, 7)).convertToFormat(QImage::Format_ARGB32);
    QImage fringe = cut;
    for (int y = 1; y + 1 < cut.height(); ++y) {
        for (int x = 1; x + 1 < cut.width(); ++x) {
            const int alpha = qAlpha(cut.pixel(x, y));
            if (alpha == 255)
                continue;
            int next = 0;
            for (const QPoint &step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
                next = std::max(next, qAlpha(cut.pixel(QPoint(x, y) + step)));
            if (alpha > 0 || next > 0)
                fringe.setPixel(x, y, qRgba(250, 250, 250, std::max(alpha, 150)));
        }
    }
    return fringe.save(sticker_path(folder, 7), "PNG");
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
    if (!capture(window, QDir(out).filePath("pellavo-reorder.png")))
        return 1;
    window.toggle_reorder_mode();
    test_support::settle(window);

    // The check panel on a set with a few faults, the margin guide on and one finding chosen.
    const QString checked = scratch.filePath("checked-set");
    if (!write_sample_set(checked, 16) || !tidy(checked, 16) || !add_faults(checked))
        return 1;
    if (!window.open_folder(checked))
        return 1;
    ui::btn_check(window)->click();
    test_support::settle(window);
    // The scroll area takes the grid's new size a little later.
    QWidget *grid_widget = ui::grid_widget(window);
    while (grid_widget->height() < grid_widget->minimumSizeHint().height())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ui::margin_guide(window)->setChecked(true);
    QTreeWidget *findings = ui::findings_tree(window);
    for (int i = 0; i < findings->topLevelItemCount(); ++i) {
        if (findings->topLevelItem(i)->text(0) == QLatin1String("05.png"))
            findings->setCurrentItem(findings->topLevelItem(i)->child(0));
    }
    if (!capture(window, QDir(out).filePath("pellavo-check.png")))
        return 1;

    // The fix dialog on the same set with one sticker exported at twice its size, that one shown.
    const QImage drawn(sticker_path(checked, 3));
    if (!drawn.scaled(drawn.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .save(sticker_path(checked, 3), "PNG"))
        return 1;
    if (!window.open_folder(checked))
        return 1;
    test_support::settle(window);
    bool fix_drawn = false;
    test_support::Modals modals;
    modals.then([&](QWidget *dialog) {
        auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("fix_list"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            const QString text = list->topLevelItem(i)->text(0);
            if (text == QLatin1String("03.png") || text.endsWith(QStringLiteral("元: 03.png）")))
                list->setCurrentItem(list->topLevelItem(i));
        }
        fix_drawn = capture_widget(dialog, QDir(out).filePath("pellavo-fix.png"));
        test_support::Modals::dismiss(dialog);
    });
    ui::btn_fix_export(window)->click();
    return fix_drawn ? 0 : 1;
}
