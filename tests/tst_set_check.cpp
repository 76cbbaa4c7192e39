// The pre-flight check on generated sets: a clean set gives no finding, and each fault gives
// exactly its own, with the measured value and the limit in its message. Every case runs with
// the images decoded by the check itself and with the images handed in as the window holds them.

#include "animated_fixtures.h"
#include "apng_fixtures.h"
#include "check_fixtures.h"
#include "native_name.h"
#include "png_facts.h"
#include "regular_file.h"
#include "sample_set.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace check_fixtures;
using set_check::Kind;

using Fault = std::function<void(const QDir &)>;
// QtTest keeps each column's values by meta type, so both types that addColumn and QFETCH use are
// declared to Qt here, at global scope and before the first use.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(set_check::Kind)

namespace {

QString path_in(const QDir &dir, const QString &name)
{
    return dir.filePath(name);
}

// QVERIFY in a helper returns from the helper alone: the calling test runs on with the failure
// recorded. Tests that must stop have to ask QTest::currentTestFailed() themselves, as
// one_finding_per_fault does after its fault.
void replace(const QDir &dir, const QString &name, const QImage &image)
{
    QVERIFY(save(image, path_in(dir, name)));
}

void replace_bytes(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QVERIFY(write_file(path_in(dir, name), bytes));
}

void remove(const QDir &dir, const QString &name)
{
    QVERIFY(QFile::remove(path_in(dir, name)));
}

// QFile::rename refuses a target that already exists, so a row that renames onto a file still in
// the set fails here instead of quietly losing a picture.
void rename(const QDir &dir, const QString &from, const QString &to)
{
    QVERIFY(QFile::rename(path_in(dir, from), path_in(dir, to)));
}

// A file that cannot be decoded gives a null image and no failure here; it shows only when a
// caller saves or compares the result.
QImage read_image(const QDir &dir, const QString &name)
{
    return QImageReader(path_in(dir, name)).read();
}

// The set in name order, so that which of two equal images comes first is fixed.
set_check::Set sorted_set(const QString &folder, Kind kind = Kind::Stickers)
{
    // A folder that cannot be read becomes a default Set, so callers get no error and see it only
    // in the findings.
    set_check::Set set = set_check::read_set(folder, kind).value_or(set_check::Set());
    // Plain string order is number order here because the names are padded with zeros: 09.png
    // sorts before 10.png.
    std::sort(set.stickers.begin(), set.stickers.end());
    return set;
}

// Removes a folder by its bytes, which QDir cannot do for names that are not UTF-8.
void remove_by_bytes(const QByteArray &folder)
{
    // When the folder cannot be opened the loop is skipped and the rmdir below simply fails;
    // neither result is looked at, as this is clean-up only.
    if (DIR *dir = opendir(folder.constData())) {
        while (const dirent *entry = readdir(dir)) {
            // The entries for the folder itself and its parent are left out. unlink removes files
            // but no subfolders, so a folder holding one would survive the rmdir.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlink((folder + '/' + entry->d_name).constData());
        }
        closedir(dir);
    }
    ::rmdir(folder.constData());
}

// Each finding as "name:rule", the folder's own as "set:rule".
QStringList digest(const set_check::Report &report, const QString &folder)
{
    // The lines are sorted at the end, so a comparison with this list says which findings there
    // are but not their order; findings_are_in_file_order_with_errors_first looks at the order.
    QStringList lines;
    for (const set_check::Finding &finding : report.findings) {
        // A finding about the whole set carries the folder's path as its file. It is written as
        // "set" whatever the folder is called, so expected lists need no path.
        const QString file = finding.file == folder
                                     ? QStringLiteral("set")
                                     : native_name::readable(
                                             stamp_folder::file_name_of(finding.file));
        lines.append(file + QLatin1Char(':') + check_rules::name(finding.rule));
    }
    lines.sort();
    return lines;
}

// How the window hands its images over: decoded once, as premultiplied pixmaps give them back.
set_check::ImageProvider window_provider()
{
    // Reads at most 1 << 26 bytes (64 MiB) of a file. Premultiplying drops the colour under fully
    // transparent pixels and rounds it under faint ones, so a rule that leaned on those exact
    // values would answer differently here than for images the check decodes itself. A null image
    // stays null through the conversion.
    return [](const QString &path) {
        return set_check::decode(regular_file::read(path, 1 << 26).bytes)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
}

// A dark disc with a light fringe, as left by cutting a drawing out of a white background.
QImage halo_sticker(bool flood_filled, const QSize &size = QSize(120, 100))
{
    // Both variants draw a disc of radius 30 in #202020 around the middle. On white, the
    // antialiased edge blends into opaque light greys; on transparency, a separate ring makes the
    // fringe. The size is halved in whole numbers, so the default 120 x 100 has its centre at (60,
    // 50), which marks_show_where relies on.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(flood_filled ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#202020"));
    const QPointF centre(size.width() / 2, size.height() / 2);
    painter.drawEllipse(centre, 30, 30);
    if (!flood_filled) {
        // A pen 1.5 wide on radius 30.5 covers 29.75 to 31.25 from the centre: it just overlaps
        // the disc's edge. Its alpha of 170 keeps the ring partly transparent wherever it lies
        // outside the disc.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
        painter.drawEllipse(centre, 30.5, 30.5);
    }
    // The painter has to be finished before the pixels are read and written directly below.
    painter.end();
    if (flood_filled) {
        // The white around the drawing made transparent; the blended edge stays.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // White is 255 and the disc 32, so a grey of 250 means that the disc covers about
                // 2 % of the pixel (5 of 223). Anything covered more than that keeps its opaque,
                // whitish blend, and that is the fringe.
                if (qGray(image.pixel(x, y)) >= 250)
                    image.setPixel(x, y, qRgba(255, 255, 255, 0));
            }
        }
    }
    return image;
}

// The drawing keeps 14 px from every side, yet the white fill makes each pixel opaque. With RGB32
// the image has no alpha channel at all; with ARGB32 it has one that is 255 everywhere. The rows
// use the two to reach the transparency rule by both ways.
QImage opaque_sticker(QImage::Format format)
{
    QImage image(120, 100, format);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw_clean(painter, QRectF(14, 14, 92, 72), 0, 7);
    return image;
}

} // namespace

// QtTest runs the private slots. A slot ending in _data fills a table, and the slot of the same
// name without the ending then runs once for each row. The single large table feeds
// one_finding_per_fault; the other tests cover what a table of findings cannot show: order, marks,
// the image provider, odd names and the chunk reader.
class TestSetCheck : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test. The filter only silences the image readers'
    // log; a failed decode still comes back to the check as a failure.
    void initTestCase()
    {
        // The fixtures below reach past the allocation limit on purpose.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    }

    void one_finding_per_fault_data();
    void one_finding_per_fault();
    void findings_are_in_file_order_with_errors_first();
    void marks_show_where();
    void window_images_are_used_as_handed_in();
    void names_and_folders_that_are_not_utf8();
    void summary_line();
    void each_duplicate_names_the_first_of_its_picture();
    void sample_artwork_trips_no_heuristic();
    void png_facts_from_chunks_data();
    void png_facts_from_chunks();

private:
    // Plain private methods, not slots: QtTest would run a slot as a test of its own.
    // one_finding_per_fault_data calls them once its columns exist.
    void add_animated_rows();
    void add_animated_emoji_rows();
};

