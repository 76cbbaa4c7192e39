#ifndef PELLAVO_TEST_SUPPORT_H
#define PELLAVO_TEST_SUPPORT_H

// Small fixtures and dialog drivers shared by the GUI tests.

#include "viewer.h"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLayoutItem>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>

namespace test_support {

inline QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// An opaque one-colour PNG; the colour makes every file's bytes distinct.
inline bool write_png(const QString &path, int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

// Runs handler on the next modal widget (dialog or message box) once it is open. The handler
// must close it.
inline void on_next_modal(std::function<void(QWidget *)> handler)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handler] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        handler(modal);
    });
    timer->start();
}

// Answers the folder dialog that btn_load opens with folder.
inline void choose_folder_when_asked(const QString &folder)
{
    on_next_modal([folder](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(folder);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public slot
    });
}

// Loads folder as a user does: the load button, then the folder in its dialog.
inline bool load_through_button(Pellavo &window, const QString &folder)
{
    choose_folder_when_asked(folder);
    QTest::mouseClick(window.btn_load, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !window.redraw_pending; }, 5000);
}

// Counts the cells every rebuild adds to the grid widget: with one sticker and neither main nor
// tab, that is the number of rebuilds.
class ChildAddedCounter : public QObject
{
public:
    explicit ChildAddedCounter(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded
            && static_cast<QChildEvent *>(event)->child()->isWidgetType())
            ++count;
        return false;
    }
};

inline QWidget *grid_widget_at(const Pellavo &window, int row, int column)
{
    QLayoutItem *item = window.grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// The widgets in the grid right now, in layout order.
inline QList<QWidget *> grid_widgets(const Pellavo &window)
{
    QList<QWidget *> widgets;
    for (int i = 0; i < window.grid->count(); ++i) {
        if (QWidget *widget = window.grid->itemAt(i)->widget())
            widgets.append(widget);
    }
    return widgets;
}

// Lets a scheduled rebuild run and the widgets it replaced be deleted.
inline bool settle(const Pellavo &window, int timeout_ms = 5000)
{
    return QTest::qWaitFor([&] { return !window.redraw_pending; }, timeout_ms);
}

// How many different colours a picture holds: a window drawn for real has more than two.
inline int colour_count(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace test_support

#endif // PELLAVO_TEST_SUPPORT_H
