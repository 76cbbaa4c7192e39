/*
 * Checks the loaded sticker set against the rules and shows the answer twice, as a tree of
 * findings and as marks over the grid's pictures. A check goes through new_run, which gathers the
 * input on the window's thread, then check, then take, which stores the result and has
 * apply_intended redraw tree and marks. After a rebuild or a change of kind the check runs on a
 * worker thread, and running tells the latest one from those it replaced. The ZIP export checks on
 * the spot instead. Treating a finding as intended re-enters at apply_intended, with no new check.
 */
#include "check_panel.h"

#include "check_marks.h"
#include "fix_dialog.h"
#include "image_cache.h"
#include "native_name.h"
#include "stamp_folder.h"
#include "stamp_set.h"
#include "upload_export.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

using check_rules::Kind;
using check_rules::Rule;
using check_rules::Severity;

constexpr int panel_width = 360;
// The path a finding is about, or the set's folder when it concerns the whole set. File groups
// carry it too; the intended group does not.
constexpr int file_role = Qt::UserRole;
constexpr int rule_role = Qt::UserRole + 1;     // a finding's rule; none on a group
constexpr int intended_role = Qt::UserRole + 2; // a finding or the group treated as intended

// Findings wrapped to the tree's width. The tree asks for an item's height with a rectangle of no
// height, for which the style measures the text on one line; this measures it as it is drawn.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeWidget *tree)
        : QStyledItemDelegate(tree)
        , tree(tree)
    {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // One level of indentation for the item itself and one for each ancestor: a finding under
        // its group has depth 2, so with an indentation of 14 it loses 28 pixels of width.
        int depth = 1;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            ++depth;
        // The scroll bar's room is kept whether it shows or not, so heights do not depend on it.
        const int width = tree->width() - 2 * tree->frameWidth()
                          - tree->verticalScrollBar()->sizeHint().width()
                          - tree->indentation() * depth;
        // The style wraps the text to this rectangle's width. A tree not laid out yet can be
        // narrower than what is taken off, hence the floor of 1.
        item.rect = QRect(0, 0, std::max(width, 1), 1);
        item.features |= QStyleOptionViewItem::WrapText;
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget);
    }

private:
    QTreeWidget *tree;
};

} // namespace