void TestSetCheck::one_finding_per_fault_data()
{
    // The columns must be added before any row, and a row has to stream its values in this order
    // and with exactly these types.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message"); // of the only finding, when given

    const Kind stickers = Kind::Stickers;
    const Fault none = [](const QDir &) {};
    // An empty message means that the text is not compared. A row that gives one must expect a
    // single finding, since one_finding_per_fault then insists on exactly one.
    auto row = [](const char *name, Kind kind, Fault fault, QStringList expected,
                  QString message = QString()) {
        QTest::newRow(name) << kind << fault << expected << message;
    };

    row("clean set", stickers, none, {});
    // The replacement must also equal no other picture in the set, or a duplicate finding would
    // join the expected list. That is why rows give each file a drawing number of its own.
    row("sRGB profile", stickers,
        [](const QDir &dir) {
            QImage image = clean_sticker(3);
            image.setColorSpace(QColorSpace::SRgb);
            replace(dir, "04.png", image);
        },
        {});
    // Entry 0 of the colour table is transparent, so the PNG is a palette image whose transparency
    // sits in tRNS. The rectangle covers x 20 to 99 and y 20 to 79 with a dark outline 4 px wide,
    // which leaves 20 px free on each side and gives the margin rule nothing to say.
    row("palette with tRNS", stickers,
        [](const QDir &dir) {
            QImage image(120, 100, QImage::Format_Indexed8);
            image.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 40, 40), qRgb(30, 30, 30)});
            image.fill(0);
            for (int y = 20; y < 80; ++y) {
                for (int x = 20; x < 100; ++x)
                    image.setPixel(x, y, (x < 24 || x > 95 || y < 24 || y > 75) ? 2 : 1);
            }
            replace(dir, "05.png", image);
        },
        {});
    // The drawing's rectangle ends at x 80 and y 70. The marks leave 4 px free to its left and
    // right and 5 px above and below, and at two pixels each they are as small as specks, so only
    // their nearness keeps them from being reported.
    row("small details close to the drawing", stickers,
        [](const QDir &dir) {
            QImage image = transparent_image(QSize(120, 100));
            QPainter painter(&image);
            draw_clean(painter, QRectF(30, 30, 50, 40), 0, 11);
            painter.end();
            // Marks like a dakuten, a few pixels off the outline on every side.
            for (const QPoint &at :
                 {QPoint(84, 50), QPoint(24, 50), QPoint(55, 75), QPoint(55, 24)}) {
                image.setPixel(at, qRgba(40, 30, 30, 255));
                image.setPixel(at + QPoint(1, 0), qRgba(40, 30, 30, 255));
            }
            replace(dir, "08.png", image);
        },
        {});
    // The drawing's rectangle ends at x 54 and the first dot starts at 70, too far to count as a
    // detail of it. The dots start at x 70, 77, 84, 91 and 98, alternately at y 30 and 36, so it
    // is the chain of dots that has to save them.
    row("a sprinkle of small dots", stickers,
        [](const QDir &dir) {
            QImage image = transparent_image(QSize(120, 100));
            QPainter painter(&image);
            draw_clean(painter, QRectF(14, 14, 40, 72), 0, 12);
            painter.end();
            // Five dots of four pixels, each within reach of the next: drawing, not leftovers.
            for (int i = 0; i < 5; ++i) {
                for (const QPoint &d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
                    image.setPixel(QPoint(70 + i * 7, 30 + (i % 2) * 6) + d, qRgba(40, 30, 30, 255));
            }
            replace(dir, "08.png", image);
        },
        {});
    // Sixteen is one of the permitted counts, and the new names carry on from 08.png without a
    // gap, so neither the count nor the numbering is touched.
    row("sixteen stickers", stickers,
        [](const QDir &dir) {
            for (int i = 9; i <= 16; ++i)
                replace(dir, sticker_name(i), clean_sticker(i));
        },
        {});

    row(
            "main missing", stickers, [](const QDir &dir) { remove(dir, "main.png"); },
            {"main.png:main-missing"}, "main.png がありません — 240 × 240 px の画像が必要です");
    // Only the height is wrong. main.png has a single rule for both sides, so the message gives
    // the whole size and not one side, unlike the width and height rules for stickers.
    row(
            "main size", stickers,
            [](const QDir &dir) { replace(dir, "main.png", clean_sticker(0, QSize(240, 200), 4)); },
            {"main.png:main-size"}, "大きさ 240 × 200 px — 240 × 240 px にしてください");
    row(
            "tab missing", stickers, [](const QDir &dir) { remove(dir, "tab.png"); },
            {"tab.png:tab-missing"}, "tab.png がありません — 96 × 74 px の画像が必要です");
    row(
            "tab size", stickers,
            [](const QDir &dir) { replace(dir, "tab.png", clean_sticker(2, QSize(96, 80), 2)); },
            {"tab.png:tab-size"}, "大きさ 96 × 80 px — 96 × 74 px にしてください");
    row(
            "seven stickers", stickers, [](const QDir &dir) { remove(dir, "08.png"); },
            {"set:count"}, "スタンプ 7 個 — 8・16・24・32・40 個のどれかにしてください");
    // Twelve lies between two permitted counts and the names run on correctly to 12.png, so this
    // shows that a count must match a step and not merely reach a minimum.
    row("twelve stickers", stickers,
        [](const QDir &dir) {
            for (int i = 9; i <= 12; ++i)
                replace(dir, sticker_name(i), clean_sticker(i, QSize(120, 100)));
        },
        {"set:count"});
    // Two findings for one rename: the lower-case name is gone, and the file that is there has the
    // wrong case. No count finding follows, so MAIN.png is not taken for a ninth sticker. The row
    // needs a file system that tells upper from lower case.
    row("main in upper case", stickers,
        [](const QDir &dir) { rename(dir, "main.png", "MAIN.png"); },
        {"main.png:main-missing", "MAIN.png:name-case"});
    // Here the correct tab.png stays beside the copy, so nothing is missing and the name alone is
    // at fault.
    row(
            "second tab in mixed case", stickers,
            [](const QDir &dir) {
                QVERIFY(QFile::copy(path_in(dir, "tab.png"), path_in(dir, "Tab.PNG")));
            },
            {"Tab.PNG:name-case"}, "名前 Tab.PNG — 小文字の tab.png にしてください");
    // Writing the decoded picture again without compression gives a file with other bytes but the
    // same pixels. A comparison of file contents would miss this duplicate.
    row(
            "same pixels, other bytes", stickers,
            [](const QDir &dir) {
                QImageWriter writer(path_in(dir, "08.png"), "png");
                writer.setCompression(0);
                QVERIFY(writer.write(read_image(dir, "03.png")));
            },
            {"08.png:duplicate"}, "03.png と同じ画像です — 別の絵にしてください");
    // Every fully transparent pixel gets red as its hidden colour. Premultiplied images lose that
    // colour anyway, but images decoded by the check itself keep it, so the comparison has to
    // ignore it for both to give the same finding.
    row("same picture, other hidden colour", stickers,
        [](const QDir &dir) {
            QImage image = read_image(dir, "03.png").convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) == 0)
                        image.setPixel(x, y, qRgba(255, 0, 0, 0));
                }
            }
            replace(dir, "06.png", image);
        },
        {"06.png:duplicate"});
    // Pixels a 16 x 16 sample grid never looks at: the hash sees every one.
    row("same but for one pixel off any sample grid", stickers,
        [](const QDir &dir) {
            QImage image = read_image(dir, "03.png").convertToFormat(QImage::Format_ARGB32);
            const QPoint at(61, 51);
            // The pixel must be opaque: at alpha 255 premultiplying changes nothing, so the
            // difference also reaches the check through window_provider.
            QVERIFY(qAlpha(image.pixel(at)) == 255);
            // Flips the lowest bit of blue, the smallest change a pixel can have. One such step is
            // enough to make two pictures different.
            image.setPixel(at, image.pixel(at) ^ 0x000001);
            replace(dir, "08.png", image);
        },
        {});
    // Decoded as RGB32 and as ARGB32: the same pixels all the same.
    row("opaque, once without an alpha channel", stickers,
        [](const QDir &dir) {
            replace(dir, "03.png", opaque_sticker(QImage::Format_RGB32));
            replace(dir, "08.png", opaque_sticker(QImage::Format_ARGB32));
        },
        {"03.png:transparency", "08.png:transparency", "08.png:duplicate"});
    // The eight files in the subfolder are clean and correctly numbered, yet they count neither as
    // stickers nor against the numbering of the set. They show up only as leftovers, with their
    // number in the message.
    row(
            "half renamed", stickers,
            [](const QDir &dir) {
                QVERIFY(dir.mkdir("_temp_rename"));
                for (int i = 9; i <= 16; ++i)
                    replace(dir, "_temp_rename/" + sticker_name(i), clean_sticker(i));
            },
            {"set:leftovers"},
            "_temp_rename に 8 個のファイルが残っています — スタンプフォルダに戻すまでセットは"
            "揃いません（フォルダを読み込むと戻せます）");
    row("_temp_rename empty", stickers, [](const QDir &dir) { QVERIFY(dir.mkdir("_temp_rename")); },
        {});
    // What cannot be listed may hold stickers all the same.
    row(
            "a file named _temp_rename", stickers,
            [](const QDir &dir) { replace_bytes(dir, "_temp_rename", "09.png"); },
            {"set:leftovers"},
            "_temp_rename を読めません（フォルダではありません）— 前回のリネームで残ったファイルが"
            "あるかもしれません。中を確かめてスタンプフォルダに戻してください");
    // The link leads to a plain file, so a thing of this name that exists but is no folder is
    // reported even when following it works.
    row("a link named _temp_rename", stickers,
        [](const QDir &dir) {
            QVERIFY(QFile::link(dir.filePath("01.png"), dir.filePath("_temp_rename")));
        },
        {"set:leftovers"});
    // There are still eight stickers, so the count is right. The message names both sides of the
    // fault: the file outside the numbering and the number that is missing.
    row(
            "not numbered", stickers, [](const QDir &dir) { rename(dir, "05.png", "five.png"); },
            {"set:names"},
            "ファイル名が 01.png からの連番ではありません — 並び順でリネームか修正して書き出すで"
            "直ります（five.png が連番の外、05.png がありません）");
    // The numbering must run without a gap up to the number of stickers. With eight files, 09.png
    // is therefore outside it and 08.png is missing.
    row(
            "gap in the numbers", stickers,
            [](const QDir &dir) { rename(dir, "08.png", "09.png"); }, {"set:names"},
            "ファイル名が 01.png からの連番ではありません — 並び順でリネームか修正して書き出すで"
            "直ります（09.png が連番の外、08.png がありません）");
    row(
            "many out of the numbering", stickers,
            [](const QDir &dir) {
                // name[0] - 'a' runs from 0 to 3, so 04.png to 07.png become a.png to d.png. The
                // message lists three names on each side and sums up the rest, which is one here.
                for (const char *name : {"a", "b", "c", "d"})
                    rename(dir, QStringLiteral("0%1.png").arg(4 + (name[0] - 'a')),
                           QStringLiteral("%1.png").arg(QLatin1String(name)));
            },
            {"set:names"},
            "ファイル名が 01.png からの連番ではありません — 並び順でリネームか修正して書き出すで"
            "直ります（a.png・b.png・c.png ほか 1 個が連番の外、04.png・05.png・06.png ほか 1 個"
            "がありません）");
    // 08.PNG still counts as a sticker, otherwise a count finding would appear as well; only the
    // exact spelling of the name is wrong.
    row("upper-case suffix", stickers, [](const QDir &dir) { rename(dir, "08.png", "08.PNG"); },
        {"set:names"});
    // Opening a fifo for reading normally blocks until something opens it for writing. A check
    // that opened it like a plain file would hang on this row instead of failing it.
    row(
            "fifo", stickers,
            [](const QDir &dir) {
                remove(dir, "08.png");
                QCOMPARE(::mkfifo(QFile::encodeName(path_in(dir, "08.png")).constData(), 0644), 0);
            },
            {"08.png:unreadable"}, "ふつうのファイルではありません — PNG ファイルにしてください");
    // The entry has a sticker's name and takes a sticker's place in the count, so the set still
    // has eight and the finding belongs to 08.png alone.
    row("folder named like a sticker", stickers,
        [](const QDir &dir) {
            remove(dir, "08.png");
            QVERIFY(dir.mkdir("08.png"));
        },
        {"08.png:unreadable"});
    row(
            "JPEG under a png name", stickers,
            [](const QDir &dir) {
                // The length is given because the bytes contain zeros, at which a plain C string
                // would end. The start of a JPEG is enough for the message to name the format; no
                // picture follows it.
                replace_bytes(dir, "08.png", QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
            },
            {"08.png:not-png"}, "PNG ではありません（JPEG 形式）— PNG で保存してください");
    // The eight signature bytes are right, but PNG requires IHDR as the first chunk. Without it
    // there is no size or depth to check, so not-png is the only finding.
    row("signature without IHDR", stickers,
        [](const QDir &dir) {
            replace_bytes(dir, "08.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("tEXt", "a"));
        },
        {"08.png:not-png"});
    // Only acTL is added: it announces 12 frames, but there is no frame control or frame data. The
    // announcement is enough to count as animated, and the number in the message comes from it,
    // while the still picture passes every other rule.
    row(
            "animated", stickers,
            [](const QDir &dir) {
                replace_bytes(dir, "08.png",
                              with_chunk(png_of(clean_sticker(7)),
                                         chunk("acTL", be32(12) + be32(0))));
            },
            {"08.png:animated"}, "アニメーション PNG です（12 コマ）— 静止画にしてください");
    // The grid shows the animation's frame, not the opaque default image: so does the check.
    row("animated, its default image apart", stickers,
        [](const QDir &dir) {
            apng_writer::Options options;
            options.default_image = opaque_sticker(QImage::Format_ARGB32);
            replace_bytes(dir, "08.png",
                          apng_writer::apng(QSize(120, 100), {{clean_sticker(7)}}, options));
        },
        {"08.png:animated"});
    // 372 is even, so the width limit is broken without the rule for even sides. The next row does
    // the same for the height with 322.
    row(
            "too wide", stickers,
            [](const QDir &dir) { replace(dir, "08.png", clean_sticker(7, QSize(372, 100))); },
            {"08.png:width"}, "幅 372 px — 370 px 以下にしてください");
    row(
            "too tall", stickers,
            [](const QDir &dir) { replace(dir, "08.png", clean_sticker(7, QSize(120, 322))); },
            {"08.png:height"}, "高さ 322 px — 320 px 以下にしてください");
    row(
            "odd width", stickers,
            [](const QDir &dir) { replace(dir, "08.png", clean_sticker(7, QSize(121, 100))); },
            {"08.png:even"}, "幅 121 px — 偶数にしてください");
    row(
            "odd height", stickers,
            [](const QDir &dir) { replace(dir, "08.png", clean_sticker(7, QSize(120, 101))); },
            {"08.png:even"}, "高さ 101 px — 偶数にしてください");
    // 371 breaks two rules at once, and both are reported: being too wide does not hide being odd.
    row("too wide and odd", stickers,
        [](const QDir &dir) { replace(dir, "08.png", clean_sticker(7, QSize(371, 100))); },
        {"08.png:width", "08.png:even"});
    // The text chunk holds 1,000,008 bytes and so passes the limit by itself, whatever the picture
    // compresses to. The file is built here and not in the fault because the message needs its
    // size; the fault keeps a copy, since it runs long after this function has returned.
    const QByteArray text = QByteArray("Comment") + '\0' + QByteArray(1000000, 'x');
    const QByteArray large = with_chunk(png_of(clean_sticker(7)), chunk("tEXt", text));
    row(
            "file too large", stickers,
            [large](const QDir &dir) { replace_bytes(dir, "08.png", large); }, {"08.png:file-size"},
            QStringLiteral("ファイルサイズ %1 バイト — 1,000,000 バイト以下にしてください")
                    .arg(QLocale(QLocale::English).toString(qint64(large.size()))));
    // 6000 x 6000 pixels at four bytes each are 144,000,000 bytes, while the file itself is tiny.
    // Width and height are still reported because they come from the header, which is readable
    // although the picture is not.
    row("over the allocation limit", stickers,
        [](const QDir &dir) {
            replace_bytes(dir, "08.png", crafted_png(6000, 6000, 8, 6, QByteArray(64, '\0')));
        },
        {"08.png:width", "08.png:height", "08.png:undecodable"});
    // The header is in order (120 x 100, depth 8, colour type 6), so every rule on the size is met
    // and only the decoding fails. The rules that need pixels must stay silent without an image.
    row(
            "damaged image data", stickers,
            [](const QDir &dir) {
                replace_bytes(dir, "08.png",
                              crafted_png(120, 100, 8, 6, QByteArray(300, '\x55'), false));
            },
            {"08.png:undecodable"},
            "画像データが壊れていて読み込めません — PNG で保存し直してください");
    row("no alpha channel", stickers,
        [](const QDir &dir) { replace(dir, "08.png", opaque_sticker(QImage::Format_RGB32)); },
        {"08.png:transparency"});
    // The alpha channel exists but no pixel uses it. It falls under the same rule as an image with
    // no alpha channel.
    row(
            "no transparent pixel", stickers,
            [](const QDir &dir) { replace(dir, "08.png", opaque_sticker(QImage::Format_ARGB32)); },
            {"08.png:transparency"}, "透明なピクセルがありません — 背景を透明にしてください");
    row(
            "background left in", stickers,
            [](const QDir &dir) {
                QImage image(120, 100, QImage::Format_ARGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                // In Source mode the transparent fill replaces the white; the usual SourceOver
                // would paint nothing. What remains is a white frame 2 px wide. The mode is set
                // back before the drawing so that it blends normally.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(QRect(2, 2, 116, 96), Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                draw_clean(painter, QRectF(14, 14, 92, 72), 0, 7);
                painter.end();
                replace(dir, "08.png", image);
            },
            {"08.png:ring"},
            "画像の縁が不透明です（最も少ない辺でも 100 %）— 背景を消して透明にしてください");
    // Unlike the row above, the card keeps 14 px from each edge, so the edges are transparent. It
    // is recognised by its own shape: the message gives its box, 92 x 72, and the opacity at its
    // four corners.
    row(
            "a light plain rectangle with square corners", stickers,
            [](const QDir &dir) {
                // A card meant that way looks just like the canvas enlarged after painting.
                QImage image = transparent_image(QSize(120, 100));
                QPainter painter(&image);
                painter.fillRect(QRect(14, 14, 92, 72), QColor("#FFF4D6"));
                draw_clean(painter, QRectF(30, 30, 60, 40), 0, 7);
                painter.end();
                replace(dir, "08.png", image);
            },
            {"08.png:ring"},
            "絵のまわりに長方形の背景が残っています（92 × 72 px、四隅の不透明度 100 %）— "
            "背景を消して透明にしてください");
    // Same colour and box as the card before, but a radius of 6 leaves the corners of the box
    // transparent. That alone decides between a background and a drawn shape.
    row("the same card with rounded corners", stickers,
        [](const QDir &dir) {
            QImage image = transparent_image(QSize(120, 100));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor("#FFF4D6"));
            painter.drawRoundedRect(QRect(14, 14, 92, 72), 6, 6);
            draw_clean(painter, QRectF(30, 30, 60, 40), 0, 7);
            painter.end();
            replace(dir, "08.png", image);
        },
        {});
    row(
            "empty", stickers,
            [](const QDir &dir) { replace(dir, "08.png", transparent_image(QSize(120, 100))); },
            {"08.png:empty"}, "何も見えません — 不透明度 6 % 以上のピクセルがありません");
    // Alpha 15 of 255 is 5.9 %, just below the 6 % that the message names; 16 would be 6.3 %. The
    // image covers the whole canvas, but since nothing counts as visible there is no margin or
    // ring finding.
    row("too faint to see", stickers,
        [](const QDir &dir) {
            QImage image(120, 100, QImage::Format_ARGB32);
            image.fill(qRgba(0, 0, 0, 15));
            replace(dir, "08.png", image);
        },
        {"08.png:empty"});
    row(
            "small margin", stickers,
            [](const QDir &dir) {
                QImage image = transparent_image(QSize(120, 100));
                QPainter painter(&image);
                // The rectangle leaves 14 px on the left, on the right (120 - 106) and at the
                // bottom (100 - 86), and 4 px at the top. Only the side that falls short is named.
                draw_clean(painter, QRectF(14, 4, 92, 82), 0, 7);
                painter.end();
                replace(dir, "08.png", image);
            },
            {"08.png:margin"}, "余白 4 px（上）— 10 px ほど空けてください");
    row(
            "no margin on two sides", stickers,
            [](const QDir &dir) {
                QImage image = transparent_image(QSize(120, 100));
                QPainter painter(&image);
                // Left and top are both at 0, while 14 px remain on the right and at the bottom.
                // Sides that share the smallest margin go into one finding, not one each.
                draw_clean(painter, QRectF(0, 0, 106, 86), 3, 7);
                painter.end();
                replace(dir, "08.png", image);
            },
            {"08.png:margin"}, "余白 0 px（上・左）— 10 px ほど空けてください");
    row(
            "stray specks", stickers,
            [](const QDir &dir) {
                QImage image = transparent_image(QSize(120, 100));
                QPainter painter(&image);
                draw_clean(painter, QRectF(40, 30, 40, 40), 0, 7);
                painter.end();
                // The first two pixels touch and make one speck, so the three pixels give two
                // places, each named by its first pixel. The third has an alpha of only 90 and
                // counts all the same. All of them keep more than 10 px from the edges, so the
                // margin rule stays quiet.
                image.setPixel(15, 15, qRgba(20, 20, 20, 255));
                image.setPixel(16, 15, qRgba(20, 20, 20, 200));
                image.setPixel(100, 80, qRgba(20, 20, 20, 90));
                replace(dir, "08.png", image);
            },
            {"08.png:specks"},
            "離れた小さな点 2 か所 (15, 15)、(100, 80) — 消し残しなら消してください");
    row("light fringe, partly transparent", stickers,
        [](const QDir &dir) { replace(dir, "08.png", halo_sticker(false)); }, {"08.png:halo"});
    row("light fringe, cut out of white", stickers,
        [](const QDir &dir) { replace(dir, "08.png", halo_sticker(true)); }, {"08.png:halo"});
    row(
            "grayscale", stickers,
            [](const QDir &dir) { replace_bytes(dir, "08.png", grey_alpha_png(clean_sticker(0))); },
            {"08.png:grayscale"}, "グレースケールの PNG です — RGB で保存してください");
    // An RGBA64 image is written as a PNG with 16 bits per channel, though it shows the same
    // picture.
    row(
            "16 bits", stickers,
            [](const QDir &dir) {
                replace(dir, "08.png", clean_sticker(7).convertToFormat(QImage::Format_RGBA64));
            },
            {"08.png:bit-depth"}, "16 ビットの PNG です — 8 ビットで保存してください");
    row(
            "Adobe RGB profile", stickers,
            [](const QDir &dir) {
                QImage image = clean_sticker(7);
                image.setColorSpace(QColorSpace::AdobeRgb);
                replace(dir, "08.png", image);
            },
            {"08.png:profile"}, "ICC プロファイル「Adobe RGB」— sRGB にしてください");
    row(
            "low dpi", stickers,
            [](const QDir &dir) {
                QImage image = clean_sticker(7);
                // PNG stores the resolution in pixels per metre: 1000 x 0.0254 is 25.4, shown as
                // 25 dpi.
                image.setDotsPerMeterX(1000);
                image.setDotsPerMeterY(1000);
                replace(dir, "08.png", image);
            },
            {"08.png:dpi"}, "解像度 25 dpi — 72 dpi 以上にしてください");
    row(
            "just under 72 dpi", stickers,
            [](const QDir &dir) {
                QImage image = clean_sticker(7);
                // Only the horizontal value is too low; 2835 is 72.01 dpi. The lower of the two
                // axes decides and is the one shown in the message.
                image.setDotsPerMeterX(2814); // 71.48 dpi
                image.setDotsPerMeterY(2835);
                replace(dir, "08.png", image);
            },
            {"08.png:dpi"}, "解像度 71 dpi — 72 dpi 以上にしてください");
    row("72 dpi as ImageMagick writes it", stickers,
        [](const QDir &dir) {
            QImage image = clean_sticker(7);
            // 72 dpi is 2834.6 pixels per metre, and PNG holds whole numbers only. Cut down to
            // 2834 it reads as 71.98 dpi, which must still pass, while 71.48 in the row above must
            // not.
            image.setDotsPerMeterX(2834); // 71.98 dpi
            image.setDotsPerMeterY(2835);
            replace(dir, "08.png", image);
        },
        {});
    // The tests for a readable PNG cover main.png as well as the stickers. The broken file gives
    // no main-size finding on top, as its size is not known.
    row(
            "main not a PNG", stickers,
            [](const QDir &dir) {
                replace_bytes(dir, "main.png", QByteArray("GIF89a\x01\0\x01\0", 10));
            },
            {"main.png:not-png"}, "PNG ではありません（GIF 形式）— PNG で保存してください");
    row("opaque tab", stickers,
        [](const QDir &dir) {
            QImage image(96, 74, QImage::Format_RGB32);
            image.fill(Qt::white);
            replace(dir, "tab.png", image);
        },
        {"tab.png:transparency"});
    row("empty main", stickers,
        [](const QDir &dir) { replace(dir, "main.png", transparent_image(QSize(240, 240))); },
        {"main.png:empty"});
    // A drawing that reaches the edge is allowed in main.png, while the same thing in a sticker is
    // a margin finding.
    row("main with no margin is fine", stickers,
        [](const QDir &dir) { replace(dir, "main.png", clean_sticker(3, QSize(240, 240), 0)); },
        {});

    const Kind emoji = Kind::Emoji;
    // one_finding_per_fault always starts from a clean sticker set, so a row for another kind
    // first empties the folder of files and writes its own set. Subfolders are not listed, but the
    // starting set is expected to have none at this point.
    const Fault emoji_set = [](const QDir &dir) {
        for (const QString &name : dir.entryList(QDir::Files))
            QVERIFY(QFile::remove(dir.filePath(name)));
        QVERIFY(write_clean_emoji(dir.path()));
    };
    // Both functions are held by value because the result runs only after this function has
    // returned. If emoji_set fails, the fault still runs, and the test stops afterwards at
    // currentTestFailed.
    auto emoji_with = [emoji_set](Fault fault) {
        return Fault([emoji_set, fault](const QDir &dir) {
            emoji_set(dir);
            fault(dir);
        });
    };
    row("emoji, clean", emoji, emoji_set, {});
    // Nine would be wrong for stickers; emoji may have any number from 8 to 40.
    row("emoji, nine", emoji, emoji_with([](const QDir &dir) {
            replace(dir, "009.png", clean_sticker(9, QSize(180, 180), 0));
        }),
        {});
    row("emoji, forty-one", emoji, emoji_with([](const QDir &dir) {
            for (int i = 9; i <= 41; ++i)
                replace(dir, sticker_name(i, 3), clean_sticker(i, QSize(180, 180), i % 20));
        }),
        {"set:count"}, "絵文字 41 個 — 8〜40 個にしてください");
    // 178 is even and below 180, so neither a limit nor the rule for even sides would catch it.
    // For emoji the side must be exactly 180, and the message asks for that value.
    row("emoji, wrong size", emoji, emoji_with([](const QDir &dir) {
            replace(dir, "002.png", clean_sticker(1, QSize(178, 180), 0));
        }),
        {"002.png:width"}, "幅 178 px — 180 px にしてください");
    // Emoji are numbered with three digits, so a two-digit name is outside the numbering even
    // though its number is right.
    row("emoji, named as stickers", emoji,
        emoji_with([](const QDir &dir) { rename(dir, "001.png", "01.png"); }), {"set:names"},
        "ファイル名が 001.png からの連番ではありません — 並び順でリネームか修正して書き出すで"
        "直ります（01.png が連番の外、001.png がありません）");
    // The file is neither a PNG nor written in the right case. Its silence shows that no rule for
    // main.png applies to emoji, and that it is not counted as an emoji either.
    row("emoji, a stray main.png is not checked", emoji,
        emoji_with([](const QDir &dir) { replace_bytes(dir, "MAIN.png", "not an image"); }), {});
    row("emoji, tab still checked", emoji,
        emoji_with([](const QDir &dir) { remove(dir, "tab.png"); }), {"tab.png:tab-missing"});

    add_animated_rows();
    add_animated_emoji_rows();
}

// The animated kind: each row breaks one sticker of a clean animated set (five frames of 1/5 s,
// two plays) in one way.
void TestSetCheck::add_animated_rows()
{
    using namespace animated_fixtures;
    using apng_writer::Frame;
    const Kind animated = Kind::Animated;
    auto row = [animated](const char *name, Fault fault, QStringList expected,
                          QString message = QString()) {
        // The folder arrives holding the clean still set from one_finding_per_fault. It is emptied
        // and filled with the animated set before the row's own fault runs, so each row starts
        // from a set that would pass.
        const Fault whole = [fault](const QDir &dir) {
            for (const QString &name : dir.entryList(QDir::Files))
                QVERIFY(QFile::remove(dir.filePath(name)));
            QVERIFY(write_clean_animated_set(dir.path()));
            fault(dir);
        };
        QTest::newRow(name) << animated << whole << expected << message;
    };
    // 08.png made of these frames, played plays times, on a canvas of size.
    auto sticker = [](QList<Frame> frames, quint32 plays = 2, QSize size = sticker_size) {
        return Fault([frames, plays, size](const QDir &dir) {
            replace_bytes(dir, "08.png", animation(frames, plays, size));
        });
    };
    // Five clean frames of 1/5 s with one of them replaced.
    auto with_frame = [](int index, const QImage &image) {
        QList<Frame> frames = clean_frames(8);
        frames[index].image = image;
        return frames;
    };

    row("animated, clean", [](const QDir &) {}, {});
    row("animated, sixteen",
        [](const QDir &dir) {
            for (int i = 9; i <= 16; ++i)
                replace_bytes(dir, sticker_name(i), clean_animation(i));
        },
        {});
    // Thirty-two is a permitted count for still stickers but not for animated ones, whose message
    // stops at 24.
    row(
            "animated, thirty-two",
            [](const QDir &dir) {
                for (int i = 9; i <= 32; ++i)
                    replace_bytes(dir, sticker_name(i), clean_animation(i));
            },
            {"set:count"}, "スタンプ 32 個 — 8・16・24 個のどれかにしてください");
    // In this kind main.png has to be animated while tab.png must stay a still; the row on an
    // animated tab below is the reverse of this one.
    row(
            "animated, main a still",
            [](const QDir &dir) { replace(dir, "main.png", clean_sticker(0, QSize(240, 240), 4)); },
            {"main.png:not-animated"},
            "静止画の PNG です — アニメーション PNG（APNG）にしてください");
    row(
            "animated, main not square",
            [](const QDir &dir) {
                // Five frames of 1/5 s played once make a valid animation of one second, so the
                // size is the only fault.
                const QSize size(240, 200);
                replace_bytes(dir, "main.png", animation(clean_frames(1, 5, 1, 5, size), 1, size));
            },
            {"main.png:main-size"}, "大きさ 240 × 200 px — 240 × 240 px にしてください");
    row(
            "animated, tab animated",
            [](const QDir &dir) {
                const QSize size(96, 74);
                replace_bytes(dir, "tab.png", animation(clean_frames(2, 5, 1, 5, size), 1, size));
            },
            {"tab.png:animated"}, "アニメーション PNG です（5 コマ）— 静止画にしてください");
    row("animated, sticker a still",
        [](const QDir &dir) { replace(dir, "08.png", clean_frame(8, 0, 5)); },
        {"08.png:not-animated"});
    // Both sides are exactly at their limits, 320 and 270, so the limits themselves are still
    // permitted.
    row("animated, 320 x 270",
        sticker(clean_frames(8, 5, 1, 5, QSize(320, 270)), 2, QSize(320, 270)), {});
    // The width is far below 270, but the height reaches it, and one long side is enough.
    row("animated, 200 x 270, tall",
        sticker(clean_frames(8, 5, 1, 5, QSize(200, 270)), 2, QSize(200, 270)), {});
    // 271 x 199 would break the rule for even sides in a still sticker; animated ones are not held
    // to it.
    row("animated, odd sizes are allowed",
        sticker(clean_frames(8, 5, 1, 5, QSize(271, 199)), 2, QSize(271, 199)), {});
    row("animated, too wide",
        sticker(clean_frames(8, 5, 1, 5, QSize(322, 200)), 2, QSize(322, 200)), {"08.png:width"},
        "幅 322 px — 320 px 以下にしてください");
    // 272 is over the height limit, while the width of 270 already meets the rule for the long
    // side, so a single finding remains.
    row("animated, too tall",
        sticker(clean_frames(8, 5, 1, 5, QSize(270, 272)), 2, QSize(270, 272)), {"08.png:height"},
        "高さ 272 px — 270 px 以下にしてください");
    // Both sides are one pixel short of 270, the nearest size that fails the long-side rule while
    // it keeps to both upper limits.
    row("animated, no side of 270",
        sticker(clean_frames(8, 5, 1, 5, QSize(269, 269)), 2, QSize(269, 269)),
        {"08.png:long-side"}, "大きさ 269 × 269 px — 幅か高さを 270 px 以上にしてください");
    row("animated, over 300 KB",
        [](const QDir &dir) {
            QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(sticker_size,
                                                                        clean_frames(8));
            // Inserted right after the first chunk. The text holds 300,008 bytes and changes
            // neither pixels nor timing, so file-size is the only rule it can break.
            chunks.insert(1, {"tEXt", QByteArray("Comment") + '\0' + QByteArray(300000, 'x')});
            replace_bytes(dir, "08.png", apng_writer::assemble(chunks));
        },
        {"08.png:file-size"});
    // Four frames of 1/4 s still make a whole second, so the time rules have nothing to add. The
    // rows on the number of frames fit their delays to the count for this reason.
    row("animated, four frames", sticker(clean_frames(8, 4, 1, 4)), {"08.png:frames"},
        "フレーム数 4 — 5〜20 フレームにしてください");
    row("animated, twenty frames", sticker(clean_frames(8, 20, 1, 20)), {});
    // 21 frames of 1/21 s: a whole second that no sum of milliseconds (21 x 48) gives.
    row("animated, twenty-one frames", sticker(clean_frames(8, 21, 1, 21)), {"08.png:frames"});
    // In APNG, 0 plays means endless. An endless loop has no total time, and only the plays rule
    // reports it.
    row("animated, endless", sticker(clean_frames(8), 0), {"08.png:plays"},
        "ループ数 0（いつまでも繰り返す）— 1〜4 回にしてください");
    row("animated, four plays", sticker(clean_frames(8), 4), {});
    // Five plays of a second are five seconds as well.
    row("animated, five plays", sticker(clean_frames(8), 5), {"08.png:plays", "08.png:play-time"});
    // 5 x 3/10 s is 1.5 s. It plays once, so the total stays under 4 s and only the rule for whole
    // seconds is broken.
    row("animated, a loop of 1.5 s", sticker(clean_frames(8, 5, 3, 10), 1), {"08.png:loop-time"},
        "1 ループ 1.5 秒 — 1〜4 秒の整数秒にしてください");
    row("animated, a loop 1 ms short of a second",
        [](const QDir &dir) {
            QList<Frame> frames = clean_frames(8, 5, 200, 1000);
            // 4 x 200 ms and 199 ms make 999 ms. The loop must be a whole second exactly; no
            // rounding closes the gap.
            frames[4].delay_num = 199;
            replace_bytes(dir, "08.png", animation(frames));
        },
        {"08.png:loop-time"});
    // Two plays of half a second add up to one second, yet the finding stays: each loop has to
    // last a whole second by itself.
    row("animated, a loop of half a second", sticker(clean_frames(8, 5, 1, 10)),
        {"08.png:loop-time"});
    // 5 x 1 s is a whole number of seconds but longer than the 4 s allowed for a loop. As it is
    // played once, the total is over 4 s too, hence both findings.
    row("animated, a loop of 5 s", sticker(clean_frames(8, 5, 1, 1), 1),
        {"08.png:loop-time", "08.png:play-time"});
    // 1/3 s three times and 1/6 s six times: 2 s exactly, though 333 ms and 167 ms do not add
    // up to it.
    row("animated, thirds and sixths make two seconds",
        [](const QDir &dir) {
            QList<Frame> frames = clean_frames(8, 9, 1, 6);
            for (int i = 0; i < 3; ++i)
                frames[i].delay_den = 3;
            replace_bytes(dir, "08.png", animation(frames, 1));
        },
        {});
    // 5 x 2/5 s makes a loop of 2 s, which is fine by itself. Three plays give 6 s, and the
    // message shows the multiplication.
    row("animated, 2 s three times", sticker(clean_frames(8, 5, 2, 5), 3), {"08.png:play-time"},
        "再生時間 6 秒（2 秒 × 3 回）— 合わせて 4 秒以下にしてください");
    row(
            "animated, a frame of no time",
            [](const QDir &dir) {
                QList<Frame> frames = clean_frames(8, 5, 1, 4);
                // The four other frames of 1/4 s still add up to one second, so the loop time
                // holds and only the frame without any time is reported.
                frames[2].delay_num = 0;
                replace_bytes(dir, "08.png", animation(frames));
            },
            {"08.png:zero-delay"},
            "表示時間 0 のフレーム 3 — どのフレームも 0 より長く表示してください");
    row("animated, a default image outside the animation",
        [](const QDir &dir) {
            apng_writer::Options options;
            options.plays = 2;
            // The default image is itself a clean frame, so it is reported for standing outside
            // the animation and not for what it shows.
            options.default_image = clean_frame(8, 4, 5);
            replace_bytes(dir, "08.png", apng_writer::apng(sticker_size, clean_frames(8), options));
        },
        {"08.png:default-image"});
    // Count, delays and plays are all in order here. The rule compares the pictures, and is broken
    // only when no frame differs from the others.
    row("animated, every frame the same",
        sticker(QList<Frame>(5, Frame(clean_frame(8, 0, 5), QPoint(), 1, 5))),
        {"08.png:same-frames"},
        "5 フレームがすべて同じ画像です — 動きのあるアニメーションにしてください");
    row("animated, fcTL before acTL",
        [](const QDir &dir) {
            QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(sticker_size,
                                                                        clean_frames(8));
            // acTL after the first fcTL, still before IDAT.
            chunks.move(apng_fixtures::find(chunks, "acTL"), apng_fixtures::find(chunks, "fcTL"));
            QVERIFY(apng_fixtures::find(chunks, "fcTL") < apng_fixtures::find(chunks, "acTL"));
            replace_bytes(dir, "08.png", apng_writer::assemble(chunks));
        },
        {});
    row(
            "animated, an acTL of the wrong length",
            [](const QDir &dir) {
                QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(sticker_size,
                                                                            clean_frames(8));
                // In these chunk lists acTL is at index 1. One extra byte makes its 8 bytes into
                // 9, and the whole animation counts as unreadable: no rule on frames, plays or
                // time adds a finding.
                chunks[1].data += '\0';
                replace_bytes(dir, "08.png", apng_writer::assemble(chunks));
            },
            {"08.png:bad-animation"},
            "APNG として読み込めません（acTL の長さが 9 バイトです (8 のはず)）— APNG "
            "で保存し直してください");
    row("animated, more data than a frame's rows",
        [](const QDir &dir) {
            QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(sticker_size,
                                                                        clean_frames(8));
            const qsizetype fdat = apng_fixtures::find(chunks, "fdAT", 1);
            // The first four bytes of an fdAT chunk are its sequence number. They are kept so that
            // the order of the chunks stays right and only the amount of image data is wrong.
            chunks[fdat].data = chunks[fdat].data.left(4)
                                + apng_writer::encode(clean_frame(8, 2, 5, QSize(270, 210))).data;
            replace_bytes(dir, "08.png", apng_writer::assemble(chunks));
        },
        {"08.png:bad-animation"});
    row("animated, broken sequence",
        [](const QDir &dir) {
            // The fcTL and fdAT chunks of an APNG share one sequence that has to rise without
            // gaps. Overwriting the number in one fdAT breaks it although all the image data is
            // intact.
            const QList<apng_writer::Chunk> chunks
                    = apng_fixtures::with_field(apng_writer::apng_chunks(sticker_size,
                                                                         clean_frames(8)),
                                                "fdAT", 1, 0, apng_writer::be32(9));
            replace_bytes(dir, "08.png", apng_writer::assemble(chunks));
        },
        {"08.png:bad-animation"});
    // A fault in a single frame is enough for a finding, and the message starts with that frame.
    // The drawing starts at y 4, so the top is short here as in the still row.
    row("animated, a frame too close to the edge",
        sticker(with_frame(2,
                           [] {
                               QImage image = transparent_image(sticker_size);
                               QPainter painter(&image);
                               draw_clean(painter, QRectF(14, 4, 222, 182), 0, 8);
                               return image;
                           }())),
        {"08.png:margin"}, "フレーム 3: 余白 4 px（上）— 10 px ほど空けてください");
    // Every frame needs a transparent pixel of its own; the four clean frames do not make up for
    // the opaque one.
    row("animated, an opaque frame",
        sticker(with_frame(4,
                           [] {
                               QImage image(sticker_size, QImage::Format_ARGB32);
                               image.fill(Qt::white);
                               QPainter painter(&image);
                               draw_clean(painter, QRectF(20, 20, 200, 160), 0, 8);
                               return image;
                           }())),
        {"08.png:transparency"},
        "フレーム 5: 透明なピクセルがありません — 背景を透明にしてください");
    row("animated, a light fringe in one frame",
        sticker(with_frame(1, halo_sticker(false, sticker_size))), {"08.png:halo"});
    row("animated, an empty first frame", sticker(with_frame(0, transparent_image(sticker_size))),
        {"08.png:empty"}, "フレーム 1: 何も見えません — 不透明度 6 % 以上のピクセルがありません");
    // An animation may go blank for a moment. Only the first frame has to show something, as the
    // row above tests.
    row("animated, an empty frame later on",
        sticker(with_frame(3, transparent_image(sticker_size))), {});
    row("animated, a speck in the first frame",
        [](const QDir &dir) {
            QList<Frame> frames = clean_frames(8);
            frames[0].image.setPixel(245, 180, qRgba(20, 20, 20, 255));
            replace_bytes(dir, "08.png", animation(frames));
        },
        {"08.png:specks"});
    // A lone pixel at the same spot as in the row above, but in the third frame, where small dots
    // may be part of the motion. Specks are looked for in the first frame and must not be reported
    // here.
    row("animated, sparkles later on",
        [](const QDir &dir) {
            QList<Frame> frames = clean_frames(8);
            frames[2].image.setPixel(245, 180, qRgba(255, 255, 200, 255));
            replace_bytes(dir, "08.png", animation(frames));
        },
        {});
    // Drawing numbers start at 0 while file names start at 01, so clean_animation(3) is the
    // picture of 04.png.
    row(
            "animated, the same animation twice",
            [](const QDir &dir) { replace_bytes(dir, "08.png", clean_animation(3)); },
            {"08.png:duplicate"}, "04.png と同じ画像です — 別の絵にしてください");
    row("animated, the same first frame, other motion",
        [](const QDir &dir) {
            QList<Frame> frames = clean_frames(3);
            // The first frame stays that of 04.png and the other four run backwards. The
            // comparison has to take in the later frames and their order, or this would count as a
            // duplicate.
            std::reverse(frames.begin() + 1, frames.end());
            replace_bytes(dir, "08.png", animation(frames));
        },
        {});
}

// The animated emoji kind: each row breaks one emoji of a clean animated emoji set (180 x 180,
// five frames of 1/5 s, two plays) in one way.
void TestSetCheck::add_animated_emoji_rows()
{
    using namespace animated_fixtures;
    using apng_writer::Frame;
    // The kind comes last and has a default because only the two rows at the end need another one:
    // they check this same set of files as a different kind.
    auto row = [](const char *name, Fault fault, QStringList expected, QString message = QString(),
                  Kind kind = Kind::AnimatedEmoji) {
        const Fault whole = [fault](const QDir &dir) {
            for (const QString &name : dir.entryList(QDir::Files))
                QVERIFY(QFile::remove(dir.filePath(name)));
            QVERIFY(write_clean_animated_emoji_set(dir.path()));
            fault(dir);
        };
        QTest::newRow(name) << kind << whole << expected << message;
    };
    // 008.png made of these frames, played plays times, on a canvas of size.
    auto emoji = [](QList<Frame> frames, quint32 plays = 2, QSize size = emoji_size) {
        return Fault([frames, plays, size](const QDir &dir) {
            replace_bytes(dir, "008.png", animation(frames, plays, size));
        });
    };
    auto frames = [](int count, quint16 delay_num, quint16 delay_den, QSize size = emoji_size) {
        return clean_frames(8, count, delay_num, delay_den, size);
    };
    // Five clean frames of 1/5 s with one of them replaced.
    auto with_frame = [](int index, const QImage &image) {
        QList<Frame> list = clean_frames(8, 5, 1, 5, emoji_size);
        list[index].image = image;
        return list;
    };

    row("animated emoji, clean", [](const QDir &) {}, {});
    // Emoji need no step of eight, in the animated kind as in the still one: 9 passes here, 40 is
    // the last number that does, and 41 fails.
    row("animated emoji, nine",
        [](const QDir &dir) { replace_bytes(dir, sticker_name(9, 3), clean_emoji(9)); }, {});
    row("animated emoji, forty",
        [](const QDir &dir) {
            for (int i = 9; i <= 40; ++i)
                replace_bytes(dir, sticker_name(i, 3), clean_emoji(i));
        },
        {});
    row(
            "animated emoji, forty-one",
            [](const QDir &dir) {
                for (int i = 9; i <= 41; ++i)
                    replace_bytes(dir, sticker_name(i, 3), clean_emoji(i));
            },
            {"set:count"}, "絵文字 41 個 — 8〜40 個にしてください");
    // The last file is removed, so the remaining names still run from 001 to 007 and the count is
    // the only fault.
    row(
            "animated emoji, seven", [](const QDir &dir) { remove(dir, "008.png"); }, {"set:count"},
            "絵文字 7 個 — 8〜40 個にしてください");
    // The file is no image at all, so any look at it would give a finding. Silence shows that
    // animated emoji have no main.png, neither asked for nor checked.
    row("animated emoji, no main.png asked for, a stray one not checked",
        [](const QDir &dir) { replace_bytes(dir, "main.png", "not an image"); }, {});
    row("animated emoji, tab missing", [](const QDir &dir) { remove(dir, "tab.png"); },
        {"tab.png:tab-missing"});
    row(
            "animated emoji, tab animated",
            [](const QDir &dir) {
                const QSize size(96, 74);
                replace_bytes(dir, "tab.png", animation(clean_frames(2, 5, 1, 5, size), 1, size));
            },
            {"tab.png:animated"}, "アニメーション PNG です（5 コマ）— 静止画にしてください");
    row(
            "animated emoji, a still",
            [](const QDir &dir) { replace(dir, "008.png", clean_frame(8, 0, 5, emoji_size)); },
            {"008.png:not-animated"},
            "静止画の PNG です — アニメーション PNG（APNG）にしてください");
    row(
            "animated emoji, named as stickers",
            [](const QDir &dir) { rename(dir, "001.png", "01.png"); }, {"set:names"},
            "ファイル名が 001.png からの連番ではありません — 並び順でリネームか修正して書き出すで"
            "直ります（01.png が連番の外、001.png がありません）");
    // The size is exact in both directions: one pixel too many fails here, and one too few in the
    // next row. For animated stickers 181 px would break no upper limit.
    row("animated emoji, one pixel wide",
        emoji(frames(5, 1, 5, QSize(181, 180)), 2, QSize(181, 180)), {"008.png:width"},
        "幅 181 px — 180 px にしてください");
    row("animated emoji, one pixel short",
        emoji(frames(5, 1, 5, QSize(180, 179)), 2, QSize(180, 179)), {"008.png:height"},
        "高さ 179 px — 180 px にしてください");
    row("animated emoji, over 300 KB",
        [](const QDir &dir) {
            QList<apng_writer::Chunk> chunks = apng_writer::apng_chunks(emoji_size,
                                                                        clean_frames(8, 5, 1, 5,
                                                                                     emoji_size));
            chunks.insert(1, {"tEXt", QByteArray("Comment") + '\0' + QByteArray(300000, 'x')});
            replace_bytes(dir, "008.png", apng_writer::assemble(chunks));
        },
        {"008.png:file-size"});
    // Four frames of 1/4 s keep the loop at one second, so the number of frames stands alone as
    // the fault.
    row("animated emoji, four frames", emoji(frames(4, 1, 4)), {"008.png:frames"},
        "フレーム数 4 — 5〜20 フレームにしてください");
    row("animated emoji, twenty frames", emoji(frames(20, 1, 20)), {});
    row("animated emoji, endless", emoji(frames(5, 1, 5), 0), {"008.png:plays"},
        "ループ数 0（いつまでも繰り返す）— 1〜4 回にしてください");
    // Four plays of one second come to 4 s, at the limit for the plays and for the total time at
    // once, and both still permit it.
    row("animated emoji, four plays of a second", emoji(frames(5, 1, 5), 4), {});
    row("animated emoji, a loop of 1.5 s", emoji(frames(5, 3, 10), 1), {"008.png:loop-time"},
        "1 ループ 1.5 秒 — 1〜4 秒の整数秒にしてください");
    // 5 x 4/5 s is 4 s in one play, the longest loop and the longest total that pass.
    row("animated emoji, one loop of 4 s", emoji(frames(5, 4, 5), 1), {});
    row("animated emoji, 2 s three times", emoji(frames(5, 2, 5), 3), {"008.png:play-time"},
        "再生時間 6 秒（2 秒 × 3 回）— 合わせて 4 秒以下にしてください");
    row(
            "animated emoji, a frame of no time",
            [](const QDir &dir) {
                QList<Frame> list = clean_frames(8, 5, 1, 4, emoji_size);
                // Four frames of 1/4 s remain and still fill one second, so no loop-time finding
                // joins this one.
                list[2].delay_num = 0;
                replace_bytes(dir, "008.png", animation(list, 2, emoji_size));
            },
            {"008.png:zero-delay"},
            "表示時間 0 のフレーム 3 — どのフレームも 0 より長く表示してください");
    row("animated emoji, a default image outside the animation",
        [](const QDir &dir) {
            apng_writer::Options options;
            options.plays = 2;
            options.default_image = clean_frame(8, 4, 5, emoji_size);
            replace_bytes(dir, "008.png",
                          apng_writer::apng(emoji_size, clean_frames(8, 5, 1, 5, emoji_size),
                                            options));
        },
        {"008.png:default-image"});
    // LINE shows the first frame as the emoji's still.
    row("animated emoji, an empty first frame", emoji(with_frame(0, transparent_image(emoji_size))),
        {"008.png:empty"}, "フレーム 1: 何も見えません — 不透明度 6 % 以上のピクセルがありません");
    row("animated emoji, an opaque frame",
        emoji(with_frame(4,
                         [] {
                             QImage image(emoji_size, QImage::Format_ARGB32);
                             image.fill(Qt::white);
                             QPainter painter(&image);
                             draw_clean(painter, QRectF(20, 20, 140, 140), 0, 8);
                             return image;
                         }())),
        {"008.png:transparency"},
        "フレーム 5: 透明なピクセルがありません — 背景を透明にしてください");
    // Emoji fill their image: no margin is asked for.
    row("animated emoji, up to the edges", emoji([] {
            QList<Frame> list;
            for (int i = 0; i < 5; ++i) {
                QImage image = transparent_image(emoji_size);
                QPainter painter(&image);
                // The drawing starts in the corner and is 180, 176, 172, 168 and 164 px wide in
                // turn. It touches the edge in every frame, and the changing width keeps the row
                // clear of the rule against equal frames.
                draw_clean(painter, QRectF(0, 0, 180 - 4 * i, 180), 0, 8);
                // Ended before the image is handed to the frame, so that nothing still paints on
                // an image that is now shared.
                painter.end();
                list.append(Frame(image, QPoint(), 1, 5));
            }
            return list;
        }()),
        {});
    // The two time rules and the number of frames are met, so the finding rests on the equal
    // pictures alone, as for animated stickers.
    row("animated emoji, every frame the same",
        emoji(QList<Frame>(5, Frame(clean_frame(8, 0, 5, emoji_size), QPoint(), 1, 5))),
        {"008.png:same-frames"});
    row(
            "animated emoji, the same emoji twice",
            [](const QDir &dir) { replace_bytes(dir, "008.png", clean_emoji(3)); },
            {"008.png:duplicate"}, "004.png と同じ画像です — 別の絵にしてください");
    // Every emoji an APNG where a still belongs; as animated stickers, too small and misnamed.
    QStringList as_emoji, as_stickers{"main.png:main-missing", "set:names"};
    // Each of the eight files gets one finding per list. As animated stickers, both sides are 180
    // and miss the 270 that one of them needs; the three-digit names and the absent main.png add a
    // finding each.
    for (int i = 1; i <= 8; ++i) {
        as_emoji << sticker_name(i, 3) + ":animated";
        as_stickers << sticker_name(i, 3) + ":long-side";
    }
    // The number, names, size and tab of an animated emoji set all suit the still kind as well, so
    // being animated is the one thing wrong with each file.
    row(
            "animated emoji checked as still emoji", [](const QDir &) {}, as_emoji, QString(),
            Kind::Emoji);
    row(
            "animated emoji checked as animated stickers", [](const QDir &) {}, as_stickers,
            QString(), Kind::Animated);
}

void TestSetCheck::one_finding_per_fault()
{
    QFETCH(Kind, kind);
    QFETCH(Fault, fault);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);

    // The set goes into a subfolder that vanishes with the temporary folder. Every row gets a new
    // one, so no fault can reach another row.
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("set"));
    QVERIFY(write_clean_set(folder));
    fault(QDir(folder));
    // A failed QVERIFY inside the fault has only left the fault. Without this test the check would
    // run on a set that is not the one the row describes and bury the real cause under a second
    // failure.
    if (QTest::currentTestFailed())
        return;

    // sorted_set returns a plain Set, so this optional always holds a value and may be
    // dereferenced below without a test.
    const std::optional<set_check::Set> set = sorted_set(folder, kind);
    // Sorted the same way as digest sorts its lines, so rows may list their findings in any order.
    expected.sort();
    // A provider that has no image for any path. The findings must not change, so the check has to
    // fall back on the file itself and must not take a null image for an undecodable one.
    const set_check::ImageProvider null_provider = [](const QString &) { return QImage(); };
    // Three ways to get the images: no provider at all, the premultiplied images of the window,
    // and a provider that returns nothing. Each must lead to the same findings and the same
    // message.
    for (const set_check::ImageProvider &provider :
         {set_check::ImageProvider(), window_provider(), null_provider}) {
        const set_check::Report report = set_check::check(*set, provider);
        QCOMPARE(digest(report, folder), expected);
        // Every finding is counted either as an error or as a warning, none as both or neither.
        QCOMPARE(report.errors + report.warnings, int(report.findings.size()));
        if (!message.isEmpty()) {
            // Makes sure there is exactly one finding before first() is called on the list.
            QCOMPARE(report.findings.size(), 1);
            QCOMPARE(report.findings.first().message, message);
        }
    }
}

