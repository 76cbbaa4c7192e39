// The check panel driven through the real window: its summary and findings, scrolling to a
// finding, the marks and the margin guide over the pictures, the check following each rebuild
// with the grid's own pixels, and the hidden panel leaving the window as it was.

#include "animated_fixtures.h"
#include "check_fixtures.h"
#include "check_marks.h"
#include "check_panel.h"
#include "image_cache.h"
#include "reorder_item.h"
#include "set_check.h"
#include "test_support.h"
#include "viewer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace ui = test_support::ui;

using check_fixtures::clean_sticker;
using check_fixtures::draw_clean;
using check_fixtures::speck_sticker;
using check_fixtures::sticker_name;
using check_fixtures::transparent_image;
using test_support::Modals;
using test_support::settle;

namespace {

// A dark disc with a light fringe, as left by cutting a drawing out of a white background.
QImage halo_sticker()
{
    QImage image = transparent_image(QSize(120, 100));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#202020"));
    painter.drawEllipse(QPointF(60, 50), 30, 30);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
    painter.drawEllipse(QPointF(60, 50), 30.5, 30.5);
    return image;
}

// A clean set of count stickers with the faults named: "odd" makes 03.png 121 px wide, "specks"
// puts dots into 05.png, "halo" a fringe around 07.png.
bool write_set(const QString &folder, int count, const QStringList &faults)
{
    if (!check_fixtures::write_clean_set(folder, count))
        return false;
    const QDir dir(folder);
    if (faults.contains("odd") && !clean_sticker(3, QSize(121, 100)).save(dir.filePath("03.png")))
        return false;
    if (faults.contains("specks") && !speck_sticker().save(dir.filePath("05.png")))
        return false;
    if (faults.contains("halo") && !halo_sticker().save(dir.filePath("07.png")))
        return false;
    return true;
}

void open_window(Pellavo &window, const QString &folder)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(test_support::load_through_button(window, folder));
}

// The scroll area gives the grid widget its size once its own layout request comes round, a
// little after the rebuild.
bool grid_sized(const Pellavo &window)
{
    const QWidget *grid_widget = ui::grid_widget(window);
    const QSize viewport = ui::scroll(window)->viewport()->size();
    return grid_widget->size() == grid_widget->minimumSizeHint().expandedTo(viewport);
}

void show_panel(Pellavo &window)
{
    QVERIFY(!ui::check_panel(window)->isVisible());
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    QVERIFY(ui::btn_check(window)->isChecked());
    QVERIFY(settle(window));
    QVERIFY(ui::check_panel(window)->isVisible());
    QTRY_VERIFY(grid_sized(window));
}

void hide_panel(Pellavo &window)
{
    QTest::mouseClick(ui::btn_check(window), Qt::LeftButton);
    QVERIFY(!ui::btn_check(window)->isChecked());
    QVERIFY(settle(window));
    QVERIFY(!ui::check_panel(window)->isVisible());
    QTRY_VERIFY(grid_sized(window));
}

// On the box itself: the tick box is as wide as the panel, its text is not.
void click_guide(Pellavo &window)
{
    QCheckBox *guide = ui::margin_guide(window);
    QTest::mouseClick(guide, Qt::LeftButton, {}, QPoint(8, guide->height() / 2));
}

QList<CheckMarks *> marks_in_grid(const Pellavo &window)
{
    return ui::grid_widget(window)->findChildren<CheckMarks *>();
}

// The check as the command line runs it, for the same set in the window's order.
set_check::Report expected_report(const Pellavo &window, check_rules::Kind kind)
{
    set_check::Set set;
    set.folder = QFileInfo(window.stamp_paths().value(0)).path();
    set.stickers = window.stamp_paths();
    set.main_path = window.main_path();
    set.tab_path = window.tab_path();
    set.kind = kind;
    return set_check::check(set);
}

// The tree as lines: a file's group as "# name", each finding under it as its message.
QStringList tree_lines(const Pellavo &window)
{
    QStringList lines;
    QTreeWidget *tree = ui::findings_tree(window);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        lines << QStringLiteral("# ") + group->text(0);
        for (int j = 0; j < group->childCount(); ++j)
            lines << group->child(j)->text(0);
    }
    return lines;
}

