/*
 * Checks one tile of the reorder grid: its fixed size, its three labels, its tick box, and which
 * of these take the mouse. Each test builds a ReorderItem, reads its public child widgets and
 * compares them with literal values, so the sizes and texts here are the tile's contract. The
 * tests of the tile's size and of clicks first show a window and wait until it is exposed. Data
 * functions feed the test of the same name with rows. One test moves the working directory while
 * it runs, because the tile's style sheet names an image by a relative path.
 */
#include "reorder_item.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

// Painted as a QImage first, so the pixel format is fixed before the conversion to a pixmap.
QPixmap solid_pixmap(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return QPixmap::fromImage(image);
}

// Counts the mouse presses that reach one widget.
class PressCounter : public QObject
{
public:
    // The filter sees an event before the watched widget does. The counter does not own the widget
    // and is not owned by it.
    explicit PressCounter(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        // False passes the event on, so counting does not change what the widget does with the
        // press.
        return false;
    }
};

// The point of the tile's own window that lies at the centre of child.
QPoint window_point(const QWidget *child)
{
    // Going through global coordinates works at any nesting depth, and window() is the outer
    // widget when the tile has a parent.
    return child->window()->mapFromGlobal(child->mapToGlobal(child->rect().center()));
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a slot once for each
// row of its "_data" partner.
class TestReorderItem : public QObject
{
    Q_OBJECT

private slots:
    void size_is_fixed_by_picture_box_data();
    void size_is_fixed_by_picture_box();
    void number_label_shows_position_data();
    void number_label_shows_position();
    void null_pixmap_gives_empty_full_size_box();
    void tick_box_style_sheet_is_exact();
    void is_checked_follows_clicks_data();
    void is_checked_follows_clicks();
    void file_name_is_shown_literally_data();
    void file_name_is_shown_literally();
    void only_tick_box_takes_mouse_events();
};

void TestReorderItem::size_is_fixed_by_picture_box_data()
{
    QTest::addColumn<int>("img_w");
    QTest::addColumn<int>("img_h");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QSize>("expected");

    // The picture box sizes the reorder grid hands in at its six zoom steps.
    QTest::newRow("100 %") << 370 << 320 << "a.png" << QSize(390, 362);
    // The tile adds 20 px to the box's width and 42 px to its height: 92 + 20 = 112 and 80 + 42 =
    // 122.
    QTest::newRow("25 %") << 92 << 80 << "a.png" << QSize(112, 122);
    QTest::newRow("50 %") << 185 << 160 << "a.png" << QSize(205, 202);
    QTest::newRow("75 %") << 277 << 240 << "a.png" << QSize(297, 282);
    QTest::newRow("150 %") << 555 << 480 << "a.png" << QSize(575, 522);
    QTest::newRow("200 %") << 740 << 640 << "a.png" << QSize(760, 682);
    // A name far wider than the tile is clipped, neither wrapped nor widening the tile.
    QTest::newRow("long name at 25 %")
            << 92 << 80 << QString(QStringLiteral("very_long_sticker_name_").repeated(8) + ".png")
            << QSize(112, 122);
}

void TestReorderItem::size_is_fixed_by_picture_box()
{
    QFETCH(int, img_w);
    QFETCH(int, img_h);
    QFETCH(QString, filename);
    QFETCH(QSize, expected);

    // The pixmap has half the box's height, for example 370 × 160 in a box of 370 × 320, so a
    // label that took its size from the pixmap would fail below.
    ReorderItem tile(solid_pixmap(img_w, img_h / 2, Qt::red), filename, 0, img_w, img_h);
    tile.show();
    // Child widgets get their final geometry from the layout once the window is shown; the label
    // sizes below depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&tile));

    QCOMPARE(tile.size(), expected);
    // Equal minimum and maximum sizes are what keeps a surrounding layout from stretching or
    // squeezing the tile.
    QCOMPARE(tile.minimumSize(), expected);
    QCOMPARE(tile.maximumSize(), expected);
    // The picture box fills its whole box, whatever the pixmap's own proportions.
    QCOMPARE(tile.image_label->size(), QSize(img_w, img_h));
    // Scaled contents make the label stretch the pixmap to the box instead of showing it at its
    // own size.
    QVERIFY(tile.image_label->hasScaledContents());
    QVERIFY(!tile.name_label->wordWrap());
    // The row with the long name has 188 characters, far more than 112 px can show, so the label
    // itself must stay within the tile.
    QVERIFY(tile.name_label->width() <= expected.width());
}

void TestReorderItem::number_label_shows_position_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first") << 0 << "a.png"
                           << "1";
    // Positions count from 0 and the label from 1, so index 11 reads "12", without leading zeros.
    QTest::newRow("twelfth") << 11 << "a.png"
                             << "12";
    QTest::newRow("hundredth") << 99 << "a.png"
                               << "100";
    // The number is the position, never read from the name.
    QTest::newRow("name with another number") << 2 << "07.png"
                                              << "3";
}

