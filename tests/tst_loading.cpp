/*
 * Drives a Pellavo window through its load button on temporary folders and checks which entries
 * become stickers, main and tab, and what the grid then shows. The helpers at the top compute the
 * expected order, read the captions back from the cells and forge a PNG header. Tests that answer
 * dialogs queue their steps on a Modals object before they click the button, and check the
 * captured results afterwards. A cancelled or failed choice has to leave the old set and its cells
 * untouched, while a successful one replaces the set whole.
 */
#include "failure_text.h"
#include "natural_order.h"
#include "stamp_folder.h"
#include "test_support.h"
#include "viewer.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace ui = test_support::ui;

namespace {

// The stickers a folder should give, in the natural order of their names.
QStringList expected_stickers(const QString &folder, const QStringList &stickers)
{
    // Unsorted leaves the order to natural_order alone. Hidden is needed for names such as
    // ".hidden.png", and AllEntries brings in folders, since a folder can count as a sticker too.
    const QStringList listed = natural_order::sorted(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot,
                                   QDir::Unsorted));
    QStringList paths;
    // The loop runs over the listing, not over stickers, so the result takes the listing's order
    // however the row was written. A name that is not on the disk is dropped and makes the result
    // shorter.
    for (const QString &name : listed) {
        if (stickers.contains(name))
            paths << folder + '/' + name;
    }
    return paths;
}

// CRC-32 as PNG chunks use it, one bit at a time with the reflected polynomial; the register
// starts as all ones and is inverted at the end. The usual check input "123456789" gives
// 0xCBF43926.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        // Without the cast a signed char such as 0x89 would widen to 0xFFFFFF89 and disturb the
        // upper 24 bits.
        crc ^= quint8(byte);
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch: 2 becomes 1, and 1 becomes 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A valid small PNG whose header claims other dimensions.
QByteArray png_claiming(quint32 width, quint32 height)
{
    QByteArray bytes;
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::green);
        // The buffer writes straight into bytes, so the block ends its life before the header is
        // patched.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // Signature (8), length (4), "IHDR" (4), then width and height, then the chunk's CRC.
    auto put = [&](int at, quint32 value) {
        // PNG numbers are big-endian: 30000 is 0x7530 and is stored as 00 00 75 30.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // The CRC covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, so it is
    // computed after both sizes are in place. With the old CRC a decoder could reject the file for
    // its checksum and never consider the size.
    put(29, crc32(bytes.mid(12, 17)));
    return bytes;
}

QStringList cell_names(const Pellavo &window)
{
    QStringList names;
    // Each cell must hold two labels, the picture first and the name second; value(1) picks the
    // name.
    for (QWidget *cell : test_support::grid_widgets(window))
        names << cell->findChildren<QLabel *>().value(1)->text();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, but calls a slot ending in _data first, to fill the
// rows for the test it is named after. The tests share no fields: each makes its own folders and,
// where it needs one, its own window.
class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void sticker_rule_data();
    void sticker_rule();
    void cancel_keeps_the_set();
    void second_folder_replaces_the_first();
    void unlistable_folder_is_reported();
    void folder_gone_after_the_choice_is_reported_data();
    void folder_gone_after_the_choice_is_reported();
    void bad_images_give_empty_cells_data();
    void bad_images_give_empty_cells();
    void names_are_shown_literally();
    void large_folder();
};