QStringList report_lines(const set_check::Report &report, const QString &folder)
{
    QStringList lines;
    QString file;
    for (const set_check::Finding &finding : report.findings) {
        if (finding.file != file || lines.isEmpty()) {
            file = finding.file;
            lines << QStringLiteral("# ")
                             + (file == folder ? QStringLiteral("セット全体")
                                               : QFileInfo(file).fileName());
        }
        lines << finding.message;
    }
    return lines;
}

QTreeWidgetItem *finding_item(const Pellavo &window, const QString &file_name, int row = 0)
{
    QTreeWidget *tree = ui::findings_tree(window);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == file_name)
            return tree->topLevelItem(i)->child(row);
    }
    return nullptr;
}

CheckMarks *marks_of(const Pellavo &window, const QString &file_name)
{
    for (CheckMarks *marks : marks_in_grid(window)) {
        const QWidget *cell = marks->parentWidget()->parentWidget();
        for (const QLabel *label : cell->findChildren<QLabel *>()) {
            if (label->text() == file_name)
                return marks;
        }
    }
    return nullptr;
}

// The files whose pictures the grid does not show now: out of the grid, or too far from the view
// to be loaded.
QStringList not_in_grid(const Pellavo &window)
{
    QStringList paths = window.stamp_paths();
    for (const std::optional<QString> &extra : {window.main_path(), window.tab_path()}) {
        if (extra)
            paths.append(*extra);
    }
    QStringList missing;
    for (const QString &path : std::as_const(paths)) {
        const CheckMarks *marks = marks_of(window, QFileInfo(path).fileName());
        const auto *label = marks ? qobject_cast<const QLabel *>(marks->parentWidget()) : nullptr;
        if (!label || label->pixmap().isNull())
            missing.append(path);
    }
    return missing;
}

// Whether the cell or tile holding the marks lies wholly inside the scroll area's viewport.
bool fully_shown(const Pellavo &window, const QWidget *cell)
{
    const QWidget *viewport = ui::scroll(window)->viewport();
    const QRect where(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
    return viewport->rect().contains(where);
}

// Right-clicks the item, as a user opens its context menu, and gives the menu's action.
QAction *intended_action_on(const Pellavo &window, QTreeWidgetItem *item)
{
    QTreeWidget *tree = ui::findings_tree(window);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(item).center());
    if (tree->currentItem() != item || tree->contextMenuPolicy() != Qt::ActionsContextMenu)
        return nullptr;
    for (QAction *action : tree->actions()) {
        if (action->objectName() == QLatin1String("action_intended"))
            return action;
    }
    return nullptr;
}

// What the export asks first: its question's text when errors remain, else the save dialog's
// class. The dialog is cancelled either way.
QString export_asks(Pellavo &window)
{
    test_support::Modals modals;
    modals.then(test_support::Modals::click(QMessageBox::Cancel));
    QTest::mouseClick(ui::btn_export_zip(window), Qt::LeftButton);
    if (modals.seen.isEmpty())
        return QString();
    const test_support::Modals::Seen &first = modals.seen.first();
    return first.class_name == QLatin1String("QMessageBox") ? first.text : first.class_name;
}

QImage grab(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestCheckPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void button_and_panel_beside_the_grid();
    void summary_and_findings_data();
    void summary_and_findings();
    void selecting_a_finding_scrolls_to_it_data();
    void selecting_a_finding_scrolls_to_it();
    void marks_only_while_shown_data();
    void marks_only_while_shown();
    void hidden_panel_leaves_the_window_as_it_was();
    void margin_guide_draws_the_margin_and_the_pixels_found();
    void check_follows_each_rebuild_with_the_grids_pixels_data();
    void check_follows_each_rebuild_with_the_grids_pixels();
    void kind_selector_checks_again();
    void animated_kind_checks_the_frames();
    void a_finding_treated_as_intended_counts_nowhere();
    void unreadable_temp_folder_is_an_error();

private:
    std::optional<QTemporaryDir> dir;
};

void TestCheckPanel::init()
{
    dir.emplace();
    QVERIFY(dir->isValid());
}