void TestSetCheck::findings_are_in_file_order_with_errors_first()
{
    QTemporaryDir temp;
    const QString folder = temp.path();
    QVERIFY(write_clean_set(folder));
    QDir dir(folder);
    QImage wide = transparent_image(QSize(371, 100)); // too wide, odd, and a margin of 4
    QPainter painter(&wide);
    draw_clean(painter, QRectF(4, 14, 300, 72), 0, 9);
    painter.end();
    replace(dir, "02.png", wide);
    replace(dir, "01.png", opaque_sticker(QImage::Format_RGB32));
    remove(dir, "tab.png");
    // Takes 03.png out of the stickers and adds a file whose name differs from main.png in case
    // only. The true main.png is still there, so it is not reported as missing.
    rename(dir, "03.png", "Main.png");

    set_check::Set set = *set_check::read_set(folder, Kind::Stickers);
    std::sort(set.stickers.begin(), set.stickers.end());
    // With the order reversed, 02.png comes before 01.png. The expected list has its findings in
    // that order, so the check must follow the list it is given and not sort by name.
    std::reverse(set.stickers.begin(), set.stickers.end()); // a display order of the user's own
    const set_check::Report report = set_check::check(set);
    QStringList order;
    for (const set_check::Finding &finding : report.findings)
        order.append((finding.file == folder ? QStringLiteral("set")
                                             : stamp_folder::file_name_of(finding.file))
                     + QLatin1Char(':') + check_rules::name(finding.rule));
    // Seven stickers left, so 08.png is out of the numbering.
    const QStringList expected = {"set:count",          "set:names",          "tab.png:tab-missing",
                                  "Main.png:name-case", "02.png:width",       "02.png:even",
                                  "02.png:margin",      "01.png:transparency"};
    QCOMPARE(order, expected);
    // Six and two make up the eight findings above, so a rule that changes its severity fails here
    // even when the order stays the same.
    QCOMPARE(report.errors, 6);
    QCOMPARE(report.warnings, 2);
}

