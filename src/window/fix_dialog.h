#ifndef PELLAVO_FIX_DIALOG_H
#define PELLAVO_FIX_DIALOG_H

#include "fix_set.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct StampSet;

// 「修正して書き出す」: what the fix-up will do to each file and what it cannot fix, a before and
// after of the chosen file on the window's background, the opt-in fixes and the stickers
// main.png and tab.png are made from; 「書き出す」 asks where and writes the copy in the grid's
// order. The set is only read.
class FixDialog : public QDialog
{
    Q_OBJECT

public:
    FixDialog(const StampSet &set, check_rules::Kind kind, const QString &background,
              QWidget *parent);

    // The copy written last, to be opened in the window; none when nothing was written or the
    // user did not ask for it.
    const std::optional<QString> &to_open() const { return open_path; }

private:
    void refill();
    void show_preview();
    void write_copy();

    const StampSet &set;
    const check_rules::Kind kind;
    const QString background;
    fix_set::Fixed fixed;
    std::optional<QString> open_path;

    QTreeWidget *fix_list;
    QLabel *fix_summary;
    QLabel *fix_before;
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
