#ifndef PELLAVO_BUILD_PROGRESS_H
#define PELLAVO_BUILD_PROGRESS_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QLabel;
class QProgressDialog;
class QWidget;

// Keeps the window painting while a long rebuild runs: every few tens of milliseconds the event
// loop gets a turn. Scrolling acts meanwhile; other input to the window is dropped (and once the
// progress dialog is up, the dialog blocks it), so nothing changes what the rebuild works from.
// A rebuild that looks like taking a moment shows its count at once in a line over the window's
// bottom edge; one that looks like taking seconds opens a progress dialog that offers to cancel.
class BuildProgress : public QObject
{
public:
    BuildProgress(QWidget *window, int total);
    ~BuildProgress() override;
    BuildProgress(const BuildProgress &) = delete;
    BuildProgress &operator=(const BuildProgress &) = delete;

    // done of the total are made. False once the user has cancelled.
    bool step(int done);

    // How long a rebuild must look like taking before the dialog appears; 2 s unless set.
    static void set_show_after(int ms);
    // How long it must look like taking before its count shows; 250 ms unless set.
    static void set_count_after(int ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open_dialog(int done);
    void show_count(int done);

    QWidget *window;
    int total;
    QElapsedTimer since_start;
    QElapsedTimer since_events;
    QPointer<QProgressDialog> dialog;
    QPointer<QLabel> count_line;
};

#endif // PELLAVO_BUILD_PROGRESS_H
