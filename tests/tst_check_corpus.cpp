// The check's heuristics judged on the labelled corpus: the real check runs over every sample,
// once decoding the files itself and once with the pixels handed in as the window holds them.
// It prints, per rule and per source, what it caught, what it missed and what it flagged wrongly.
// On the generated corpus it fails on any sample whose findings are not exactly its labels; on
// the packaged artwork, on any finding a clean piece does not earn and on a heuristic that
// catches less than 98 % of its defects.

#include "check_fixtures.h"
#include "corpus_fixtures.h"
#include "fix_set.h"
#include "native_name.h"
#include "packaged_art.h"
#include "regular_file.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>

using corpus_fixtures::Sample;

namespace {

// The largest sticker count that the count rule accepts, so full batches are proper sets. A
// shorter last batch may draw a count finding, but that one is on the folder and is skipped in
// check_corpus().
constexpr int batch = 40;

// One rule's row in the printed table. The first two numbers start from the samples' labels, the
// last two from findings that no label accounts for.
struct Tally
{
    int caught = 0;
    int missed = 0;
    // Findings on samples without any label, which are the clean ones.
    int flagged_clean = 0;
    // Findings on a defect that is labelled, but not with this rule.
    int flagged_other = 0;
};

// The rules found on each sample, by the sample's index.
using Found = QList<QStringList>;

// Each batch of samples as a set of its own, 01.png ..., with a clean main.png and tab.png.
Found check_corpus(const QList<Sample> &samples, const QString &root,
                   const set_check::ImageProvider &provider, QStringList &messages)
{
    Found found(samples.size());
    for (qsizetype first = 0; first < samples.size(); first += batch) {
        const QString folder = QDir(root).filePath(QStringLiteral("batch%1").arg(first / batch));
        if (!QDir(folder).exists()) {
            QDir().mkpath(folder);
            // What each file is, for whoever looks at the sets.
            QFile index(QDir(root).filePath(QStringLiteral("samples.tsv")));
            if (!index.open(QIODevice::Append))
                return {};
            for (qsizetype i = first; i < std::min(samples.size(), first + batch); ++i) {
                const QString name = check_fixtures::sticker_name(int(i - first + 1));
                if (!check_fixtures::write_file(QDir(folder).filePath(name), samples[i].png))
                    return {};
                index.write(QStringLiteral("%1\t%2\t%3\n")
                                    .arg(QDir(root).relativeFilePath(QDir(folder).filePath(name)),
                                         samples[i].name, samples[i].rules.join(QLatin1Char(',')))
                                    .toUtf8());
            }
            check_fixtures::save(check_fixtures::clean_sticker(0, QSize(240, 240), 4),
                                 QDir(folder).filePath(QStringLiteral("main.png")));
            check_fixtures::save(check_fixtures::clean_sticker(2, QSize(96, 74), 2),
                                 QDir(folder).filePath(QStringLiteral("tab.png")));
        }
        set_check::Set set = *set_check::read_set(folder, set_check::Kind::Stickers);
        std::sort(set.stickers.begin(), set.stickers.end());
        const set_check::Report report = set_check::check(set, provider);
        for (const set_check::Finding &finding : report.findings) {
            const QString name = stamp_folder::file_name_of(finding.file);
            const int number = name.left(name.indexOf(QLatin1Char('.'))).toInt();
            // The set's own findings and main.png and tab.png are not the corpus.
            if (finding.file == set.folder || number == 0)
                continue;
            const qsizetype index = first + number - 1;
            found[index].append(check_rules::name(finding.rule));
            messages.append(QStringLiteral("%1 (%2): %3: %4")
                                    .arg(samples[index].name,
                                         QDir(root).relativeFilePath(finding.file),
                                         check_rules::name(finding.rule), finding.message));
        }
    }
    for (QStringList &rules : found)
        rules.sort();
    return found;
}

// Compares labels and findings both ways: labels are caught or missed, and findings without a
// label are counted by whether the sample was clean. A rule gets a row once it is labelled or
// found somewhere.
QMap<QString, Tally> tally(const QList<Sample> &samples, const Found &found)
{
    QMap<QString, Tally> table;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QStringList &labels = samples[i].rules;
        for (const QString &rule : labels)
            (found[i].contains(rule) ? table[rule].caught : table[rule].missed) += 1;
        for (const QString &rule : found[i]) {
            if (!labels.contains(rule))
                (labels.isEmpty() ? table[rule].flagged_clean : table[rule].flagged_other) += 1;
        }
    }
    return table;
}

