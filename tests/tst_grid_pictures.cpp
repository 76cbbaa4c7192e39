// The grid's pictures follow the view: a cell scrolled to gets its picture, the pictures far from
// the view go again within the bound, and a long rebuild lets the grid scroll while it drops
// clicks and shows its count.

#include "build_progress.h"
#include "reorder_item.h"
#include "test_support.h"
#include "viewer.h"

#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace ui = test_support::ui;

namespace {

QColor colour_of(int index)
{
    return QColor::fromHsv(index * 47 % 360, 200, 220).toRgb();
}

// Sticker i in one colour of its own, named so that its colour can be told from its name.
bool write_set(const QString &folder, int count, int width = 370, int height = 320)
{
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour_of(i));
        if (!test_support::write_bytes(QStringLiteral("%1/%2.png")
                                               .arg(folder)
                                               .arg(i, 4, 10, QChar('0')),
                                       test_support::png_bytes(image)))
            return false;
    }
    return true;
}

int index_of(const QString &path)
{
    return QFileInfo(path).baseName().toInt();
}

// The picture a cell or tile shows, and its colour in the middle; invalid while it has none.
QColor shown_colour(QWidget *cell)
{
    QPixmap pixmap;
    if (auto *tile = qobject_cast<ReorderItem *>(cell))
        pixmap = tile->image_label->pixmap();
    else
        pixmap = cell->findChild<QLabel *>(QStringLiteral("img_label"))->pixmap();
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Whether the cell meets the scroll area's viewport.
bool in_view(const Pellavo &window, const QWidget *cell)
{
    const QWidget *viewport = ui::scroll(window)->viewport();
    return QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size()).intersects(viewport->rect());
}

} // namespace

class TestGridPictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void a_cell_scrolled_to_gets_its_picture_data();
    void a_cell_scrolled_to_gets_its_picture();
    void memory_follows_the_view();
    void a_long_rebuild_scrolls_and_drops_clicks();
    void a_slow_first_cell_opens_no_dialog();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestGridPictures::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestGridPictures::a_cell_scrolled_to_gets_its_picture_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// Every cell in view shows its own picture; one far below has none and is hidden until the
// view comes to it, then shows its own; one far above by then has given its picture back.
void TestGridPictures::a_cell_scrolled_to_gets_its_picture()
{
    QFETCH(bool, reorder);
    const int count = 90;
    QVERIFY(write_set(dir->path(), count));
    Pellavo window;
    window.show();
    if (reorder)
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QStringList paths = window.stamp_paths();
    const QList<QWidget *> cells = test_support::grid_widgets(window);
    QCOMPARE(cells.size(), count);

    const auto check_in_view = [&] {
        int seen = 0;
        for (int i = 0; i < count; ++i) {
            if (!in_view(window, cells[i]))
                continue;
            ++seen;
            QVERIFY(cells[i]->isVisible());
            QCOMPARE(shown_colour(cells[i]).rgb(), colour_of(index_of(paths[i])).rgb());
        }
        QVERIFY(seen >= 3);
    };
    CHECKED(check_in_view());
    QWidget *last = cells.last();
    QVERIFY(!in_view(window, last));
    QVERIFY(!last->isVisible());
    QVERIFY(!shown_colour(last).isValid());

    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(test_support::settle(window));
    QVERIFY(in_view(window, last));
    CHECKED(check_in_view());
    QVERIFY(!cells.first()->isVisible());
    QVERIFY(!shown_colour(cells.first()).isValid());
    if (reorder)
        QVERIFY(qobject_cast<ReorderItem *>(cells.first())->pixmap.isNull());

    // And back at the top, from the file again.
    bar->setValue(0);
    QVERIFY(test_support::settle(window));
    CHECKED(check_in_view());

    // Shown and hidden without a layout each time, every cell is where a fresh layout puts it,
    // also after the window is resized.
    const auto check_places = [&](const QList<QWidget *> &placed) {
        QList<QRect> places;
        for (const QWidget *cell : placed)
            places.append(cell->geometry());
        ui::grid(window)->invalidate();
        ui::grid(window)->activate();
        for (int i = 0; i < placed.size(); ++i)
            QCOMPARE(placed[i]->geometry(), places[i]);
    };
    CHECKED(check_places(cells));
    window.resize(window.width(), window.height() + 37);
    QVERIFY(test_support::settle(window));
    bar->setValue(bar->maximum() / 2);
    QVERIFY(test_support::settle(window));
    CHECKED(check_places(test_support::grid_widgets(window)));
}

