#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

class Test_tst_background : public QObject
{
    Q_OBJECT

private slots:
    void builds();
};

void Test_tst_background::builds()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
}

QTEST_MAIN(Test_tst_background)
#include "tst_background.moc"