void TestSetCheck::marks_show_where()
{
    QTemporaryDir temp;
    QVERIFY(write_clean_set(temp.path()));
    QDir dir(temp.path());
    QImage specks = transparent_image(QSize(120, 100));
    QPainter painter(&specks);
    draw_clean(painter, QRectF(40, 30, 40, 40), 0, 7);
    painter.end();
    specks.setPixel(15, 15, qRgba(20, 20, 20, 255));
    // The pixels at (15, 15) and (16, 16) touch only by a corner and still make one speck, whose
    // box is 2 x 2. Those at x 20 and 26 have five empty pixels between them and keep a mark each.
    specks.setPixel(16, 16, qRgba(20, 20, 20, 255)); // one island, by a corner
    specks.setPixel(20, 80, qRgba(20, 20, 20, 255));
    specks.setPixel(26, 80, qRgba(20, 20, 20, 255)); // near the one before, yet its own
    replace(dir, "07.png", specks);
    replace(dir, "08.png", halo_sticker(false));

    // The set is sorted, so the finding for 07.png comes first and the one for 08.png second; the
    // indexes below depend on it.
    const set_check::Report report = set_check::check(sorted_set(dir.path()));
    QCOMPARE(report.findings.size(), 2);
    const set_check::Finding &speck_finding = report.findings[0];
    QCOMPARE(speck_finding.rule, check_rules::Rule::Specks);
    QCOMPARE(speck_finding.marks,
             QList<QRect>({QRect(15, 15, 2, 2), QRect(20, 80, 1, 1), QRect(26, 80, 1, 1)}));

    const set_check::Finding &halo_finding = report.findings[1];
    QCOMPARE(halo_finding.rule, check_rules::Rule::Halo);
    QVERIFY(!halo_finding.marks.isEmpty());
    const QImage halo = halo_sticker(false);
    int marked = 0;
    // Each mark is a horizontal run one pixel high. QRect::right() is the last pixel inside the
    // rectangle, hence the <= in the loop.
    for (const QRect &run : halo_finding.marks) {
        QCOMPARE(run.height(), 1);
        for (int x = run.left(); x <= run.right(); ++x) {
            ++marked;
            const QPoint point(x, run.top());
            // Light, partly transparent, on the disc's edge.
            QVERIFY(qAlpha(halo.pixel(point)) < 255);
            QVERIFY(qGray(halo.pixel(point)) >= 192);
            // The centre is that of the 120 x 100 disc. The distance is taken from the pixel's
            // corner, not its middle, so the range from 29 to 33 is a little wider than the ring
            // itself.
            const double from_centre = std::hypot(x - 60.0, run.top() - 50.0);
            QVERIFY2(from_centre > 29 && from_centre < 33, qPrintable(QString::number(from_centre)));
        }
    }
    // The number in the message must equal the pixels counted over all runs, so no pixel may be
    // marked twice or left out of the marks.
    QVERIFY(halo_finding.message.startsWith(QStringLiteral("輪郭に白っぽいふち %1 px").arg(marked)));
    // All the way round: the fringe's box is the drawing's own, less the outline pixels too
    // faint (below alpha 64) to carry a colour.
    QRect around;
    for (const QRect &run : halo_finding.marks)
        around |= run;
    QRect drawing;
    for (int y = 0; y < halo.height(); ++y) {
        for (int x = 0; x < halo.width(); ++x) {
            if (qAlpha(halo.pixel(x, y)) >= 64)
                drawing |= QRect(x, y, 1, 1);
        }
    }
    QCOMPARE(around, drawing);

    // The margin's mark is the drawing's box, for the guide to set against the 10 px.
    QImage near_edge = transparent_image(QSize(120, 100));
    // The painter was ended after the first drawing and can be begun on another image; a painter
    // still active would refuse.
    painter.begin(&near_edge);
    // Leaves 5 px on the left, 20 at the top, 65 on the right and 50 at the bottom, so only the
    // left side is named. The fill has no smooth edge, so the mark must match the rectangle
    // exactly.
    painter.fillRect(QRect(5, 20, 50, 30), Qt::black);
    painter.end();
    replace(dir, "07.png", near_edge);
    // Puts a clean picture back in place of the fringed one, so that the margin is the only
    // finding left.
    replace(dir, "08.png", clean_sticker(7));
    const set_check::Report margin = set_check::check(sorted_set(dir.path()));
    QCOMPARE(margin.findings.size(), 1);
    QCOMPARE(margin.findings[0].marks, QList<QRect>({QRect(5, 20, 50, 30)}));
    QCOMPARE(margin.findings[0].message,
             QStringLiteral("余白 5 px（左）— 10 px ほど空けてください"));
}

