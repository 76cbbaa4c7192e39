#include "test_support.h"
#include "viewer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

class Test_tst_gallery : public QObject
{
    Q_OBJECT

private slots:
    void builds();
};

void Test_tst_gallery::builds()
{
    Pellavo window;
    window.show();
    QVERIFY(test_support::settle(window));
}

QTEST_MAIN(Test_tst_gallery)
#include "tst_gallery.moc"
