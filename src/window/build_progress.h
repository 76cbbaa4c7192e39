#ifndef PELLAVO_BUILD_PROGRESS_H
#define PELLAVO_BUILD_PROGRESS_H

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;
class QWidget;

// Keeps the window painting while a long rebuild runs: every few tens of milliseconds the event
// loop gets a turn, and once the rebuild looks like taking seconds a progress dialog shows how
// many pictures are done and offers to cancel. Input to the window waits meanwhile (until the
// dialog is up, then the dialog blocks it), so nothing changes what the rebuild works from.
class BuildProgress
{
public:
    BuildProgress(QWidget *window, int total);
    ~BuildProgress();
    BuildProgress(const BuildProgress &) = delete;
    BuildProgress &operator=(const BuildProgress &) = delete;

    // done of the total are made. False once the user has cancelled.
    bool step(int done);

    // How long a rebuild must look like taking before the dialog appears; 2 s unless set.
    static void set_show_after(int ms);

private:
    void open_dialog(int done);

    QWidget *window;
    int total;
    QElapsedTimer since_start;
    QElapsedTimer since_events;
    QPointer<QProgressDialog> dialog;
};

#endif // PELLAVO_BUILD_PROGRESS_H