void TestSetCheck::window_images_are_used_as_handed_in()
{
    QTemporaryDir temp;
    QVERIFY(write_clean_set(temp.path()));
    const set_check::Set set = *set_check::read_set(temp.path(), Kind::Stickers);
    QStringList asked;
    const QString first = QDir(temp.path()).filePath(QStringLiteral("01.png"));
    const set_check::Report report = set_check::check(set, [&](const QString &path) {
        asked.append(path);
        // What the grid holds counts, not a second decode of the file.
        if (path == first)
            return opaque_sticker(QImage::Format_ARGB32_Premultiplied);
        return window_provider()(path);
    });
    QCOMPARE(digest(report, temp.path()), QStringList({"01.png:transparency"}));
    asked.sort();
    QStringList all = set.stickers;
    // main.png and tab.png are asked for through the provider as well. Both paths are set because
    // the clean set contains both files.
    all << *set.main_path << *set.tab_path;
    all.sort();
    // Both lists are sorted and compared with their repeats, so an image asked for twice fails
    // just like one that was never asked for.
    QCOMPARE(asked, all); // each image once
}

void TestSetCheck::names_and_folders_that_are_not_utf8()
{
    QTemporaryDir temp;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so neither the folder nor the sticker
    // has a name that a plain conversion to QString could carry there and back. The file system
    // has to accept such names for this test.
    const QByteArray folder_bytes = QFile::encodeName(temp.path()) + "/set\xff";
    const QString folder = native_name::decode(folder_bytes);
    // Written under a plain name, then given its real bytes.
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QVERIFY(write_clean_set(plain));
    // The file is renamed first, while its folder can still be reached by the plain path. The C
    // function is used because it takes the raw bytes.
    QCOMPARE(::rename(QFile::encodeName(plain + "/08.png").constData(),
                      QByteArray(QFile::encodeName(plain) + "/0\xfe.png").constData()),
             0);
    QCOMPARE(::rename(QFile::encodeName(plain).constData(), folder_bytes.constData()), 0);

    const std::optional<set_check::Set> set = set_check::read_set(folder, Kind::Stickers);
    const QStringList found = set ? digest(set_check::check(*set), folder) : QStringList();
    // Runs before the first assertion on the result: a failing QVERIFY returns at once and would
    // leave behind a folder that QTemporaryDir cannot clear away by its name.
    remove_by_bytes(folder_bytes);
    QVERIFY(set);
    QCOMPARE(set->stickers.size(), 8);
    // Read, decoded and checked like any other: only its name is wrong.
    QCOMPARE(found, QStringList({QStringLiteral("set:names")}));
}

