#include "build_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

// Often enough that the window answers within a tenth of a second.
constexpr int events_every_ms = 30;
constexpr int dialog_events_every_ms = 10;
int show_after_ms = 2000;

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
}

BuildProgress::~BuildProgress()
{
    delete dialog;
}

void BuildProgress::set_show_after(int ms)
{
    show_after_ms = ms;
}

bool BuildProgress::step(int done)
{
    // The first cell gives the first estimate; with the dialog up, its button answers sooner.
    const int every_ms = dialog ? dialog_events_every_ms : events_every_ms;
    if (done > 1 && since_events.elapsed() < every_ms)
        return !(dialog && dialog->wasCanceled());
    if (!dialog) {
        const qint64 elapsed = since_start.elapsed();
        const qint64 expected = done > 0 ? elapsed * total / done : elapsed;
        if (expected >= show_after_ms)
            open_dialog(done);
    }
    if (dialog) {
        dialog->setLabelText(count_text(done, total));
        dialog->setValue(done);
    }
    // Each widget made asks to be polished; a grid's cells are polished when first shown near
    // the view, not thousands at a time here.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    // Until the modal dialog is up, input would reach the window itself.
    QCoreApplication::processEvents(dialog && dialog->isVisible()
                                            ? QEventLoop::AllEvents
                                            : QEventLoop::ExcludeUserInputEvents);
    since_events.restart();
    return !(dialog && dialog->wasCanceled());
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
