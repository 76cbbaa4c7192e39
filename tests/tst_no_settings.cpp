// Pellavo keeps no settings: its file dialogs leave no history in the user's configuration
// folder. The process gets a home and a configuration folder of its own before Qt starts.

#include "test_support.h"
#include "viewer.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ui = test_support::ui;
using test_support::Modals;

namespace {

// Gives paths relative to the folder, at any depth. Hidden entries are included because a folder
// such as .config would otherwise go unseen.
QStringList entries_below(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size() + 1);
    return found;
}

} // namespace

class TestNoSettings : public QObject
{
    Q_OBJECT

public:
    explicit TestNoSettings(const QString &home)
        : home_(home)
    {}

private slots:
    void dialogs_write_no_settings()
    {
        QTemporaryDir set;
        QVERIFY(test_support::write_png(set.filePath("01.png"), 40, 40, Qt::red));
        {
            // The inner block destroys the window before the home folder is listed, so anything
            // written on closing is caught as well.
            Pellavo window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(test_support::load_through_button(window, set.path()));

            Modals modals;
            modals.then([](QWidget *modal) {
                QVERIFY(qobject_cast<QFileDialog *>(modal));
                Modals::dismiss(modal);
            });
            QTest::mouseClick(ui::btn_screenshot(window), Qt::LeftButton);
            // Proves that a dialog really opened. Without it the empty home below would say
            // nothing.
            QCOMPARE(modals.answered, 1);
        }
        // The home starts out empty, and not even .config is created by main, so a single entry is
        // enough to fail.
        QCOMPARE(entries_below(home_), QStringList());
        // Nor anywhere else that Qt's own configuration file would go.
        QVERIFY2(!QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
                          .fileName()
                          .startsWith(home_),
                 qPrintable(
                         QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()));
    }

private:
    QString home_;
};

int main(int argc, char *argv[])
{
    // Declared before the application, so the folder is removed only after the application is
    // gone.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Both variables must be set before QApplication is built, since Qt may look up its
    // configuration folder from then on.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    TestNoSettings test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_no_settings.moc"