void TestCheckPanel::button_and_panel_beside_the_grid()
{
    QVERIFY(write_set(dir->path(), 8, {}));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    QPushButton *button = ui::btn_check(window);
    QCOMPARE(button->text(), QStringLiteral("入稿チェック"));
    QVERIFY(button->isCheckable());
    // The top bar's last widget, right of all the others.
    QLayout *top = layout->itemAt(0)->layout();
    QCOMPARE(top->itemAt(top->count() - 1)->widget(), button);
    QVERIFY(button->x() > ui::btn_reorder_mode(window)->geometry().right());
    QVERIFY(!ui::check_panel(window)->isVisible());

    CHECKED(show_panel(window));
    CheckPanel *panel = ui::check_panel(window);
    QScrollArea *scroll = ui::scroll(window);
    QTRY_VERIFY(panel->geometry().left() > scroll->geometry().right());
    QCOMPARE(panel->geometry().top(), scroll->geometry().top());
    QVERIFY(panel->geometry().right() <= window.rect().right());
    QCOMPARE(panel->geometry().height(), scroll->geometry().height());
    // Top to bottom: the kind, the summary, the findings, the guide and the export.
    const QList<QWidget *> order = {ui::kind_selector(window), ui::summary_label(window),
                                    ui::findings_tree(window), ui::margin_guide(window),
                                    ui::btn_export_zip(window)};
    for (int i = 1; i < order.size(); ++i)
        QVERIFY(order[i - 1]->geometry().bottom() < order[i]->geometry().top());
    QCOMPARE(ui::margin_guide(window)->text(), QStringLiteral("余白ガイド"));
    QVERIFY(!ui::margin_guide(window)->isChecked());
    QCOMPARE(ui::btn_export_zip(window)->text(), QStringLiteral("申請用ZIPを書き出す"));
    QCOMPARE(ui::kind_selector(window)->count(), 4);
    QCOMPARE(ui::kind_selector(window)->itemText(0), QStringLiteral("スタンプ"));
    QCOMPARE(ui::kind_selector(window)->itemData(0).toString(), QStringLiteral("stickers"));
    QCOMPARE(ui::kind_selector(window)->itemText(1), QStringLiteral("絵文字"));
    QCOMPARE(ui::kind_selector(window)->itemData(1).toString(), QStringLiteral("emoji"));
    QCOMPARE(ui::kind_selector(window)->itemText(2), QStringLiteral("アニメーションスタンプ"));
    QCOMPARE(ui::kind_selector(window)->itemData(2).toString(), QStringLiteral("animated"));
    QCOMPARE(ui::kind_selector(window)->itemText(3), QStringLiteral("アニメーション絵文字"));
    QCOMPARE(ui::kind_selector(window)->itemData(3).toString(), QStringLiteral("animated-emoji"));

    // Hidden again, the window's layout is as it always was: the scroll area between the bars.
    CHECKED(hide_panel(window));
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->itemAt(1)->widget(), scroll);
    QCOMPARE(layout->itemAt(2)->widget(), ui::reorder_buttons_widget(window));
}

// A _temp_rename that cannot be listed may hold stickers: the panel says so as an error.
void TestCheckPanel::unreadable_temp_folder_is_an_error()
{
    QVERIFY(write_set(dir->path(), 8, {}));
    QVERIFY(check_fixtures::write_file(QDir(dir->path()).filePath("_temp_rename"), "09.png"));
    Pellavo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        Modals modals;
        modals.then(Modals::choose_folder(dir->path())).then(Modals::click(QMessageBox::Ok));
        QTest::mouseClick(ui::btn_load(window), Qt::LeftButton);
        QVERIFY(modals.unexpected.isEmpty());
        QCOMPARE(modals.answered, 2); // the folder, then the warning that it cannot be read
        QVERIFY(settle(window));
    }
    CHECKED(show_panel(window));
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 1件・警告 0件"));
    const QStringList lines = tree_lines(window);
    QCOMPARE(lines.value(0), QStringLiteral("# セット全体"));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("_temp_rename を読めません（フォルダでは"
                                                      "ありません）")),
             qPrintable(lines.value(1)));
}

void TestCheckPanel::summary_and_findings_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("groups"); // a file's line, then its first finding

    QTest::newRow("clean") << QStringList() << 8 << "問題は見つかりませんでした" << QStringList();
    QTest::newRow("odd width") << QStringList{"odd"} << 8 << "エラー 1件・警告 0件"
                               << QStringList{"# 03.png", "幅 121 px — 偶数にしてください"};
    QTest::newRow("odd width, specks, halo, wrong count")
            << QStringList{"odd", "specks", "halo"} << 9 << "エラー 2件・警告 2件"
            << QStringList{
                       "# セット全体",
                       "スタンプ 9 個 — 8・16・24・32・40 個のどれかにしてください",
                       "# 03.png",
                       "幅 121 px — 偶数にしてください",
                       "# 05.png",
                       "離れた小さな点 2 か所 (15, 15)、(100, 80) — 消し残しなら消してください"};
}