void print_table(const QString &source, const QList<Sample> &samples, const Found &found,
                 const QMap<QString, Tally> &table)
{
    QTextStream out(stdout);
    const qsizetype clean = std::count_if(samples.begin(), samples.end(),
                                          [](const Sample &s) { return s.rules.isEmpty(); });
    out << source << ": " << clean << " clean, " << samples.size() - clean << " defects\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(QStringLiteral("rule"), -14)
                    .arg(QStringLiteral("caught"), 7)
                    .arg(QStringLiteral("missed"), 7)
                    .arg(QStringLiteral("false+ clean"), 13)
                    .arg(QStringLiteral("false+ defect"), 14);
    for (auto it = table.begin(); it != table.end(); ++it)
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                        .arg(it.key(), -14)
                        .arg(it->caught, 7)
                        .arg(it->missed, 7)
                        .arg(it->flagged_clean, 13)
                        .arg(it->flagged_other, 14);
    int clean_flagged = 0, defects_caught = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QStringList &labels = samples[i].rules;
        if (labels.isEmpty())
            clean_flagged += !found[i].isEmpty();
        else
            defects_caught += std::all_of(labels.begin(), labels.end(), [&](const QString &rule) {
                return found[i].contains(rule);
            });
    }
    out << "clean samples with a finding: " << clean_flagged << " of " << clean
        << "; defects caught by their rule: " << defects_caught << " of " << samples.size() - clean
        << "\n";
    out.flush();
}

// What the packaged art itself has, looked at piece by piece: the findings a clean piece
// earns, by its path.
QHash<QString, QStringList> earned(const QString &package)
{
    if (package == QLatin1String("openclipart-png"))
        return {
                // A light stroke under 1 px wide round the dog, which a dark chat shows as a
                // light rim: thinner than any border drawn to be seen.
                {QStringLiteral("signs_and_symbols/map_symbols/aiga_no_dogs_.png"), {"halo"}},
        };
    if (package == QLatin1String("pingus-data"))
        return {
                // A strip of animation frames whose particles fly off on their own, a pixel or
                // two each, far from every frame.
                {QStringLiteral("pingus/common/splash_debris.png"), {"specks"}},
                // Chalk drawings with a crumb of a stroke left alone: 19 px from the nearest
                // line at the top, and a tick below the ground smaller than any other.
                {QStringLiteral("story/credits1.png"), {"specks"}},
                {QStringLiteral("story/story0.png"), {"specks"}},
        };
    return {};
}

} // namespace

Q_DECLARE_METATYPE(packaged_art::Source)

class TestCheckCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        samples = corpus_fixtures::clean_samples() + corpus_fixtures::clean_lookalikes()
                  + corpus_fixtures::defect_samples() + corpus_fixtures::hidden_defects();
        QVERIFY(temporary.isValid());
        // A folder of one's own keeps the sets to look at.
        folder = qEnvironmentVariable("PELLAVO_CORPUS_DIR", temporary.path());
    }

    void each_sample_gets_exactly_its_labels();
    void window_pixels_give_the_same_findings();
    void packaged_art_gets_what_it_earns_data();
    void packaged_art_gets_what_it_earns();
    void packaged_art_defects_are_caught();
    void fixed_copies_keep_their_cards_data();
    void fixed_copies_keep_their_cards();

private:
    QList<Sample> samples;
    QTemporaryDir temporary;
    QString folder;
    QMap<QString, Tally> art_table; // over every package checked
    Found from_files;
};

void TestCheckCorpus::each_sample_gets_exactly_its_labels()
{
    QStringList messages;
    from_files = check_corpus(samples, folder, {}, messages);
    QCOMPARE(from_files.size(), samples.size());
    print_table(QStringLiteral("generated"), samples, from_files, tally(samples, from_files));

    QStringList wrong;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        QStringList labels = samples[i].rules;
        labels.sort();
        if (from_files[i] != labels)
            wrong.append(QStringLiteral("%1: expected [%2], found [%3]")
                                 .arg(samples[i].name, labels.join(QLatin1Char(',')),
                                      from_files[i].join(QLatin1Char(','))));
    }
    for (const QString &line : std::as_const(wrong))
        qWarning("%s", qUtf8Printable(line));
    if (!wrong.isEmpty()) {
        for (const QString &line : std::as_const(messages))
            qInfo("%s", qUtf8Printable(line));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 samples wrong").arg(wrong.size())));
}

