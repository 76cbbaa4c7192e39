#ifndef PELLAVO_TEST_SUPPORT_H
#define PELLAVO_TEST_SUPPORT_H

// Driving the real window: its widgets by their object names, the one driver for its modal
// dialogs, and waiting for its deferred rebuild. The benchmark and the README-picture tool use it
// too.

#include "animation_player.h"
#include "check_marks.h"
#include "check_panel.h"
#include "reorder_grid.h"
#include "test_files.h"
#include "viewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

// Runs a helper that checks with QVERIFY or QCOMPARE, and ends the test function when it failed.
#define CHECKED(call) \
    do { \
        call; \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

namespace test_support {

// The window's part of that object name and class. A missing one is a broken fixture, not a
// failed check, and ends the run.
template<typename T>
T *named(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// The window's widgets, as a user's tools find them: by name.
namespace ui {
inline QPushButton *btn_load(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_load");
}
inline QComboBox *bg_selector(const Pellavo &w)
{
    return named<QComboBox>(w, "bg_selector");
}
inline QComboBox *column_selector(const Pellavo &w)
{
    return named<QComboBox>(w, "column_selector");
}
inline QComboBox *zoom_selector(const Pellavo &w)
{
    return named<QComboBox>(w, "zoom_selector");
}
inline QPushButton *btn_animation(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_animation");
}
inline QPushButton *btn_screenshot(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_screenshot");
}
inline QPushButton *btn_reorder_mode(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_reorder_mode");
}
inline QScrollArea *scroll(const Pellavo &w)
{
    return named<QScrollArea>(w, "scroll");
}
inline QWidget *grid_widget(const Pellavo &w)
{
    return named<QWidget>(w, "grid_widget");
}
inline QGridLayout *grid(const Pellavo &w)
{
    return named<QGridLayout>(w, "grid");
}
inline QWidget *reorder_buttons_widget(const Pellavo &w)
{
    return named<QWidget>(w, "reorder_buttons_widget");
}
inline QHBoxLayout *reorder_buttons_layout(const Pellavo &w)
{
    return named<QHBoxLayout>(w, "reorder_buttons_layout");
}
inline QPushButton *btn_swap_selected(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_swap_selected");
}
inline QPushButton *btn_rename(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_rename");
}
inline QPushButton *btn_reorder_save(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_reorder_save");
}
inline QPushButton *btn_reorder_cancel(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_reorder_cancel");
}
inline ReorderGrid *reorder_grid(const Pellavo &w)
{
    return named<ReorderGrid>(w, "reorder_grid");
}
inline AnimationPlayer *animation_player(const Pellavo &w)
{
    return named<AnimationPlayer>(w, "animation_player");
}
inline QPushButton *btn_check(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_check");
}
inline CheckPanel *check_panel(const Pellavo &w)
{
    return named<CheckPanel>(w, "check_panel");
}
inline QComboBox *kind_selector(const Pellavo &w)
{
    return named<QComboBox>(w, "kind_selector");
}
inline QLabel *summary_label(const Pellavo &w)
{
    return named<QLabel>(w, "summary_label");
}
inline QTreeWidget *findings_tree(const Pellavo &w)
{
    return named<QTreeWidget>(w, "findings_tree");
}
inline QCheckBox *margin_guide(const Pellavo &w)
{
    return named<QCheckBox>(w, "margin_guide");
}
inline QPushButton *btn_export_zip(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_export_zip");
}
inline QPushButton *btn_fix_export(const Pellavo &w)
{
    return named<QPushButton>(w, "btn_fix_export");
}
} // namespace ui

// Runs the event loop until no rebuild is scheduled, the widgets it replaced are gone, the new
// ones are laid out and those near the view shown with their pictures. False when one is still scheduled
// or a picture still missing after timeout_ms.
inline bool settle(const Pellavo &window, int timeout_ms = 5000)
{
    const QDeadlineTimer deadline(timeout_ms);
    do {
        while (window.redraw_pending() || window.grid_busy()
               || ui::check_panel(window)->checking()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    } while (window.redraw_pending() || window.grid_busy() || ui::check_panel(window)->checking());
    return true;
}

// Answers the modal widgets (dialogs and message boxes) that open while it lives, in the order
// they open, one step each, and notes what each of them showed. A modal that no step is left for
// is noted in unexpected and closed, so that a wrong turn fails the test rather than hanging it.
class Modals
{
public:
    using Step = std::function<void(QWidget *)>;

    struct Seen
    {
        QString class_name;
        QWidget *parent = nullptr;
        QString title;
        // A message box's; empty or none for other dialogs.
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        int button_count = 0;
    };

    Modals() { arm(); }
    Modals(const Modals &) = delete;
    Modals &operator=(const Modals &) = delete;

    Modals &then(Step step)
    {
        steps.append(std::move(step));
        return *this;
    }

    QList<Seen> seen; // every modal that opened, in order
    int answered = 0; // how many steps ran
    QStringList unexpected;

    // Rejects a dialog, or closes whatever else it is.
    static void dismiss(QWidget *modal)
    {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    // Steps that end a message box the ways a user can.
    static Step click(QMessageBox::StandardButton button)
    {
        return [button](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QAbstractButton *answer = box ? box->button(button) : nullptr;
            if (answer)
                QTest::mouseClick(answer, Qt::LeftButton);
            else
                dismiss(modal);
        };
    }
    static Step press_escape()
    {
        return [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); };
    }
    static Step close_window()
    {
        return [](QWidget *modal) { modal->close(); };
    }

    // Clicks the message box's button of that text, one that is not a standard button.
    static Step click_text(const QString &text)
    {
        return [text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>()) {
                if (button->text() == text) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            dismiss(modal);
        };
    }

    // What a save dialog proposed when it opened.
    struct SaveSeen
    {
        bool opened = false;
        QString directory;
        QString file_name;
    };

    // Answers a save dialog with path typed into its name field, noting what it proposed.
    static Step save_file(const QString &path, SaveSeen &seen)
    {
        return [path, &seen](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *name_edit = dialog ? dialog->findChild<QLineEdit *>(
                                      QStringLiteral("fileNameEdit"))
                                     : nullptr;
            if (!name_edit || dialog->acceptMode() != QFileDialog::AcceptSave) {
                dismiss(modal);
                return;
            }
            seen.opened = true;
            seen.directory = dialog->directory().absolutePath();
            seen.file_name = name_edit->text();
            name_edit->setText(path);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, the public slot
        };
    }

    // Answers the folder dialog with folder.
    static Step choose_folder(const QString &folder)
    {
        return [folder](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) {
                dismiss(modal);
                return;
            }
            dialog->setDirectory(folder);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, the public slot
        };
    }

private:
    // A fresh timer per modal: the one that is running a step cannot fire again in the nested
    // event loop of a modal that the step opens.
    void arm()
    {
        auto *timer = new QTimer(&timers);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || busy.contains(modal))
                return;
            timer->stop();
            arm();
            busy.insert(modal);
            seen.append(describe(modal));
            if (answered < steps.size()) {
                steps[answered++](modal);
            } else {
                unexpected.append(seen.last().class_name + QLatin1String(": ") + seen.last().title);
                dismiss(modal);
            }
            busy.remove(modal);
        });
        timer->start();
    }

    static Seen describe(QWidget *modal)
    {
        Seen what;
        what.class_name = QLatin1String(modal->metaObject()->className());
        what.parent = modal->parentWidget();
        what.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            what.text = box->text();
            what.icon = box->icon();
            what.buttons = box->standardButtons();
            what.button_count = int(box->buttons().size());
        }
        return what;
    }

    QObject timers;
    QList<Step> steps;
    QSet<QWidget *> busy;
};

// Loads folder as a user does: the load button, then the folder in its dialog.
inline bool load_through_button(Pellavo &window, const QString &folder)
{
    Modals modals;
    modals.then(Modals::choose_folder(folder));
    QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
    return modals.answered == 1 && modals.unexpected.isEmpty() && settle(window);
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

// Scrolls the grid until the widget is in view, as a user does to see it, and waits for its
// picture.
inline bool scroll_to(const Pellavo &window, QWidget *widget)
{
    ui::scroll(window)->ensureWidgetVisible(widget, 0, 0);
    return settle(window);
}

inline QWidget *grid_widget_at(const Pellavo &window, int row, int column)
{
    QLayoutItem *item = ui::grid(window)->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// The widgets in the grid right now, in layout order.
inline QList<QWidget *> grid_widgets(const Pellavo &window)
{
    QGridLayout *grid = ui::grid(window);
    QList<QWidget *> widgets;
    for (int i = 0; i < grid->count(); ++i) {
        if (QWidget *widget = grid->itemAt(i)->widget())
            widgets.append(widget);
    }
    return widgets;
}

} // namespace test_support

#endif // PELLAVO_TEST_SUPPORT_H
