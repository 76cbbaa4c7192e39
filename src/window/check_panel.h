#ifndef PELLAVO_CHECK_PANEL_H
#define PELLAVO_CHECK_PANEL_H

#include "grid_picture.h"
#include "intended_findings.h"
#include "set_check.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class CheckMarks;
class ImageCache;
class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
struct StampSet;

// The pre-flight check beside the grid: the kind of set, the summary, the findings by file with
// errors first, the margin guide and the upload archive's export. While it is shown, it checks
// the set after every rebuild with the pixels the grid already holds, and marks the pictures.
// Hidden, it is out of the window's layout and leaves the grid as it is. A finding can be
// treated as intended through the findings' context menu: it moves to a greyed group at the end
// and counts in neither the summary, the marks nor the export's question, until another folder
// is loaded.
class CheckPanel : public QWidget
{
    Q_OBJECT

public:
    // set, image_cache and background (the grid's colour string) are the window's; scroll is
    // the grid's scroll area, beside which the panel goes in the window's layout.
    CheckPanel(const StampSet &set, const ImageCache &image_cache, const QString &background,
               QScrollArea *scroll, QWidget *parent);
    ~CheckPanel() override;

    // Puts the panel beside the scroll area, or takes it out of the layout again and the marks
    // off the pictures.
    void set_shown(bool shown);
    bool is_shown() const { return shown; }
    // The width the panel takes from the grid's row: none while it is hidden.
    int width_taken() const;

    // Checks the set in the background and then marks pictures, the grid's pictures of the
    // rebuild just done; the summary counts the files meanwhile.
    void run(const QList<GridPicture> &pictures);
    // A check is under way.
    bool checking() const { return running != nullptr; }

    check_rules::Kind kind() const;
    const set_check::Report &report() const { return last_report; }
    // The files of the last run whose pixels the grid did not hold, so the check decoded them.
    const QStringList &decoded_by_check() const { return not_cached; }
    // The marks now drawn, one per picture.
    QList<CheckMarks *> marks() const;

signals:
    // The fix-up wrote a copy and the user asked to see it in the window.
    void open_requested(const QString &folder);

private:
    struct Run;
    std::shared_ptr<Run> new_run();
    static void check(Run &run);
    void take(const Run &run);
    void follow_kind();
    void start_check();
    void show_progress();
    void check_now();
    void fill_findings();
    void mark_pictures();
    void clear_marks();
    void show_finding(QTreeWidgetItem *item);
    void follow_current(QTreeWidgetItem *item);
    void set_intended(bool on);
    void apply_intended();
    void set_guide(bool on);
    void export_zip();
    void fix_and_export();

    const StampSet &set;
    const ImageCache &image_cache;
    const QString &background;
    QScrollArea *scroll;
    bool shown = false;
    QHBoxLayout *row = nullptr; // the scroll area and the panel, while shown

    QComboBox *kind_selector;
    QLabel *summary_label;
    QTreeWidget *findings_tree;
    QCheckBox *margin_guide;
    QPushButton *btn_export_zip;
    QPushButton *btn_fix_export;
    QAction *intended_action;

    QList<GridPicture> pictures;
    set_check::Report checked_report; // as the check gave it
    set_check::Report last_report;    // with the intended findings set apart
    QString intended_folder;          // the folder the intended findings are of
    QList<intended_findings::Intended> intended;
    QStringList not_cached;
    QHash<QString, QSize> image_sizes;
    QList<QPointer<CheckMarks>> drawn;
    std::shared_ptr<Run> running;
    QList<QFuture<void>> futures;
    QTimer *progress_timer;
};

#endif // PELLAVO_CHECK_PANEL_H
