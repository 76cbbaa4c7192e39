#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

class Test_tst_screenshot : public QObject
{
    Q_OBJECT

private slots:
    void builds();
};

void Test_tst_screenshot::builds()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
}

QTEST_MAIN(Test_tst_screenshot)
#include "tst_screenshot.moc"
