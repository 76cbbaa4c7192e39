/*
 * Shows what a fix-up would do to a sticker set and writes the fixed copy as a folder or an
 * archive. A changed choice or a file saved again goes to refill(), which has start_preparing()
 * hand a snapshot of set and options to a worker thread; prepared() stores the result in `fixed`,
 * show_fixed() lists it and show_preview() draws the selected file. write_copy() works from that
 * same `fixed`, and uses prepare_now() to redo it on the spot when it is out of date. `fixed` and
 * `fixed_from` belong together: the second holds the file identities taken just before the first
 * was prepared. Changes that come during a preparation or a write only set `prepare_again`, so
 * they end in one further preparation.
 */
#include "fix_dialog.h"

#include "fix_animation.h"
#include "frame_preview.h"
#include "intended_findings.h"
#include "native_name.h"
#include "set_watch.h"
#include "stamp_folder.h"
#include "stamp_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

namespace {

const QString title = QStringLiteral("修正して書き出す");
constexpr int file_role = Qt::UserRole; // the index into the fixed files, -1 for the set
constexpr int preview_side = 180;

// For display only: code that opens or compares files keeps the full path, as the selectors do in
// their item data.
QString name_of(const QString &path)
{
    return native_name::readable(stamp_folder::file_name_of(path));
}

// The fix-up words what it did; before it runs, the same sentence says what it will do.
// Every polite past 「…ました」 has its present 「…ます」.
QString planned(const QString &done)
{
    // Replaces each occurrence, so a text of two sentences changes in both; a text without the
    // ending comes back as it was.
    QString text = done;
    return text.replace(QStringLiteral("ました"), QStringLiteral("ます"));
}

// The spin box's starting value. It also goes into the options of a set that is not animated,
// where the box is hidden.
constexpr int default_fps = 12;

// The delay of each frame in whole milliseconds. Adding 0.5 before the cast rounds to the nearest:
// 1/12 s gives 83.33 + 0.5 = 83.83, so 83, and 0.0625 s gives 62.5 + 0.5 = 63.
QList<int> delays_ms(const animated_frames::Animation &animation)
{
    QList<int> delays;
    for (const animated_frames::Frame &frame : animation.frames)
        delays.append(int(frame.delay.seconds() * 1000 + 0.5));
    return delays;
}

// Goes through the frames in the same order as delays_ms(), so that entry i of both lists belongs
// to the same frame.
QList<QImage> images_of(const animated_frames::Animation &animation)
{
    QList<QImage> images;
    for (const animated_frames::Frame &frame : animation.frames)
        images.append(frame.image);
    return images;
}

// A null image becomes an empty list and not a list holding one null frame, so the previews are
// told that there is nothing to show.
QList<QImage> still(const QImage &image)
{
    return image.isNull() ? QList<QImage>() : QList<QImage>{image};
}

// Decimal units, with 1000 bytes to the KB. Kilobytes are rounded up, so a small file does not
// read as 0 KB: 1 byte gives 1000 / 1000 = 1 KB, and 1001 bytes give 2000 / 1000 = 2 KB. From
// 1,000,000 bytes on it is megabytes with one decimal, 1,500,000 being 1.5 MB.
QString bytes_text(qint64 bytes)
{
    return bytes >= 1000 * 1000 ? QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1)
                                : QStringLiteral("%1 KB").arg((bytes + 999) / 1000);
}

// The stickers the copy is made of, in its order: an animated set's frame folders after the
// grid's files.
QStringList copy_stickers(const StampSet &set, bool animated)
{
    if (!animated)
        return set.stamp_paths;
    // A throwaway set with just the folder and the stickers filled in: add_frame_folders() works
    // on a whole set, and set_to_check() uses it too, which keeps the selectors' choices in step
    // with what is prepared.
    set_check::Set checked;
    checked.folder = set.folder;
    checked.stickers = set.stamp_paths;
    fix_animation::add_frame_folders(checked);
    return checked.stickers;
}

// Each entry shows a readable name, with a slash after a frame folder's, and carries the full path
// as its data. options() reads the path from there, so two entries with the same shown name remain
// distinct.
QComboBox *sticker_selector(const char *name, const QStringList &stickers, QWidget *parent)
{
    auto *selector = new QComboBox(parent);
    selector->setObjectName(QLatin1String(name));
    for (const QString &path : stickers) {
        const QString shown = fix_animation::is_frame_folder(path) ? name_of(path) + u'/'
                                                                   : name_of(path);
        selector->addItem(shown, path);
    }
    return selector;
}

} // namespace