// The panel lists exactly what the check finds, by file, errors first, with value and limit.
void TestCheckPanel::summary_and_findings()
{
    QFETCH(QStringList, faults);
    QFETCH(int, count);
    QFETCH(QString, summary);
    QFETCH(QStringList, groups);

    QVERIFY(write_set(dir->path(), count, faults));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    CHECKED(show_panel(window));

    QCOMPARE(ui::summary_label(window)->text(), summary);
    QCOMPARE(ui::check_panel(window)->report().summary(), summary);
    const set_check::Report expected = expected_report(window, check_rules::Kind::Stickers);
    const QStringList lines = tree_lines(window);
    QCOMPARE(lines, report_lines(expected, dir->path()));
    for (qsizetype i = 0; i < groups.size(); i += 2) {
        const qsizetype at = lines.indexOf(groups[i]);
        QVERIFY2(at >= 0, qPrintable(groups[i]));
        QCOMPARE(lines.value(at + 1), groups[i + 1]);
    }

    // Within each file, errors before warnings; every finding carries its severity's icon.
    QTreeWidget *tree = ui::findings_tree(window);
    int finding = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        QVERIFY(group->isExpanded());
        bool warned = false;
        for (int j = 0; j < group->childCount(); ++j, ++finding) {
            const bool error = expected.findings[finding].severity == check_rules::Severity::Error;
            QVERIFY(!(error && warned));
            warned = warned || !error;
            QVERIFY(!group->child(j)->icon(0).isNull());
            QVERIFY(group->child(j)->toolTip(0).startsWith(error ? u"エラー" : u"警告"));
        }
    }
}

void TestCheckPanel::selecting_a_finding_scrolls_to_it_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// A finding on a sticker far down the grid brings its cell into view.
void TestCheckPanel::selecting_a_finding_scrolls_to_it()
{
    QFETCH(bool, reorder);
    QVERIFY(check_fixtures::write_clean_set(dir->path(), 24));
    Pellavo window;
    window.resize(1200, 700);
    CHECKED(open_window(window, dir->path()));
    // Faults in the first and the last sticker as the grid shows them.
    const QString first = window.stamp_paths().first();
    const QString last = window.stamp_paths().last();
    QVERIFY(clean_sticker(4, QSize(120, 101)).save(first));
    QVERIFY(clean_sticker(5, QSize(121, 100)).save(last));
    if (reorder) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(settle(window));
    }
    CHECKED(show_panel(window));
    QScrollBar *bar = ui::scroll(window)->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    const QString first_name = QFileInfo(first).fileName();
    const QString last_name = QFileInfo(last).fileName();
    CheckMarks *far = marks_of(window, last_name);
    CheckMarks *near = marks_of(window, first_name);
    QVERIFY(far && near);
    QWidget *far_cell = far->parentWidget()->parentWidget();
    QVERIFY(!fully_shown(window, far_cell));

    QTreeWidgetItem *item = finding_item(window, last_name);
    QVERIFY(item);
    QCOMPARE(item->text(0), QStringLiteral("幅 121 px — 偶数にしてください"));
    ui::findings_tree(window)->setCurrentItem(item);
    QTRY_VERIFY(fully_shown(window, far_cell));
    QVERIFY(bar->value() > 0);

    // The file's own line scrolls as well, back up to the first sticker.
    QTreeWidgetItem *group = finding_item(window, first_name)->parent();
    QCOMPARE(finding_item(window, first_name)->text(0),
             QStringLiteral("高さ 101 px — 偶数にしてください"));
    QTest::mouseClick(ui::findings_tree(window)->viewport(), Qt::LeftButton, {},
                      ui::findings_tree(window)->visualItemRect(group).center());
    QCOMPARE(ui::findings_tree(window)->currentItem(), group);
    QTRY_VERIFY(fully_shown(window, near->parentWidget()->parentWidget()));
    QCOMPARE(bar->value(), 0);

    // A rebuild keeps the chosen line chosen, without scrolling on its own.
    bar->setValue(bar->maximum() / 2);
    window.request_redraw();
    QVERIFY(settle(window));
    QCOMPARE(ui::findings_tree(window)->currentItem()->text(0), first_name);
    QCOMPARE(bar->value(), bar->maximum() / 2);
}