// The stickers column may be in any order, because expected_stickers sorts it. The two flags say
// whether main_path and tab_path must hold a value.
void TestLoading::sticker_rule_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("stickers");
    QTest::addColumn<bool>("has_main");
    QTest::addColumn<bool>("has_tab");

    QTest::newRow("main, tab and two stickers")
            << QStringList{"main.png", "tab.png", "01.png", "02.PNG"} << QStringList{}
            << QStringList{"01.png", "02.PNG"} << true << true;
    QTest::newRow("only main and tab")
            << QStringList{"main.png", "tab.png"} << QStringList{} << QStringList{} << true << true;
    // Case is ignored when main and tab are kept out of the stickers, but it counts when they are
    // looked up, so Main.PNG ends up as neither.
    QTest::newRow("capital main and tab are neither stickers nor found")
            << QStringList{"Main.PNG", "TAB.png", "a.png"} << QStringList{} << QStringList{"a.png"}
            << false << false;
    // The name has to end in .png with its dot, in upper or lower case: "png" alone fails and
    // "b.pNg" passes.
    QTest::newRow("other types ignored")
            << QStringList{"notes.png.txt", "image.jpg", "png", "b.pNg"} << QStringList{}
            << QStringList{"b.pNg"} << false << false;
    QTest::newRow("a file named only .png is a sticker")
            << QStringList{".png", ".hidden.png"} << QStringList{}
            << QStringList{".png", ".hidden.png"} << false << false;
    QTest::newRow("a folder named like a sticker is one, a folder main.png is main")
            << QStringList{"c.png"} << QStringList{"dir.png", "main.png", "sub"}
            << QStringList{"c.png", "dir.png"} << true << false;
    QTest::newRow("Japanese and spaces")
            << QStringList{"スタンプ 1.png", "  .png", "x y z.PNG"} << QStringList{}
            << QStringList{"スタンプ 1.png", "  .png", "x y z.PNG"} << false << false;
    QTest::newRow("no stickers") << QStringList{"readme.txt"} << QStringList{} << QStringList{}
                                 << false << false;
}

void TestLoading::sticker_rule()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, stickers);
    QFETCH(bool, has_main);
    QFETCH(bool, has_tab);

    QTemporaryDir dir;
    for (const QString &name : files)
        QVERIFY(test_support::write_png(dir.filePath(name), 8, 8, Qt::red));
    for (const QString &name : folders)
        QVERIFY(QDir(dir.path()).mkdir(name));
    // mkpath succeeds if the folder is already there, which mkdir does not; one row has already
    // made "sub".
    QVERIFY(QDir(dir.path()).mkpath("sub")); // never searched
    QVERIFY(test_support::write_png(dir.filePath("sub/deep.png"), 8, 8, Qt::red));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    QCOMPARE(window.stamp_paths(), expected_stickers(dir.path(), stickers));
    QCOMPARE(window.main_path().has_value(), has_main);
    QCOMPARE(window.tab_path().has_value(), has_tab);
    // The comparisons above leave the test on a mismatch, so from here the flag tells whether the
    // optional may be dereferenced.
    if (has_main)
        QCOMPARE(*window.main_path(), dir.path() + "/main.png");
    if (has_tab)
        QCOMPARE(*window.tab_path(), dir.path() + "/tab.png");
    // The gallery shows the stickers in that order, and never main or tab.
    QStringList names;
    for (const QString &path : std::as_const(window.stamp_paths()))
        names << stamp_folder::file_name_of(path);
    QCOMPARE(cell_names(window), names);
}

void TestLoading::cancel_keeps_the_set()
{
    QTemporaryDir dir;
    QVERIFY(test_support::write_png(dir.filePath("a.png"), 8, 8, Qt::red));
    QVERIFY(test_support::write_png(dir.filePath("main.png"), 8, 8, Qt::red));
    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    // Kept to compare by address at the end: a rebuilt grid would have another widget here.
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);

    QString caption;
    QString start;
    // Starts false so that the check below fails if the dialog step never ran.
    bool dirs_only = false;
    test_support::Modals modals;
    // QVERIFY in here returns from the lambda only, so the findings are carried out in captured
    // variables and compared after the click.
    modals.then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        start = dialog->directory().absolutePath();
        dirs_only = dialog->testOption(QFileDialog::ShowDirsOnly)
                    && dialog->fileMode() == QFileDialog::Directory;
        dialog->reject();
    });
    QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("スタンプフォルダを選択"));
    // The dialog opens at the window's base folder, not at the folder loaded just before.
    QCOMPARE(start, window.base_dir());
    QVERIFY(dirs_only);
    QCOMPARE(window.stamp_paths(), QStringList{dir.filePath("a.png")});
    QCOMPARE(window.main_path(), std::optional<QString>(dir.filePath("main.png")));
    QVERIFY(!window.redraw_pending());
    // Gives the event loop time to run a late rebuild, which the cell's address would then reveal.
    QTest::qWait(30);
    QCOMPARE(test_support::grid_widget_at(window, 0, 0), cell);
}