namespace fix_dialog {

// The name the save dialog starts with: the set's folder name with a suffix, beside the set
// itself. It is a proposal, and write_copy() checks the name finally chosen.
QString proposed_path(const QString &folder)
{
    return stamp_folder::beside(folder, QStringLiteral("_LINE"));
}

} // namespace fix_dialog

// Builds the widgets, then connects them, then starts the first preparation. The dialog therefore
// opens with its list still empty, and show_fixed() fills it when the worker is done.
FixDialog::FixDialog(const StampSet &set, check_rules::Kind kind, const QString &background,
                     const QList<intended_findings::Intended> &intended, QWidget *parent)
    : QDialog(parent)
    , set(set)
    , kind(kind)
    , background(background)
    , intended(intended)
    , animated(check_rules::row(kind).animated)
{
    setObjectName(QStringLiteral("fix_dialog"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);

    fix_summary = new QLabel(this);
    fix_summary->setObjectName(QStringLiteral("fix_summary"));
    fix_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(fix_summary);

    auto *middle = new QHBoxLayout;
    fix_list = new QTreeWidget(this);
    fix_list->setObjectName(QStringLiteral("fix_list"));
    fix_list->setColumnCount(1);
    fix_list->header()->hide();
    fix_list->setWordWrap(true);
    fix_list->setMinimumWidth(380);
    middle->addWidget(fix_list, 1);

    // Before and after side by side, on a checkerboard and below on the chat's background;
    // an animated kind's play.
    auto *previews = new QGridLayout;
    // The four previews differ in object name and ground alone; an empty ground string asks for
    // the checkerboard.
    const auto preview = [this](const char *name, const QString &ground) {
        return new FramePreview(QLatin1String(name), ground, preview_side, this);
    };
    fix_before_checker = preview("fix_before_checker", QString());
    fix_before = preview("fix_before", background);
    fix_after_checker = preview("fix_after_checker", QString());
    fix_after = preview("fix_after", background);
    before_caption = new QLabel(this);
    before_caption->setObjectName(QStringLiteral("before_caption"));
    after_caption = new QLabel(this);
    after_caption->setObjectName(QStringLiteral("after_caption"));
    previews->addWidget(before_caption, 0, 0);
    previews->addWidget(after_caption, 0, 1);
    previews->addWidget(fix_before_checker, 1, 0);
    previews->addWidget(fix_after_checker, 1, 1);
    previews->addWidget(fix_before, 2, 0);
    previews->addWidget(fix_after, 2, 1);
    previews->setRowStretch(3, 1);
    middle->addLayout(previews);
    layout->addLayout(middle, 1);

    auto *choices = new QFormLayout;
    fix_remove_background = new QCheckBox(QStringLiteral("背景を透過する"), this);
    fix_remove_background->setObjectName(QStringLiteral("fix_remove_background"));
    fix_remove_specks = new QCheckBox(QStringLiteral("離れた点を消す"), this);
    fix_remove_specks->setObjectName(QStringLiteral("fix_remove_specks"));
    fix_remove_halo = new QCheckBox(QStringLiteral("白いふちを消す"), this);
    fix_remove_halo->setObjectName(QStringLiteral("fix_remove_halo"));
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(fix_remove_background);
    boxes->addWidget(fix_remove_specks);
    boxes->addWidget(fix_remove_halo);
    boxes->addStretch(1);
    choices->addRow(boxes);
    // Taken once here for both selectors, so main and tab choose from the same stickers in the
    // same order.
    const QStringList stickers = copy_stickers(set, animated);
    main_from_selector = sticker_selector("main_from_selector", stickers, this);
    tab_from_selector = sticker_selector("tab_from_selector", stickers, this);
    // A kind without a main picture still gets the selector, hidden and outside the form, because
    // options() and show_fixed() use the pointer without asking for the kind. The fps box below is
    // treated the same way.
    if (check_rules::row(kind).files.main)
        choices->addRow(QStringLiteral("main.png を作るスタンプ"), main_from_selector);
    else
        main_from_selector->hide();
    choices->addRow(QStringLiteral("tab.png を作るスタンプ"), tab_from_selector);
    fix_fps = new QSpinBox(this);
    fix_fps->setObjectName(QStringLiteral("fix_fps"));
    fix_fps->setRange(1, 60);
    fix_fps->setValue(default_fps);
    fix_fps->setSuffix(QStringLiteral(" fps"));
    fix_fps->setKeyboardTracking(false); // each value costs a fix-up: only the one typed in
    if (animated)
        choices->addRow(QStringLiteral("フレームのフォルダのフレームレート"), fix_fps);
    else
        fix_fps->hide();
    layout->addLayout(choices);

    // The box's accepted signal is left unconnected although the write button has the accept role:
    // write_copy() calls accept() itself, after a copy was written, so a cancelled save or a
    // failed write leaves the dialog open with its choices.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    btn_fix_write = buttons->addButton(QStringLiteral("書き出す"), QDialogButtonBox::AcceptRole);
    btn_fix_write->setObjectName(QStringLiteral("btn_fix_write"));
    layout->addWidget(buttons);

    // Connected after the selectors and the spin box have their first values. Adding the first
    // entry to a combo box already changes its current index, and a refill() at that point would
    // run before `preparation` exists.
    connect(fix_list, &QTreeWidget::currentItemChanged, this, &FixDialog::show_preview);
    connect(fix_remove_background, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(fix_remove_specks, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(fix_remove_halo, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(main_from_selector, &QComboBox::currentIndexChanged, this, &FixDialog::refill);
    connect(tab_from_selector, &QComboBox::currentIndexChanged, this, &FixDialog::refill);
    connect(fix_fps, &QSpinBox::valueChanged, this, &FixDialog::refill);
    connect(btn_fix_write, &QPushButton::clicked, this, &FixDialog::write_copy);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    resize(1000, animated ? 700 : 640);
    // Has to exist, with its signal connected, before the refill() below, as start_preparing()
    // gives it the future to watch.
    preparation = new QFutureWatcher<fix_set::Fixed>(this);
    connect(preparation, &QFutureWatcher<fix_set::Fixed>::finished, this, &FixDialog::prepared);
    refill();

    // The grid shows a sticker saved again: the copy is to hold it too.
    watch = new SetWatch(this);
    watch->setObjectName(QStringLiteral("fix_watch"));
    connect(watch, &SetWatch::contents_changed, this, &FixDialog::refill);
    watch->follow(set);
}

// Pairs each checkbox with the option it switches, as a pointer to member. options() and
// remaining_line() both go through this list, so an entry added here is read and offered as a
// remedy at once; its toggled signal still needs connecting in the constructor.
QList<FixDialog::OptIn> FixDialog::opt_ins() const
{
    return {{fix_remove_background, &fix_plan::Options::remove_background},
            {fix_remove_specks, &fix_plan::Options::remove_specks},
            {fix_remove_halo, &fix_plan::Options::remove_halo}};
}

// Reads the widgets as they stand now. This can be ahead of `fixed.options`, which holds the
// choices the shown list was made with.
fix_plan::Options FixDialog::options() const
{
    fix_plan::Options options;
    options.kind = kind;
    options.fps = fix_fps->value();
    for (const OptIn &opt_in : opt_ins())
        options.*opt_in.option = opt_in.box->isChecked();
    // An index of -1 means the selector has no entry, as with a set without stickers; the option
    // then keeps its default.
    if (main_from_selector->currentIndex() >= 0)
        options.main_from = main_from_selector->currentData().toString();
    if (tab_from_selector->currentIndex() >= 0)
        options.tab_from = tab_from_selector->currentData().toString();
    return options;
}

// Copies out what a preparation needs and fills `from` with the identity of each of the set's
// files. The caller picks the map: start_preparing() passes `preparing_from`, since its result is
// still to come, while prepare_now() passes `fixed_from` directly.
set_check::Set FixDialog::set_to_check(QHash<QString, regular_file::Identity> &from) const
{
    set_check::Set checked;
    checked.folder = set.folder;
    checked.stickers = set.stamp_paths; // the grid's order
    checked.main_path = set.main_path;
    checked.tab_path = set.tab_path;
    checked.kind = kind;
    // Taken first: a file saved again while it is read counts as changed.
    from.clear();
    for (const QString &path : set.all_paths())
        from.insert(path, regular_file::identify(path).identity);
    if (animated)
        fix_animation::add_frame_folders(checked);
    return checked;
}

// The single entry for a changed choice or a changed file. Three boxes ticked during one
// preparation set the flag three times and cost one more preparation, not three.
void FixDialog::refill()
{
    // One preparation at a time: the changes made meanwhile go into the next.
    if (waiting || writing) {
        prepare_again = true;
        return;
    }
    start_preparing();
}

// Starts a preparation on a worker thread. Callers make sure that none is under way, because the
// watcher, `preparing_from` and `waiting` each serve a single one.
void FixDialog::start_preparing()
{
    waiting = true;
    prepare_again = false;
    // Remembers which generation the watcher is working for. prepare_now() raises `generation`
    // without touching `watched`, and by that difference prepared() knows a result that was
    // overtaken.
    watched = ++generation;
    const set_check::Set checked = set_to_check(preparing_from);
    const fix_plan::Options now = options();
    // Stays off until show_fixed() has a list that matches the choices. The list of the previous
    // result remains visible and can still be browsed meanwhile.
    btn_fix_write->setEnabled(false);
    fix_summary->setText(QStringLiteral("準備しています…"));
    // An animated set takes seconds: the dialog stays usable meanwhile.
    preparation->setFuture(
            QtConcurrent::run([checked, now] { return fix_set::prepare(checked, now); }));
}

// Runs on the dialog's thread when the worker is done. The result is either dropped as overtaken,
// dropped because something changed since it was started, or taken over and shown.
void FixDialog::prepared()
{
    if (watched != generation)
        return; // overtaken by prepare_now()
    if (prepare_again) {
        waiting = false;
        start_preparing();
        return;
    }
    waiting = false;
    // The result and its identities are taken over together. With one of them older than the
    // other, files_changed() would compare against files the result was not made from.
    fixed = preparation->result();
    fixed_from = preparing_from;
    show_fixed();
}

// The blocking counterpart of start_preparing(), for when write_copy() needs a current result
// before it goes on. It first lets a running preparation end, then makes a new one from the files
// and choices of this moment.
void FixDialog::prepare_now()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    preparation->waitForFinished();
    // The finished signal of the run just waited for may still be queued. Say that run had 5 in
    // both numbers: `generation` is now 6 and `watched` still 5, so prepared() returns without
    // replacing the newer result.
    ++generation; // what the watcher reports next is older than this
    // Cleared here because prepared() returns early for the overtaken run and would leave it set,
    // after which refill() would only ever postpone.
    waiting = false;
    prepare_again = false;
    const set_check::Set checked = set_to_check(fixed_from);
    fixed = fix_set::prepare(checked, options());
    QGuiApplication::restoreOverrideCursor();
    show_fixed();
}

bool FixDialog::preparing() const
{
    return waiting;
}

FixDialog::~FixDialog()
{
    // The preparation reads the set's files and writes nothing: it only has to end first.
    preparation->waitForFinished();
}

// Rebuilds the list, the summary and the state of the controls from `fixed`. Top-level rows are
// the files, preceded by a row for the whole set if there is something to say about it; the lines
// below a row are its fixes and findings, and are tallied in `counts` as they are added.
void FixDialog::show_fixed()
{
    // The selection is kept by file index over the rebuild. -2 stands for no selection and -1 for
    // the row of the whole set; neither equals a file's index, so in both cases a row is picked
    // afresh further down.
    const int selected = fix_list->currentItem()
                                 ? fix_list->currentItem()->data(0, file_role).toInt()
                                 : -2;
    // Clearing and filling would otherwise call show_preview() on a half-built list. It holds to
    // the end of the method, which is why setCurrentItem() is followed by an explicit
    // show_preview().
    const QSignalBlocker quiet(fix_list);
    fix_list->clear();
    Counts counts;
    QTreeWidgetItem *reselect = nullptr;
    // A line takes over its group's index, so selecting a single fix or finding previews the file
    // it belongs to.
    const auto add_line = [](QTreeWidgetItem *group, const QString &text) {
        auto *item = new QTreeWidgetItem(group);
        item->setText(0, text);
        item->setToolTip(0, text);
        item->setData(0, file_role, group->data(0, file_role));
    };
    if (!fixed.set_wide.isEmpty() || !fixed.left_out.isEmpty()) {
        auto *group = new QTreeWidgetItem(fix_list, {QStringLiteral("セット全体")});
        group->setData(0, file_role, -1);
        // A file left out of the copy counts as a fix, since leaving it out is what settles its
        // finding.
        for (const set_check::Finding &finding : std::as_const(fixed.left_out)) {
            add_line(group,
                     QStringLiteral("修正: %1 はコピーに入れません").arg(name_of(finding.file)));
            ++counts.fixes;
        }
        for (const set_check::Finding &finding : std::as_const(fixed.set_wide))
            add_line(group, remaining_line(finding, set_check::Role::Sticker, counts));
        group->setExpanded(true);
    }
    for (qsizetype i = 0; i < fixed.files.size(); ++i) {
        const fix_set::File &file = fixed.files.at(i);
        const QString source = name_of(file.task.source);
        QString text = file.task.name;
        if (file.task.mode == fix_plan::Task::Make)
            text += QStringLiteral("（%1 から作ります）").arg(source);
        else if (!file.task.source.isEmpty() && source != file.task.name)
            text += QStringLiteral("（元: %1）").arg(source);
        // Sizes before and after, such as 120 KB → 95 KB, for files that go into the copy and
        // whose source size is known; a negative size means there is none to show.
        if (animated && file.source_bytes >= 0 && file.in_copy)
            text += QStringLiteral("　%1 → %2")
                            .arg(bytes_text(file.source_bytes), bytes_text(file.bytes));
        auto *group = new QTreeWidgetItem(fix_list, {text});
        group->setData(0, file_role, int(i));
        bool changed = false;
        bool renamed = false;
        // Settled in a loop of its own because the next one needs the answer from its first line
        // on: a file renamed and also altered gets a line for the name, while one that is only
        // renamed, with no finding left, has it said at the end of its title.
        for (const fix_image::Action &action : file.fixed)
            changed = changed || action.rule != set_check::Rule::Names;
        for (const fix_image::Action &action : file.fixed) {
            // A new name is no change to the picture: counted apart, and a file copied as it is
            // under its new name takes one line.
            if (action.rule == set_check::Rule::Names) {
                if (changed || !file.unfixed.isEmpty())
                    add_line(group, QStringLiteral("名前: ") + planned(action.text));
                renamed = true;
                ++counts.renames;
            } else {
                add_line(group, QStringLiteral("修正: ") + planned(action.text));
                ++counts.fixes;
            }
        }
        for (const set_check::Finding &finding : file.unfixed) {
            // remaining_line() tells what it made of the finding only through the counts. If
            // `intended` went from 2 to 3, the finding was meant and the file still counts as
            // copied as it is; if it stayed at 2, something is left to look at and the title gets
            // no such note.
            const int intended_before = counts.intended;
            add_line(group, remaining_line(finding, file.task.role, counts));
            changed = changed || counts.intended == intended_before;
        }
        // Files with nothing to say take one line, so that the ones that need looking at show.
        if (!file.in_copy && file.unfixed.isEmpty())
            group->setText(0, text + QStringLiteral(" — コピーに入りません"));
        else if (!changed)
            group->setText(0, text
                                      + (renamed ? QStringLiteral(
                                                 " — 名前を変えてそのままコピーします")
                                                 : QStringLiteral(" — そのままコピーします")));
        group->setExpanded(true);
        if (int(i) == selected)
            reselect = group;
    }
    // Fixes and unfixable findings are given even when they are 0; the other counts appear only
    // when there are some.
    QStringList summary{QStringLiteral("修正 %1 件").arg(counts.fixes)};
    if (counts.renames > 0)
        summary.append(QStringLiteral("名前の付け直し %1 件").arg(counts.renames));
    if (counts.by_choice > 0)
        summary.append(QStringLiteral("チェックで直せるもの %1 件").arg(counts.by_choice));
    summary.append(QStringLiteral("修正できないもの %1 件").arg(counts.remaining));
    if (counts.intended > 0)
        summary.append(QStringLiteral("意図的 %1 件").arg(counts.intended));
    fix_summary->setText(summary.join(QChar(0x30FB)));

    for (const fix_set::File &file : std::as_const(fixed.files)) {
        QComboBox *selector = file.task.role == set_check::Role::Main  ? main_from_selector
                              : file.task.role == set_check::Role::Tab ? tab_from_selector
                                                                       : nullptr;
        if (!selector)
            continue;
        // Only a made one comes from the chosen sticker; the set's own that will do stays.
        const bool made = file.task.mode == fix_plan::Task::Make;
        selector->setEnabled(made && selector->count() > 0);
        selector->setToolTip(made ? QString()
                                  : QStringLiteral("%1 はそのまま使います").arg(file.task.name));
    }
    btn_fix_write->setEnabled(!fixed.files.isEmpty());
    // The frame rate matters only for stickers kept as folders of single frames, so without one
    // the box is greyed and its tooltip says why.
    const bool folders = std::any_of(fixed.files.begin(), fixed.files.end(),
                                     [](const fix_set::File &file) {
                                         return fix_animation::is_frame_folder(file.task.source);
                                     });
    fix_fps->setEnabled(folders);
    fix_fps->setToolTip(folders ? QString() : QStringLiteral("フレームのフォルダはありません"));

    // Reached when nothing was selected before, when the row of the whole set was, or when the new
    // list is too short for the old index.
    if (!reselect) {
        // The first file with something to show: the first one fixed, else the first sticker.
        for (int i = 0; i < fix_list->topLevelItemCount() && !reselect; ++i) {
            QTreeWidgetItem *item = fix_list->topLevelItem(i);
            const int index = item->data(0, file_role).toInt();
            if (index >= 0 && !fixed.files.at(index).fixed.isEmpty())
                reselect = item;
        }
    }
    if (!reselect && fix_list->topLevelItemCount() > 0)
        reselect = fix_list->topLevelItem(fix_list->topLevelItemCount() - 1);
    fix_list->setCurrentItem(reselect);
    show_preview();
}

// Words one finding that the fix-up left, and counts it in exactly one of three groups: intended,
// fixable by ticking a box, or not fixable. The order matters, as a finding treated as intended
// should not be offered a remedy.
QString FixDialog::remaining_line(const set_check::Finding &finding, set_check::Role role,
                                  Counts &counts) const
{
    for (const intended_findings::Intended &one : intended) {
        if (intended_findings::matches(one, finding)) {
            ++counts.intended;
            return QStringLiteral("意図的: ") + finding.message;
        }
    }
    const fix_plan::Options &now = fixed.options; // those of the list, not of a change pending
    for (const OptIn &opt_in : opt_ins()) {
        // Tries each box that was off as if it were on. With the halo box unticked and a finding
        // that can_fix() accepts once remove_halo is true, the line names that box. A box already
        // on is passed over: the finding remained in spite of it. The first box that helps is the
        // one named.
        fix_plan::Options with = now;
        with.*opt_in.option = true;
        if (!(now.*opt_in.option) && fix_plan::can_fix(finding.rule, role, with)) {
            ++counts.by_choice;
            return QStringLiteral("『%1』で直せます: %2").arg(opt_in.box->text(), finding.message);
        }
    }
    ++counts.remaining;
    return QStringLiteral("修正できません: ") + finding.message;
}

// Shows the selected file before and after, each on both grounds. A file row and the lines below
// it lead to the same pictures; no selection or the row of the whole set gives -1 and empties all
// four previews.
void FixDialog::show_preview()
{
    QTreeWidgetItem *item = fix_list->currentItem();
    const int index = item ? item->data(0, file_role).toInt() : -1;
    before_caption->setText(QStringLiteral("修正前"));
    after_caption->setText(QStringLiteral("修正後"));
    const auto show = [](std::initializer_list<FramePreview *> previews,
                         const QList<QImage> &frames, const QList<int> &delays,
                         const QString &none) {
        for (FramePreview *preview : previews)
            preview->show_frames(frames, delays, none);
    };
    if (index < 0 || index >= fixed.files.size()) {
        show({fix_before_checker, fix_before, fix_after_checker, fix_after}, {}, {}, QString());
        return;
    }
    const fix_set::File &file = fixed.files.at(index);
    // Only the file shown is decoded, and let go when another is.
    const fix_set::Preview shown = fix_set::preview(fixed, index);
    const auto size_of = [](const QImage &image) {
        return image.isNull()
                       ? QString()
                       : QStringLiteral("（%1 × %2 px）").arg(image.width()).arg(image.height());
    };
    before_caption->setText(QStringLiteral("修正前") + size_of(shown.before));
    after_caption->setText(QStringLiteral("修正後") + size_of(shown.after));
    QImage before = shown.before;
    // Converted first because QPainter cannot paint on an indexed image, which a PNG with a
    // palette may load as. The marks go on this local copy, and the caption explains the colour.
    if (!file.rim.isEmpty() && !before.isNull()) {
        // Where a white rim of the drawing would go with the white background, in red.
        before = before.convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&before);
        for (const QRect &run : file.rim)
            painter.fillRect(run, QColor(230, 40, 60, 160));
        painter.end();
        before_caption->setText(QStringLiteral("修正前") + size_of(shown.before)
                                + QStringLiteral("・赤: 白いふちなら消える所"));
    }
    // Two different reasons for an empty preview: the file is not part of the copy, or it is but
    // could not be shown.
    const QString no_picture = QStringLiteral("（表示できません）");
    const QString no_copy = !file.in_copy ? QStringLiteral("（なし）") : no_picture;
    // The tab picture is a still even in an animated set, so it takes the same path as the files
    // of a still kind.
    if (!animated || file.task.role == set_check::Role::Tab) {
        show({fix_before_checker, fix_before}, still(before), {}, no_picture);
        show({fix_after_checker, fix_after}, still(shown.after), {}, no_copy);
        return;
    }
    // The source as it plays (a made one's sticker), and the copy's own file.
    const animated_frames::Animation source = fix_animation::source_frames(file.task.source,
                                                                           fix_fps->value());
    const animated_frames::Animation copy = fix_animation::frames_of(shown.bytes);
    show({fix_before_checker, fix_before}, images_of(source), delays_ms(source), no_picture);
    show({fix_after_checker, fix_after}, images_of(copy), delays_ms(copy), no_copy);
}

// Sums up the check made on the written copy, for the closing message. That report names the
// copy's files while `intended` names those of the set, so the entries are translated first;
// otherwise findings the user had set apart would be listed again as left over.
QString FixDialog::copy_outcome(const fix_set::Written &written) const
{
    // What the panel treats as intended, under the names the copy gives its files.
    const auto meant = [](const intended_findings::Intended &one, const QString &file) {
        // The finding takes its rule from the entry itself, so the match comes down to whether the
        // entry is about this file.
        set_check::Finding finding;
        finding.file = file;
        finding.rule = one.rule;
        return intended_findings::matches(one, finding);
    };
    QList<intended_findings::Intended> in_copy;
    for (const intended_findings::Intended &one : intended) {
        // An entry about the set as a whole goes by the folder's path and moves to the copy's
        // folder. One about a file moves to the name the copy gives that file, keeping its rule.
        if (meant(one, set.folder))
            in_copy.append({written.copy.folder, one.rule});
        for (const fix_set::File &file : fixed.files) {
            if (meant(one, file.task.file))
                in_copy.append(
                        {stamp_folder::join_path(written.copy.folder, file.task.name), one.rule});
        }
    }
    set_check::Report report = written.report;
    intended_findings::apply(report, in_copy);
    QString text = report.summary();
    QStringList left;
    for (const set_check::Finding &finding : std::as_const(report.findings)) {
        if (!finding.intended)
            left.append(QStringLiteral("%1: %2").arg(name_of(finding.file), finding.message));
    }
    // Keeps the message box short: with 7 findings left, 5 are listed and the last line says that
    // there are 2 more.
    constexpr qsizetype shown = 5;
    if (!left.isEmpty()) {
        text += QStringLiteral("\n\n残っているもの:\n")
                + left.mid(0, shown).join(QLatin1Char('\n'));
        if (left.size() > shown)
            text += QStringLiteral("\nほか %1 件").arg(left.size() - shown);
    }
    return text;
}

// Compares the files on disk with the identities `fixed` was prepared from. It asks the disk
// directly, so it also notices a save that the watch has not reported yet.
bool FixDialog::files_changed() const
{
    for (auto it = fixed_from.cbegin(); it != fixed_from.cend(); ++it) {
        if (regular_file::identify(it.key()).identity != it.value())
            return true;
    }
    return false;
}

// Writes `fixed` to target and returns when that is done, keeping the event loop turning in
// between.
fix_set::Written FixDialog::write_waiting(const QString &target, bool archive)
{
    // An animated set takes seconds: written on a thread while the dialog waits greyed out,
    // so that the windows still paint. A change heard of meanwhile is prepared afterwards.
    writing = true;
    // Together with the loop that excludes user input below, this keeps a choice from being
    // changed or a second write started before the first has ended.
    setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QFutureWatcher<fix_set::Written> done;
    QEventLoop wait;
    // Connected before the future is set. The watcher reports through the event loop, so even a
    // write that ends at once is heard of inside wait.exec() and ends it.
    connect(&done, &QFutureWatcher<fix_set::Written>::finished, &wait, &QEventLoop::quit);
    done.setFuture(QtConcurrent::run(
            [copy = fixed, target, archive] { return fix_set::write(copy, target, archive); }));
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::restoreOverrideCursor();
    setEnabled(true);
    // Cleared before the postponed preparation starts, so that refill() is again judged by
    // `waiting` alone.
    writing = false;
    if (prepare_again)
        start_preparing();
    return done.result();
}

// Takes the user from the button to a written copy: bring `fixed` up to date, refuse a set with
// leftovers, ask for the name, settle an existing one, write, report. Each early return leaves the
// dialog open for another try.
void FixDialog::write_copy()
{
    // Done before the check for leftovers below, which reads `fixed.set_wide` and should see the
    // set as it is now.
    if (waiting || files_changed())
        prepare_now();
    // Stickers half way through a rename would be missing from the copy.
    if (std::any_of(fixed.set_wide.begin(), fixed.set_wide.end(),
                    [](const set_check::Finding &finding) {
                        return finding.rule == check_rules::Rule::Leftovers;
                    })) {
        QMessageBox::warning(this, title,
                             QStringLiteral("「_temp_rename」フォルダに残っているファイルがあるため"
                                            "書き出しません。\n\nフォルダを読み込み直して、"
                                            "残っているスタンプを戻してから書き出してください。"));
        return;
    }
    // The copy as a folder never takes an existing name, so the save dialog's own "replace?"
    // would promise what cannot be done: the question is asked here, for an archive only.
    const QString target = QFileDialog::getSaveFileName(this, title,
                                                        fix_dialog::proposed_path(set.folder),
                                                        QString(), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    const bool archive = fix_set::is_archive(target);
    // exists() follows a link and is false for one whose target is gone; isSymLink() catches that
    // case, as the name is taken all the same.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        const QString name = native_name::readable(target);
        if (!archive) {
            QMessageBox::warning(this, title,
                                 QStringLiteral("「%1」は既にあります。\n\n修正したコピーは新しい"
                                                "フォルダとして書き出すため、既にある名前には書き"
                                                "出せません。別の名前を選んでください。")
                                         .arg(name));
            return;
        }
        QMessageBox question(QMessageBox::Question, title,
                             QStringLiteral("「%1」は既にあります。置き換えますか？").arg(name),
                             QMessageBox::NoButton, this);
        QPushButton *replace = question.addButton(QStringLiteral("置き換える"),
                                                  QMessageBox::AcceptRole);
        question.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        question.exec();
        // Compared with the one button that agrees, so closing the question in another way also
        // counts as no.
        if (question.clickedButton() != replace)
            return;
    }
    // Saved again while the dialogs were open, and not yet heard of: the copy is made from the
    // files as they are now.
    if (files_changed())
        prepare_now();
    const fix_set::Written written = write_waiting(target, archive);
    if (!written.ok()) {
        // The reason goes to stderr as well as to the message box, with the system's own text for
        // the failure where there is one.
        std::fputs(qUtf8Printable(QStringLiteral("Pellavo: fixed copy not written: %1: %2 %3\n")
                                          .arg(native_name::readable(target), written.reason,
                                               written.system_text)),
                   stderr);
        QString text = QStringLiteral("修正したコピーを書き出せませんでした。\n\n") + written.reason
                       + QStringLiteral("\n\n") + native_name::readable(target);
        if (!written.system_text.isEmpty())
            text += QStringLiteral("\n（%1）").arg(written.system_text);
        QMessageBox::warning(this, title, text);
        return;
    }
    QMessageBox done(this);
    done.setWindowTitle(title);
    done.setIcon(QMessageBox::Information);
    done.setText(QStringLiteral("修正したコピーを書き出しました。\n\n%1\n\n%2")
                         .arg(native_name::readable(target), copy_outcome(written)));
    // Remains null for an archive, which gets no button to open it in the window; the comparison
    // after exec() tests for that first.
    QPushButton *open = nullptr;
    if (!archive) {
        open = done.addButton(QStringLiteral("ウィンドウで開く"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("btn_open_copy"));
    }
    done.addButton(QMessageBox::Close);
    done.exec();
    if (open && done.clickedButton() == open)
        open_path = target;
    accept();
}
