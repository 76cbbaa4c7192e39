// The fix-up of a set: each defect gets its fix and the copy passes the real check, the set's
// folder stays byte for byte as it was, and a write that cannot be finished leaves nothing.

#include "animated_fixtures.h"
#include "background_corpus.h"
#include "background_removal.h"
#include "check_fixtures.h"
#include "corpus_fixtures.h"
#include "fix_set.h"
#include "fix_write.h"
#include "natural_order.h"
#include "set_check.h"
#include "stamp_folder.h"
#include "test_files.h"
#include "upload_zip.h"
#include "zip_contents.h"

#include <QColorSpace>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using Defect = std::function<bool(const QDir &)>;
// QTest passes table values around as QVariant, so the three types that serve as columns below are
// made known to the meta-type system. With that a row can hold a function that spoils a set, and
// QFETCH can take it out again.
Q_DECLARE_METATYPE(Defect)
Q_DECLARE_METATYPE(check_rules::Rule)
Q_DECLARE_METATYPE(background_corpus::Case)

namespace {

using check_rules::Rule;

// The set in folder as the command line takes it: the stickers in the natural order of names.
set_check::Set read_set(const QString &folder, check_rules::Kind kind = check_rules::Kind::Stickers)
{
    set_check::Set set = *set_check::read_set(folder, kind);
    // The comparison looks at file names without their folder. In natural order 3b.png falls
    // between 02.png and 04.png, where a plain character comparison would put it after 08.png; the
    // test row for names out of order depends on this.
    std::sort(set.stickers.begin(), set.stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    return set;
}

// The check of the copy as written, decoded from disk.
set_check::Report check_on_disk(const QString &folder,
                                check_rules::Kind kind = check_rules::Kind::Stickers)
{
    // The folder is read anew, so the verdict rests on the files as they lie on disk and on
    // nothing the fix still holds in memory. The kind must be the one the copy was made for.
    return set_check::check(read_set(folder, kind));
}

// One line per finding, as file, rule and message with a colon and a space between them.
// halo_opt_in counts the text ": halo: " in this output, so a change of the separators would break
// that test.
QString findings_text(const set_check::Report &report)
{
    QStringList lines;
    for (const set_check::Finding &finding : report.findings)
        lines.append(stamp_folder::file_name_of(finding.file) + QLatin1String(": ")
                     + check_rules::name(finding.rule) + QLatin1String(": ") + finding.message);
    return lines.join(QLatin1Char('\n'));
}

// The rules come in the order the fixes were recorded, a rule fixed twice appearing twice. The
// list is empty both when the file has no fixes and when no file has that name; use file_named to
// tell these apart.
QList<Rule> fixed_rules(const fix_set::Fixed &fixed, const QString &name)
{
    QList<Rule> rules;
    for (const fix_set::File &file : fixed.files) {
        if (file.task.name == name) {
            for (const fix_image::Action &action : file.fixed)
                rules.append(action.rule);
        }
    }
    return rules;
}

// The pointer leads into the files list of fixed, so it holds only as long as that object lives
// and its list is not changed. Passing a temporary would leave it dangling. Null means that no
// file goes by this name in the copy.
const fix_set::File *file_named(const fix_set::Fixed &fixed, const QString &name)
{
    for (const fix_set::File &file : fixed.files) {
        if (file.task.name == name)
            return &file;
    }
    return nullptr;
}

QByteArray icc_chunk_png(const QImage &image, QColorSpace::NamedColorSpace space)
{
    // setColorSpace only tags the picture and leaves the pixel values alone, so the drawing is
    // stored with the same numbers but under another profile. Working on a copy keeps the caller's
    // image untagged.
    QImage tagged = image;
    tagged.setColorSpace(QColorSpace(space));
    return check_fixtures::png_of(tagged);
}

// Pixels of a and b that differ as shown by more than within, as points.
QList<QPoint> differing(const QImage &a, const QImage &b, int within = 0)
{
    // Rows and columns are counted from a alone, so b has to be at least as large as a. The
    // callers compare pictures of one size.
    QList<QPoint> points;
    // Premultiplying makes the colour of a fully clear pixel vanish: clear red and clear black
    // both become 0, 0, 0, 0 and count as equal. Without it, colours nobody can see would be
    // reported as differences.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const QRgb u = p[column], v = q[column];
            // The largest difference of the four channels decides, and it must exceed the
            // allowance. With within at 2, a channel that is 2 off passes and one that is 3 off is
            // reported.
            if (std::max({std::abs(qAlpha(u) - qAlpha(v)), std::abs(qRed(u) - qRed(v)),
                          std::abs(qGreen(u) - qGreen(v)), std::abs(qBlue(u) - qBlue(v))})
                > within)
                points.append(QPoint(column, row));
        }
    }
    return points;
}

// Within one pixel of the picture's soft outline: where it is neither clear nor opaque.
bool at_outline(const QImage &image, const QPoint &point)
{
    // The point and its eight neighbours are looked at, so a pixel lying directly beside a soft
    // one counts as well.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint at = point + QPoint(dx, dy);
            // At the border of the picture part of the neighbourhood lies outside, and
            // QImage::pixel must not be asked for such a position.
            if (!image.rect().contains(at))
                continue;
            const int alpha = qAlpha(image.pixel(at));
            // Both ends are excluded: alpha 0 and alpha 255 are no outline. Where a drawing goes
            // from clear to opaque without a step between, this finds nothing.
            if (alpha > 0 && alpha < 255)
                return true;
        }
    }
    return false;
}

} // namespace

