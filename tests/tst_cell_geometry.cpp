// The sizes of a grid build at each zoom step, and the automatic column count, without widgets.

#include "cell_geometry.h"

#include <QTest>

class TestCellGeometry : public QObject
{
    Q_OBJECT

private slots:
    void sizes_per_zoom_step_data();
    void sizes_per_zoom_step();
    void auto_columns_data();
    void auto_columns();
};

// A cell is the image box plus one margin in width, and plus one margin and the label in height.
// At 75 %, 370 x 0.75 = 277.5 becomes 277 and 22 x 0.75 = 16.5 becomes 16, so the cell is 277 + 15
// = 292 by 240 + 15 + 16 = 271.
void TestCellGeometry::sizes_per_zoom_step_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("image_box");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("label_h");
    QTest::addColumn<QSize>("cell");

    // Each product truncated on its own.
    QTest::newRow("25%") << 0.25 << QSize(92, 80) << 5 << 5 << QSize(97, 90);
    QTest::newRow("50%") << 0.5 << QSize(185, 160) << 10 << 11 << QSize(195, 181);
    QTest::newRow("75%") << 0.75 << QSize(277, 240) << 15 << 16 << QSize(292, 271);
    QTest::newRow("100%") << 1.0 << QSize(370, 320) << 20 << 22 << QSize(390, 362);
    QTest::newRow("150%") << 1.5 << QSize(555, 480) << 30 << 33 << QSize(585, 543);
    QTest::newRow("200%") << 2.0 << QSize(740, 640) << 40 << 44 << QSize(780, 724);
}

void TestCellGeometry::sizes_per_zoom_step()
{
    QFETCH(double, zoom);
    QFETCH(QSize, image_box);
    QFETCH(int, margin);
    QFETCH(int, label_h);
    QFETCH(QSize, cell);

    const CellGeometry geometry(zoom);
    QCOMPARE(QSize(geometry.IMG_W, geometry.IMG_H), image_box);
    QCOMPARE(geometry.image_box(), image_box);
    QCOMPARE(geometry.MARGIN, margin);
    QCOMPARE(geometry.LABEL_H, label_h);
    QCOMPARE(geometry.cell_size(), cell);
    // Read from the class, not the object, so it is the same at every zoom step.
    QCOMPARE(CellGeometry::REORDER_COLUMNS, 4);
}

void TestCellGeometry::auto_columns_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");

    // n columns at 100 % need n x 390 + 123 pixels.
    QTest::newRow("100% at 902") << 1.0 << 902 << 1;
    // The 123 is a third of the image width, 370 / 3, cut to a whole number. 903 - 123 = 780 holds
    // exactly two cells of 390; one pixel less holds only one.
    QTest::newRow("100% at 903") << 1.0 << 903 << 2;
    QTest::newRow("100% at 1292") << 1.0 << 1292 << 2;
    QTest::newRow("100% at 1293") << 1.0 << 1293 << 3;
    QTest::newRow("100% at 1683") << 1.0 << 1683 << 4;
    // The reserve shrinks with the zoom: 92 / 3 gives 30, and (800 - 30) / 97 gives 7.
    QTest::newRow("25% at 800") << 0.25 << 800 << 7;
    QTest::newRow("25% at 1920") << 0.25 << 1920 << 19;
    QTest::newRow("50% at 1200") << 0.5 << 1200 << 5;
    QTest::newRow("75% at 1600") << 0.75 << 1600 << 5;
    QTest::newRow("150% at 1600") << 1.5 << 1600 << 2;
    QTest::newRow("200% at 1920") << 2.0 << 1920 << 2;
    // Narrower than a third of the image box, or no width at all: still one column.
    QTest::newRow("100% at 100") << 1.0 << 100 << 1;
    QTest::newRow("200% at 0") << 2.0 << 0 << 1;
}

void TestCellGeometry::auto_columns()
{
    QFETCH(double, zoom);
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(CellGeometry(zoom).auto_columns(width), columns);
}

// No application object is created, as the tests only calculate with numbers and QSize.
QTEST_APPLESS_MAIN(TestCellGeometry)
#include "tst_cell_geometry.moc"