// Two pictures each shown three times: every later copy names the first, in display order.
void TestSetCheck::each_duplicate_names_the_first_of_its_picture()
{
    QTemporaryDir temp;
    QVERIFY(write_clean_set(temp.path(), 8));
    const QDir dir(temp.path());
    // 02, 04 and 06 now show one picture and 03, 05 and 08 another; 01 and 07 stay unique.
    replace(dir, "04.png", read_image(dir, "02.png"));
    replace(dir, "06.png", read_image(dir, "02.png"));
    replace(dir, "05.png", read_image(dir, "03.png"));
    replace(dir, "08.png", read_image(dir, "03.png"));
    set_check::Set set = sorted_set(temp.path());
    // In the order 08 to 01 the first of each group are 08.png and 06.png. 03.png must therefore
    // name 08.png, the first, and not 05.png, the copy just before it.
    std::reverse(set.stickers.begin(), set.stickers.end()); // 08.png first
    QStringList lines;
    for (const set_check::Finding &finding : set_check::check(set).findings)
        lines << stamp_folder::file_name_of(finding.file) + QLatin1String(": ") + finding.message;
    const QStringList expected{"05.png: 08.png と同じ画像です — 別の絵にしてください",
                               "04.png: 06.png と同じ画像です — 別の絵にしてください",
                               "03.png: 08.png と同じ画像です — 別の絵にしてください",
                               "02.png: 06.png と同じ画像です — 別の絵にしてください"};
    QCOMPARE(lines, expected);
}

