#ifndef PELLAVO_FIX_DIALOG_H
#define PELLAVO_FIX_DIALOG_H

#include "fix_set.h"
#include "intended_findings.h"
#include "regular_file.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SetWatch;
struct StampSet;

// 「修正して書き出す」: what the fix-up will do to each file and what it cannot fix, a before and
// after of the chosen file on a checkerboard and on the window's background, the opt-in fixes
// and the stickers main.png and tab.png are made from; 「書き出す」 asks where and writes the copy in the grid's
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
    void refill();
    void show_preview();
    void write_copy();
    bool files_changed() const;
    // The copy's check in the box that follows the write, naming what stays.
    QString copy_outcome(const fix_set::Written &written) const;

    const StampSet &set;
    const check_rules::Kind kind;
    const QString background;
    const QList<intended_findings::Intended> intended;
    fix_set::Fixed fixed;
    QHash<QString, regular_file::Identity> fixed_from; // the files as they were when prepared
    SetWatch *watch; // a file saved again while the dialog is open is prepared again
    std::optional<QString> open_path;

    QTreeWidget *fix_list;
    QLabel *fix_summary;
    QLabel *fix_before_checker;
    QLabel *fix_before;
    QLabel *fix_after_checker;
    QLabel *fix_after;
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