CheckPanel::CheckPanel(const StampSet &set, const ImageCache &image_cache,
                       const QString &background, QScrollArea *scroll, QWidget *parent)
    : QWidget(parent)
    , set(set)
    , image_cache(image_cache)
    , background(background)
    , scroll(scroll)
{
    setObjectName(QStringLiteral("check_panel"));
    setFixedWidth(panel_width);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *kind_row = new QHBoxLayout;
    auto *kind_label = new QLabel(QStringLiteral("種類"), this);
    kind_selector = new QComboBox(this);
    kind_selector->setObjectName(QStringLiteral("kind_selector"));
    // The kind's name travels as the item's data, and kind() turns it back into a Kind; the title
    // is for display.
    for (int i = 0; i < check_rules::kind_count; ++i)
        kind_selector->addItem(check_rules::kind_title(Kind(i)), check_rules::kind_name(Kind(i)));
    kind_row->addWidget(kind_label);
    kind_row->addWidget(kind_selector, 1);
    layout->addLayout(kind_row);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    summary_label->setTextFormat(Qt::PlainText);
    QFont bold = summary_label->font();
    bold.setBold(true);
    summary_label->setFont(bold);
    layout->addWidget(summary_label);

    findings_tree = new QTreeWidget(this);
    findings_tree->setObjectName(QStringLiteral("findings_tree"));
    findings_tree->setColumnCount(1);
    findings_tree->header()->hide();
    findings_tree->setWordWrap(true);
    findings_tree->setTextElideMode(Qt::ElideNone);
    findings_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    findings_tree->setIndentation(14);
    // With wrapping on, eliding off and no sideways scrolling, a long finding can be read in full
    // only if its row is tall enough, which is what this delegate sees to.
    findings_tree->setItemDelegate(new WrappingDelegate(findings_tree));
    layout->addWidget(findings_tree, 1);

    margin_guide = new QCheckBox(QStringLiteral("余白ガイド"), this);
    margin_guide->setObjectName(QStringLiteral("margin_guide"));
    layout->addWidget(margin_guide);

    auto *export_row = new QHBoxLayout;
    btn_export_zip = new QPushButton(QStringLiteral("申請用ZIPを書き出す"), this);
    btn_export_zip->setObjectName(QStringLiteral("btn_export_zip"));
    export_row->addWidget(btn_export_zip);
    btn_fix_export = new QPushButton(QStringLiteral("修正して書き出す"), this);
    btn_fix_export->setObjectName(QStringLiteral("btn_fix_export"));
    export_row->addWidget(btn_fix_export);
    layout->addLayout(export_row);

    // On the finding under the pointer: a right click makes it the current item first.
    intended_action = new QAction(QStringLiteral("意図的として扱う"), findings_tree);
    intended_action->setObjectName(QStringLiteral("action_intended"));
    intended_action->setCheckable(true);
    intended_action->setEnabled(false);
    findings_tree->addAction(intended_action);
    findings_tree->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Connected after the selector is filled: the first addItem changes the current index and
    // would otherwise start a check while the panel is half built.
    connect(kind_selector, &QComboBox::currentIndexChanged, this, &CheckPanel::start_check);
    progress_timer = new QTimer(this);
    // The count is polled ten times a second rather than signalled per file, so the worker just
    // increments a number.
    progress_timer->setInterval(100);
    connect(progress_timer, &QTimer::timeout, this, &CheckPanel::show_progress);
    connect(findings_tree, &QTreeWidget::currentItemChanged, this, &CheckPanel::show_finding);
    connect(findings_tree, &QTreeWidget::currentItemChanged, this, &CheckPanel::follow_current);
    // triggered and not toggled: follow_current calls setChecked whenever the selection moves, and
    // that must not count as the user's choice.
    connect(intended_action, &QAction::triggered, this, &CheckPanel::set_intended);
    connect(margin_guide, &QCheckBox::toggled, this, &CheckPanel::set_guide);
    connect(btn_export_zip, &QPushButton::clicked, this, &CheckPanel::export_zip);
    connect(btn_fix_export, &QPushButton::clicked, this, &CheckPanel::fix_and_export);

    hide(); // until the window's button asks for it
}

// Waits for replaced checks as well as the latest one; futures holds every run that has not been
// seen to finish.
CheckPanel::~CheckPanel()
{
    // The thread reads only what it was given, but must not outlive the files' owner.
    for (QFuture<void> &future : futures)
        future.waitForFinished();
}

void CheckPanel::set_shown(bool on)
{
    // Acting twice on the same value would look for the scroll area in a layout it has already
    // left, or take apart a row that is not there.
    if (on == shown)
        return;
    shown = on;
    // The scroll area's parent must have a QBoxLayout that holds the scroll area directly. The row
    // takes over its index there, and gives it back on hiding, so neighbours keep their order.
    auto *window_layout = qobject_cast<QBoxLayout *>(scroll->parentWidget()->layout());
    if (on) {
        const int at = window_layout->indexOf(scroll);
        window_layout->removeWidget(scroll);
        row = new QHBoxLayout;
        row->addWidget(scroll);
        row->addWidget(this);
        window_layout->insertLayout(at, row);
        show();
        return;
    }
    hide();
    clear_marks();
    // A check still under way when the panel hides will finish and fill the tree, but finds no
    // pictures to mark. Marks come back with the pictures handed to run().
    pictures.clear();
    const int at = window_layout->indexOf(row);
    row->removeWidget(scroll);
    row->removeWidget(this);
    window_layout->removeItem(row);
    // removeItem only detaches the row from the window's layout; deleting it is left to the
    // caller.
    delete row;
    row = nullptr;
    window_layout->insertWidget(at, scroll);
}

int CheckPanel::width_taken() const
{
    // The row exists exactly while the panel is shown. With a spacing of 6 the panel takes 360 + 6
    // = 366 pixels.
    return shown ? width() + row->spacing() : 0;
}

Kind CheckPanel::kind() const
{
    return check_rules::kind_from_name(kind_selector->currentData().toString())
            .value_or(Kind::Stickers);
}

QList<CheckMarks *> CheckPanel::marks() const
{
    // A mark is a child of its picture's label and dies with it in a rebuild, so entries may have
    // gone null since they were drawn.
    QList<CheckMarks *> alive;
    for (const QPointer<CheckMarks> &mark : drawn) {
        if (mark)
            alive.append(mark);
    }
    return alive;
}