void TestSetCheck::summary_line()
{
    // The summary is built from the two counts alone, so they can be set here without any
    // findings. The text for a clean set needs both to be 0; otherwise both numbers are shown,
    // even one that is 0.
    set_check::Report report;
    QCOMPARE(report.summary(), QStringLiteral("問題は見つかりませんでした"));
    report.errors = 2;
    QCOMPARE(report.summary(), QStringLiteral("エラー 2件・警告 0件"));
    report.errors = 0;
    report.warnings = 3;
    QCOMPARE(report.summary(), QStringLiteral("エラー 0件・警告 3件"));
}

void TestSetCheck::sample_artwork_trips_no_heuristic()
{
    // Forty drawings with gradients, outlines, white-stroked words and noise: the margin and
    // size rules may speak, the guesses about leftovers must not.
    QTemporaryDir temp;
    QVERIFY(write_sample_set(temp.path(), 40));
    const set_check::Report report = set_check::check(
            *set_check::read_set(temp.path(), Kind::Stickers));
    // Without a single finding the loop below would test nothing, so an empty report counts as a
    // failure.
    QVERIFY(!report.findings.isEmpty());
    for (const set_check::Finding &finding : report.findings) {
        QVERIFY2(finding.rule == check_rules::Rule::Margin
                         || finding.rule == check_rules::Rule::Even,
                 qPrintable(finding.file + ": " + finding.message));
    }
}