void TestCheckPanel::marks_only_while_shown_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// Red on a file with an error, yellow on one with warnings only, nothing on a clean one; and none
// at all before the panel is shown or after it is hidden.
void TestCheckPanel::marks_only_while_shown()
{
    QFETCH(bool, reorder);
    QVERIFY(write_set(dir->path(), 8, {"odd", "specks"}));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    if (reorder) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(settle(window));
    }
    QVERIFY(marks_in_grid(window).isEmpty());
    const int widgets_before = int(ui::grid_widget(window)->findChildren<QWidget *>().size());

    CHECKED(show_panel(window));
    // One on every picture: the stickers, and in reorder mode main and tab too.
    QCOMPARE(marks_in_grid(window).size(), reorder ? 10 : 8);
    QCOMPARE(ui::check_panel(window)->marks().size(), marks_in_grid(window).size());
    for (CheckMarks *marks : marks_in_grid(window)) {
        QCOMPARE(marks->geometry(), marks->parentWidget()->rect());
        QVERIFY(marks->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    const QList<std::pair<QString, QColor>> expected = {{"03.png", CheckMarks::error_colour},
                                                        {"05.png", CheckMarks::warning_colour}};
    for (const auto &[name, colour] : expected) {
        CheckMarks *marks = marks_of(window, name);
        QVERIFY2(marks, qPrintable(name));
        QVERIFY(marks->marks().worst.has_value());
        const QRect badge = marks->badge_rect();
        QVERIFY(!badge.isEmpty());
        const QImage picture = grab(marks->parentWidget());
        // Beside the "!" in the middle of the badge.
        QCOMPARE(picture.pixelColor(badge.center() + QPoint(-5, 3)).name(), colour.name());
    }
    CheckMarks *clean = marks_of(window, "01.png");
    QVERIFY(clean);
    QVERIFY(!clean->marks().worst);
    QVERIFY(clean->badge_rect().isEmpty());

    CHECKED(hide_panel(window));
    QVERIFY(marks_in_grid(window).isEmpty());
    QVERIFY(ui::check_panel(window)->marks().isEmpty());
    QCOMPARE(int(ui::grid_widget(window)->findChildren<QWidget *>().size()), widgets_before);
}

// With the panel shown and hidden again, the window shows the very pixels it showed before.
void TestCheckPanel::hidden_panel_leaves_the_window_as_it_was()
{
    QVERIFY(write_set(dir->path(), 8, {"odd"}));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    // No button under the mouse or with the focus, in either picture.
    auto neutral = [&window] {
        QTest::mouseMove(ui::scroll(window)->viewport(), QPoint(2, 2));
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QVERIFY(settle(window));
        QTRY_VERIFY(grid_sized(window));
    };
    CHECKED(neutral());
    const QImage before = grab(&window);
    const QString style_before = ui::grid_widget(window)->styleSheet();

    CHECKED(show_panel(window));
    CHECKED(hide_panel(window));
    CHECKED(neutral());
    QCOMPARE(ui::grid_widget(window)->styleSheet(), style_before);
    QCOMPARE(grab(&window), before);
}

// Off, the marks are only the badge; on, the margin the rules ask for, the canvas's edge, the
// specks and the halo pixels are drawn over the picture, where the check found them.
void TestCheckPanel::margin_guide_draws_the_margin_and_the_pixels_found()
{
    QVERIFY(write_set(dir->path(), 8, {"specks", "halo"}));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    QLabel *speck_label = nullptr;
    for (QLabel *label : ui::grid_widget(window)->findChildren<QLabel *>("img_label")) {
        if (label->parentWidget()->findChild<QLabel *>("name_label")->text() == "05.png")
            speck_label = label;
    }
    QVERIFY(speck_label);
    const QImage plain = grab(speck_label);

    CHECKED(show_panel(window));
    QVERIFY(test_support::scroll_to(window, marks_of(window, "05.png")->parentWidget()));
    CheckMarks *specks = marks_of(window, "05.png");
    CheckMarks *halo = marks_of(window, "07.png");
    QVERIFY(specks && halo);
    QVERIFY(!specks->guide());
    QCOMPARE(specks->marks().image_size, QSize(120, 100));
    QCOMPARE(specks->marks().margin, 10);
    QCOMPARE(specks->marks().specks, QList<QRect>({QRect(15, 15, 1, 1), QRect(100, 80, 1, 1)}));
    QVERIFY(!halo->marks().halo.isEmpty());

    // Where the picture is: the label's pixmap, centred.
    const QLabel *label = qobject_cast<QLabel *>(specks->parentWidget());
    QVERIFY(label);
    const QSize shown_size = label->pixmap().size();
    QCOMPARE(specks->picture_rect().size().toSize(), shown_size);
    QCOMPARE(specks->picture_rect().center(), QRectF(label->contentsRect()).center());

    // Guide off: the picture as it was, but for the badge.
    const QImage off = grab(specks->parentWidget());
    QCOMPARE(off.size(), plain.size());
    for (int y = 0; y < off.height(); ++y) {
        for (int x = 0; x < off.width(); ++x) {
            if (!specks->badge_rect().contains(x, y) && off.pixel(x, y) != plain.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 changed").arg(x).arg(y)));
        }
    }

    CHECKED(click_guide(window));
    QVERIFY(ui::margin_guide(window)->isChecked());
    for (CheckMarks *marks : marks_in_grid(window))
        QVERIFY(marks->guide());
    QTRY_VERIFY(grab(specks->parentWidget()) != off);
    const QImage on = grab(specks->parentWidget());
    auto changed_near = [&](const QImage &a, const QImage &b, const QRectF &area) {
        const QRect box = area.toAlignedRect().adjusted(-1, -1, 1, 1);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                if (a.valid(x, y) && a.pixel(x, y) != b.pixel(x, y))
                    return true;
            }
        }
        return false;
    };
    // The margin's line, 10 px of the file inside its edge, at the middle of its top side.
    const QRectF margin = specks->shown(QRect(10, 10, 100, 80));
    QVERIFY(changed_near(on, off, QRectF(margin.center().x(), margin.top(), 1, 1)));
    QVERIFY(changed_near(on, off,
                         QRectF(specks->picture_rect().center().x(), specks->picture_rect().top(),
                                1, 1)));
    // A ring around each speck, and nothing drawn far from the guide and the specks.
    for (const QRect &speck : specks->marks().specks)
        QVERIFY(changed_near(on, off, specks->shown(speck).adjusted(-8, -8, 8, 8)));
    QVERIFY(!changed_near(on, off, specks->shown(QRect(52, 42, 16, 16))));

    const QImage halo_on = grab(halo->parentWidget());
    CHECKED(click_guide(window));
    QTRY_VERIFY(!halo->guide());
    const QImage halo_off = grab(halo->parentWidget());
    for (const QRect &run : halo->marks().halo)
        QVERIFY(changed_near(halo_on, halo_off, halo->shown(run)));
}

