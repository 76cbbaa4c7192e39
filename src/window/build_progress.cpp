#include "build_progress.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>

namespace {

// Often enough that the window answers within a tenth of a second.
constexpr int events_every_ms = 30;
constexpr int dialog_events_every_ms = 10;
constexpr int last_events_after_ms = 10;
int show_after_ms = 2000;
// A rebuild expected to take this long shows its count from the start.
int count_after_ms = 250;

QString count_text(int done, int total)
{
    return QStringLiteral("スタンプを表示しています（%1 / %2）").arg(done).arg(total);
}

} // namespace

BuildProgress::BuildProgress(QWidget *window, int total)
    : window(window)
    , total(total)
{
    since_start.start();
    since_events.start();
    qApp->installEventFilter(this);
}

BuildProgress::~BuildProgress()
{
    delete dialog;
    delete count_line;
}

namespace {

bool in_scroll_area(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(widget))
            return true;
    }
    return false;
}

} // namespace

// Scrolling the grid changes nothing the rebuild works from, and answers at once; a click, a key
// or a shortcut could, and is dropped. The dialog's own button always answers.
bool BuildProgress::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride: {
        // A shortcut of the window itself; the object is the shortcut, or the focus widget.
        const QObject *owner = watched->isWidgetType() ? watched : watched->parent();
        const auto *widget = qobject_cast<const QWidget *>(owner);
        return widget && widget->window() == window;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // The window system's event reaches the window first, then the widget: judged there.
        // Only the window being rebuilt: a dialog or message box of its own answers as ever.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->isWindow() || widget->window() != window)
            return false;
        if (event->type() == QEvent::Wheel)
            return !in_scroll_area(widget);
        const bool on_scroll_bar = qobject_cast<QScrollBar *>(widget) != nullptr;
        const bool mouse = event->type() == QEvent::MouseButtonPress
                           || event->type() == QEvent::MouseButtonRelease
                           || event->type() == QEvent::MouseButtonDblClick;
        return !(mouse && on_scroll_bar);
    }
    default:
        return false;
    }
}

void BuildProgress::set_show_after(int ms)
{
    show_after_ms = ms;
}

void BuildProgress::set_count_after(int ms)
{
    count_after_ms = ms;
}

bool BuildProgress::step(int done)
{
    // The first cell gives the event loop its first turn; with the dialog up, its button answers
    // sooner.
    // After the last cell the new grid goes in at once: the loop gets its turn before that too.
    const int every_ms = dialog         ? dialog_events_every_ms
                         : done < total ? events_every_ms
                                        : last_events_after_ms;
    if (done > 1 && since_events.elapsed() < every_ms)
        return !(dialog && dialog->wasCanceled());
    if (!dialog) {
        // An estimate from the first cells is mostly the work before them and a clock's tick:
        // each is trusted once the rebuild has run a tenth of the time it is weighed against.
        const qint64 elapsed_ns = since_start.nsecsElapsed();
        const qint64 elapsed = elapsed_ns / 1000000;
        const qint64 expected = (done > 0 ? elapsed_ns * total / done : elapsed_ns) / 1000000;
        if (elapsed >= show_after_ms / 10 && expected >= show_after_ms)
            open_dialog(done);
        else if (count_line || (elapsed >= count_after_ms / 10 && expected >= count_after_ms))
            show_count(done);
    }
    if (dialog) {
        delete count_line;
        dialog->setLabelText(count_text(done, total));
        dialog->setValue(done);
    }
    // Each widget made asks to be polished; a grid's cells are polished when first shown near
    // the view, not thousands at a time here.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::processEvents();
    since_events.restart();
    return !(dialog && dialog->wasCanceled());
}

void BuildProgress::show_count(int done)
{
    if (!count_line) {
        count_line = new QLabel(window);
        count_line->setObjectName(QStringLiteral("build_count"));
        count_line->setTextFormat(Qt::PlainText);
        count_line->setAutoFillBackground(true);
        count_line->setMargin(4);
        count_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    count_line->setText(count_text(done, total));
    count_line->adjustSize();
    count_line->move(0, window->height() - count_line->height());
    count_line->raise();
    count_line->show();
}

void BuildProgress::open_dialog(int done)
{
    dialog = new QProgressDialog(count_text(done, total), QStringLiteral("キャンセル"), 0, total,
                                 window);
    dialog->setObjectName(QStringLiteral("build_progress"));
    dialog->setWindowTitle(QStringLiteral("読み込み中"));
    dialog->setWindowModality(Qt::WindowModal);
    // Shown from the first value on: the estimate that it will take seconds is made here.
    dialog->setMinimumDuration(0);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setValue(0);
    dialog->setValue(done);
    dialog->show();
}