void TestSetCheck::png_facts_from_chunks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("facts");

    // Each row of pixels is a filter byte and 3 x 4 bytes of RGBA, 13 in all, and there are two
    // rows. Every other PNG in the table but the hand-made ones is this one with a chunk added.
    const QByteArray rgba = crafted_png(3, 2, 8, 6, QByteArray(2 * 13, '\0'));
    auto insert = [&rgba](const QByteArray &type, const QByteArray &data) {
        return with_chunk(rgba, chunk(type, data));
    };
    QTest::newRow("plain") << rgba << QStringList{"png", "3x2", "depth 8", "type 6"};
    QTest::newRow("acTL") << insert("acTL", be32(5) + be32(2))
                          << QStringList{"png", "3x2", "depth 8", "type 6", "animated 5 2"};
    // Frame control data is 26 bytes long in APNG. Its content does not matter here, only that it
    // comes before the image data.
    QTest::newRow("fcTL before acTL")
            << with_chunk(insert("acTL", be32(5) + be32(2)), chunk("fcTL", QByteArray(26, '\0')))
            << QStringList{"png", "3x2", "depth 8", "type 6", "animated 5 2", "fcTL first"};
    // A broken animation is an animation all the same.
    QTest::newRow("acTL too short")
            << insert("acTL", be32(5))
            << QStringList{"png", "3x2", "depth 8", "type 6", "animated 0 0"};
    // Only the first eight bytes are read, so the frames and plays still come out as 5 and 2
    // although the chunk is too long.
    QTest::newRow("acTL too long")
            << insert("acTL", be32(5) + be32(2) + be32(0))
            << QStringList{"png", "3x2", "depth 8", "type 6", "animated 5 2"};
    QTest::newRow("tRNS") << insert("tRNS", QByteArray(6, '\0'))
                          << QStringList{"png", "3x2", "depth 8", "type 6", "tRNS"};
    // The 15 bytes are the name, its closing zero, the compression method 0 and three bytes that
    // are no zlib stream. The name must be kept although nothing can be inflated.
    QTest::newRow("iCCP") << insert("iCCP", QByteArray("Display P3\0\0xyz", 15))
                          << QStringList{"png", "3x2", "depth 8", "type 6", "iCCP Display P3"};
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // qCompress puts four bytes with the length before the zlib stream, and PNG wants the bare
    // stream, so they are cut off. The two zeros after the name are its end and the compression
    // method.
    QTest::newRow("iCCP, inflated")
            << insert("iCCP", QByteArray("icc\0\0", 5) + qCompress(profile).mid(4))
            << QStringList{"png", "3x2", "depth 8", "type 6",
                           QStringLiteral("iCCP icc, %1 bytes").arg(profile.size())};
    // Method 0 is the only one PNG defines. With a 1 the stream is left alone, though it would
    // inflate, and just the name is reported.
    QTest::newRow("iCCP, other method")
            << insert("iCCP", QByteArray("icc\0\1", 5) + qCompress(profile).mid(4))
            << QStringList{"png", "3x2", "depth 8", "type 6", "iCCP icc"};
    QTest::newRow("sRGB") << insert("sRGB", QByteArray(1, '\0'))
                          << QStringList{"png", "3x2", "depth 8", "type 6", "sRGB"};
    // The last byte is the unit: 1 stands for the metre. With 0, as in the next row, the two
    // numbers give only the shape of a pixel and must not be read as a resolution.
    QTest::newRow("pHYs") << insert("pHYs", be32(2835) + be32(1000) + QByteArray(1, '\1'))
                          << QStringList{"png", "3x2", "depth 8", "type 6", "pHYs 2835 1000 metre"};
    QTest::newRow("pHYs, aspect only")
            << insert("pHYs", be32(1) + be32(2) + QByteArray(1, '\0'))
            << QStringList{"png", "3x2", "depth 8", "type 6", "pHYs 1 2"};
    // acTL after the image data belongs to no APNG reader.
    QByteArray late = rgba;
    // The closing IEND chunk has no data and takes 12 bytes: length, type and checksum. Inserting
    // before it puts acTL behind the image data.
    late.insert(late.size() - 12, chunk("acTL", be32(5) + be32(2)));
    QTest::newRow("acTL after IDAT") << late << QStringList{"png", "3x2", "depth 8", "type 6"};
    // 33 bytes are the signature (8) and the whole IHDR chunk (25). The chunk after them claims
    // 100 bytes but only two follow, so it must be dropped without reading past the end, while the
    // facts from IHDR stay.
    QTest::newRow("chunk cut short") << rgba.left(33) + be32(100) + QByteArray("tRNS", 4) + "ab"
                                     << QStringList{"png", "3x2", "depth 8", "type 6"};
    QTest::newRow("first chunk not IHDR")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("tEXt", "a") << QStringList{"signature"};
    // PNG allows no side of zero, so such a header counts as none: the signature is recognised,
    // but no size, depth or type is reported.
    QTest::newRow("zero width") << crafted_png(0, 2, 8, 6, QByteArray())
                                << QStringList{"signature"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("WebP") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << QStringList{"WebP"};
    QTest::newRow("BMP") << QByteArray("BM\0\0") << QStringList{"BMP"};
}

void TestSetCheck::png_facts_from_chunks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, facts);
    const png_facts::Facts read = png_facts::read(bytes);
    // The facts are added in a fixed order, the order in which the table lists them. A new fact
    // needs its place in both.
    QStringList seen;
    // is_png() asks for more than the signature: the rows with a wrong first chunk or a zero width
    // have the signature and still must not pass as PNG.
    if (read.is_png())
        seen << "png" << QStringLiteral("%1x%2").arg(read.width).arg(read.height)
             << QStringLiteral("depth %1").arg(read.bit_depth)
             << QStringLiteral("type %1").arg(read.colour_type);
    else if (read.signature)
        seen << "signature";
    if (!read.other_format.isEmpty())
        seen << read.other_format;
    if (read.animated)
        seen << QStringLiteral("animated %1 %2").arg(read.frames).arg(read.plays);
    if (read.fctl_before_image)
        seen << "fcTL first";
    if (read.transparency_chunk)
        seen << "tRNS";
    if (read.icc_profile)
        seen << QStringLiteral("iCCP ") + read.icc_name
                        + (read.icc_data.isEmpty()
                                   ? QString()
                                   : QStringLiteral(", %1 bytes").arg(read.icc_data.size()));
    // The table compares only the length of the inflated profile. Here its content is tested too:
    // it has to parse back to the very colour space it was made from.
    if (!read.icc_data.isEmpty())
        QCOMPARE(QColorSpace::fromIccProfile(read.icc_data), QColorSpace(QColorSpace::DisplayP3));
    if (read.srgb)
        seen << "sRGB";
    if (read.physical)
        seen << QStringLiteral("pHYs %1 %2%3")
                        .arg(read.pixels_per_unit_x)
                        .arg(read.pixels_per_unit_y)
                        .arg(read.unit_is_metre ? QStringLiteral(" metre") : QString());
    QCOMPARE(seen, facts);
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// below it. Through that code QtTest finds the slots to run.
QTEST_MAIN(TestSetCheck)
#include "tst_set_check.moc"