void TestReorderItem::number_label_shows_position()
{
    QFETCH(int, index);
    QFETCH(QString, filename);
    QFETCH(QString, expected);

    // The tile is not shown here: the texts are set by construction and need no layout.
    ReorderItem tile(solid_pixmap(92, 80, Qt::blue), filename, index, 92, 80);
    QCOMPARE(tile.number_label->text(), expected);
    QCOMPARE(tile.index, index);
    QCOMPARE(tile.name_label->text(), filename);
}

void TestReorderItem::null_pixmap_gives_empty_full_size_box()
{
    // The pattern matches a warning with any text. It is set before the tile exists, so that
    // complaints about the null pixmap during construction fail the test too.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    ReorderItem tile(QPixmap(), QStringLiteral("broken.png"), 4, 370, 320);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));

    QCOMPARE(tile.size(), QSize(390, 362));
    QCOMPARE(tile.image_label->size(), QSize(370, 320));
    QVERIFY(tile.image_label->pixmap().isNull());
    // A QLabel holds either a pixmap or a text; neither may stand in for the picture that could
    // not be read.
    QVERIFY(tile.image_label->text().isEmpty());
    QCOMPARE(tile.number_label->text(), QStringLiteral("5"));
    QCOMPARE(tile.name_label->text(), QStringLiteral("broken.png"));
}

void TestReorderItem::tick_box_style_sheet_is_exact()
{
    // Selectors and closing braces indented by 12, declarations by 16, 8 spaces at the end.
    const QString expected
            = QStringLiteral("\n") + QStringLiteral("            QCheckBox::indicator {\n")
              + QStringLiteral("                width: 16px;\n")
              + QStringLiteral("                height: 16px;\n")
              + QStringLiteral("                border: 1px solid #888888;\n")
              + QStringLiteral("                background-color: transparent;\n")
              + QStringLiteral("                border-radius: 3px;\n")
              + QStringLiteral("            }\n")
              + QStringLiteral("            QCheckBox::indicator:hover {\n")
              + QStringLiteral("                border: 1px solid #AAAAAA;\n")
              + QStringLiteral("            }\n")
              + QStringLiteral("            QCheckBox::indicator:checked {\n")
              + QStringLiteral("                border: 1px solid #555555;\n")
              + QStringLiteral("                background-color: #A3B9D3;  /* ★ "
                               "明るい背景でも見える淡ブルー */\n")
              + QStringLiteral("                image: url(icons/check.svg); /* ★ レ点を表示 */\n")
              + QStringLiteral("            }\n") + QStringLiteral("        ");
    // Guards the literal above against an edit that slips. The size counts UTF-16 units, so a
    // Japanese character counts as one although it takes three bytes in UTF-8.
    QCOMPARE(expected.size(), 567);

    ReorderItem tile(solid_pixmap(92, 80, Qt::green), QStringLiteral("a.png"), 0, 92, 80);
    // The length is compared first because a changed space is hard to spot in the long text that
    // the next line prints.
    QCOMPARE(tile.checkbox->styleSheet().size(), 567);
    QCOMPARE(tile.checkbox->styleSheet(), expected);
    QVERIFY(tile.checkbox->text().isEmpty());
    QCOMPARE(tile.checkbox->width(), 20);
}

void TestReorderItem::is_checked_follows_clicks_data()
{
    QTest::addColumn<bool>("with_tick_image");

    QTest::newRow("tick image present") << true;
    QTest::newRow("tick image missing") << false;
}