void CheckPanel::run(const QList<GridPicture> &shown_pictures)
{
    pictures = shown_pictures;
    start_check();
}

// What one check works from and gives, shared with the thread that runs it.
struct CheckPanel::Run
{
    set_check::Set checked;
    QHash<QString, QImage> held; // the grid's decoded pixels, taken when it began
    // The one field the window's thread reads while the worker writes it, hence atomic. The
    // results below are read after the check has finished.
    std::atomic_int done{0};
    int total = 0;
    set_check::Report report;
    // Files for which the grid held no pixels.
    QStringList not_cached;
    // Each file's size in its own pixels, the scale the marks are measured in. A file whose size
    // cannot be read has no entry.
    QHash<QString, QSize> sizes;
};

std::shared_ptr<CheckPanel::Run> CheckPanel::new_run()
{
    // What was treated as intended holds for the set shown, not for the next one.
    if (set.folder != intended_folder) {
        // Before the test for an empty folder, so that closing a set forgets its list too. Loading
        // the same folder again keeps it.
        intended.clear();
        intended_folder = set.folder;
    }
    if (set.folder.isEmpty())
        return nullptr;
    auto run = std::make_shared<Run>();
    run->checked.folder = set.folder;
    run->checked.stickers = set.stamp_paths;
    run->checked.main_path = set.main_path;
    run->checked.tab_path = set.tab_path;
    run->checked.kind = kind();
    for (const QString &path : set.all_paths()) {
        // As long as each file is still the one the grid decoded.
        const QImage image = image_cache.decoded_image(path);
        // A file left out here comes back from held as a null image, which is how check() knows
        // that the grid did not have it.
        if (!image.isNull())
            run->held.insert(path, image);
    }
    run->total = int(set.all_paths().size());
    return run;
}

// The check itself, on any thread: the grid's pixels where it holds them, else the check's own.
void CheckPanel::check(Run &run)
{
    // Works on run alone and touches no member of the panel, which is what lets it leave the
    // window's thread.
    const set_check::ImageProvider cached = [&run](const QString &path) {
        // Counts requests, not distinct files, so a file asked for twice takes done past total;
        // show_progress caps it.
        ++run.done;
        const QImage image = run.held.value(path);
        if (image.isNull()) {
            run.not_cached.append(path);
            // Usually read from the file's header without decoding the picture, and enough to
            // place the marks.
            const QSize size = QImageReader(path).size();
            if (size.isValid())
                run.sizes.insert(path, size);
        } else {
            run.sizes.insert(path, image.size());
        }
        return image;
    };
    run.report = set_check::check(run.checked, cached);
}

void CheckPanel::take(const Run &run)
{
    checked_report = run.report;
    not_cached = run.not_cached;
    image_sizes = run.sizes;
    apply_intended();
}

// The fix-up's button follows the kind at once, whatever the check finds: every kind is fixed.
void CheckPanel::follow_kind()
{
    btn_fix_export->setEnabled(true);
    btn_fix_export->setToolTip(QString());
}

// Checks on a thread of its own: a big set takes seconds to decode what the grid does not
// hold, and the window goes on meanwhile, the summary counting the files.
void CheckPanel::start_check()
{
    follow_kind();
    const std::shared_ptr<Run> run = new_run();
    // The run before this one is not stopped. It goes on to its end, and its result is dropped
    // because it is no longer the one in running.
    running = run;
    progress_timer->stop();
    if (!run) {
        // With no set loaded, an empty run clears the findings and marks of the last one.
        take(Run());
        return;
    }
    summary_label->setText(QStringLiteral("チェックしています（0 / %1）").arg(run->total));
    progress_timer->start();
    // Keeps the list from growing with every check; the destructor needs just the unfinished ones.
    futures.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
    // The lambda holds its own share of the run, so the data lives until the thread is done even
    // if a later check replaces it in running.
    QFuture<void> future = QtConcurrent::run([run] { check(*run); });
    futures.append(future);
    // Given this as context, the continuation runs on the panel's thread, where widgets may be
    // touched, and is not run once the panel is gone.
    future.then(this, [this, run] {
        if (run != running)
            return; // a later check took its place
        running.reset();
        progress_timer->stop();
        take(*run);
    });
}

