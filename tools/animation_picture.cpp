// Draws the README's strip of frames: the real window playing a generated animated set on
// LINEダーク背景 at 50 %, its first row of stickers captured from the screen at moments of their
// loop and stacked with the time beside each. Run it through scripts/readme-animation.sh; a
// second argument names a folder for the whole window as captured at each moment.

#include "animated_set.h"
#include "animation_player.h"
#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

namespace ui = test_support::ui;

namespace {

constexpr int moments = 6;
constexpr int step_ms = 300;
constexpr int columns = 4;

// Runs the event loop until ms have passed on timer, painting as it goes.
void wait_until(const QElapsedTimer &timer, qint64 ms)
{
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    const QString captures = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("animated-set"));
    AnimatedSet set;
    set.count = columns; // one of each motion
    set.plays = 2;       // 2 s a loop, twice: LINE's 4 s at most
    if (!write_animated_set(folder, set))
        return 1;

    Pellavo window;
    window.resize(900, 600);
    window.show();
    test_support::settle(window);
    if (!window.open_folder(folder))
        return 1;
    ui::bg_selector(window)->setCurrentIndex(3);     // LINEダーク背景
    ui::zoom_selector(window)->setCurrentIndex(1);   // 50%
    ui::column_selector(window)->setCurrentIndex(1); // 4列固定
    test_support::settle(window);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The first row of cells, in the window's coordinates.
    QRect row;
    for (int column = 0; column < columns; ++column) {
        const QWidget *cell = test_support::grid_widget_at(window, 0, column);
        if (cell)
            row |= QRect(cell->mapTo(&window, QPoint()), cell->size());
    }

    QTest::mouseClick(ui::btn_animation(window), Qt::LeftButton);
    test_support::settle(window);
    // The frames come from the pool; the stickers start as they arrive.
    while (ui::animation_player(window)->cache().busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer timer;
    timer.start();
    QList<QImage> shots;
    for (int moment = 0; moment < moments; ++moment) {
        wait_until(timer, moment * step_ms);
        const QImage shot = QApplication::primaryScreen()->grabWindow(window.winId()).toImage();
        if (!captures.isEmpty())
            shot.save(QDir(captures).filePath(QStringLiteral("window-%1.png").arg(moment)), "PNG");
        shots.append(shot.copy(row));
    }

    const int label_w = 64;
    const int gap = 4;
    QImage strip(label_w + row.width(), moments * (row.height() + gap) - gap, QImage::Format_RGB32);
    strip.fill(QColor("#1F1F1F"));
    QPainter painter(&strip);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    for (int moment = 0; moment < moments; ++moment) {
        const int y = moment * (row.height() + gap);
        painter.drawImage(label_w, y, shots[moment]);
        painter.setPen(QColor("#BBBBBB"));
        painter.drawText(QRect(0, y, label_w - 8, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 秒").arg(moment * step_ms / 1000.0, 0, 'f', 1));
        if (moment > 0) {
            painter.setPen(QColor("#333333"));
            painter.drawLine(0, y - gap / 2, strip.width(), y - gap / 2);
        }
    }
    painter.end();
    return strip.save(QDir(out).filePath(QStringLiteral("pellavo-animation.png")), "PNG") ? 0 : 1;
}