void TestCheckPanel::check_follows_each_rebuild_with_the_grids_pixels_data()
{
    QTest::addColumn<bool>("reorder");
    QTest::newRow("gallery") << false;
    QTest::newRow("reorder mode") << true;
}

// A file changed on disk is checked as it is now at the next rebuild, from the pixels the grid
// decoded for it: the check decodes only what the grid does not show.
void TestCheckPanel::check_follows_each_rebuild_with_the_grids_pixels()
{
    QFETCH(bool, reorder);
    QVERIFY(write_set(dir->path(), 8, {"odd"}));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    if (reorder) {
        QTest::mouseClick(ui::btn_reorder_mode(window), Qt::LeftButton);
        QVERIFY(settle(window));
    }
    CHECKED(show_panel(window));
    CheckPanel *panel = ui::check_panel(window);
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 1件・警告 0件"));
    QStringList not_shown = not_in_grid(window);
    if (!reorder) {
        QVERIFY(not_shown.contains(*window.main_path()));
        QVERIFY(not_shown.contains(*window.tab_path()));
    }
    const auto sorted = [](QStringList paths) {
        paths.sort();
        return paths;
    };
    QCOMPARE(sorted(panel->decoded_by_check()), sorted(not_shown));

    const QString odd = QDir(dir->path()).filePath("03.png");
    const QString clean = QDir(dir->path()).filePath("04.png");
    QVERIFY(test_support::scroll_to(window, marks_of(window, "03.png")->parentWidget()));
    QVERIFY(!window.image_cache().decoded(odd).isNull());
    QVERIFY(clean_sticker(3, QSize(120, 100)).save(odd)); // fixed on disk
    QVERIFY(window.image_cache().decoded(odd).isNull());  // no longer what the grid decoded
    // ... and 04.png given specks in the same second.
    QVERIFY(speck_sticker().save(clean));
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 1件・警告 0件"));

    window.resize(window.width() - 20, window.height()); // any rebuild
    QVERIFY(settle(window));
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 0件・警告 1件"));
    QCOMPARE(tree_lines(window),
             QStringList(
                     {"# 04.png",
                      "離れた小さな点 2 か所 (15, 15)、(100, 80) — 消し残しなら消してください"}));
    QVERIFY(!window.image_cache().decoded(odd).isNull()); // the grid decoded it again
    // The view may have moved on since the check began; what it decoded again is not among them.
    QVERIFY(!panel->decoded_by_check().contains(odd));
    if (!reorder) {
        QVERIFY(panel->decoded_by_check().contains(*window.main_path()));
        QVERIFY(panel->decoded_by_check().contains(*window.tab_path()));
    }
    QCOMPARE(marks_of(window, "04.png")->marks().worst, check_rules::Severity::Warning);
    QVERIFY(!marks_of(window, "03.png")->marks().worst);

    // A file that vanished is not taken from the cache either.
    QVERIFY(QFile::remove(clean));
    window.resize(window.width() + 20, window.height());
    QVERIFY(settle(window));
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("エラー 1件・警告 0件"));
    QCOMPARE(ui::findings_tree(window)->topLevelItem(0)->text(0), QStringLiteral("04.png"));
}