void TestReorderItem::is_checked_follows_clicks()
{
    QFETCH(bool, with_tick_image);

    // The style sheet names its tick image relative to the working directory.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Both rows must tick and untick alike: the state may not depend on whether the image can be
    // loaded.
    if (with_tick_image) {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("icons")));
        QFile svg(folder.filePath(QStringLiteral("icons/check.svg")));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
                  "<path d=\"M3 8l3 3 7-7\" stroke=\"#000\" fill=\"none\"/></svg>");
        svg.close();
        // Found where it is named, so nothing is reported.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("check\\.svg")));
    }
    const QString previous = QDir::currentPath();
    // Set before the tile is built, so the relative url resolves inside the temporary folder from
    // the start.
    QVERIFY(QDir::setCurrent(folder.path()));
    // Runs on an early return from a failed check as well. It is declared after the folder and
    // before the tile, so on leaving, the tile goes first, then the old directory is restored,
    // then the folder is deleted.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    ReorderItem tile(solid_pixmap(92, 80, Qt::green), QStringLiteral("a.png"), 3, 92, 80);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    QVERIFY(!tile.is_checked());

    // Without a position the click goes to the widget's centre.
    QTest::mouseClick(tile.checkbox, Qt::LeftButton);
    QVERIFY(tile.checkbox->isChecked());
    QVERIFY(tile.is_checked());

    QTest::mouseClick(tile.checkbox, Qt::LeftButton);
    QVERIFY(!tile.checkbox->isChecked());
    QVERIFY(!tile.is_checked());

    // Ticking touches nothing else of the tile.
    QTest::mouseClick(tile.checkbox, Qt::LeftButton);
    QVERIFY(tile.is_checked());
    QCOMPARE(tile.number_label->text(), QStringLiteral("4"));
    QCOMPARE(tile.name_label->text(), QStringLiteral("a.png"));
    QCOMPARE(tile.size(), QSize(112, 122));
}

void TestReorderItem::file_name_is_shown_literally_data()
{
    QTest::addColumn<QString>("filename");

    // As rich text these names would show a bold x, a picture and a bare "&" in place of what is
    // on disk.
    QTest::newRow("bold tag") << "<b>x</b>.png";
    QTest::newRow("image tag") << "<img src=\"y.png\">.png";
    QTest::newRow("entity") << "a&amp;b.png";
}

void TestReorderItem::file_name_is_shown_literally()
{
    QFETCH(QString, filename);

    ReorderItem tile(solid_pixmap(92, 80, Qt::green), filename, 0, 92, 80);
    QCOMPARE(tile.filename, filename);
    QCOMPARE(tile.name_label->text(), filename);
    // text() returns the string as it was set even when it is rendered as rich text, so the format
    // has to be checked separately.
    QCOMPARE(tile.name_label->textFormat(), Qt::PlainText);
}

void TestReorderItem::only_tick_box_takes_mouse_events()
{
    // A parent window, so that clicks arrive through the window as a user's do.
    QWidget window;
    // The window owns the tile and deletes it when the test returns.
    auto *tile = new ReorderItem(solid_pixmap(92, 80, Qt::green), QStringLiteral("a.png"), 0, 92,
                                 80, &window);
    // The window is just as large as the tile, so each child's centre lies inside it and can be
    // clicked.
    window.resize(tile->size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PressCounter on_tile(tile);
    PressCounter on_number(tile->number_label);
    PressCounter on_image(tile->image_label);
    PressCounter on_name(tile->name_label);

    QVERIFY(tile->number_label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(tile->image_label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(tile->name_label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(!tile->checkbox->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Presses on the three labels land on the tile, which does nothing with them.
    for (QLabel *label : {tile->number_label, tile->image_label, tile->name_label}) {
        // Clicking the QWindow leaves the choice of receiver to the application, which skips
        // widgets that are transparent for the mouse. A click sent to the label directly would
        // bypass that choice.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window_point(label));
    }
    QCOMPARE(on_tile.count, 3);
    // The tile's count alone proves little, since a press that a label ignores is passed on to its
    // parent. The zeros show that the labels did not see the presses at all.
    QCOMPARE(on_number.count, 0);
    QCOMPARE(on_image.count, 0);
    QCOMPARE(on_name.count, 0);
    QVERIFY(!tile->is_checked());

    // The tick box keeps its own click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window_point(tile->checkbox));
    QVERIFY(tile->is_checked());
    // Still three: the tick box accepts its press, so nothing is passed on to the tile.
    QCOMPARE(on_tile.count, 3);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestReorderItem)
#include "tst_reorder_item.moc"