void TestLoading::second_folder_replaces_the_first()
{
    QTemporaryDir first;
    QTemporaryDir second;
    for (const char *name : {"a.png", "b.png", "main.png", "tab.png"})
        QVERIFY(test_support::write_png(first.filePath(name), 8, 8, Qt::red));
    QVERIFY(test_support::write_png(second.filePath("c.png"), 8, 8, Qt::red));
    QVERIFY(test_support::write_png(second.filePath("tab.png"), 8, 8, Qt::red));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, first.path()));
    QCOMPARE(window.stamp_paths().size(), 2);
    QVERIFY(test_support::load_through_button(window, second.path()));
    QCOMPARE(window.stamp_paths(), QStringList{second.filePath("c.png")});
    // The second folder has no main.png, so the first one's must be forgotten rather than carried
    // over.
    QVERIFY(!window.main_path());
    QCOMPARE(window.tab_path(), std::optional<QString>(second.filePath("tab.png")));
    QCOMPARE(cell_names(window), QStringList{"c.png"});
}

void TestLoading::unlistable_folder_is_reported()
{
    QTemporaryDir dir;
    QVERIFY(test_support::write_bytes(dir.filePath("file"), "x"));
    // One path was never created, the other is a plain file; both must give an empty result, not
    // an empty list of stickers.
    for (const QString &folder : {dir.filePath("gone"), dir.filePath("file")}) {
        // Has to be announced before the call. Qt Test also fails the test if the message never
        // comes, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot list folder "
                                                              + QRegularExpression::escape(folder)));
        QVERIFY(!stamp_folder::list_stamps(folder));
    }
}

void TestLoading::folder_gone_after_the_choice_is_reported_data()
{
    QTest::addColumn<bool>("file_in_its_place");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // as the box must word it

    QTest::newRow("removed") << false << ENOENT
                             << QStringLiteral("ファイルまたはフォルダが見つかりません。");
    QTest::newRow("a file in its place")
            << true << ENOTDIR
            << QStringLiteral("フォルダがあるべき場所に、フォルダではない項目があります。");
}

// Chosen in the dialog, gone before it is listed: a warning, and the set shown stays as it was.
void TestLoading::folder_gone_after_the_choice_is_reported()
{
    QFETCH(bool, file_in_its_place);
    QFETCH(int, error);
    QFETCH(QString, reason);
    QTemporaryDir first;
    QVERIFY(test_support::write_png(first.filePath("a.png"), 8, 8, Qt::red));
    QVERIFY(test_support::write_png(first.filePath("main.png"), 8, 8, Qt::red));
    // The chosen folder lies inside a temporary one, so it can be removed or replaced by a file
    // while its parent stays.
    QTemporaryDir parent;
    const QString folder = parent.filePath("set");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(test_support::write_png(folder + "/b.png", 8, 8, Qt::blue));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, first.path()));
    const QStringList shown = window.stamp_paths();
    QWidget *cell = test_support::grid_widget_at(window, 0, 0);

    test_support::Modals modals;
    modals.then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            test_support::Modals::dismiss(modal);
            return;
        }
        dialog->setDirectory(folder);
        // The dialog has checked the folder by then; the listing comes after it closes.
        connect(dialog, &QFileDialog::fileSelected, dialog, [&] {
            QVERIFY(test_support::remove_tree(folder));
            if (file_in_its_place)
                QVERIFY(test_support::write_bytes(folder, "not a folder"));
        });
        // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's own version through this cast.
        static_cast<QDialog *>(dialog)->accept();
    });
    // Starts true, so a warning box that never appears fails the check below. The step reads the
    // state while the box is still open, before it clicks Ok.
    bool pending_under_box = true;
    modals.then([&](QWidget *modal) {
        pending_under_box = window.redraw_pending();
        test_support::Modals::click(QMessageBox::Ok)(modal);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot list folder "
                                                          + QRegularExpression::escape(folder)));
    QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);

    QCOMPARE(modals.unexpected, QStringList());
    // The file dialog is entry 0 and the warning entry 1; the count is checked first so that
    // seen[1] exists.
    QCOMPARE(modals.seen.size(), 2);
    const test_support::Modals::Seen &box = modals.seen[1];
    QCOMPARE(box.class_name, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("スタンプ読み込み"));
    // This compares with the same function's output, so the literal checks after it pin the
    // wording, the folder and the reason independently.
    QCOMPARE(box.text, failure_text::cannot_load(folder, error));
    QVERIFY2(box.text.contains(QStringLiteral("スタンプを読み込めませんでした")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(folder), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &window);

    QVERIFY(!pending_under_box);
    QCOMPARE(window.stamp_paths(), shown);
    QCOMPARE(window.main_path(), std::optional<QString>(first.filePath("main.png")));
    QVERIFY(!window.tab_path());
    QVERIFY(!window.redraw_pending());
    QTest::qWait(30);
    QCOMPARE(test_support::grid_widget_at(window, 0, 0), cell); // not rebuilt
}

