#include "fix_dialog.h"

#include "native_name.h"
#include "stamp_folder.h"
#include "stamp_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const QString title = QStringLiteral("修正して書き出す");
constexpr int file_role = Qt::UserRole; // the index into the fixed files, -1 for the set
constexpr int preview_side = 220;

QString name_of(const QString &path)
{
    return native_name::readable(stamp_folder::file_name_of(path));
}

QLabel *preview_label(const QString &name, const QString &background, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(preview_side, preview_side);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background-color: %1;").arg(background));
    return label;
}

void show_image(QLabel *label, const QImage &image, const QString &none)
{
    if (image.isNull()) {
        label->setPixmap(QPixmap());
        label->setText(none);
        return;
    }
    QImage shown = image;
    if (shown.width() > preview_side || shown.height() > preview_side)
        shown = shown.scaled(preview_side, preview_side, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    label->setText(QString());
    label->setPixmap(QPixmap::fromImage(shown));
}

QComboBox *sticker_selector(const char *name, const StampSet &set, QWidget *parent)
{
    auto *selector = new QComboBox(parent);
    selector->setObjectName(QLatin1String(name));
    for (const QString &path : set.stamp_paths)
        selector->addItem(name_of(path), path);
    return selector;
}

} // namespace

namespace fix_dialog {

QString proposed_path(const QString &folder)
{
    return stamp_folder::beside(folder, QStringLiteral("_LINE"));
}

} // namespace fix_dialog