void TestCheckCorpus::window_pixels_give_the_same_findings()
{
    if (from_files.isEmpty())
        QSKIP("the corpus was not checked");
    // Premultiplied, as the grid's pixmaps give their pixels back.
    const set_check::ImageProvider window = [](const QString &path) {
        return set_check::decode(regular_file::read(path, 1 << 26).bytes)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    QStringList messages;
    const Found from_window = check_corpus(samples, folder, window, messages);
    QCOMPARE(from_window.size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        QVERIFY2(from_window[i] == from_files[i], qPrintable(samples[i].name));
}

void TestCheckCorpus::packaged_art_gets_what_it_earns_data()
{
    QTest::addColumn<packaged_art::Source>("source");
    for (const packaged_art::Source &source : packaged_art::sources())
        QTest::newRow(qPrintable(source.package)) << source;
}

void TestCheckCorpus::packaged_art_gets_what_it_earns()
{
    QFETCH(packaged_art::Source, source);
    if (!QFileInfo(source.folder).isDir())
        QSKIP(qPrintable(QStringLiteral("%1 is missing: this part of the corpus needs Debian's %2 "
                                        "(./test.sh installs it)")
                                 .arg(source.folder, source.package)));
    const auto pieces = packaged_art::pieces(source);
    QVERIFY(pieces.size() >= source.count * 3 / 4);
    const QList<Sample> clean = packaged_art::clean_samples(source, pieces, earned(source.package));
    const QList<Sample> defects = packaged_art::defect_samples(source, pieces);
    const QList<Sample> art = clean + defects;
    QStringList messages;
    const Found found = check_corpus(art, QDir(folder).filePath(source.package), {}, messages);
    QCOMPARE(found.size(), art.size());
    const QMap<QString, Tally> table = tally(art, found);
    print_table(source.package, art, found, table);

    QStringList wrong, wrong_names;
    for (qsizetype i = 0; i < art.size(); ++i) {
        QStringList labels = art[i].rules;
        labels.sort();
        // A defect applied to art may bring a finding of another rule with it (a wand cuts a
        // thin part off); it must bring its own.
        const bool right = i < clean.size() ? found[i] == labels
                                            : std::all_of(labels.begin(), labels.end(),
                                                          [&](const QString &r) {
                                                              return found[i].contains(r);
                                                          });
        if (right)
            continue;
        wrong.append(QStringLiteral("%1: expected [%2], found [%3]")
                             .arg(art[i].name, labels.join(QLatin1Char(',')),
                                  found[i].join(QLatin1Char(','))));
        wrong_names.append(art[i].name + QLatin1String(" ("));
    }
    for (const QString &line : std::as_const(wrong))
        qWarning("%s", qUtf8Printable(line));
    for (const QString &line : std::as_const(messages)) {
        if (std::any_of(wrong_names.begin(), wrong_names.end(),
                        [&](const QString &name) { return line.startsWith(name); }))
            qInfo("%s", qUtf8Printable(line));
    }
    for (qsizetype i = 0; i < clean.size(); ++i)
        QVERIFY2(found[i] == art[i].rules, qPrintable(art[i].name));
    for (auto it = table.begin(); it != table.end(); ++it) {
        Tally &all = art_table[it.key()];
        all.caught += it->caught;
        all.missed += it->missed;
        all.flagged_clean += it->flagged_clean;
        all.flagged_other += it->flagged_other;
    }
}

void TestCheckCorpus::packaged_art_defects_are_caught()
{
    if (art_table.isEmpty())
        QSKIP("no packaged artwork was checked");
    for (const char *rule : {"ring", "specks", "halo"}) {
        const Tally &t = art_table.value(QLatin1String(rule));
        qInfo("%s: %d of %d caught", rule, t.caught, t.caught + t.missed);
        QVERIFY2(t.caught * 100 >= 98 * (t.caught + t.missed),
                 qPrintable(QStringLiteral("%1: %2 of %3")
                                    .arg(QLatin1String(rule))
                                    .arg(t.caught)
                                    .arg(t.caught + t.missed)));
    }
}

void TestCheckCorpus::fixed_copies_keep_their_cards_data()
{
    QTest::addColumn<bool>("remove_background");
    QTest::newRow("fixes as they come") << false;
    QTest::newRow("the background's removal opted in") << true;
}

// The fix-up shrinks a sticker for its margin and checks its copy with the same check: a card
// the drawing hugs stays reported in the copy, whatever the gap, never a clean copy.
void TestCheckCorpus::fixed_copies_keep_their_cards()
{
    QFETCH(bool, remove_background);
    QList<Sample> cards;
    for (const Sample &sample : corpus_fixtures::hidden_defects()) {
        if (sample.name.startsWith(QLatin1String("card ")))
            cards.append(sample);
    }
    QVERIFY(cards.size() >= 39);
    QTemporaryDir dir;
    const QString set_folder = QDir(dir.path()).filePath(QStringLiteral("cards"));
    QVERIFY(QDir().mkpath(set_folder));
    for (qsizetype i = 0; i < cards.size(); ++i)
        QVERIFY(check_fixtures::write_file(
                QDir(set_folder).filePath(check_fixtures::sticker_name(int(i + 1))), cards[i].png));
    set_check::Set set = *set_check::read_set(set_folder, set_check::Kind::Stickers);
    std::sort(set.stickers.begin(), set.stickers.end());
    fix_plan::Options options;
    options.remove_background = remove_background;
    options.remove_specks = true;
    const fix_set::Fixed fixed = fix_set::prepare(set, options);
    const fix_set::Written written
            = fix_set::write(fixed, QDir(dir.path()).filePath(QStringLiteral("copy")), false);
    QVERIFY(written.ok());
    QSet<QString> with_ring;
    for (const set_check::Finding &finding : written.report.findings) {
        // main.png and tab.png, made from the first card, have theirs too.
        const QString name = stamp_folder::file_name_of(finding.file);
        if (finding.rule == check_rules::Rule::Ring && name.front().isDigit())
            with_ring.insert(name);
    }
    QCOMPARE(with_ring.size(), cards.size());
}

QTEST_MAIN(TestCheckCorpus)
#include "tst_check_corpus.moc"
