// Each family of the check's rules on its own, from the facts it reads, without files: the
// family reports exactly its rules, and nothing of another's.

#include "format_rules.h"
#include "pixel_rules.h"
#include "png_facts.h"
#include "set_rules.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

using set_check::Findings;
using set_check::Kind;
using set_check::Role;
using set_check::Rule;

// Table-driven tests build the inputs of the check's size, pixel and set functions in memory, call
// those functions directly and compare the names of the rules reported. Each data method fills a
// table of inputs and expected names, and the test of the same name runs once per row with a fresh
// Findings. Pixel rows paint their own images and pair them with hand-made PNG facts. Set rows use
// path strings only. Kind and Role are declared as metatypes, outside any namespace, because test
// columns store their values in QVariant-like form and QFETCH reads them back by type.
Q_DECLARE_METATYPE(set_check::Kind)
Q_DECLARE_METATYPE(set_check::Role)

namespace {

// Keeps the order and any duplicates of the findings, so a comparison with this list fails on an
// extra, repeated or reordered rule as well as on a missing one.
QStringList rule_names(const Findings &findings)
{
    QStringList names;
    for (const set_check::Finding &finding : findings.list)
        names.append(check_rules::name(finding.rule));
    return names;
}

// Stands in for reading a real file: the facts of an 8-bit PNG with colour and alpha, with
// signature and header marked as found. Every other field keeps its default, so a rule that needs
// another fact must have it set here.
png_facts::Facts rgba_facts(int width, int height)
{
    png_facts::Facts facts;
    facts.signature = facts.header = true;
    facts.width = width;
    facts.height = height;
    facts.bit_depth = 8;
    facts.colour_type = 6;
    return facts;
}

// The shape is filled without antialiasing, so its pixels are fully opaque and the rest stay fully
// clear. An empty shape leaves the whole canvas clear.
QImage drawing(const QSize &canvas, const QRect &shape)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(shape, QColor(40, 90, 200));
    return image;
}

} // namespace

class TestCheckFamilies : public QObject
{
    Q_OBJECT

private slots:
    void size_rules_data();
    void size_rules();
    void pixel_rules_data();
    void pixel_rules();
    void pixel_heuristics_data();
    void pixel_heuristics();
    void set_rules_data();
    void set_rules();
};

void TestCheckFamilies::size_rules_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Role>("role");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("rules");

    QTest::newRow("sticker at the limits")
            << Kind::Stickers << Role::Sticker << QSize(370, 320) << QStringList();
    // Both sides are even, so only the two upper limits are broken and "even" stays out of the
    // list.
    QTest::newRow("sticker twice the size")
            << Kind::Stickers << Role::Sticker << QSize(740, 640) << QStringList{"width", "height"};
    QTest::newRow("odd width") << Kind::Stickers << Role::Sticker << QSize(301, 300)
                               << QStringList{"even"};
    // The height 241 is odd as well, yet only "main-size" is expected: a main image is held to its
    // exact size, not to the rule for even sides.
    QTest::newRow("main of another size")
            << Kind::Stickers << Role::Main << QSize(240, 241) << QStringList{"main-size"};
    QTest::newRow("tab at its size")
            << Kind::Stickers << Role::Tab << QSize(96, 74) << QStringList();
    QTest::newRow("emoji not square")
            << Kind::Emoji << Role::Sticker << QSize(180, 170) << QStringList{"height"};
    QTest::newRow("animated too short")
            << Kind::Animated << Role::Sticker << QSize(200, 200) << QStringList{"long-side"};
    QTest::newRow("animated emoji at its size")
            << Kind::AnimatedEmoji << Role::Sticker << QSize(180, 180) << QStringList();
    // 181 and 179 miss 180 from either side and both are odd, so this row also proves that "even"
    // is not reported for this kind.
    QTest::newRow("animated emoji one pixel off, no even size asked")
            << Kind::AnimatedEmoji << Role::Sticker << QSize(181, 179)
            << QStringList{"width", "height"};
}

void TestCheckFamilies::size_rules()
{
    QFETCH(Kind, kind);
    QFETCH(Role, role);
    QFETCH(QSize, size);
    QFETCH(QStringList, rules);
    Findings findings(kind);
    set_check::check_size(findings, QStringLiteral("/set/01.png"),
                          rgba_facts(size.width(), size.height()), role);
    QCOMPARE(rule_names(findings), rules);
}

