// Prints what the check panel costs in the window: the check of 40 stickers from the pixels the
// grid holds, a rebuild with the panel shown beside one with it hidden, and the upload archive's
// export from the window and on the command line. Not a test: it fails on nothing.

#include "bench_timing.h"
#include "check_panel.h"
#include "image_cache.h"
#include "sample_set.h"
#include "set_check.h"
#include "test_support.h"
#include "upload_zip.h"
#include "viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

namespace ui = test_support::ui;
using test_support::settle;

namespace {

// Two reports run one after the other over the same sample set, which main writes to a temporary
// folder first. Each opens the set in a window of its own: one times rebuilds and checks in
// gallery and then in reorder mode, the other times three ways to the upload archive. Single times
// are gathered in vectors and printed as medians through the shared stream.
QTextStream out(stdout);

// The set as the window shows it, for the check.
set_check::Set shown_set(const Pellavo &window, const QString &folder)
{
    set_check::Set set;
    set.folder = folder;
    set.stickers = window.stamp_paths();
    set.main_path = window.main_path();
    set.tab_path = window.tab_path();
    return set;
}

// A rebuild as the redraw timer runs it, until the old widgets are gone and the new ones laid out.
double rebuild_ms(Pellavo &window)
{
    window.request_redraw();
    // Sleeping runs no events, so a timer started by the request can fall due here but not fire.
    // The rebuild then happens inside settle(), where the clock is running, and the timer's own
    // delay stays out of the figure.
    QThread::msleep(15);
    return time_ms([&] { settle(window); });
}

// Needs runs of at least 1: median() reads the middle element and has none to read in an empty
// vector.
void report_window(const QString &folder, int runs)
{
    Pellavo window;
    window.show();
    settle(window);
    window.open_folder(folder);
    settle(window);

    // Each pass starts with the panel hidden, as the click at the end of the pass before put it
    // away. Reorder mode is switched on once, for the second pass, and stays on.
    for (const bool reorder : {false, true}) {
        if (reorder) {
            window.toggle_reorder_mode();
            settle(window);
        }
        std::vector<double> hidden, shown, cached, from_disk;
        for (int run = 0; run < runs; ++run)
            hidden.push_back(rebuild_ms(window));
        // Opening the panel is settled before the loop, so its one-time cost is not counted as
        // part of a rebuild.
        ui::btn_check(window)->click();
        settle(window);
        for (int run = 0; run < runs; ++run)
            shown.push_back(rebuild_ms(window));
        const set_check::Set set = shown_set(window, folder);
        const ImageCache &cache = window.image_cache();
        int misses = 0;
        const set_check::ImageProvider provider = [&](const QString &path) {
            const QImage image = cache.decoded(path).toImage();
            // A null image counts as one miss, since the bool adds 0 or 1.
            misses += image.isNull();
            return image;
        };
        // Both kinds of check take turns in one loop, so a change in the machine's load falls on
        // both alike. The misses start from zero in each run, which makes the printed number that
        // of the last run and not a sum.
        for (int run = 0; run < runs; ++run) {
            misses = 0;
            cached.push_back(time_ms([&] { set_check::check(set, provider); }));
            from_disk.push_back(time_ms([&] { set_check::check(set); }));
        }
        // The panel keeps its own list of the images its check decoded; it is printed beside the
        // misses counted here.
        const CheckPanel *panel = ui::check_panel(window);
        out << QStringLiteral("40 stickers, %1, 100 %\n")
                        .arg(reorder ? QStringLiteral("reorder mode") : QStringLiteral("gallery"));
        out << QStringLiteral("  check from the window's cache       %1 ms  (%2 images decoded by "
                              "the check: %3)\n")
                        .arg(median(cached), 7, 'f', 1)
                        .arg(misses)
                        .arg(panel->decoded_by_check().size());
        out << QStringLiteral("  check from disk, for comparison     %1 ms\n")
                        .arg(median(from_disk), 7, 'f', 1);
        out << QStringLiteral("  rebuild, panel hidden               %1 ms\n")
                        .arg(median(hidden), 7, 'f', 1);
        out << QStringLiteral("  rebuild, panel shown (check, marks) %1 ms\n")
                        .arg(median(shown), 7, 'f', 1);
        ui::btn_check(window)->click();
        settle(window);
    }
}

// Times the same export three ways: the archive function alone, the panel's button with its
// dialogs, and the command-line program as a process of its own.
void report_export(const QString &folder, int runs)
{
    Pellavo window;
    window.show();
    settle(window);
    window.open_folder(folder);
    ui::btn_check(window)->click();
    settle(window);
    QTemporaryDir targets;
    // The entries are put together once, outside the clock, so the first figure covers
    // write_archive() alone.
    const QList<upload_zip::Entry> entries
            = upload_zip::entries_for_set(window.main_path(), window.tab_path(),
                                          window.stamp_paths(), check_rules::Kind::Stickers);
    std::vector<double> archive, button, command;
    qint64 size = 0;
    for (int run = 0; run < runs; ++run) {
        // The run's number is part of each target's name, so no run meets an archive left by an
        // earlier one.
        const QString target = targets.filePath(QStringLiteral("a%1.zip").arg(run));
        archive.push_back(
                time_ms([&] { size = upload_zip::write_archive(entries, target, false).size; }));

        // The button to the box that says it is done, the dialogs answered at once. The sample
        // set has errors: the question comes first.
        const QString through_window = targets.filePath(QStringLiteral("w%1.zip").arg(run));
        // The answers are queued in the order the dialogs come up, and before the click, because
        // the click is timed until the last box has closed.
        test_support::Modals modals;
        modals.then(test_support::Modals::click(QMessageBox::Ok))
                .then([&](QWidget *modal) {
                    // This is the name field inside Qt's own file dialog. If it is not found, the
                    // dialog is accepted with the name it has, and the check for the file after
                    // the click reports it.
                    auto *name = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    if (name)
                        name->setText(through_window);
                    // QFileDialog's accept() is protected, but it overrides a public virtual slot
                    // of QDialog, so the call through the base class reaches it.
                    static_cast<QDialog *>(modal)->accept();
                })
                .then(test_support::Modals::click(QMessageBox::Ok));
        button.push_back(time_ms([&] { ui::btn_export_zip(window)->click(); }));
        if (!QFile::exists(through_window))
            out << "the window's export wrote nothing\n";

        const QString by_command = targets.filePath(QStringLiteral("c%1.zip").arg(run));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would inherit the platform that main may have set for this process, so both
        // variables are taken out of its copy of the environment.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        command.push_back(time_ms([&] {
            program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pellavo"),
                          {QStringLiteral("--export-zip"), folder, by_command,
                           QStringLiteral("--force")});
            // With -1 the wait has no limit; the default would give up after 30 seconds. The time
            // runs from the start of the process to its end.
            program.waitForFinished(-1);
        }));
    }
    out << QStringLiteral("export of 40 stickers (%1 bytes)\n").arg(size);
    out << QStringLiteral("  the archive written (read, build, fsync, move) %1 ms\n")
                    .arg(median(archive), 7, 'f', 1);
    out << QStringLiteral("  the panel's button to the last box, dialogs answered at once %1 ms\n")
                    .arg(median(button), 7, 'f', 1);
    out << QStringLiteral("  pellavo --export-zip --force, whole process   %1 ms\n")
                    .arg(median(command), 7, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QApplication, which picks its platform when constructed. A value already
    // set is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A number below 1, or text that toInt() turns into 0, becomes one run. The default of 9 is
    // odd, so the median is the fifth of the sorted times.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("samples"));
    if (!write_sample_set(folder, 40)) {
        out << "cannot write the sample set\n";
        return 1;
    }
    out << QStringLiteral("medians of %1 runs\n").arg(runs);
    report_window(folder, runs);
    report_export(folder, runs);
    out.flush();
    return 0;
}