void CheckPanel::show_progress()
{
    if (running)
        summary_label->setText(QStringLiteral("チェックしています（%1 / %2）")
                                       .arg(std::min(int(running->done), running->total))
                                       .arg(running->total));
}

// The export needs the answer for the files as they are now, before it asks anything.
void CheckPanel::check_now()
{
    // A check still on its thread then finds that it is not the one in running and drops its
    // result, which would otherwise replace this newer one.
    running.reset();
    progress_timer->stop();
    follow_kind();
    const std::shared_ptr<Run> run = new_run();
    if (!run) {
        take(Run());
        return;
    }
    // On the caller's thread: the window waits, and last_report is ready when this returns, as
    // export_zip needs.
    check(*run);
    take(*run);
}

void CheckPanel::apply_intended()
{
    // Starts from the check's own report each time, so taking a finding off the intended list
    // restores it as it was found.
    last_report = checked_report;
    intended_findings::apply(last_report, intended);
    fill_findings();
    mark_pictures();
}

void CheckPanel::follow_current(QTreeWidgetItem *item)
{
    // Groups carry no rule, so they cannot be marked as intended.
    const bool finding = item && item->data(0, rule_role).isValid();
    intended_action->setEnabled(finding);
    intended_action->setChecked(finding && item->data(0, intended_role).toBool());
}

void CheckPanel::set_intended(bool on)
{
    QTreeWidgetItem *item = findings_tree->currentItem();
    if (!item || !item->data(0, rule_role).isValid())
        return;
    // Copied out now, as apply_intended refills the tree and deletes this item.
    const QString file = item->data(0, file_role).toString();
    const auto rule = check_rules::Rule(item->data(0, rule_role).toInt());
    // Removed first in either case, so that a pair of file and rule is in the list at most once.
    intended.removeIf([&](const intended_findings::Intended &one) {
        return one.file == file && one.rule == rule;
    });
    if (on)
        intended.append({file, rule});
    apply_intended();
}

void CheckPanel::fill_findings()
{
    if (set.folder.isEmpty())
        summary_label->setText(QStringLiteral("スタンプが読み込まれていません"));
    else
        summary_label->setText(last_report.summary());

    // The selection stays on the same finding, or file, while the check runs again after each
    // rebuild, and follows a finding into the intended group and back.
    QString selected_file;
    // Stays invalid when a group heading is selected, which tells it from a finding of the same
    // file below.
    QVariant selected_rule;
    bool selected_intended = false;
    if (QTreeWidgetItem *current = findings_tree->currentItem()) {
        selected_file = current->data(0, file_role).toString();
        selected_rule = current->data(0, rule_role);
        selected_intended = current->data(0, intended_role).toBool();
    }

    // Clearing and reselecting would otherwise emit currentItemChanged, and show_finding would
    // scroll the grid after every check. The action's state is brought up to date by hand at the
    // end instead.
    QSignalBlocker quiet(findings_tree);
    findings_tree->clear();
    const QIcon error_icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warning_icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    QTreeWidgetItem *group = nullptr;
    QTreeWidgetItem *reselect = nullptr;
    auto new_group = [&](const QString &text) {
        group = new QTreeWidgetItem(findings_tree);
        group->setText(0, text);
        QFont font = group->font(0);
        font.setBold(true);
        group->setFont(0, font);
        group->setExpanded(true);
    };
    // A new group opens when a finding does not fit the one before it, so the grouping relies on
    // the report's order. Findings a, a, b and then an intended a give group a with two, group b
    // with one and the intended group with one.
    for (const set_check::Finding &finding : std::as_const(last_report.findings)) {
        const QString name = finding.file == set.folder
                                     ? QStringLiteral("セット全体")
                                     : native_name::readable(
                                             stamp_folder::file_name_of(finding.file));
        if (finding.intended) {
            // One group for all of them, at the end, greyed.
            if (!group || !group->data(0, intended_role).toBool()) {
                new_group(QStringLiteral("意図的として扱う項目"));
                group->setData(0, intended_role, true);
                group->setForeground(0, grey);
                if (selected_intended && !selected_rule.isValid())
                    reselect = group;
            }
        } else if (!group || group->data(0, file_role).toString() != finding.file) {
            new_group(name);
            group->setData(0, file_role, finding.file);
            if (finding.file == selected_file && !selected_rule.isValid() && !selected_intended)
                reselect = group;
        }
        auto *item = new QTreeWidgetItem(group);
        const bool error = finding.severity == Severity::Error;
        const QIcon &icon = error ? error_icon : warning_icon;
        if (finding.intended) {
            item->setText(0, name + QStringLiteral(": ") + finding.message);
            // The grey foreground colours the text alone; the icon needs its disabled look drawn
            // into a pixmap.
            item->setIcon(0, QIcon(icon.pixmap(16, QIcon::Disabled)));
            item->setForeground(0, grey);
            item->setData(0, intended_role, true);
        } else {
            item->setText(0, finding.message);
            item->setIcon(0, icon);
        }
        item->setToolTip(0, QStringLiteral("%1: %2").arg(error ? QStringLiteral("エラー")
                                                               : QStringLiteral("警告"),
                                                         check_rules::name(finding.rule)));
        item->setData(0, file_role, finding.file);
        item->setData(0, rule_role, int(finding.rule));
        // Whether it is intended plays no part, so the selection finds it in either group. With
        // several findings of one rule in a file, the last is selected.
        if (finding.file == selected_file && selected_rule == int(finding.rule))
            reselect = item;
    }
    if (reselect)
        findings_tree->setCurrentItem(reselect);
    quiet.unblock();
    follow_current(findings_tree->currentItem());
}