void TestCheckFamilies::pixel_rules_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QStringList>("rules");

    const QSize canvas(200, 200);
    // The shape covers pixels 30 to 169 both ways, which leaves 30 clear pixels on every side.
    QTest::newRow("drawing with room") << drawing(canvas, QRect(30, 30, 140, 140)) << QStringList();
    QTest::newRow("nothing visible") << drawing(canvas, QRect()) << QStringList{"empty"};
    // The shape also touches all four edges, but with no clear pixel at all the expected result is
    // "transparency" alone, without "margin".
    QTest::newRow("no clear pixel")
            << drawing(canvas, QRect(0, 0, 200, 200)) << QStringList{"transparency"};
    // Only the left side is tight, at 2 px; 30 px stay free above and 58 px to the right.
    QTest::newRow("drawing 2 px from the edge")
            << drawing(canvas, QRect(2, 30, 140, 140)) << QStringList{"margin"};
}

void TestCheckFamilies::pixel_rules()
{
    QFETCH(QImage, image);
    QFETCH(QStringList, rules);
    Findings findings(Kind::Stickers);
    set_check::check_pixels(findings, QStringLiteral("/set/01.png"), image,
                            rgba_facts(image.width(), image.height()), Role::Sticker);
    QCOMPARE(rule_names(findings), rules);
}

// A blue disc on a clear 200 x 200 canvas, and what else the row paints.
QImage disc_and(const std::function<void(QPainter &)> &more, int radius = 50)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    more(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 200));
    painter.drawEllipse(QPointF(100, 100), radius, radius);
    return image;
}

void TestCheckFamilies::pixel_heuristics_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QStringList>("rules");

    // With radius 96 the disc reaches from 4 to 196, just as the card does, so it meets the card's
    // sides and leaves only the corners of the card showing.
    QTest::newRow("a light card the drawing touches")
            << disc_and([](QPainter &p) { p.fillRect(QRect(4, 4, 192, 192), Qt::white); }, 96)
            << QStringList{"ring"};
    // The white square starts at 14 and the cream one at 17, leaving a 3 px white frame that must
    // not be taken for a leftover ring.
    QTest::newRow("a card with a frame of its own") << disc_and([](QPainter &p) {
        p.fillRect(QRect(14, 14, 172, 172), Qt::white);
        p.fillRect(QRect(17, 17, 166, 166), QColor("#FFF4D6"));
    }) << QStringList();
    QTest::newRow("a rectangle of background at alpha 8") << disc_and([](QPainter &p) {
        p.fillRect(QRect(4, 4, 192, 192), QColor(255, 255, 255, 8));
    }) << QStringList{"ring"};
    // Paired with the next row: the same fill over the whole canvas counts as missing transparency
    // at alpha 8 but as a ring at alpha 40.
    QTest::newRow("the whole canvas at alpha 8") << disc_and([](QPainter &p) {
        p.fillRect(QRect(0, 0, 200, 200), QColor(255, 255, 255, 8));
    }) << QStringList{"transparency"};
    QTest::newRow("the whole canvas at alpha 40") << disc_and([](QPainter &p) {
        p.fillRect(QRect(0, 0, 200, 200), QColor(255, 255, 255, 40));
    }) << QStringList{"ring"};
    // Four separate dots give one "specks" finding, not four. Each lies at least 16 px from the
    // edge, so "margin" stays quiet.
    QTest::newRow("four taps anywhere") << disc_and([](QPainter &p) {
        for (const QPoint &at : {QPoint(20, 24), QPoint(170, 16), QPoint(30, 172), QPoint(178, 150)})
            p.fillRect(QRect(at, QSize(2, 2)), QColor(40, 30, 30));
    }) << QStringList{"specks"};
    // The five dots have their centres at x = 76 to 124 and y = 156, just below the disc that ends
    // at y = 150. The lone 2 x 1 mark near the top left corner is the stray.
    QTest::newRow("a stray beside round details of the drawing") << disc_and([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 30, 30));
        for (int k = 0; k < 5; ++k)
            p.drawEllipse(QPointF(76 + 12 * k, 156), 1.8, 1.8);
        p.fillRect(QRect(24, 20, 2, 1), QColor(40, 30, 30));
    }) << QStringList{"specks"};
    // Seven dots sit 72 px from the centre, 22 px outside the disc, at steps of 0.9 radians. They
    // are about as small as the details in the row above, but spaced evenly round the drawing they
    // must not count as specks.
    QTest::newRow("sparkles round the drawing") << disc_and([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(245, 197, 24));
        for (int k = 0; k < 7; ++k)
            p.drawEllipse(QPointF(100 + 72 * std::cos(k * 0.9), 100 + 72 * std::sin(k * 0.9)), 1.6,
                          1.6);
    }) << QStringList();
    // These marks cover 3 and 4 pixels, no more than the opaque 2 x 2 taps above; their alpha of
    // 22 and 14 is what keeps them from being reported.
    QTest::newRow("wisps too faint to be specks") << disc_and([](QPainter &p) {
        p.fillRect(QRect(30, 20, 1, 3), QColor(250, 150, 40, 22));
        p.fillRect(QRect(160, 30, 2, 2), QColor(250, 150, 40, 14));
    }) << QStringList();
    // The white disc of radius 51.7 lies under the blue one of radius 50, so only the 1.7 px rim
    // shows.
    QTest::newRow("a white border 1.7 px wide") << disc_and([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(100, 100), 51.7, 51.7);
    }) << QStringList();
}