// The kind chosen in the panel is the kind checked: an emoji set is fine as emoji.
void TestCheckPanel::kind_selector_checks_again()
{
    QVERIFY(check_fixtures::write_clean_emoji(dir->path(), 8));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    CHECKED(show_panel(window));
    QCOMPARE(ui::check_panel(window)->kind(), check_rules::Kind::Stickers);
    QCOMPARE(tree_lines(window),
             report_lines(expected_report(window, check_rules::Kind::Stickers), dir->path()));
    QVERIFY(ui::check_panel(window)->report().errors > 0);

    ui::kind_selector(window)->setCurrentIndex(1);
    QVERIFY(settle(window));
    QCOMPARE(ui::check_panel(window)->kind(), check_rules::Kind::Emoji);
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("問題は見つかりませんでした"));
    QVERIFY(ui::findings_tree(window)->topLevelItemCount() == 0);
    // No margin guide for emoji, which fill their image.
    for (CheckMarks *marks : marks_in_grid(window)) {
        QCOMPARE(marks->marks().margin, 0);
        QVERIFY(!marks->marks().worst);
    }
}

// An animated set passes as animated stickers, and as still stickers it is all APNGs.
void TestCheckPanel::animated_kind_checks_the_frames()
{
    QVERIFY(animated_fixtures::write_clean_animated_set(dir->path(), 8));
    Pellavo window;
    CHECKED(open_window(window, dir->path()));
    CHECKED(show_panel(window));
    QVERIFY(ui::check_panel(window)->report().errors >= 9); // main and eight stickers

    ui::kind_selector(window)->setCurrentIndex(2);
    QVERIFY(settle(window));
    QCOMPARE(ui::check_panel(window)->kind(), check_rules::Kind::Animated);
    QCOMPARE(ui::summary_label(window)->text(), QStringLiteral("問題は見つかりませんでした"));

    // A frame too close to the edge is told by its number, and checked again on a rebuild.
    QList<apng_chunks::Frame> frames = animated_fixtures::clean_frames(7);
    QImage near_edge = check_fixtures::transparent_image(animated_fixtures::sticker_size);
    QPainter painter(&near_edge);
    check_fixtures::draw_clean(painter, QRectF(14, 4, 222, 182), 0, 7);
    painter.end();
    frames[3].image = near_edge;
    QVERIFY(check_fixtures::write_file(QDir(dir->path()).filePath("08.png"),
                                       animated_fixtures::animation(frames)));
    window.resize(window.width() - 20, window.height());
    QVERIFY(settle(window));
    QCOMPARE(tree_lines(window),
             QStringList({"# 08.png", "フレーム 4: 余白 4 px（上）— 10 px ほど空けてください"}));
}