// Scrolled through from top to bottom with a small bound, the cache never holds more than the
// bound, and the labels hold only the pictures near the view.
void TestGridPictures::memory_follows_the_view()
{
    const int count = 240; // 113 MB of decoded pictures at 370 x 320
    QVERIFY(write_set(dir->path(), count));
    qputenv("PELLAVO_IMAGE_CACHE_MB", "16");
    Pellavo window;
    qunsetenv("PELLAVO_IMAGE_CACHE_MB");
    window.show();
    QVERIFY(test_support::load_through_button(window, dir->path()));
    const QList<QWidget *> cells = test_support::grid_widgets(window);
    const qint64 picture = 370 * 320 * 4;

    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    int most_held = 0;
    while (true) {
        QVERIFY(window.image_cache().held_bytes() <= window.image_cache().max_bytes());
        int holding = 0;
        for (QWidget *cell : cells)
            holding += shown_colour(cell).isValid() ? 1 : 0;
        most_held = std::max(most_held, holding);
        // Five screens of two or three rows of three.
        QVERIFY2(holding * picture <= 16 * 1024 * 1024, qPrintable(QString::number(holding)));
        if (bar->value() == bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
        QVERIFY(test_support::settle(window));
    }
    QVERIFY(most_held >= 6);
    QVERIFY(window.image_cache().decode_count() >= count);
}

// A folder of thousands opened over a small set: while its cells are made, a wheel step over the
// grid scrolls it at once, a click on a button does nothing, and a line counts the cells.
void TestGridPictures::a_long_rebuild_scrolls_and_drops_clicks()
{
    QTemporaryDir small;
    QVERIFY(write_set(small.path(), 40, 40, 30));
    const int count = 4000;
    QVERIFY(write_set(dir->path(), count, 4, 3));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, small.path()));
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    bool during = false;
    int scrolled_to = -1;
    QString count_text;
    test_support::Modals modals; // a folder dialog, were the click let through
    BuildProgress::set_count_after(0);
    BuildProgress::set_show_after(600000); // no progress dialog on a slow machine either
    QTimer poll;
    poll.setInterval(1);
    connect(&poll, &QTimer::timeout, [&] {
        if (window.redraw_pending() || during)
            return;
        // Inside the rebuild: its timer has fired and the event loop has a turn.
        during = true;
        QWidget *viewport = ui::scroll(window)->viewport();
        const QPointF at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        scrolled_to = bar->value();
        QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
        if (auto *line = window.findChild<QLabel *>(QStringLiteral("build_count")))
            count_text = line->isVisible() ? line->text() : QString();
    });
    window.open_folder(dir->path());
    poll.start();
    QVERIFY(test_support::settle(window, 60000));
    poll.stop();
    BuildProgress::set_count_after(250);
    BuildProgress::set_show_after(2000);

    QVERIFY(during);
    QVERIFY(scrolled_to > 0);
    QVERIFY(modals.seen.isEmpty());
    QVERIFY2(count_text.startsWith(QStringLiteral("スタンプを表示しています（"))
                     && count_text.endsWith(QStringLiteral(" / 4000）")),
             qPrintable(count_text));
    QCOMPARE(window.stamp_paths().size(), count);
    QVERIFY(!window.findChild<QLabel *>(QStringLiteral("build_count")));
}

// A rebuild of thousands whose first cell comes late (the work before it, a clock's tick) but
// that is over in a moment opens no dialog and shows no count.
void TestGridPictures::a_slow_first_cell_opens_no_dialog()
{
    QWidget window;
    window.show();
    {
        BuildProgress progress(&window, 5000);
        QTest::qSleep(3); // as if 5000 cells took 15 s
        QVERIFY(progress.step(1));
        for (int done = 2; done <= 5000; ++done)
            QVERIFY(progress.step(done));
        QVERIFY(!window.findChild<QProgressDialog *>());
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("build_count")));
    }
}

QTEST_MAIN(TestGridPictures)
#include "tst_grid_pictures.moc"