void TestCheckFamilies::pixel_heuristics()
{
    QFETCH(QImage, image);
    QFETCH(QStringList, rules);
    Findings findings(Kind::Stickers);
    // The facts take their size from the image itself, so the two inputs cannot disagree.
    set_check::check_pixels(findings, QStringLiteral("/set/01.png"), image,
                            rgba_facts(image.width(), image.height()), Role::Sticker);
    QCOMPARE(rule_names(findings), rules);
}

void TestCheckFamilies::set_rules_data()
{
    QTest::addColumn<QStringList>("stickers");
    QTest::addColumn<bool>("with_main");
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<QStringList>("rules");

    // Builds 01.png to 08.png, padded to two digits.
    QStringList eight;
    for (int n = 1; n <= 8; ++n)
        eight.append(QStringLiteral("%1.png").arg(n, 2, 10, QLatin1Char('0')));
    QTest::newRow("complete") << eight << true << QStringList() << QStringList();
    QTest::newRow("no main") << eight << false << QStringList() << QStringList{"main-missing"};
    // 01.png to 07.png still run without a gap, so only the number of stickers is wrong.
    QTest::newRow("seven") << eight.mid(0, 7) << true << QStringList() << QStringList{"count"};
    // A copy, so the rows that use the original list keep their 08.png. The count stays at eight
    // and only the name is at fault.
    QStringList renamed = eight;
    renamed[7] = QStringLiteral("last.png");
    QTest::newRow("one out of the numbering")
            << renamed << true << QStringList() << QStringList{"names"};
    // The main path is still set, so the capitalised name reaches the check only through the
    // folder listing.
    QTest::newRow("Main.png in capitals")
            << eight << true << QStringList{"Main.png"} << QStringList{"name-case"};
}

void TestCheckFamilies::set_rules()
{
    QFETCH(QStringList, stickers);
    QFETCH(bool, with_main);
    QFETCH(QStringList, listing);
    QFETCH(QStringList, rules);
    set_check::Set set;
    set.folder = QStringLiteral("/set");
    for (const QString &name : std::as_const(stickers))
        set.stickers.append(set.folder + QLatin1Char('/') + name);
    // Without this the path stays unset, which is how a set says it has no main image.
    if (with_main)
        set.main_path = set.folder + QStringLiteral("/main.png");
    set.tab_path = set.folder + QStringLiteral("/tab.png");
    Findings findings(Kind::Stickers);
    // Both checks add to the same findings, so each row must satisfy the two together, and their
    // order is the order of the names compared.
    set_check::check_set_level(findings, set, listing);
    set_check::check_names(findings, set);
    QCOMPARE(rule_names(findings), rules);
}

// No GUI application is needed, since the tests paint only plain shapes into QImage; drawing text
// would need one for its fonts.
QTEST_GUILESS_MAIN(TestCheckFamilies)
#include "tst_check_families.moc"