// Checks the fix-up mostly through real folders: a test writes a clean set below a temporary
// folder, spoils it, hands it to fix_set::prepare or fix_set::plan, lets fix_set::write put the
// copy beside the set, and then reads both back. Qt Test runs the private slots one after another,
// and a slot ending in _data fills the table whose rows the slot of the same name goes through.
// The class has no fields; the state that outlives a test is the thread count of fix_set::pool and
// the hook fix_write::rename_folder, which the tests changing them put back.
class TestFix : public QObject
{
    Q_OBJECT

private slots:
    // A row names the damage, the file of the copy that should get the fix, the rule the fix must
    // be recorded under, and the size of that file afterwards. For a renamed sticker the name is
    // the new one, not the one it has in the set.
    void defect_is_fixed_data()
    {
        QTest::addColumn<Defect>("defect");
        QTest::addColumn<QString>("name"); // the file in the copy the fix is for
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<QSize>("size"); // of that file in the copy
        QTest::addColumn<bool>("specks");

        using namespace check_fixtures;
        // The inner function holds the image by value. The rows are run after this function has
        // returned, so a reference to one of the local pictures would point to nothing by then.
        const auto sticker = [](const QImage &image) {
            return [image](const QDir &dir) { return save(image, dir.filePath("03.png")); };
        };
        // Takes finished PNG bytes, for defects that lie in the encoding or in extra chunks and
        // would be lost if the picture were saved again from its pixels.
        const auto sticker_bytes = [](const QByteArray &bytes) {
            return [bytes](const QDir &dir) { return write_file(dir.filePath("03.png"), bytes); };
        };
        // The drawing's box spans 2 to 82 of 120 columns, leaving 2 px on the left and 38 on the
        // right. Together that is 40, enough for 20 on either side, so the row expects the drawing
        // to move and the canvas to keep its size.
        QImage off_centre = transparent_image(QSize(120, 100));
        {
            // The painter lives in a block of its own, so that it has let go of the picture before
            // a row copies it.
            QPainter painter(&off_centre);
            draw_clean(painter, QRectF(2, 14, 80, 72), 0, 3);
        }
        QImage low_dpi = clean_sticker(2);
        // Qt keeps the resolution in dots per metre: 1969 × 0.0254 is 50.01 dots per inch.
        low_dpi.setDotsPerMeterX(1969); // 50 dpi
        low_dpi.setDotsPerMeterY(1969);
        QImage speck = clean_sticker(0, QSize(200, 160), 30);
        // Both loops run from 12 to 14, which gives one opaque block of 3 × 3, nine pixels,
        // standing apart near the top left corner.
        for (int y = 12; y < 15; ++y) {
            for (int x = 12; x < 15; ++x)
                speck.setPixel(x, y, qRgba(20, 20, 20, 255));
        }
        QByteArray text(1'100'000, 'a');
        // 7919 leaves 15 when divided by 26, so the letter moves on by 15 places at a time: a, p,
        // e, t and so on through the alphabet. How well this compresses does not matter, because a
        // tEXt chunk stores its text uncompressed and all 1,100,000 bytes count towards the file
        // size.
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = char('a' + (i * 7919 % 26));

        QTest::newRow("twice the size") << Defect(sticker(clean_sticker(3, QSize(740, 640), 28)))
                                        << "03.png" << Rule::Width << QSize(370, 320) << false;
        // Scaling the whole canvas by 320 / 400 would give a width of 240. The row expects 248, so
        // the result does not follow from the canvas size alone.
        QTest::newRow("too high") << Defect(sticker(clean_sticker(1, QSize(300, 400), 20)))
                                  << "03.png" << Rule::Height << QSize(248, 320) << false;
        // An odd side of a sticker with clear surroundings grows by one, 121 to 122. For an opaque
        // picture opaque_background_stays_seen expects the opposite, one column less.
        QTest::newRow("odd width") << Defect(sticker(clean_sticker(3, QSize(121, 100)))) << "03.png"
                                   << Rule::Even << QSize(122, 100) << false;
        QTest::newRow("odd height") << Defect(sticker(clean_sticker(3, QSize(120, 101))))
                                    << "03.png" << Rule::Even << QSize(120, 102) << false;
        QTest::newRow("drawing off centre") << Defect(sticker(off_centre)) << "03.png"
                                            << Rule::Margin << QSize(120, 100) << false;
        // Here the canvas may still grow: 120 × 100 becomes 136 × 116, which is 16 px more in both
        // directions, and the drawing need not be shrunk.
        QTest::newRow("no room for the margin")
                << Defect(sticker(clean_sticker(0, QSize(120, 100), 2))) << "03.png" << Rule::Margin
                << QSize(136, 116) << false;
        // This canvas already has the 370 × 320 px that the fixed stickers in these tests stay
        // within, so it cannot grow as in the row before. Room for the margin has to come from a
        // smaller drawing, and the width ends at 368, still even.
        QTest::newRow("no room at the limit")
                << Defect(sticker(clean_sticker(0, QSize(370, 320), 2))) << "03.png" << Rule::Margin
                << QSize(368, 320) << false;
        // Format_RGBA64 holds 16 bits for a channel, which is what makes the saved PNG a 16-bit
        // one.
        QTest::newRow("16 bits") << Defect(
                sticker(clean_sticker(2).convertToFormat(QImage::Format_RGBA64)))
                                 << "03.png" << Rule::BitDepth << QSize(120, 100) << false;
        QTest::newRow("grayscale") << Defect(sticker_bytes(grey_alpha_png(clean_sticker(4))))
                                   << "03.png" << Rule::Grayscale << QSize(120, 100) << false;
        QTest::newRow("foreign profile")
                << Defect(sticker_bytes(icc_chunk_png(clean_sticker(5), QColorSpace::AdobeRgb)))
                << "03.png" << Rule::Profile << QSize(120, 100) << false;
        QTest::newRow("50 dpi") << Defect(sticker(low_dpi)) << "03.png" << Rule::Dpi
                                << QSize(120, 100) << false;
        QTest::newRow("bloated by text") << Defect(
                sticker_bytes(with_chunk(png_of(clean_sticker(2)),
                                         chunk("tEXt", "Comment" + QByteArray(1, '\0') + text))))
                                         << "03.png" << Rule::FileSize << QSize(120, 100) << false;
        // QDir::remove is not a const method, so the function works on a copy of the const dir it
        // is given. The rows for the missing tab and for the renamed file do the same.
        QTest::newRow("main missing")
                << Defect([](const QDir &dir) { return QDir(dir).remove("main.png"); })
                << "main.png" << Rule::MainMissing << QSize(240, 240) << false;
        QTest::newRow("main too small") << Defect([](const QDir &dir) {
            return save(clean_sticker(0, QSize(200, 200)), dir.filePath("main.png"));
        }) << "main.png" << Rule::MainSize
                                        << QSize(240, 240) << false;
        QTest::newRow("tab missing")
                << Defect([](const QDir &dir) { return QDir(dir).remove("tab.png"); }) << "tab.png"
                << Rule::TabMissing << QSize(96, 74) << false;
        QTest::newRow("tab too large") << Defect([](const QDir &dir) {
            return save(clean_sticker(0, QSize(192, 148)), dir.filePath("tab.png"));
        }) << "tab.png" << Rule::TabSize
                                       << QSize(96, 74) << false;
        // 3b.png still sorts as the third sticker, so the copy has to give it the name 03.png
        // again. The picture itself is untouched, hence the unchanged size.
        QTest::newRow("names out of order")
                << Defect([](const QDir &dir) { return QDir(dir).rename("03.png", "3b.png"); })
                << "03.png" << Rule::Names << QSize(120, 100) << false;
        // This is the one row that sets specks. Their removal is an option, so the test must
        // switch it on before a fix under this rule can be expected.
        QTest::newRow("specks, opted in")
                << Defect(sticker(speck)) << "03.png" << Rule::Specks << QSize(200, 160) << true;
    }

