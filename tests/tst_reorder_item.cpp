#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

class Test_tst_reorder_item : public QObject
{
    Q_OBJECT

private slots:
    void builds();
};

void Test_tst_reorder_item::builds()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
}

QTEST_MAIN(Test_tst_reorder_item)
#include "tst_reorder_item.moc"
