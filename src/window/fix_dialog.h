#ifndef PELLAVO_FIX_DIALOG_H
#define PELLAVO_FIX_DIALOG_H

#include "fix_set.h"
#include "intended_findings.h"
#include "regular_file.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QHash>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class FramePreview;
class QTreeWidget;
class QTreeWidgetItem;
class SetWatch;
struct StampSet;

// 「修正して書き出す」: what the fix-up will do to each file and what it cannot fix, a before and
// after of the chosen file side by side on a checkerboard and on the window's background (played,
// for an animated kind), the opt-in fixes, the stickers main.png and tab.png are made from and,
// for frame folders, their frame rate; 「書き出す」 asks where and writes the copy in the grid's
// order. The set is only read.
class FixDialog : public QDialog
{
    Q_OBJECT

public:
    // intended: the findings the check panel treats as intended, shown as such.
    FixDialog(const StampSet &set, check_rules::Kind kind, const QString &background,
              const QList<intended_findings::Intended> &intended, QWidget *parent);

    // The copy written last, to be opened in the window; none when nothing was written or the
    // user did not ask for it.
    const std::optional<QString> &to_open() const { return open_path; }

    // The list is being made again, in the background; the write waits for it.
    bool preparing() const;

    ~FixDialog() override;

private:
    // A tick box of the dialog and the fix-up's option it sets.
    struct OptIn
    {
        QCheckBox *box;
        bool fix_plan::Options::*option;
    };
    struct Counts
    {
        int fixes = 0;
        int renames = 0;
        int by_choice = 0; // findings a tick box not ticked would fix
        int remaining = 0;
        int intended = 0;
    };

    QList<OptIn> opt_ins() const;
    fix_plan::Options options() const;
    // The list's line for a finding that stays, counted in counts.
    QString remaining_line(const set_check::Finding &finding, set_check::Role role,
                           Counts &counts) const;
    // The set as the fix-up checks it; from receives its files' identities, taken first.
    set_check::Set set_to_check(QHash<QString, regular_file::Identity> &from) const;
    void refill();
    void start_preparing();
    void prepared();
    // For the write: the files as they are now, waited for.
    void prepare_now();
    fix_set::Written write_waiting(const QString &target, bool archive);
    void show_fixed();
    void show_preview();
    void write_copy();
    bool files_changed() const;
    // The copy's check in the box that follows the write, naming what stays.
    QString copy_outcome(const fix_set::Written &written) const;

    const StampSet &set;
    const check_rules::Kind kind;
    const QString background;
    const QList<intended_findings::Intended> intended;
    const bool animated;
    fix_set::Fixed fixed;
    QHash<QString, regular_file::Identity> fixed_from; // the files as they were when prepared
    QFutureWatcher<fix_set::Fixed> *preparation;
    QHash<QString, regular_file::Identity> preparing_from; // those of the one under way
    bool waiting = false;       // for a preparation, whose list is still to come
    bool prepare_again = false; // something changed while it ran, or while the copy was written
    bool writing = false;
    quint64 generation = 0; // of the latest preparation
    quint64 watched = 0;    // of the one the watcher reports
    SetWatch *watch;        // a file saved again while the dialog is open is prepared again
    std::optional<QString> open_path;

    QTreeWidget *fix_list;
    QLabel *fix_summary;
    FramePreview *fix_before_checker;
    FramePreview *fix_before;
    FramePreview *fix_after_checker;
    FramePreview *fix_after;
    QSpinBox *fix_fps;
    QLabel *before_caption;
    QLabel *after_caption;
    QCheckBox *fix_remove_background;
    QCheckBox *fix_remove_specks;
    QCheckBox *fix_remove_halo;
    QComboBox *main_from_selector;
    QComboBox *tab_from_selector;
    QPushButton *btn_fix_write;
};

namespace fix_dialog {

// The name the save dialog proposes: the set's folder name with "_LINE", beside the folder.
QString proposed_path(const QString &folder);

} // namespace fix_dialog

#endif // PELLAVO_FIX_DIALOG_H