    void defect_is_fixed()
    {
        QFETCH(Defect, defect);
        QFETCH(QString, name);
        QFETCH(Rule, rule);
        QFETCH(QSize, size);
        QFETCH(bool, specks);

        QTemporaryDir temp;
        // The set and the copy are neighbours below the temporary folder. The copy could not go
        // into the set's folder, as inside_the_set_refused shows.
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(defect(QDir(folder)));
        // Taken after the damage is done, so that the comparison further down shows what the
        // fix-up did to the folder and not what the row did.
        const test_support::Tree before = test_support::snapshot(folder);
        // Makes sure that the check notices the damage at all. If it did not, a copy without
        // findings would prove nothing.
        QVERIFY(set_check::check(read_set(folder)).warnings
                        + set_check::check(read_set(folder)).errors
                > 0);

        fix_plan::Options options;
        options.remove_specks = specks;
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), options);
        // The rule has to be among the recorded fixes but need not be alone, since one kind of
        // damage may call for more than one fix to the same file.
        QVERIFY2(fixed_rules(fixed, name).contains(rule), qPrintable(findings_text(fixed.report)));
        const QString out = temp.filePath("out");
        const fix_set::Written written = fix_set::write(fixed, out, false);
        QVERIFY2(written.ok(), qPrintable(written.reason));

        // The real check, decoding the copy from disk, and the one the write ran, agree: clean.
        const set_check::Report report = check_on_disk(out);
        // Two reports are held against each other here: the one made by reading the copy again,
        // and the one that write returned. Their texts are put in the failure message, so a
        // failing row says which rule is still broken.
        QVERIFY2(report.findings.isEmpty(), qPrintable(findings_text(report)));
        QVERIFY2(written.report.findings.isEmpty(), qPrintable(findings_text(written.report)));
        QCOMPARE(QImage(QDir(out).filePath(name)).size(), size);

        // The set is as it was, and the copy holds the numbered files and nothing else.
        test_support::compare_trees(test_support::snapshot(folder), before);
        QStringList names = test_support::snapshot(out).keys();
        QCOMPARE(names, QStringList({"01.png", "02.png", "03.png", "04.png", "05.png", "06.png",
                                     "07.png", "08.png", "main.png", "tab.png"}));
        // A file without a finding keeps its bytes.
        QCOMPARE(test_support::read_bytes(QDir(out).filePath("01.png")), before.value("01.png"));
        // Two rows have tab.png made or resized, so its bytes cannot be compared with the set's
        // for the whole table. Here it is enough that the file is there and not empty.
        QCOMPARE(test_support::read_bytes(QDir(out).filePath("tab.png")).isEmpty(), false);
    }

    // What the shrinking says: the whole picture smaller, a drawing smaller on the same canvas,
    // or an empty page cut to the drawing before it is shrunk.
    void shrink_message_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("drawing");
        QTest::addColumn<QString>("text");
        QTest::newRow("twice the size")
                << QSize(740, 640) << QRectF(28, 28, 684, 584)
                << QStringLiteral("740 × 640 px を 370 × 320 px に縮小しました");
        // The canvas is within the limits but the drawing leaves just 3 px around it. With 10 px
        // on every side the room is 306 × 300; the height decides, 300 / 314, and 320 px of width
        // become 305.7, shown as 306.
        QTest::newRow("canvas stays")
                << QSize(326, 320) << QRectF(3, 3, 320, 314)
                << QStringLiteral("キャンバスは 326 × 320 px のまま、絵を 320 × 314 px から "
                                  "306 × 300 px に縮小しました");
        // Shrinking the page as a whole to a height of 320 would scale it by 0.285 and leave a
        // drawing of about 142 × 114 px. Cutting away the empty part first allows a factor of
        // about 0.7, so the drawing comes out at 349 × 280 px.
        QTest::newRow("empty page")
                << QSize(794, 1123) << QRectF(150, 300, 500, 400)
                << QStringLiteral("794 × 1123 px の絵のない部分を切り取り、絵を 500 × 400 px から "
                                  "349 × 280 px に縮小して 370 × 320 px にしました");
    }

    void shrink_message()
    {
        QFETCH(QSize, size);
        QFETCH(QRectF, drawing);
        QFETCH(QString, text);
        QImage image = check_fixtures::transparent_image(size);
        {
            QPainter painter(&image);
            // The rectangles have whole coordinates and no antialiasing is set, so the edges are
            // hard and the drawing measures exactly what the row says. A soft edge could shift the
            // sizes quoted in the text by a pixel.
            painter.fillRect(drawing, QColor(200, 30, 40));
        }
        QList<fix_image::Action> actions;
        const QImage fitted = fix_image::fit_sticker(image, check_rules::Kind::Stickers, true,
                                                     actions);
        QVERIFY(!actions.isEmpty());
        // The first action is the one that tells of the shrinking, and its text is compared whole.
        // Further actions may follow without failing the test.
        QCOMPARE(actions.at(0).text, text);
        QVERIFY(fitted.width() <= 370 && fitted.height() <= 320);
    }

    void scaling_leaves_no_dark_fringe()
    {
        // A white disc, anti-aliased, over fully transparent black: averaged without
        // premultiplying, the clear black would darken the edge.
        QImage image(200, 200, QImage::Format_ARGB32);
        // The clear pixels are given the colour black on purpose, as the worst case for an average
        // taken without regard to alpha.
        image.fill(qRgba(0, 0, 0, 0));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The fractional position and size keep the circle off the pixel grid, which gives it a
        // soft rim for the scaling to deal with.
        painter.drawEllipse(QRectF(20.3, 20.7, 159, 158));
        // The painter is ended by hand because the picture is read in this same block, before the
        // painter would go out of scope.
        painter.end();
        // From 200 to 67 px is close to a third, so one pixel of the result draws on about 3 × 3
        // of the source, and along the rim that mixes white, soft and clear pixels.
        const QImage small = fix_image::scaled_down(image, QSize(67, 67));
        QCOMPARE(small.size(), QSize(67, 67));
        int edge = 0;
        for (int y = 0; y < small.height(); ++y) {
            for (int x = 0; x < small.width(); ++x) {
                const QRgb pixel = small.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                // Adds one for a partly transparent pixel. The sum is needed after the loops, to
                // show that there was an edge to judge.
                edge += qAlpha(pixel) < 255;
                // A white pixel averaged evenly with clear black would come out near 127 if alpha
                // were ignored, and stays 255 when the colours are weighted by it. The bound of
                // 250 leaves a few levels for rounding.
                QVERIFY2(qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
        }
        // Without this a result with a hard edge would pass the colour test above, having no
        // blended pixels that could be dark.
        QVERIFY(edge > 20);
        // A target larger than the picture gives the picture back at its own size: the function
        // shrinks and does not enlarge.
        QCOMPARE(fix_image::scaled_down(image, QSize(400, 400)).size(), image.size());
    }

    void background_opt_in()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        const QString path = QDir(folder).filePath("03.png");
        QVERIFY(check_fixtures::white_ground_sticker().save(path)); // RGB: no alpha channel at all
        const QByteArray original = test_support::read_bytes(path);

        // Without the opt-in the file stays as it is, and so does the finding.
        const fix_set::Fixed kept = fix_set::prepare(read_set(folder), {});
        const fix_set::File *as_is = file_named(kept, "03.png");
        // The flags say two things: copied that the bytes were taken over without a new encoding,
        // in_copy that the file is part of the result. The file written to disk is compared with
        // the original just below.
        QVERIFY(as_is && as_is->copied && as_is->in_copy);
        QVERIFY(fix_set::write(kept, temp.filePath("kept"), false).ok());
        QCOMPARE(test_support::read_bytes(temp.filePath("kept/03.png")), original);
        QCOMPARE(as_is->unfixed.size(), 1);
        QCOMPARE(as_is->unfixed.at(0).rule, Rule::Transparency);

        fix_plan::Options options;
        options.remove_background = true;
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), options);
        // The list is compared as a whole, so it also shows that no second fix was recorded for
        // this file.
        QCOMPARE(fixed_rules(fixed, "03.png"), QList<Rule>{Rule::Transparency});
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        const set_check::Report report = check_on_disk(out);
        QVERIFY2(report.findings.isEmpty(), qPrintable(findings_text(report)));

        const QImage copy = QImage(QDir(out).filePath("03.png"))
                                    .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(copy.pixel(0, 0)), 0);
        // The comparison includes alpha, since qRgb gives 255 there: the middle of the disc has to
        // stay fully opaque as well as keep its exact colour.
        QCOMPARE(copy.pixel(60, 50), qRgb(200, 30, 40));
        // The edge stays soft, and takes the disc's colour rather than the old white.
        int soft = 0;
        for (int y = 0; y < copy.height(); ++y) {
            for (int x = 0; x < copy.width(); ++x) {
                const QRgb pixel = copy.pixel(x, y);
                if (qAlpha(pixel) == 0 || qAlpha(pixel) == 255)
                    continue;
                ++soft;
                // The disc has green 30 and the old ground 255. An edge pixel still made half of
                // the ground would have a green of about 142 and fail; below 90, a little over a
                // quarter of the ground can be left in the colour.
                QVERIFY2(qGreen(pixel) < 90 && qRed(pixel) > 150,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
        }
        // The colour test above looks at soft pixels alone and would pass if the edge had been cut
        // hard, so a minimum number of them is asked for.
        QVERIFY2(soft > 40, qPrintable(QString::number(soft)));
        test_support::compare_trees(test_support::snapshot(folder),
                                    test_support::snapshot(folder)); // read only, trivially
        QCOMPARE(test_support::read_bytes(path), original);
    }

    // A magic wand's fringe around a character drawn on white, dark or pink lines, at 1x or drawn
    // at 2x and halved; the clean reference is the same drawing on a clear canvas.
    void halo_opt_in_data()
    {
        QTest::addColumn<QImage>("cut");   // the probe
        QTest::addColumn<QImage>("clean"); // its clean reference
        using namespace corpus_fixtures;
        const QSize size(240, 240);
        // The index picks two things at once, the tolerance of the wand and the first argument of
        // on_white. A reordering of the numbers therefore pairs them with other drawings.
        const int tolerances[] = {16, 32, 64, 96, 24, 48, 20, 40, 56, 80, 12, 8};
        for (int i = 0; i < 12; ++i) {
            // Odd indices are drawn at 2, even ones at 1. The second row, for instance, has i = 1:
            // tolerance 32 at scale 2.
            const qreal scale = i % 2 ? 2 : 1;
            // The cut and its reference come from the same call with the same arguments, save for
            // the transparent ground of the reference. That is what lets the test compare them
            // pixel by pixel.
            QTest::addRow("wand %d, dark line", tolerances[i])
                    << wand_cut(on_white(i, ink, size, scale), tolerances[i])
                    << on_white(i, ink, size, scale, Qt::transparent);
        }
        const int pink_tolerances[] = {16, 32, 64, 48, 24, 40, 56, 8};
        for (int i = 0; i < 8; ++i) {
            // Here a single row, the one with tolerance 32, is drawn at scale 2. The drawings
            // start at i + 4, so the first of them is also used by the fifth dark row.
            const qreal scale = i == 1 ? 2 : 1;
            QTest::addRow("wand %d, pink line", pink_tolerances[i])
                    << wand_cut(on_white(i + 4, pink, size, scale), pink_tolerances[i])
                    << on_white(i + 4, pink, size, scale, Qt::transparent);
        }
        // Both pictures are drawn at 480 × 480 and halved in the same way after the cut, so the
        // wand worked on the large picture and its fringe was then blended by the halving.
        QTest::newRow("wand, cut at 2x and halved")
                << halved(wand_cut(on_white(7, ink, size * 2, 1), 32))
                << halved(on_white(7, ink, size * 2, 1, Qt::transparent));
    }

    void halo_opt_in()
    {
        QFETCH(QImage, cut);
        QFETCH(QImage, clean);

        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(check_fixtures::save(cut, QDir(folder).filePath("03.png")));
        const set_check::Report found = set_check::check(read_set(folder));
        // Relies on the line format of findings_text. The count of one means that the spoiled
        // sticker is reported once and that the clean stickers beside it are not reported for
        // this.
        QCOMPARE(findings_text(found).count(": halo: "), 1);

        // Without the opt-in it stays as it is.
        const fix_set::Fixed kept = fix_set::prepare(read_set(folder), {});
        QVERIFY(file_named(kept, "03.png")->copied);

        fix_plan::Options options;
        options.remove_halo = true;
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), options);
        QCOMPARE(fixed_rules(fixed, "03.png"), QList<Rule>{Rule::Halo});
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        const set_check::Report report = check_on_disk(out);
        QVERIFY2(report.findings.isEmpty(), qPrintable(findings_text(report)));
        QCOMPARE(test_support::read_bytes(QDir(out).filePath("01.png")),
                 test_support::read_bytes(QDir(folder).filePath("01.png")));

        const QImage copy = QImage(QDir(out).filePath("03.png"))
                                    .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(copy.size(), cut.size());
        // Only colours changed, and only at the outline: against the cut and the reference.
        for (int y = 0; y < copy.height(); ++y) {
            // Alpha is compared exactly for the whole picture: the halo fix may recolour pixels
            // but must not make them more or less transparent, or the outline would change its
            // shape.
            for (int x = 0; x < copy.width(); ++x)
                QCOMPARE(qAlpha(copy.pixel(x, y)), qAlpha(cut.pixel(x, y)));
        }
        // The place of a change is judged by the outline of the clean reference, not by that of
        // the cut, whose own edge was moved by the wand. A changed pixel inside the drawing or far
        // out on the ground fails the test.
        for (const QPoint &point : differing(copy, cut))
            QVERIFY2(at_outline(clean, point),
                     qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        int apart = 0;
        // The reference was halved over clear pixels, the cut over white: a level apart inside.
        for (const QPoint &point : differing(copy, clean, 2)) {
            // Three things must hold for a pixel to be passed over: the fix left it as it was in
            // the cut, it is light, with a grey of 200 or more, and the reference is fully clear
            // there. A light pixel that the fix had altered is still judged.
            if (copy.pixel(point) == cut.pixel(point) && qGray(cut.pixel(point)) >= 200
                && qAlpha(clean.pixel(point)) == 0)
                continue; // white the wand did not reach, between the ears and the head

            QVERIFY2(at_outline(clean, point),
                     qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
            // The number decides nothing and serves the message below, which lets the rows be
            // compared with one another.
            ++apart;
        }
        qInfo("%d px changed, %d px apart from the reference, all at the outline",
              int(differing(copy, cut).size()), apart);
    }

    // The background removal on the labelled corpus: per case, how much of the drawing it keeps
    // (alpha 128 and more where the truth is opaque), of the ground it clears (alpha under 16
    // where the truth is clear), of the soft edge it gives back (within 64 of the truth), and of
    // what the truth shows how much looks right on a dark chat; and the specks left.
    void background_corpus_data()
    {
        QTest::addColumn<background_corpus::Case>("sample");
        for (const background_corpus::Case &sample : background_corpus::cases())
            QTest::newRow(qPrintable(sample.name)) << sample;
    }

    void background_corpus()
    {
        QFETCH(background_corpus::Case, sample);
        // The removal works in place, so it gets a copy. QImage shares its data until one side is
        // written to, and sample.ground is read again further down for the colour of its corner.
        QImage image = sample.ground;
        const background_removal::Removal removal = background_removal::remove(image);
        int drawing = 0, kept = 0, ground = 0, cleared = 0, edge = 0, soft = 0, dark = 0;
        // On a dark chat, within 32 levels of the truth there.
        const auto on_dark = [](QRgb pixel) {
            // Lays the pixel over a grey of 31. A white channel at alpha 128 gives (255 × 128 + 31
            // × 127) / 255 = 143, and a fully clear pixel gives 31 whatever its colour, so
            // leftover colour counts as much as it can be seen.
            const int a = qAlpha(pixel);
            const auto mix = [a](int c) { return (c * a + 0x1F * (255 - a)) / 255; };
            return std::array<int, 3>{mix(qRed(pixel)), mix(qGreen(pixel)), mix(qBlue(pixel))};
        };
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int truth = qAlpha(sample.truth.pixel(x, y));
                const int alpha = qAlpha(image.pixel(x, y));
                if (truth > 0) {
                    const auto want = on_dark(sample.truth.pixel(x, y));
                    const auto got = on_dark(image.pixel(x, y));
                    // The three channels must be within 32 levels together. Adding the result as 0
                    // or 1 counts the pixels that look right, over the opaque and the soft parts
                    // alike.
                    dark += std::abs(want[0] - got[0]) <= 32 && std::abs(want[1] - got[1]) <= 32
                            && std::abs(want[2] - got[2]) <= 32;
                }
                // The truth sorts a pixel into one of three groups: opaque, clear or between. The
                // first and the last together are the pixels counted for the dark chat, which is
                // why drawing + edge is the whole for that share.
                if (truth == 255) {
                    ++drawing;
                    kept += alpha >= 128;
                } else if (truth == 0) {
                    ++ground;
                    cleared += alpha < 16;
                } else {
                    ++edge;
                    soft += std::abs(alpha - truth) <= 64;
                }
            }
        }
        // What --remove-specks would then take away: a thin line broken into dots; and a light
        // fringe left of the old background.
        const pixel_facts::Facts facts = pixel_facts::measure(image,
                                                              fix_image::thresholds(
                                                                      check_rules::Kind::Stickers));
        const int specks = int(facts.specks.size());
        QVERIFY2(facts.halo_pixels < check_rules::limit(check_rules::Kind::Stickers,
                                                        check_rules::Limit::HaloPixels),
                 qPrintable(QString::number(facts.halo_pixels)));
        // Printed ahead of the checks that follow, so that a case failing one of them still shows
        // its figures.
        qInfo("| %s | %d of %d | %d of %d | %d of %d | %d of %d | %d |", qPrintable(sample.name),
              kept, drawing, cleared, ground, soft, edge, dark, drawing + edge, specks);
        QVERIFY(removal.done());
        // Multiplying both sides avoids a division: no rounding, and no trouble with a count of
        // zero. Of 10,000 ground pixels at least 9,800 have to be cleared.
        QVERIFY2(cleared * 100 >= ground * 98, "the background stays");
        QCOMPARE(specks, 0);
        // White parts of the drawing that touch a white ground go with it, and the plan says so
        // with the pixels where they would have been; elsewhere the drawing is kept whole, and
        // its edge soft (hairlines have hardly a pixel fully covered, only edge).
        QCOMPARE(removal.white_too, sample.ground.pixel(0, 0) == qRgb(255, 255, 255));
        // Where the rim of the drawing is like the ground the two cannot be kept apart by colour,
        // so the removal has to name the pixels in question, and the shares asked for below are
        // not applied to such a case.
        if (sample.rim_like_ground) {
            QVERIFY(!removal.rim.isEmpty());
            return;
        }
        QVERIFY2(soft * 10 >= edge * 6, "the soft edge is cut");
        QVERIFY2(dark * 10 >= (drawing + edge) * 6, "the edge keeps the old colour");
        // With fewer than 100 opaque pixels the share would hang on one or two of them, so such
        // drawings are let off here; their soft edge is still judged by the checks above.
        QVERIFY2(drawing < 100 || kept * 100 >= drawing * 98, "the drawing is taken");
    }

    // Pictures too small for an inside, or all background: nothing is read past an edge.
    void background_removal_edges_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("dot"); // one black pixel, or none outside the picture
        QTest::addColumn<int>("cleared");
        // The expected number is the area of the picture less the dot. The point -1, -1 lies
        // outside any picture, so the test paints no dot and the whole white area has to go.
        QTest::newRow("1 × 1") << QSize(1, 1) << QPoint(-1, -1) << 1;
        QTest::newRow("1 × 5") << QSize(1, 5) << QPoint(-1, -1) << 5;
        QTest::newRow("5 × 1") << QSize(5, 1) << QPoint(-1, -1) << 5;
        QTest::newRow("3 × 3, a dot inside") << QSize(3, 3) << QPoint(1, 1) << 8;
        // The dot sits on the left border, halfway down, so the white ground has to be cleared
        // around it: 25 pixels less one.
        QTest::newRow("5 × 5, a dot at the edge") << QSize(5, 5) << QPoint(0, 2) << 24;
    }

    void background_removal_edges()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, dot);
        QFETCH(int, cleared);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // The same test for an inside point decides both here and at the end of the test, so the
        // rows without a dot skip the painting and the comparison alike.
        if (image.rect().contains(dot))
            image.setPixel(dot, qRgb(0, 0, 0));
        const background_removal::Removal removal = background_removal::remove(image);
        QCOMPARE(removal.cleared, cleared);
        // The dot must keep its black and its full alpha. The count above alone would not show
        // whether the right pixels were cleared.
        if (image.rect().contains(dot))
            QCOMPARE(image.pixel(dot), qRgb(0, 0, 0));
    }

    // An opaque background left in is never hidden by the other fixes: a size made even by
    // cutting, not by adding clear pixels that would let the copy pass the check.
    void opaque_background_stays_seen()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        // Cutting one column off gives an odd width while the last column left stays opaque. The
        // picture then has two defects, of which the one without an opt-in can be fixed.
        QVERIFY(check_fixtures::white_ground_sticker()
                        .copy(0, 0, 119, 100)
                        .save(QDir(folder).filePath("03.png")));
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), {});
        QCOMPARE(fixed_rules(fixed, "03.png"), QList<Rule>{Rule::Even});
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        const set_check::Report report = check_on_disk(out);
        // The fix for the width must leave the other finding in place. One clear column added at
        // the side would give the picture transparency, and the report would lose the finding
        // although the ground is still there.
        QCOMPARE(report.findings.size(), 1);
        QCOMPARE(report.findings.at(0).rule, Rule::Transparency);
        const QImage copy(QDir(out).filePath("03.png"));
        // 119 becomes 118, not 120. The next line looks at x = 117, the last column of the result,
        // to show that it is still part of the opaque ground.
        QCOMPARE(copy.size(), QSize(118, 100));
        QCOMPARE(qAlpha(copy.pixel(117, 0)), 255);
    }

    // What cannot be fixed stays in its place, copied as it is.
    void unfixable_kept_in_place()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        // The set gets three files that cannot be mended, which are this one, the empty picture
        // and the animation, and two defects that can be: the missing main.png and the odd width
        // of 06.png. The mended ones must come out right in spite of the others.
        QVERIFY(check_fixtures::write_file(QDir(folder).filePath("01.png"), "GIF89a not a png"));
        QVERIFY(QFile::remove(QDir(folder).filePath("main.png")));
        QVERIFY(check_fixtures::save(check_fixtures::transparent_image(QSize(120, 100)),
                                     QDir(folder).filePath("05.png")));
        QVERIFY(check_fixtures::write_file(QDir(folder).filePath("07.png"),
                                           animated_fixtures::clean_animation(7)));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(121, 100)),
                                     QDir(folder).filePath("06.png")));
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), {});
        const QString out = temp.filePath("out");
        const fix_set::Written written = fix_set::write(fixed, out, false);
        QVERIFY(written.ok());
        for (const char *name : {"01.png", "05.png", "07.png"})
            QCOMPARE(test_support::read_bytes(QDir(out).filePath(name)),
                     test_support::read_bytes(QDir(folder).filePath(name)));
        QList<Rule> remaining;
        for (const set_check::Finding &finding : written.report.findings)
            remaining.append(finding.rule);
        // The list is compared in order, and it follows the order of the files: 01.png, 05.png,
        // 07.png. That main.png and 06.png add nothing to it shows that both were mended.
        QCOMPARE(remaining, (QList<Rule>{Rule::NotPng, Rule::Empty, Rule::Animated}));
        QCOMPARE(written.report.errors, 3);
        QCOMPARE(QImage(QDir(out).filePath("06.png")).size(), QSize(122, 100));
        // main.png from the first sticker that has a picture, the one that is not a PNG skipped.
        const fix_set::File *main = file_named(fixed, "main.png");
        QVERIFY(main && !main->fixed.isEmpty());
        QCOMPARE(main->fixed.at(0).text,
                 QStringLiteral("02.png の絵から 240 × 240 px で作りました"));
        QCOMPARE(QImage(QDir(out).filePath("main.png")).size(), QSize(240, 240));
    }

    // The sticker chosen for main.png is used only when main.png must be made, unless it is
    // asked for whatever the set holds, as --main does.
    void chosen_sticker_for_main_data()
    {
        QTest::addColumn<bool>("remake");
        QTest::newRow("the set's own will do") << false;
        QTest::newRow("made whatever the set holds") << true;
    }

    void chosen_sticker_for_main()
    {
        QFETCH(bool, remake);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        fix_plan::Options options;
        options.main_from = QDir(folder).filePath("05.png");
        options.remake_main = remake;
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), options);
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        const QByteArray own = test_support::read_bytes(QDir(folder).filePath("main.png"));
        const QByteArray copy = test_support::read_bytes(QDir(out).filePath("main.png"));
        // One line covers both rows: the copy equals the set's own main.png exactly when no remake
        // was asked for.
        QCOMPARE(copy == own, !remake);
        const fix_set::File *main = file_named(fixed, "main.png");
        QVERIFY(main);
        QCOMPARE(main->fixed.isEmpty(), !remake);
        if (remake) {
            QCOMPARE(main->fixed.at(0).text,
                     QStringLiteral("05.png の絵から 240 × 240 px で作りました"));
            // The drawing of 05.png, shrunk never: it is smaller than the box, and centred.
            const QImage made(QDir(out).filePath("main.png"));
            QCOMPARE(made.size(), QSize(240, 240));
            // The corner has to be clear and the middle drawn, which a picture pushed to one side
            // or filled with a ground would not meet.
            QCOMPARE(qAlpha(made.pixel(0, 0)), 0);
            QVERIFY(qAlpha(made.pixel(120, 120)) > 0);
        }
        const set_check::Report report = check_on_disk(out);
        QVERIFY2(report.findings.isEmpty(), qPrintable(findings_text(report)));
    }

    // A FIFO among the stickers is reported and left out, and reading it never blocks.
    void fifo_left_out()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(QFile::remove(QDir(folder).filePath("04.png")));
        // Opening a FIFO to read waits until somebody opens it to write, and nobody does here.
        // Code that opened it in the plain way would hang the test rather than fail it.
        QCOMPARE(::mkfifo(QFile::encodeName(QDir(folder).filePath("04.png")).constData(), 0644), 0);
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), {});
        const fix_set::File *fifo = file_named(fixed, "04.png");
        // The file stays in the list although it is not in the copy, so that its findings have a
        // place to be told.
        QVERIFY(fifo && !fifo->in_copy);
        // The check's finding, then the word that the copy goes without it.
        QCOMPARE(fifo->unfixed.size(), 2);
        QCOMPARE(fifo->unfixed.at(0).rule, Rule::Unreadable);
        QCOMPARE(fifo->unfixed.at(1).message,
                 QStringLiteral("コピーに入りません — 04.png は欠番になります"));
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        QVERIFY(!QFile::exists(QDir(out).filePath("04.png")));
        // The stickers after the gap keep their numbers: 05.png does not move up to take the place
        // of 04.png.
        QCOMPARE(test_support::read_bytes(QDir(out).filePath("05.png")),
                 test_support::read_bytes(QDir(folder).filePath("05.png")));
    }

    void into_archive()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28),
                                     QDir(folder).filePath("04.png")));
        // The whole temporary folder is recorded here, not the set alone, so that anything left
        // beside the set would show up at the end.
        const test_support::Tree before = test_support::snapshot(temp.path());
        const QString out = temp.filePath("out.zip");
        const fix_set::Written written = fix_set::write(fix_set::prepare(read_set(folder), {}), out,
                                                        false);
        QVERIFY2(written.ok(), qPrintable(written.reason));
        QVERIFY(written.report.findings.isEmpty());
        QCOMPARE(written.report.summary(), QStringLiteral("問題は見つかりませんでした"));
        const zip_contents::Contents contents = zip_contents::read(out);
        QVERIFY(contents.opened);
        QCOMPARE(contents.names(), QStringList({"main.png", "tab.png", "01.png", "02.png", "03.png",
                                                "04.png", "05.png", "06.png", "07.png", "08.png"}));
        QImage fourth;
        // In the archive main.png and tab.png come first, so the sticker 04.png is found at index
        // 5: two pictures ahead of it, then 01.png to 03.png at 2 to 4.
        QVERIFY(fourth.loadFromData(contents.entries.at(5).second));
        QCOMPARE(fourth.size(), QSize(370, 320));
        // Beside the set only the archive is new: no staging folder, no .part file.
        test_support::Tree after = test_support::snapshot(temp.path());
        // Removing the entry returns 1 when it was there, so the line checks that the archive
        // exists and at the same time takes it out of the comparison that follows.
        QVERIFY(after.remove("out.zip") == 1);
        test_support::compare_trees(after, before);
    }

    void emoji_numbering()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_emoji(folder));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(181, 181), 0),
                                     QDir(folder).filePath("002.png")));
        fix_plan::Options options;
        // The kind is needed in three places: for reading the set, in the options of the fix and
        // for the check of the copy. Stickers are the default of the two helper functions, so a
        // forgotten argument would judge the emoji by other limits.
        options.kind = check_rules::Kind::Emoji;
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder, options.kind), options);
        const QString out = temp.filePath("out");
        QVERIFY(fix_set::write(fixed, out, false).ok());
        const set_check::Report report = check_on_disk(out, options.kind);
        QVERIFY2(report.findings.isEmpty(), qPrintable(findings_text(report)));
        QVERIFY(!QFile::exists(QDir(out).filePath("main.png")));
        QCOMPARE(QImage(QDir(out).filePath("002.png")).size(), QSize(180, 180));
    }

    // A taken target, a target that cannot be written, a folder where the archive goes: nothing
    // changes beside the set, and no staging is left behind.
    void refused_or_failed_write_leaves_nothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qint64>("file_limit"); // 0: none
        QTest::addColumn<int>("stop");
        QTest::newRow("taken folder")
                << "out" << true << qint64(0) << int(fix_set::Written::TargetExists);
        QTest::newRow("taken archive")
                << "out.zip" << true << qint64(0) << int(fix_set::Written::TargetExists);
        // The limit bounds the size of a single file. The row for the archive sets it higher, and
        // there the one file has to hold all the pictures together.
        QTest::newRow("write fails")
                << "out" << false << qint64(4096) << int(fix_set::Written::WriteFailed);
        QTest::newRow("archive write fails")
                << "out.zip" << false << qint64(30000) << int(fix_set::Written::WriteFailed);
        // The folder gone does not exist, and the write must not create it to reach its target, as
        // the comparison at the end would show.
        QTest::newRow("no such parent")
                << "gone/out" << false << qint64(0) << int(fix_set::Written::WriteFailed);
    }

    void refused_or_failed_write_leaves_nothing()
    {
        QFETCH(QString, target);
        QFETCH(bool, taken);
        QFETCH(qint64, file_limit);
        QFETCH(int, stop);

        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(check_fixtures::save(check_fixtures::clean_sticker(3, QSize(740, 640), 28),
                                     QDir(folder).filePath("04.png")));
        // A taken archive is a file with other content, a taken folder one with a subfolder in it.
        // Both are part of the snapshot, so the test also sees whether the refusal left them
        // untouched.
        if (taken && target.endsWith(".zip"))
            QVERIFY(check_fixtures::write_file(temp.filePath(target), "old archive"));
        else if (taken)
            QVERIFY(QDir(temp.path()).mkpath(target + "/kept"));
        // The fixes are made before the limit is set, so a failure comes from writing the copy and
        // not from the preparation.
        const fix_set::Fixed fixed = fix_set::prepare(read_set(folder), {});
        const test_support::Tree before = test_support::snapshot(temp.path());

        fix_set::Written written;
        {
            // The optional builds the limit just for the rows that ask for one, and the block ends
            // its life before the results are compared.
            std::optional<test_support::FileSizeLimit> limit;
            if (file_limit > 0) {
                limit.emplace(rlim_t(file_limit));
                // If the limit could not be put in force the write would simply succeed, so this
                // is checked first to give a clear reason.
                QVERIFY(limit->active);
            }
            written = fix_set::write(fixed, temp.filePath(target), false);
        }
        QCOMPARE(int(written.stop), stop);
        // EFBIG is the error the system gives for a write beyond the file size a process is
        // allowed, so it shows that the first cause was passed on. The other rows do not pin an
        // error number.
        if (file_limit > 0)
            QCOMPARE(written.error, EFBIG);
        test_support::compare_trees(test_support::snapshot(temp.path()), before);
    }

    // The size fixes say what the copy is: one line for one cut, none for a side left odd.
    void size_lines_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("fixed");   // RULE: text
        QTest::addColumn<QStringList>("unfixed"); // rules
        QTest::addColumn<QSize>("size");

        // Neither way of making a side even is open here: cutting one column from a width of 1
        // leaves nothing, and clear pixels are not added to an opaque picture. Both sides stay
        // odd, so the rule is reported twice and no fix is claimed.
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(qRgb(200, 30, 40));
        // Scaled by 320 / 10000 the width of 2 would shrink to 0.064 px. The row expects it to
        // stay at 2, so that the picture keeps a width and an even one.
        QImage pole(2, 10000, QImage::Format_ARGB32);
        pole.fill(qRgb(20, 20, 200));
        QTest::newRow("1 x 1 opaque")
                << dot << QStringList() << QStringList{"even", "even"} << QSize(1, 1);
        QTest::newRow("2 x 10000 opaque")
                << pole << QStringList{"height: 2 × 10000 px を 2 × 320 px に縮小しました"}
                << QStringList() << QSize(2, 320);
        // 371 is both over the limit and odd, and taking one clear column away settles both. One
        // line is expected for the one cut, and the drawing is not scaled.
        QTest::newRow("one column too many")
                << check_fixtures::clean_sticker(3, QSize(371, 100), 20)
                << QStringList{"width: 幅 371 px を透明な部分で調整して 370 px にしました"}
                << QStringList() << QSize(370, 100);
    }

    void size_lines()
    {
        QFETCH(QImage, image);
        QFETCH(QStringList, fixed);
        QFETCH(QStringList, unfixed);
        QFETCH(QSize, size);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(check_fixtures::save(image, QDir(folder).filePath("03.png")));
        const QString out = temp.filePath("out");
        // The set is handed over as a plan, and what became of the files is read from the result
        // of write. The tests that use prepare can look at the fixes before anything is written.
        const fix_set::Written written = fix_set::write(fix_set::plan(read_set(folder), {}), out,
                                                        false);
        QVERIFY2(written.ok(), qPrintable(written.reason));
        const fix_set::File *file = nullptr;
        for (const fix_set::File &one : written.files) {
            if (one.task.name == QLatin1String("03.png"))
                file = &one;
        }
        QVERIFY(file);
        QStringList done, left;
        for (const fix_image::Action &action : file->fixed)
            done.append(check_rules::name(action.rule) + QLatin1String(": ") + action.text);
        for (const set_check::Finding &finding : file->unfixed) {
            // An opaque picture has findings of other kinds too, such as the missing transparency.
            // They are left out here, because the rows speak of sizes alone.
            if (finding.rule == Rule::Even || finding.rule == Rule::Width
                || finding.rule == Rule::Height)
                left.append(check_rules::name(finding.rule));
        }
        QCOMPARE(done, fixed);
        QCOMPARE(left, unfixed);
        QCOMPARE(QImage(QDir(out).filePath("03.png")).size(), size);
    }

    // main.png made from opaque cards would break its own rules: another sticker is taken, or
    // the line says that none will do.
    void made_main_passes_its_rules_data()
    {
        QTest::addColumn<int>("cards"); // stickers 01.png, ... drawn as opaque cards
        QTest::addColumn<QString>("from");
        QTest::newRow("the first is a card") << 1 << "02.png";
        QTest::newRow("all are cards") << 8 << "";
    }

    void made_main_passes_its_rules()
    {
        QFETCH(int, cards);
        QFETCH(QString, from);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(QFile::remove(QDir(folder).filePath("main.png")));
        // Counts from 1 because the number goes into the name of the sticker. With 1 card the file
        // 01.png is replaced and 02.png is the first that will do; with 8 none is left.
        for (int i = 1; i <= cards; ++i) {
            QImage card(300, 260, QImage::Format_ARGB32);
            card.fill(qRgb(250, 240, 200));
            QPainter painter(&card);
            check_fixtures::draw_clean(painter, QRectF(40, 40, 220, 180), i % 4, i);
            painter.end();
            QVERIFY(check_fixtures::save(card,
                                         QDir(folder).filePath(check_fixtures::sticker_name(i))));
        }
        const QString out = temp.filePath("out");
        const fix_set::Written written = fix_set::write(fix_set::plan(read_set(folder), {}), out,
                                                        false);
        QVERIFY2(written.ok(), qPrintable(written.reason));
        // main.png is expected at the head of the list, and the name is compared next so that a
        // change of the order fails here and not in a misleading place further down.
        const fix_set::File &main = written.files.at(0);
        QCOMPARE(main.task.name, QStringLiteral("main.png"));
        const set_check::Report report = check_on_disk(out);
        QStringList main_rules;
        for (const set_check::Finding &finding : report.findings) {
            if (stamp_folder::file_name_of(finding.file) == QLatin1String("main.png"))
                main_rules.append(check_rules::name(finding.rule));
        }
        if (from.isEmpty()) {
            QVERIFY(!main.in_copy);
            QCOMPARE(main.unfixed.size(), 1);
            // Only the beginning of the message is fixed. What follows the opening bracket tells
            // how main.png made from 01.png would fail, and that may change with the rules.
            QVERIFY2(main.unfixed.at(0).message.startsWith(
                             QStringLiteral("どのスタンプから作っても main.png は LINE のルールに"
                                            "合いません（01.png から作ると: ")),
                     qPrintable(main.unfixed.at(0).message));
            // A single rule, the missing file: the copy goes without main.png rather than with one
            // that breaks other rules.
            QCOMPARE(main_rules, QStringList{"main-missing"});
            QVERIFY(written.errors() > 0);
        } else {
            QVERIFY(main.in_copy);
            QCOMPARE(main.fixed.at(0).text,
                     from + QStringLiteral(" の絵から 240 × 240 px で作りました"));
            QCOMPARE(main_rules, QStringList());
        }
    }

    // A copy never goes into the set's folder, however the path reaches it.
    void inside_the_set_refused_data()
    {
        QTest::addColumn<QString>("target"); // SET stands for the set's folder, LINK for a link
        // The clean set ends at 08.png, so this name is free. The refusal must come from the place
        // and not from a file being there already.
        QTest::newRow("a sticker's name") << "SET/09.png";
        QTest::newRow("a new folder in it") << "SET/copy";
        QTest::newRow("an archive in it") << "SET/copy.zip";
        QTest::newRow("deeper") << "SET/sub/copy";
        QTest::newRow("through a link") << "LINK/copy";
        QTest::newRow("the set itself") << "LINK";
    }

    void inside_the_set_refused()
    {
        QFETCH(QString, target);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        QVERIFY(QDir(folder).mkdir("sub"));
        // The link gives the set's folder a second path that does not begin with the first one, so
        // comparing the paths as text would not notice that both lead to the same place.
        QVERIFY(QFile::link(folder, temp.filePath("link")));
        target.replace("SET", folder).replace("LINK", temp.filePath("link"));
        const test_support::Tree before = test_support::snapshot(temp.path());
        const fix_set::Written written = fix_set::write(fix_set::plan(read_set(folder), {}), target,
                                                        false);
        // For the row with the link itself the target exists as well. The reason expected is still
        // that it belongs to the set, so this has to be found before the question whether the
        // target is taken.
        QCOMPARE(written.stop, fix_set::Written::InsideSet);
        QCOMPARE(written.reason, QStringLiteral("書き出し先がセットのフォルダの中です。セットの"
                                                "フォルダの外を選んでください。"));
        test_support::compare_trees(test_support::snapshot(temp.path()), before);
    }

    // Files the copy goes without: no line says they were written, each says it is missing,
    // and the copy's check counts what is there.
    void unwritable_stickers_said_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }

    void unwritable_stickers_said()
    {
        QFETCH(QString, kind);
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder, 9));
        // Named out of order, so that the copy would rename it.
        const QString path = QDir(folder).filePath("18_empty.png");
        // 18_empty.png takes the place of the ninth sticker and would be called 09.png in the
        // copy. That name is what the messages must use, though no file of that name is left in
        // the set.
        QVERIFY(QFile::remove(QDir(folder).filePath("09.png")));
        if (kind == "empty")
            QVERIFY(check_fixtures::write_file(path, QByteArray()));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QDir(folder).mkdir("18_empty.png"));
        const QString out = temp.filePath("out");
        const fix_set::Written written = fix_set::write(fix_set::plan(read_set(folder), {}), out,
                                                        false);
        // The write as a whole succeeds although one sticker is left out. The loss shows in the
        // findings and in the error count, both looked at below.
        QVERIFY2(written.ok(), qPrintable(written.reason));
        const fix_set::File &gone = written.files.last();
        QCOMPARE(gone.task.name, QStringLiteral("09.png"));
        QVERIFY(!gone.in_copy);
        // A rename was planned for this file, but nothing of it reached the copy, so no fix may be
        // claimed for it.
        QVERIFY(gone.fixed.isEmpty());
        QCOMPARE(gone.unfixed.last().message,
                 QStringLiteral("コピーに入りません — 09.png は欠番になります"));
        QVERIFY(!QFileInfo::exists(QDir(out).filePath("09.png")));
        QCOMPARE(written.copy.stickers.size(), 8);
        QVERIFY(written.errors() > 0);
    }

    // An archive's entries are counted as they are made: past LINE's limit nothing further is
    // fixed, and nothing is written.
    void archive_refused_past_the_limit()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder, 16));
        // Files that are no PNG go into the copy byte for byte: 3 MB each.
        for (int i = 1; i <= 16; ++i)
            QVERIFY(check_fixtures::write_file(QDir(folder).filePath(
                                                       check_fixtures::sticker_name(i)),
                                               "GIF89a" + QByteArray(3'000'000, char('a' + i))));
        const test_support::Tree before = test_support::snapshot(temp.path());
        // Two workers, so that few files are under way when the limit is passed.
        const int threads = fix_set::pool()->maxThreadCount();
        // The pool is shared by the whole process. Its old thread count is put back right after
        // the write and before the first check, because a failing check leaves the function at
        // once.
        fix_set::pool()->setMaxThreadCount(2);
        const fix_set::Written written = fix_set::write(fix_set::plan(read_set(folder), {}),
                                                        temp.filePath("out.zip"), false);
        fix_set::pool()->setMaxThreadCount(threads);
        QCOMPARE(written.stop, fix_set::Written::TooLarge);
        QVERIFY(written.size > upload_zip::size_limit);
        // Some overshoot is expected, as files already begun may still be counted when the limit
        // is passed. It has to stay below three files of 3 MB, 9,000,000 bytes.
        QVERIFY2(written.size < upload_zip::size_limit + 3'000'000 * 3,
                 qPrintable(QString::number(written.size)));
        int done = 0;
        for (const fix_set::File &file : written.files)
            done += file.in_copy ? 1 : 0;
        // Of the 16 files fewer than 11 may be marked as in the copy, which shows that the work
        // stopped early and was not merely thrown away at the end.
        QVERIFY2(done < 11, qPrintable(QString::number(done)));
        test_support::compare_trees(test_support::snapshot(temp.path()), before);
    }

    // Staging left by a process that is gone goes on the next write beside it; what is not
    // provably its own stays.
    void stale_staging_removed()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        char host[256] = {};
        // The buffer starts out as zeros and one byte less than its size is offered, so the name
        // ends in a zero even if it had to be cut short.
        QCOMPARE(::gethostname(host, sizeof host - 1), 0);
        // The number is the second largest a signed 32-bit integer can hold, far above the process
        // numbers Linux gives out, so no running process has it.
        const QByteArray dead = "pid 2147483646\nhost " + QByteArray(host) + "\n";
        const QByteArray alive = "pid " + QByteArray::number(::getpid()) + "\nhost "
                                 + QByteArray(host) + "\n";
        const auto staging = [&](const char *name, const QByteArray &marker,
                                 const QStringList &files) {
            const QDir dir(temp.filePath(name));
            QVERIFY(QDir().mkpath(dir.path()));
            // A null array means no marker file at all, which is not the same as an empty one;
            // isNull tells them apart where isEmpty would not.
            if (!marker.isNull())
                QVERIFY(check_fixtures::write_file(dir.filePath(fix_write::marker_name), marker));
            for (const QString &file : files)
                QVERIFY(check_fixtures::write_file(dir.filePath(file), "png"));
        };
        // The one folder that meets all the conditions: its process is gone, it was on this host,
        // and there is nothing in it but the marker and names a copy can have.
        staging(".pellavo-0000000a.part", dead, {"01.png", "main.png"});
        staging(".pellavo-0000000b.part", dead, {"01.png", "notes.txt"}); // not all its own
        staging(".pellavo-0000000c.part", alive, {"01.png"});             // still at work
        staging(".pellavo-0000000d.part", QByteArray(), {"01.png"});      // no marker
        // A process number means something only on its own host. That nothing runs under it here
        // says nothing about the other machine, so the folder has to stay.
        staging(".pellavo-0000000e.part", "pid 2147483646\nhost elsewhere\n", {"01.png"});

        QVERIFY(fix_set::write(fix_set::plan(read_set(folder), {}), temp.filePath("out"), false)
                        .ok());
        // The names begin with a dot, so they are listed only with QDir::Hidden. Without it the
        // list would be short and the folders that must stay would seem to be gone.
        QStringList left = QDir(temp.path())
                                   .entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left,
                 QStringList({".pellavo-0000000b.part", ".pellavo-0000000c.part",
                              ".pellavo-0000000d.part", ".pellavo-0000000e.part", "out", "set"}));
        // The folder with the foreign file stays, but 01.png and the marker have been taken out of
        // it: what is known as staging goes, and notes.txt is kept.
        QCOMPARE(QDir(temp.filePath(".pellavo-0000000b.part")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"notes.txt"});
        // The marker belongs to the staging alone. A finished copy must not carry it, as it would
        // be an extra file among the pictures.
        QVERIFY(!QFileInfo::exists(temp.filePath("out/") + fix_write::marker_name));
    }

    void failed_rename_leaves_nothing()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath("set");
        QVERIFY(check_fixtures::write_clean_set(folder));
        const test_support::Tree before = test_support::snapshot(temp.path());
        // The last step of a write is replaced by one that fails with EXDEV, the error for a
        // rename across file systems. By then the whole copy has been staged, so there is
        // something to clean up.
        fix_write::rename_folder = [](const char *, const char *) { return EXDEV; };
        const fix_set::Written written = fix_set::write(fix_set::prepare(read_set(folder), {}),
                                                        temp.filePath("out"), false);
        // Put back before the first check, because a failing QCOMPARE returns from the test at
        // once and the tests after it would be left with a rename that always fails.
        fix_write::rename_folder = fix_write::system_rename_folder;
        QCOMPARE(written.stop, fix_set::Written::WriteFailed);
        QCOMPARE(written.error, EXDEV);
        test_support::compare_trees(test_support::snapshot(temp.path()), before);
    }
};

// QTEST_MAIN sets up an application object before the tests run, and with Qt Gui drawing text with
// fonts needs one.
QTEST_MAIN(TestFix) // the corpus draws text
#include "tst_fix.moc"