FixDialog::FixDialog(const StampSet &set, check_rules::Kind kind, const QString &background,
                     QWidget *parent)
    : QDialog(parent)
    , set(set)
    , kind(kind)
    , background(background)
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

    auto *previews = new QVBoxLayout;
    fix_before = preview_label(QStringLiteral("fix_before"), background, this);
    fix_after = preview_label(QStringLiteral("fix_after"), background, this);
    before_caption = new QLabel(this);
    before_caption->setObjectName(QStringLiteral("before_caption"));
    after_caption = new QLabel(this);
    after_caption->setObjectName(QStringLiteral("after_caption"));
    previews->addWidget(before_caption);
    previews->addWidget(fix_before);
    previews->addWidget(after_caption);
    previews->addWidget(fix_after);
    previews->addStretch(1);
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
    main_from_selector = sticker_selector("main_from_selector", set, this);
    tab_from_selector = sticker_selector("tab_from_selector", set, this);
    if (check_rules::limit(kind, check_rules::Limit::MainWidth) > 0)
        choices->addRow(QStringLiteral("main.png を作るスタンプ"), main_from_selector);
    else
        main_from_selector->hide();
    choices->addRow(QStringLiteral("tab.png を作るスタンプ"), tab_from_selector);
    layout->addLayout(choices);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    btn_fix_write = buttons->addButton(QStringLiteral("書き出す"), QDialogButtonBox::AcceptRole);
    btn_fix_write->setObjectName(QStringLiteral("btn_fix_write"));
    layout->addWidget(buttons);

    connect(fix_list, &QTreeWidget::currentItemChanged, this, &FixDialog::show_preview);
    connect(fix_remove_background, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(fix_remove_specks, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(fix_remove_halo, &QCheckBox::toggled, this, &FixDialog::refill);
    connect(main_from_selector, &QComboBox::currentIndexChanged, this, &FixDialog::refill);
    connect(tab_from_selector, &QComboBox::currentIndexChanged, this, &FixDialog::refill);
    connect(btn_fix_write, &QPushButton::clicked, this, &FixDialog::write_copy);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    resize(900, 640);
    refill();
}

void FixDialog::refill()
{
    set_check::Set checked;
    checked.folder = set.folder;
    checked.stickers = set.stamp_paths; // the grid's order
    checked.main_path = set.main_path;
    checked.tab_path = set.tab_path;
    checked.kind = kind;
    fix_plan::Options options;
    options.kind = kind;
    options.remove_background = fix_remove_background->isChecked();
    options.remove_specks = fix_remove_specks->isChecked();
    options.remove_halo = fix_remove_halo->isChecked();
    if (main_from_selector->currentIndex() >= 0)
        options.main_from = main_from_selector->currentData().toString();
    if (tab_from_selector->currentIndex() >= 0)
        options.tab_from = tab_from_selector->currentData().toString();
    fixed = fix_set::prepare(checked, options);

    const int selected = fix_list->currentItem()
                                 ? fix_list->currentItem()->data(0, file_role).toInt()
                                 : -2;
    const QSignalBlocker quiet(fix_list);
    fix_list->clear();
    int fixes = 0;
    int remaining = 0;
    QTreeWidgetItem *reselect = nullptr;
    const auto add_line = [](QTreeWidgetItem *group, const QString &text) {
        auto *item = new QTreeWidgetItem(group);
        item->setText(0, text);
        item->setToolTip(0, text);
        item->setData(0, file_role, group->data(0, file_role));
    };
    if (!fixed.set_wide.isEmpty() || !fixed.left_out.isEmpty()) {
        auto *group = new QTreeWidgetItem(fix_list, {QStringLiteral("セット全体")});
        group->setData(0, file_role, -1);
        for (const set_check::Finding &finding : std::as_const(fixed.left_out)) {
            add_line(group,
                     QStringLiteral("修正: %1 はコピーに入れません").arg(name_of(finding.file)));
            ++fixes;
        }
        for (const set_check::Finding &finding : std::as_const(fixed.set_wide)) {
            add_line(group, QStringLiteral("修正できません: ") + finding.message);
            ++remaining;
        }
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
        auto *group = new QTreeWidgetItem(fix_list, {text});
        group->setData(0, file_role, int(i));
        for (const fix_image::Action &action : file.fixed)
            add_line(group, QStringLiteral("修正: ") + action.text);
        for (const set_check::Finding &finding : file.unfixed)
            add_line(group, QStringLiteral("修正できません: ") + finding.message);
        // Files with nothing to say take one line, so that the ones that need looking at show.
        if (file.bytes.isEmpty() && file.unfixed.isEmpty())
            group->setText(0, text + QStringLiteral(" — コピーに入りません"));
        else if (file.fixed.isEmpty() && file.unfixed.isEmpty())
            group->setText(0, text + QStringLiteral(" — そのままコピーします"));
        fixes += int(file.fixed.size());
        remaining += int(file.unfixed.size());
        group->setExpanded(true);
        if (int(i) == selected)
            reselect = group;
    }
    fix_summary->setText(
            QStringLiteral("修正 %1 件・修正できないもの %2 件").arg(fixes).arg(remaining));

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

void FixDialog::show_preview()
{
    QTreeWidgetItem *item = fix_list->currentItem();
    const int index = item ? item->data(0, file_role).toInt() : -1;
    before_caption->setText(QStringLiteral("修正前"));
    after_caption->setText(QStringLiteral("修正後"));
    if (index < 0 || index >= fixed.files.size()) {
        show_image(fix_before, QImage(), QString());
        show_image(fix_after, QImage(), QString());
        return;
    }
    const fix_set::File &file = fixed.files.at(index);
    const auto size_of = [](const QImage &image) {
        return image.isNull()
                       ? QString()
                       : QStringLiteral("（%1 × %2 px）").arg(image.width()).arg(image.height());
    };
    before_caption->setText(QStringLiteral("修正前") + size_of(file.before));
    after_caption->setText(QStringLiteral("修正後") + size_of(file.after));
    QImage before = file.before;
    if (!file.rim.isEmpty() && !before.isNull()) {
        // Where a white rim of the drawing would go with the white background, in red.
        before = before.convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&before);
        for (const QRect &run : file.rim)
            painter.fillRect(run, QColor(230, 40, 60, 160));
        painter.end();
        before_caption->setText(QStringLiteral("修正前") + size_of(file.before)
                                + QStringLiteral("・赤: 白いふちなら消える所"));
    }
    show_image(fix_before, before, QStringLiteral("（表示できません）"));
    show_image(fix_after, file.after,
               file.bytes.isEmpty() ? QStringLiteral("（なし）")
                                    : QStringLiteral("（表示できません）"));
}

void FixDialog::write_copy()
{
    const QString target = QFileDialog::getSaveFileName(this, title,
                                                        fix_dialog::proposed_path(set.folder));
    if (target.isEmpty())
        return;
    // The save dialog has asked before letting an existing file be chosen.
    const bool archive = fix_set::is_archive(target);
    const fix_set::Written written = fix_set::write(fixed, target, archive);
    if (!written.ok()) {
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
                         .arg(native_name::readable(target), written.report.summary()));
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