void TestLoading::bad_images_give_empty_cells_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        QImage(64, 64, QImage::Format_ARGB32).save(&buffer, "PNG");
    }
    QTest::newRow("text") << QByteArray("not an image\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated png") << good.left(good.size() / 2);
    // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4): a valid header
    // with no pixel data behind it.
    QTest::newRow("png header only") << good.left(33);
    // At 4 bytes a pixel this would take 3.6 billion bytes, while the file really holds 4 x 4
    // pixels.
    QTest::newRow("30000 x 30000 declared") << png_claiming(30000, 30000);
}

void TestLoading::bad_images_give_empty_cells()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(test_support::write_bytes(dir.filePath("bad.png"), bytes));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    // The zoom is changed while the bad file is loaded, so the cell must stay empty at both
    // settings and not just after loading.
    for (int zoom_index : {3, 5}) {
        ui::zoom_selector(window)->setCurrentIndex(zoom_index);
        QVERIFY(test_support::settle(window));
        QWidget *cell = test_support::grid_widget_at(window, 0, 0);
        QVERIFY(cell);
        const QList<QLabel *> labels = cell->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        // An undecodable file is still listed: it keeps its cell and its name, and only the
        // picture is missing.
        QVERIFY(labels[0]->pixmap().isNull());
        QCOMPARE(labels[1]->text(), QStringLiteral("bad.png"));
        // A bad image is no reason for a message box, unlike a folder that cannot be listed.
        QVERIFY(!QApplication::activeModalWidget());
    }
}

void TestLoading::names_are_shown_literally()
{
    QTemporaryDir dir;
    QVERIFY(test_support::write_png(dir.filePath("probe.png"), 8, 8, Qt::red));
    // Read as rich text, these would turn bold, load probe.png as a picture, or show "&amp;" as
    // "&". The second <b> has no slash because a file name cannot contain one.
    const QStringList names = {"<b>x<b>.png", "<img src=probe.png>.png", "a &amp; b.png"};
    for (const QString &name : names)
        QVERIFY(test_support::write_png(dir.filePath(name), 8, 8, Qt::blue));

    Pellavo window;
    window.show();
    QVERIFY(test_support::load_through_button(window, dir.path()));
    QCOMPARE(window.stamp_paths().size(), 4);
    for (QWidget *cell : test_support::grid_widgets(window)) {
        QLabel *name_label = cell->findChildren<QLabel *>().value(1);
        // text() returns the raw string whatever the format, so comparing it alone would not show
        // that markup is left uninterpreted.
        QCOMPARE(name_label->textFormat(), Qt::PlainText);
        QVERIFY(names.contains(name_label->text()) || name_label->text() == "probe.png");
    }
}

void TestLoading::large_folder()
{
    QTemporaryDir dir;
    // Encoded once and written 2000 times, which spares an encoding for each file.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(37, 32, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        image.save(&buffer, "PNG");
    }
    for (int i = 0; i < 2000; ++i) {
        // Every tenth file is a .png: i = 0, 10, ... 1990 gives 200 stickers. The other 1800 hold
        // the same PNG bytes under .txt, so only the name can exclude them.
        const QString name = i % 10 == 0 ? QString("s%1.png").arg(i)
                                         : QString("other%1.txt").arg(i);
        QVERIFY(test_support::write_bytes(dir.filePath(name), png));
    }
    Pellavo window;
    window.show();
    // Chosen before the load, so the 200 cells are not first built at another zoom.
    ui::zoom_selector(window)->setCurrentIndex(0);
    QVERIFY(test_support::load_through_button(window, dir.path()));
    QCOMPARE(window.stamp_paths().size(), 200);
    QCOMPARE(ui::grid(window)->count(), 200);
    QVERIFY(!test_support::grid_widget_at(window, 0, 0)
                     ->findChildren<QLabel *>()
                     .value(0)
                     ->pixmap()
                     .isNull());
}

// Supplies a main with a QApplication, which widgets need. The .moc include follows because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