// 「意図的として扱う」 on a finding sets it apart, greyed, at the end: it counts in neither the
// summary, the marks nor the export's question, through rebuilds and a change of kind and back,
// until it is taken back or another folder is loaded.
void TestCheckPanel::a_finding_treated_as_intended_counts_nowhere()
{
    QVERIFY(write_set(dir->path(), 8, {"odd", "specks"}));
    QTemporaryDir other;
    QVERIFY(write_set(other.path(), 8, {"odd", "specks"}));
    Pellavo window;
    window.resize(1200, 800);
    CHECKED(open_window(window, dir->path()));
    CHECKED(show_panel(window));
    QLabel *summary = ui::summary_label(window);
    QTreeWidget *tree = ui::findings_tree(window);
    const QString odd = QStringLiteral("幅 121 px — 偶数にしてください");
    QCOMPARE(summary->text(), QStringLiteral("エラー 1件・警告 1件"));
    QCOMPARE(marks_of(window, "03.png")->marks().worst, check_rules::Severity::Error);
    QVERIFY(export_asks(window).contains(QStringLiteral("エラーが 1件")));

    // A group's line is no finding: the action is there but does nothing.
    QAction *action = intended_action_on(window, finding_item(window, "03.png")->parent());
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("意図的として扱う"));
    QVERIFY(!action->isEnabled());

    action = intended_action_on(window, finding_item(window, "03.png"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QVERIFY(action->isCheckable() && !action->isChecked());
    action->trigger();
    QTRY_COMPARE(summary->text(), QStringLiteral("エラー 0件・警告 1件"));
    QCOMPARE(ui::check_panel(window)->report().errors, 0);
    const QStringList set_apart = {"# 05.png",
                                   "離れた小さな点 2 か所 (15, 15)、(100, 80) — "
                                   "消し残しなら消してください",
                                   "# 意図的として扱う項目", "03.png: " + odd};
    QCOMPARE(tree_lines(window), set_apart);
    QTreeWidgetItem *group = tree->topLevelItem(1);
    const QColor grey = ui::check_panel(window)->palette().color(QPalette::Disabled, QPalette::Text);
    QCOMPARE(group->foreground(0).color(), grey);
    QCOMPARE(group->child(0)->foreground(0).color(), grey);
    // The chosen line follows the finding into its new group, the action now checked.
    QCOMPARE(tree->currentItem(), group->child(0));
    QVERIFY(action->isChecked());
    QVERIFY(!marks_of(window, "03.png")->marks().worst);
    QCOMPARE(marks_of(window, "05.png")->marks().worst, check_rules::Severity::Warning);
    QCOMPARE(export_asks(window), QStringLiteral("QFileDialog"));

    // The check runs again after every rebuild and with another kind; the finding stays apart.
    window.request_redraw();
    QVERIFY(settle(window));
    ui::kind_selector(window)->setCurrentIndex(1);
    QVERIFY(settle(window));
    QVERIFY(summary->text() != QStringLiteral("エラー 0件・警告 1件"));
    ui::kind_selector(window)->setCurrentIndex(0);
    QVERIFY(settle(window));
    QCOMPARE(summary->text(), QStringLiteral("エラー 0件・警告 1件"));
    QCOMPARE(tree_lines(window), set_apart);

    // Taken back, it is where it was and counts again.
    action = intended_action_on(window, tree->topLevelItem(1)->child(0));
    QVERIFY(action && action->isChecked());
    action->trigger();
    QCOMPARE(summary->text(), QStringLiteral("エラー 1件・警告 1件"));
    QCOMPARE(finding_item(window, "03.png")->text(0), odd);
    QCOMPARE(marks_of(window, "03.png")->marks().worst, check_rules::Severity::Error);
    QVERIFY(!action->isChecked());

    // Treated as intended again, then another folder: nothing is kept for it.
    intended_action_on(window, finding_item(window, "03.png"))->trigger();
    QCOMPARE(summary->text(), QStringLiteral("エラー 0件・警告 1件"));
    QVERIFY(test_support::load_through_button(window, other.path()));
    QTRY_COMPARE(summary->text(), QStringLiteral("エラー 1件・警告 1件"));
    QVERIFY(!tree_lines(window).contains("# 意図的として扱う項目"));
}

QTEST_MAIN(TestCheckPanel)
#include "tst_check_panel.moc"
