// Qt's own dialogs, opened through the real window, speak Japanese like the rest of it, whatever
// the locale the program starts in (the test runs in the C locale).

#include "qt_japanese.h"
#include "test_support.h"
#include "viewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace ui = test_support::ui;
using test_support::Modals;

namespace {

// Every text a user reads in the dialog, but the names and paths it shows of the disk.
QStringList texts_of(QWidget *dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisibleTo(dialog))
            texts << label->text();
    }
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(dialog))
            texts << button->text() << button->toolTip();
    }
    for (const QComboBox *combo : dialog->findChildren<QComboBox *>()) {
        if (!combo->isVisibleTo(dialog) || combo->objectName() == QLatin1String("lookInCombo"))
            continue;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    }
    // The kind of each entry the file dialog lists ("Folder", "PNG 画像").
    for (const QTreeView *view : dialog->findChildren<QTreeView *>()) {
        const auto *files = qobject_cast<const QFileSystemModel *>(view->model());
        if (!files || !view->isVisibleTo(dialog))
            continue;
        for (int row = 0; row < files->rowCount(view->rootIndex()); ++row)
            texts << files->index(row, 2, view->rootIndex()).data().toString();
    }
    for (const QHeaderView *header : dialog->findChildren<QHeaderView *>()) {
        if (!header->isVisibleTo(dialog) || !header->model())
            continue;
        for (int i = 0; i < header->count(); ++i) {
            if (!header->isSectionHidden(i))
                texts << header->model()->headerData(i, header->orientation()).toString();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The texts that hold an English word. "OK" is how Japanese desktops write it too; the save
// dialog's filter and the file names are the window's own.
QStringList english(const QStringList &texts)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (QString text : texts) {
        text.remove(QStringLiteral("PNG Files (*.png)"));
        // Names Japanese keeps in Latin letters: a format's, a unit's, "OK".
        text.remove(QRegularExpression(
                QStringLiteral("\\bOK\\b|\\bHTML\\b|\\bPNG\\b|\\b[KMG]iB\\b|\\S*\\.png")));
        if (text.contains(word))
            found << text;
    }
    return found;
}

} // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogs_are_japanese_data();
    void dialogs_are_japanese();

private:
    QTemporaryDir dir;
};

void TestQtTexts::initTestCase()
{
    QVERIFY(!QLocale::system().name().startsWith(QLatin1String("ja")));
    QVERIFY(qt_japanese::install(*QCoreApplication::instance()));
    QVERIFY(test_support::write_png(dir.filePath("01.png"), 8, 8, Qt::red));
    QVERIFY(test_support::write_png(dir.filePath("02.png"), 8, 8, Qt::blue));
}

void TestQtTexts::dialogs_are_japanese_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("a_text"); // one Japanese text it must show

    QTest::newRow("folder dialog") << "folder"
                                   << "選択(&C)";
    QTest::newRow("save dialog") << "save"
                                 << "保存(&S)";
    QTest::newRow("colour picker") << "colour"
                                   << "色を選択";
    QTest::newRow("question box") << "question"
                                  << "キャンセル";
}

void TestQtTexts::dialogs_are_japanese()
{
    QFETCH(QString, dialog);
    QFETCH(QString, a_text);

    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (dialog == QLatin1String("question")) {
        QVERIFY(test_support::load_through_button(window, dir.path()));
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(test_support::settle(window));
    }

    QStringList texts;
    QString class_name;
    Modals modals;
    modals.then([&](QWidget *modal) {
        class_name = QLatin1String(modal->metaObject()->className());
        // The file dialog fills its list and its heads from a thread: give them a moment.
        QTest::qWait(100);
        texts = texts_of(modal);
        Modals::dismiss(modal);
    });
    if (dialog == QLatin1String("folder"))
        QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
    else if (dialog == QLatin1String("save"))
        QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
    else if (dialog == QLatin1String("colour"))
        ui::bg_selector(window)->setCurrentIndex(ui::bg_selector(window)->findText("任意色"));
    else
        QTest::mouseClick(ui::btn_rename(window), Qt::LeftButton);
    QTRY_COMPARE(modals.answered, 1);

    const char *expected_class = dialog == QLatin1String("colour")     ? "QColorDialog"
                                 : dialog == QLatin1String("question") ? "QMessageBox"
                                                                       : "QFileDialog";
    QCOMPARE(class_name, QLatin1String(expected_class));
    QVERIFY2(texts.contains(a_text), qPrintable(texts.join(QLatin1String(" | "))));
    QVERIFY2(english(texts).isEmpty(), qPrintable(english(texts).join(QLatin1String(" | "))));
}

QTEST_MAIN(TestQtTexts)
#include "tst_qt_texts.moc"
