#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void builds();
};

void TestWindow::builds()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