void CheckPanel::mark_pictures()
{
    clear_marks();
    const int margin = check_rules::limit(kind(), check_rules::Limit::Margin);
    for (const GridPicture &picture : std::as_const(pictures)) {
        if (!picture.label)
            continue;
        CheckMarks::Marks marks;
        marks.image_size = image_sizes.value(picture.path);
        // Main and tab images keep a margin of 0, for which no guide is drawn.
        if (set.stamp_paths.contains(picture.path))
            marks.margin = margin;
        for (const set_check::Finding &finding : std::as_const(last_report.findings)) {
            if (finding.file != picture.path || finding.intended)
                continue;
            // An error replaces whatever was there and a warning only fills an empty place:
            // warning, error, warning ends as an error.
            if (!marks.worst || finding.severity == Severity::Error)
                marks.worst = finding.severity;
            if (finding.rule == Rule::Margin)
                marks.drawing += finding.marks;
            else if (finding.rule == Rule::Specks)
                marks.specks += finding.marks;
            else if (finding.rule == Rule::Halo)
                marks.halo += finding.marks;
        }
        // Pictures without findings get one too, as the guide may have to be drawn over them.
        drawn.append(new CheckMarks(picture.label, marks, margin_guide->isChecked()));
    }
}

void CheckPanel::clear_marks()
{
    // Marks that went with their label are null here, and deleting null does nothing.
    for (const QPointer<CheckMarks> &mark : std::as_const(drawn))
        delete mark.data();
    drawn.clear();
}

void CheckPanel::show_finding(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString file = item->data(0, file_role).toString();
    // A finding about the whole set carries the folder, which matches no picture, so the grid
    // stays where it is.
    for (const GridPicture &picture : std::as_const(pictures)) {
        if (picture.path == file && picture.label) {
            // The whole cell or tile, caption included.
            scroll->ensureWidgetVisible(picture.label->parentWidget());
            return;
        }
    }
}

void CheckPanel::set_guide(bool on)
{
    // Reaches the marks drawn now; those of later checks take the box's state in mark_pictures.
    for (CheckMarks *mark : marks())
        mark->set_guide(on);
}

void CheckPanel::export_zip()
{
    check_now(); // the files as they are now, not as at the last rebuild
    // The count comes from last_report, after the intended list has been applied, not from the
    // check's raw report.
    upload_export::run(window(), set, kind(), last_report.errors);
}

void CheckPanel::fix_and_export()
{
    if (set.folder.isEmpty()) {
        QMessageBox::information(window(), QStringLiteral("修正して書き出す"),
                                 QStringLiteral("スタンプが読み込まれていません。"));
        return;
    }
    FixDialog dialog(set, kind(), background, intended, window());
    dialog.exec();
    // Emitted after exec() has returned, so that the receiver can change the set without the
    // dialog still running.
    if (dialog.to_open())
        emit open_requested(*dialog.to_open());
}
