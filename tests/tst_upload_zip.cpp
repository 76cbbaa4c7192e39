// The upload archive on real folders, read back with libzip; its natural name order; and the
// --export-zip command line. After every failure the folders hold exactly what they held before.

#include "command_line.h"
#include "export_zip_command.h"
#include "native_name.h"
#include "natural_order.h"
#include "upload_zip.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using check_rules::Kind;
using upload_zip::Entry;
using upload_zip::Outcome;

// Both enums are column types in the tables below, and QTest keeps column values in a QVariant,
// which needs them declared.
Q_DECLARE_METATYPE(check_rules::Kind)
Q_DECLARE_METATYPE(upload_zip::Outcome::Stop)

namespace {

// Paths here are native_name paths: bytes that are not UTF-8 survive.
QByteArray bytes_of(const QString &path)
{
    return native_name::encode(path);
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    // An existing file is emptied first, so the result holds these bytes and nothing after them.
    const int fd = ::open(bytes_of(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // One write call, with a short count taken as failure. Empty bytes are fine: 0 written equals
    // a size of 0, and an empty file is left.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close comes first in the expression so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

QByteArray read_file(const QString &path)
{
    QByteArray bytes;
    const int fd = ::open(bytes_of(path).constData(), O_RDONLY);
    // A file that cannot be opened reads as empty, just like a file of no bytes. Tests that care
    // about the difference use exists or snapshot.
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

bool exists(const QString &path)
{
    struct stat info;
    // lstat looks at the name itself, so a link counts as present even when it points to nothing.
    return ::lstat(bytes_of(path).constData(), &info) == 0;
}

// Distinct bytes for every file, every byte value among them.
QByteArray contents_for(int seed, int size)
{
    // The generator is seeded from the argument, so the same seed and size give the same bytes in
    // each run, while another seed gives other contents.
    QRandomGenerator random(quint32(seed) + 1);
    // Left uninitialized because the loop below sets each byte, with a value from 0 to 255.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Every entry of a folder by its name's bytes: a file's bytes, or a marker for anything else.
using Tree = QMap<QByteArray, QByteArray>;

// Lists one level only: a subfolder appears as a marker, and what changes inside it does not show.
// Tests with an inner folder take a second snapshot of that one. A folder that cannot be opened
// gives an empty tree.
Tree snapshot(const QString &folder)
{
    Tree tree;
    DIR *dir = ::opendir(bytes_of(folder).constData());
    if (!dir)
        return tree;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = folder + QLatin1Char('/') + native_name::decode(name);
        struct stat info;
        ::lstat(bytes_of(path).constData(), &info);
        // Only regular files are read. Opening a fifo for reading would wait for a writer, and
        // following a link would report some other file's bytes.
        tree[name] = S_ISREG(info.st_mode) ? read_file(path) : QByteArray("<not a file>");
    }
    ::closedir(dir);
    return tree;
}

struct ArchiveEntry
{
    QByteArray name;
    QByteArray bytes;
    zip_uint16_t method = 0;
    time_t mtime = 0;
    // Starts at -1 so that the 0 the tests ask for must have come from the archive.
    int extra_fields = -1; // local and central together
    zip_uint32_t attributes = 0;
};

struct Archive
{
    bool opened = false;
    QList<ArchiveEntry> entries;
    // Starts at -1 for the same reason: an archive without a comment has length 0, one never read
    // does not.
    int comment_length = -1;
};

Archive read_archive(const QString &path)
{
    Archive archive;
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the headers with each other and refuse an archive in
    // which they disagree, so opened also means consistent.
    zip_t *zip = zip_open(bytes_of(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return archive;
    archive.opened = true;
    zip_get_archive_comment(zip, &archive.comment_length, 0);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        zip_stat_t info;
        zip_stat_index(zip, zip_uint64_t(i), 0, &info);
        entry.name = info.name;
        entry.method = info.comp_method;
        entry.mtime = info.mtime;
        // An entry has extra fields in its own header and again in the central directory. Summing
        // both lets a single 0 rule out either.
        entry.extra_fields = zip_file_extra_fields_count(zip, zip_uint64_t(i), ZIP_FL_LOCAL)
                             + zip_file_extra_fields_count(zip, zip_uint64_t(i), ZIP_FL_CENTRAL);
        zip_uint8_t system = 0;
        zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, &entry.attributes);
        if (zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0)) {
            entry.bytes.resize(qsizetype(info.size));
            const zip_int64_t got = zip_fread(file, entry.bytes.data(), info.size);
            // Cut down to what was really read. A failed read gives -1 and so no bytes, and the
            // comparison with the source then fails for any file that is not empty.
            entry.bytes.resize(qsizetype(std::max<zip_int64_t>(got, 0)));
            zip_fclose(file);
        }
        archive.entries.append(entry);
    }
    // Closes the archive without writing anything back.
    zip_discard(zip);
    return archive;
}

// The archive holds exactly these entries, each the bytes of its source, at the root.
void compare_archive(const QString &path, const QList<Entry> &entries)
{
    const Archive archive = read_archive(path);
    QVERIFY2(archive.opened, qPrintable(path));
    QCOMPARE(archive.comment_length, 0);
    // With the counts equal, the index into archive.entries in the loop below cannot run past its
    // end.
    QCOMPARE(archive.entries.size(), entries.size());
    struct tm fixed = {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 1 January 1980, midnight, the
    // earliest time the zip format's DOS date can hold.
    fixed.tm_year = 80;
    fixed.tm_mday = 1;
    // Leaves it to mktime to work out summer time. DOS times carry no zone and libzip reads them
    // as local time, so the expected value is made in local time too.
    fixed.tm_isdst = -1;
    const time_t fixed_time = std::mktime(&fixed);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ArchiveEntry &entry = archive.entries.at(i);
        QCOMPARE(entry.name, entries.at(i).name.toUtf8());
        QVERIFY(!entry.name.contains('/'));
        QVERIFY2(entry.bytes == read_file(entries.at(i).source), entry.name.constData());
        QCOMPARE(entry.method, zip_uint16_t(ZIP_CM_STORE));
        QCOMPARE(entry.extra_fields, 0);
        // All entries share the fixed time; the source file's own time must not reach the archive.
        QCOMPARE(entry.mtime, fixed_time);
        // The upper 16 bits of the external attributes hold the Unix mode. A regular file with
        // 0644 is octal 100644, or 0x81A4, which gives 0x81A40000.
        QCOMPARE(entry.attributes, zip_uint32_t(S_IFREG | 0644) << 16);
    }
}

// A set of main.png, tab.png and stickers of these names in folder, with distinct bytes.
QStringList make_stickers(const QString &folder, const QStringList &names, int size = 3000)
{
    QStringList paths;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = folder + QLatin1Char('/') + names.at(i);
        // Seeds start at 10, clear of the 1 and 2 used for main and tab. Each file is 17 bytes
        // longer than the one before: 3000, 3017, 3034. An entry with the wrong source therefore
        // differs in both size and bytes.
        write_file(path, contents_for(int(i) + 10, size + int(i) * 17));
        paths.append(path);
    }
    return paths;
}

void make_main_and_tab(const QString &folder)
{
    write_file(folder + QStringLiteral("/main.png"), contents_for(1, 5000));
    write_file(folder + QStringLiteral("/tab.png"), contents_for(2, 900));
}

// Writes the files as well as naming them, so the entries can be archived at once. A count of 3
// gives five entries: main, tab, s0.png, s1.png and s2.png; the emoji kinds drop main but its file
// is still on disk.
QList<Entry> sample_entries(const QString &folder, int count, Kind kind = Kind::Stickers)
{
    make_main_and_tab(folder);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("s%1.png").arg(i));
    return upload_zip::entries_for_set(folder + QStringLiteral("/main.png"),
                                       folder + QStringLiteral("/tab.png"),
                                       make_stickers(folder, names), kind);
}

// Runs work in a forked child, which exits with what work returns; returns its wait status.
int wait_status_of_child(const std::function<int()> &work)
{
    const pid_t child = ::fork();
    // _exit ends the child without running destructors or exit handlers. With a normal return or
    // exit, the child could remove the temporary folders the parent is still using.
    if (child == 0)
        ::_exit(work());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Runs work in a child whose writes fail past limit bytes, and returns its exit status.
int in_child_with_file_size_limit(rlim_t limit, const std::function<int()> &work)
{
    const int status = wait_status_of_child([&] {
        // Going over the limit raises SIGXFSZ, which ends a process by default. Once it is
        // ignored, the write returns with EFBIG instead, and that is the failure the test is
        // after.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, which an ordinary process cannot undo. That is why this
        // happens in a child and not in the test itself.
        const struct rlimit rl = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 100;
        return work();
    });
    // 100 means the limit could not be set and 200 that the child did not exit by itself. Codes
    // returned by work must keep clear of both.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// The signal raised at the final move, in place of it: the archive is complete and on disk.
int signal_at_move = 0;

// Has the signature of the move_into_place seam, so write_archive calls it at the point where the
// real move would happen.
int move_then_signal(const char *, const char *, bool)
{
    ::raise(signal_at_move);
    return EIO; // only once the signal is handled or ignored
}

// Runs work in a child and returns the signal that ended it, or 0.
int signal_ending_child(const std::function<void()> &work)
{
    const int status = wait_status_of_child([&] {
        work();
        return 0;
    });
    // A child that exits by itself gives 0, which is no signal number, so a signal that was
    // swallowed shows as a mismatch.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

struct CommandResult
{
    int status = -1;
    QString out;
    QString err;
};

// Takes the same way as the program, parse and then run, with both outputs caught in strings. Left
// at its default, check is empty and the export runs without one.
CommandResult run_command(const QStringList &args, const export_zip_command::Check &check = {})
{
    CommandResult result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.status = command_line::run(command_line::parse(args), out, err, check);
    return result;
}

// QTemporaryDir cannot remove names that are not UTF-8.
struct Unlink
{
    QString path;
    // An Unlink must be declared after its QTemporaryDir: locals are destroyed in reverse, so the
    // odd name is gone before the folder is removed.
    ~Unlink() { ::unlink(bytes_of(path).constData()); }
};

// The move seam's cases: another program takes the name first, or the move itself fails.
QByteArray racing_bytes;
int move_after_another_takes_the_name(const char *from, const char *to, bool replace)
{
    // O_EXCL creates the file only if the name is free, so this plays a program that wins the name
    // fairly. The real move then runs and finds it taken.
    const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        (void) !::write(fd, racing_bytes.constData(), size_t(racing_bytes.size()));
        ::close(fd);
    }
    return upload_zip::system_move_into_place(from, to, replace);
}
int move_failing(const char *, const char *, bool)
{
    // This seam returns the error as its value. The rename, link and unlink seams below set errno
    // and return -1, as the system calls do.
    return EIO;
}

// The link fallback's seams: a file system without renameat2(RENAME_NOREPLACE), and an unlink of
// the temporary file that fails a number of times.
int rename_not_supported(const char *, const char *)
{
    // EINVAL is what renameat2 reports when the file system does not know the flag, so the caller
    // goes on to link and unlink.
    errno = EINVAL;
    return -1;
}
int link_failing(const char *, const char *)
{
    // A code that no other seam here uses, so the test can tell that the reported error came from
    // link.
    errno = EMLINK;
    return -1;
}
// How many more times the unlink is to fail. A negative count moves away from 0 with each call, so
// -1 fails for as long as a test lasts.
int temp_unlink_failures = 0;
int unlink_failing_on_temp(const char *path)
{
    // Only the temporary file is affected. Other names, such as the target taken back after a
    // failed unlink, go through to the real call.
    if (std::strstr(path, ".zip.part") && temp_unlink_failures != 0) {
        --temp_unlink_failures;
        errno = EBUSY;
        return -1;
    }
    return upload_zip::system_unlink(path);
}

} // namespace

class TestUploadZip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // QTest runs this after each test function and data row, failed ones included. The seams
        // are globals, so one left swapped would break the tests that follow.
        upload_zip::move_into_place = upload_zip::system_move_into_place;
        upload_zip::rename_noreplace = upload_zip::system_rename_noreplace;
        upload_zip::link_file = upload_zip::system_link;
        upload_zip::unlink_file = upload_zip::system_unlink;
    }

    void names_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("has_main");
        QTest::addColumn<bool>("has_tab");
        QTest::addColumn<int>("stickers");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("stickers") << Kind::Stickers << true << true << 3
                                  << QStringList{"main.png", "tab.png", "01.png", "02.png",
                                                 "03.png"};
        // Passing 9 shows that the number is padded to two digits, not given a fixed leading zero:
        // 09.png is followed by 10.png.
        QTest::newRow("two digits past nine")
                << Kind::Stickers << true << true << 11
                << QStringList{"main.png", "tab.png", "01.png", "02.png", "03.png",
                               "04.png",   "05.png",  "06.png", "07.png", "08.png",
                               "09.png",   "10.png",  "11.png"};
        QTest::newRow("no main") << Kind::Stickers << false << true << 1
                                 << QStringList{"tab.png", "01.png"};
        QTest::newRow("no tab") << Kind::Stickers << true << false << 1
                                << QStringList{"main.png", "01.png"};
        QTest::newRow("emoji ignore main")
                << Kind::Emoji << true << true << 3
                << QStringList{"tab.png", "001.png", "002.png", "003.png"};
        // The lambda is called on the spot to build the hundred names, 001.png to 100.png; the
        // last one needs all three digits.
        QTest::newRow("emoji past ninety-nine") << Kind::Emoji << false << false << 100 << [] {
            QStringList names;
            for (int i = 1; i <= 100; ++i)
                names.append(QStringLiteral("%1.png").arg(i, 3, 10, QLatin1Char('0')));
            return names;
        }();
        QTest::newRow("animated") << Kind::Animated << true << true << 2
                                  << QStringList{"main.png", "tab.png", "01.png", "02.png"};
        QTest::newRow("animated emoji ignore main") << Kind::AnimatedEmoji << true << true << 2
                                                    << QStringList{"tab.png", "001.png", "002.png"};
        // No images give no entries, and it is left to write_archive to refuse an empty list.
        QTest::newRow("nothing") << Kind::Stickers << false << false << 0 << QStringList{};
    }
    void names()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, has_main);
        QFETCH(bool, has_tab);
        QFETCH(int, stickers);
        QFETCH(QStringList, names);
        QStringList sticker_paths;
        // The names run downwards: three stickers are z3, z2, z1. A function that sorted them
        // would put z1.png at 01.png, where the given order has z3.png.
        for (int i = 0; i < stickers; ++i)
            sticker_paths.append(QStringLiteral("/set/z%1.png").arg(stickers - i));
        // Nothing exists under /set. The layout is worked out from the paths alone, without a look
        // at the disk.
        const std::optional<QString> main_path = has_main ? std::optional<QString>(
                                                         QStringLiteral("/set/main.png"))
                                                          : std::nullopt;
        const std::optional<QString> tab_path = has_tab ? std::optional<QString>(
                                                        QStringLiteral("/set/tab.png"))
                                                        : std::nullopt;
        const QList<Entry> entries = upload_zip::entries_for_set(main_path, tab_path, sticker_paths,
                                                                 kind);
        QStringList actual;
        QStringList sources;
        for (const Entry &entry : entries) {
            actual.append(entry.name);
            sources.append(entry.source);
        }
        QCOMPARE(actual, names);
        // Each entry's source is the image it names, the stickers in the order given.
        QStringList expected_sources;
        // A main path handed in for an emoji kind must be dropped here as well, so names and
        // sources stay in step.
        if (has_main && check_rules::row(kind).files.main)
            expected_sources.append(*main_path);
        if (has_tab)
            expected_sources.append(*tab_path);
        expected_sources += sticker_paths;
        QCOMPARE(sources, expected_sources);
    }

    void natural_order_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numbers by value")
                << QStringList{"10.png", "2.png", "1.png", "20.png", "3.png"}
                << QStringList{"1.png", "2.png", "3.png", "10.png", "20.png"};
        // 010 counts as 10 and so comes after 9, and 02 as 2. By plain characters 010.png would
        // come first.
        QTest::newRow("leading zeros count as the number")
                << QStringList{"010.png", "9.png", "02.png", "1.png"}
                << QStringList{"1.png", "02.png", "9.png", "010.png"};
        // All three are the number 1. The tie is settled by spelling, the one with more zeros
        // first, so the result does not depend on the order of input.
        QTest::newRow("same number, fixed order of spellings")
                << QStringList{"1.png", "001.png", "01.png"}
                << QStringList{"001.png", "01.png", "1.png"};
        // Case is ignored until names are otherwise equal: B.png and b.png stay together between a
        // and C, and then the capital goes first.
        QTest::newRow("letters without case") << QStringList{"b.png", "C.png", "a.png", "B.png"}
                                              << QStringList{"a.png", "B.png", "b.png", "C.png"};
        // A dot comes before a digit and a digit before the underscore, so stamp.png leads and
        // stamp_1.png ends the list, with 2 before 10 in between.
        QTest::newRow("prefix and numbered")
                << QStringList{"stamp10.png", "stamp.png", "stamp2.png", "stamp_1.png"}
                << QStringList{"stamp.png", "stamp2.png", "stamp10.png", "stamp_1.png"};
        QTest::newRow("numbers inside names")
                << QStringList{"a10b2.png", "a2b10.png", "a2b9.png", "a10b1.png"}
                << QStringList{"a2b9.png", "a2b10.png", "a10b1.png", "a10b2.png"};
        // Both long numbers are above 18446744073709551615, the largest value 64 bits hold, so
        // they cannot be compared as integers. The one with 21 digits must still follow the one
        // with 20.
        QTest::newRow("beyond 64 bits")
                << QStringList{"100000000000000000000.png", "99999999999999999999.png", "7.png"}
                << QStringList{"7.png", "99999999999999999999.png", "100000000000000000000.png"};
        // Full-width digits have values like the plain ones: the names stand for 10, 2 and 3, and
        // sort as 2, 3, 10 across both forms.
        QTest::newRow("full-width digits")
                << QStringList{u"\uFF11\uFF10.png"_qs, u"\uFF12.png"_qs, "3.png"}
                << QStringList{u"\uFF12.png"_qs, "3.png", u"\uFF11\uFF10.png"_qs};
        // Digits come before letters in either form. By character code, full-width 2 (U+FF12)
        // would come after the letter a.
        QTest::newRow("digits against letters")
                << QStringList{"xa.png", u"x\uFF12.png"_qs, "x10.png"}
                << QStringList{u"x\uFF12.png"_qs, "x10.png", "xa.png"};
        QTest::newRow("japanese") << QStringList{u"ありがとう10.png"_qs, u"ありがとう2.png"_qs,
                                                 u"おはよう.png"_qs}
                                  << QStringList{u"ありがとう2.png"_qs, u"ありがとう10.png"_qs,
                                                 u"おはよう.png"_qs};
        // The literals are split after \xff because a hex escape takes in all the hex digits that
        // follow; "\xff10" would be read as one number.
        QTest::newRow("not utf-8") << QStringList{native_name::decode("\xff"
                                                                      "10.png"),
                                                  native_name::decode("\xff"
                                                                      "9.png")}
                                   << QStringList{native_name::decode("\xff"
                                                                      "9.png"),
                                                  native_name::decode("\xff"
                                                                      "10.png")};
    }
    void natural_order()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QCOMPARE(natural_order::sorted(names), sorted);
        // Whatever order they come in.
        QStringList shuffled = names;
        // A fixed seed, so that a failing shuffle comes back in the next run.
        QRandomGenerator random(7);
        for (int round = 0; round < 20; ++round) {
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            QCOMPARE(natural_order::sorted(shuffled), sorted);
        }
    }

    // std::stable_sort needs a strict weak order; a digit run compared by value next to single
    // characters compared by code can easily break transitivity.
    void natural_order_is_a_strict_order()
    {
        // Mixes what could clash: digit runs with and without zeros, both digit forms, letters in
        // both cases, signs and the empty name. The three loops go through all 27,000 triples of
        // these 30 names.
        const QStringList names{"1",   "01",  "1a", "a",      "A",       "a1",
                                "a01", "a10", "a2", "a.",     "a_",      "x10",
                                "xa",  "x9",  "",   "0",      "00",      "a1b",
                                "a1B", "10",  "9",  "\uFF12", "x\uFF12", "\uFF10",
                                "a 1", "z",   "Z1", "_",      "-1",      "a\uFF11\uFF10"};
        for (const QString &a : names) {
            QVERIFY2(!natural_order::less(a, a), qPrintable(a));
            for (const QString &b : names) {
                // Exactly one direction must hold for two different names, so even "1" and "01"
                // are never equal. That is what lets natural_order give one result for any order
                // of input.
                if (a != b)
                    QVERIFY2(natural_order::less(a, b) != natural_order::less(b, a),
                             qPrintable(a + QLatin1String(" / ") + b));
                for (const QString &c : names) {
                    // If a comes before b and b before c, then a must come before c. A digit run
                    // compared by value in one pair and by character in another is what could
                    // break this.
                    if (natural_order::less(a, b) && natural_order::less(b, c))
                        QVERIFY2(natural_order::less(a, c), qPrintable(a + QLatin1String(" < ") + b
                                                                       + QLatin1String(" < ") + c));
                }
            }
        }
    }

    void archive_holds_exactly_the_entries_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("stickers");
        QTest::newRow("stickers") << Kind::Stickers << 12;
        // sample_entries still writes a main.png for this row, so the archive must leave out an
        // image that is there.
        QTest::newRow("emoji") << Kind::Emoji << 5;
        QTest::newRow("animated emoji") << Kind::AnimatedEmoji << 9;
        QTest::newRow("one sticker") << Kind::Stickers << 1;
    }
    void archive_holds_exactly_the_entries()
    {
        QFETCH(Kind, kind);
        QFETCH(int, stickers);
        QTemporaryDir set;
        QTemporaryDir out;
        const QList<Entry> entries = sample_entries(set.path(), stickers, kind);
        const Tree set_before = snapshot(set.path());
        const QString target = out.path() + QStringLiteral("/set.zip");

        const Outcome outcome = upload_zip::write_archive(entries, target, false);
        QVERIFY2(outcome.ok(), qPrintable(outcome.reason));
        // The expected entries are read from the sources after the archive was written, and the
        // snapshot below proves that writing did not change them.
        compare_archive(target, entries);
        // Nothing beside it, the sources untouched, the size as counted beforehand.
        QCOMPARE(snapshot(out.path()).keys(), QList<QByteArray>{"set.zip"});
        QCOMPARE(snapshot(set.path()), set_before);
        QCOMPARE(outcome.size, qint64(read_file(target).size()));
        QList<qint64> sizes;
        for (const Entry &entry : entries)
            sizes.append(read_file(entry.source).size());
        // The size worked out beforehand must match the file to the byte, since the limit is
        // judged by such a size.
        QCOMPARE(upload_zip::archive_size(entries, sizes), outcome.size);
    }

    void empty_file_and_names_that_are_not_utf8()
    {
        QTemporaryDir set;
        const QString folder = set.path();
        make_main_and_tab(folder);
        // Neither 0x82 nor 0xff can begin a character in UTF-8, so this source can only be opened
        // if its name's bytes are carried through unchanged.
        const QString odd = folder + QLatin1Char('/') + native_name::decode("\x82\xa0\xff.png");
        const Unlink odd_name{odd};
        QVERIFY(write_file(odd, contents_for(5, 1234)));
        const QString empty = folder + QStringLiteral("/empty.png");
        QVERIFY(write_file(empty, QByteArray()));
        // The odd name is a source path only. Its entry is 01.png and the empty file's is 02.png,
        // so the names inside the archive stay plain.
        const QList<Entry> entries
                = upload_zip::entries_for_set(folder + QStringLiteral("/main.png"),
                                              folder + QStringLiteral("/tab.png"), {odd, empty},
                                              Kind::Stickers);
        // The target's own name is not UTF-8 either and lies among the sources, so the final move
        // has to handle raw bytes as well.
        const QString target = folder + QLatin1Char('/')
                               + native_name::decode("\xfe"
                                                     "out.zip");
        const Unlink target_name{target};

        const Outcome outcome = upload_zip::write_archive(entries, target, false);
        QVERIFY2(outcome.ok(), qPrintable(outcome.reason));
        QVERIFY(snapshot(folder).contains("\xfe"
                                          "out.zip"));
        compare_archive(target, entries);
    }

    void same_set_gives_the_same_bytes()
    {
        QTemporaryDir set;
        const QList<Entry> entries = sample_entries(set.path(), 4);
        const QString first = set.path() + QStringLiteral("/first.zip");
        QVERIFY(upload_zip::write_archive(entries, first, false).ok());
        // Other times on the sources and another time zone change nothing.
        const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const Entry &entry : entries)
            QCOMPARE(::utimensat(AT_FDCWD, bytes_of(entry.source).constData(), times, 0), 0);
        // A variable that is not set gives a null array, which differs from one set to nothing.
        // The restore below needs that difference to choose between unset and put.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Pacific/Kiritimati");
        // The C library reads TZ again here. Without this call the second archive could still be
        // written under the old zone.
        tzset();
        const QString second = set.path() + QStringLiteral("/second.zip");
        // Kept in a variable and checked after the zone is restored: a QVERIFY failing here would
        // return at once and leave the changed zone to later tests.
        const bool ok = upload_zip::write_archive(entries, second, false).ok();
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
        QVERIFY(ok);
        QCOMPARE(read_file(second), read_file(first));
    }

    void existing_target_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("refused") << false;
        QTest::newRow("replaced") << true;
    }
    void existing_target()
    {
        QFETCH(bool, replace);
        QTemporaryDir set;
        const QList<Entry> entries = sample_entries(set.path(), 3);
        const QString target = set.path() + QStringLiteral("/set.zip");
        // Too short to be an archive, so a file left as it was cannot be mistaken for the new one.
        const QByteArray old_bytes = "an older archive";
        QVERIFY(write_file(target, old_bytes));
        const Tree before = snapshot(set.path());

        const Outcome outcome = upload_zip::write_archive(entries, target, replace);
        if (replace) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.reason));
            compare_archive(target, entries);
            // The same names before and after: the old archive was replaced under its name and no
            // temporary file stayed beside it.
            QCOMPARE(snapshot(set.path()).keys(), before.keys());
        } else {
            // Refused before anything is written, and told apart from a failed write by its own
            // stop. The path in the outcome is the target, not one of the sources.
            QCOMPARE(outcome.stop, Outcome::TargetExists);
            QCOMPARE(outcome.error, EEXIST);
            QCOMPARE(outcome.path, target);
            QCOMPARE(outcome.reason, u"同じ名前のファイルが既にあります。"_qs);
            QCOMPARE(snapshot(set.path()), before);
        }
    }

    // A link, even one to nothing, holds the name as much as a file does.
    void dangling_link_at_target_is_refused()
    {
        QTemporaryDir set;
        const QList<Entry> entries = sample_entries(set.path(), 1);
        const QString target = set.path() + QStringLiteral("/set.zip");
        // The link's goal does not exist, so a check that follows links would find the name free.
        QCOMPARE(::symlink("nowhere.zip", bytes_of(target).constData()), 0);
        const Tree before = snapshot(set.path());
        QCOMPARE(upload_zip::write_archive(entries, target, false).stop, Outcome::TargetExists);
        QCOMPARE(snapshot(set.path()), before);
        // The archive must not have been written through the link either, which would have created
        // this file.
        QVERIFY(!exists(set.path() + QStringLiteral("/nowhere.zip")));
    }

    void size_limit_data()
    {
        QTest::addColumn<qint64>("over"); // archive size minus the limit
        QTest::addColumn<int>("files");
        QTest::newRow("exactly the limit") << qint64(0) << 1;
        QTest::newRow("one byte over") << qint64(1) << 1;
        // The same one byte too many, spread over four stickers, so the limit must be held against
        // the sum and not against single files.
        QTest::newRow("several files over") << qint64(1) << 4;
        QTest::newRow("far over") << qint64(500'000'000) << 1;
    }
    void size_limit()
    {
        QFETCH(qint64, over);
        QFETCH(int, files);
        QTemporaryDir set;
        const QString folder = set.path();
        QVERIFY(write_file(folder + QStringLiteral("/tab.png"), contents_for(2, 900)));
        QStringList stickers;
        for (int i = 0; i < files; ++i)
            stickers.append(folder + QStringLiteral("/s%1.png").arg(i));
        const QList<Entry> entries = upload_zip::entries_for_set(std::nullopt,
                                                                 folder + QStringLiteral("/tab.png"),
                                                                 stickers, Kind::Stickers);
        // Sparse files, sized so that the archive is the limit plus over.
        QList<qint64> sizes{900};
        // Given no sizes, archive_size counts the structure of the zip alone. With the 900 bytes
        // of tab.png added, this is all of the archive except the stickers.
        const qint64 overhead = upload_zip::archive_size(entries, {}) + 900;
        const qint64 total = upload_zip::size_limit + over - overhead;
        for (int i = 0; i < files; ++i) {
            // The first file takes what the division leaves over: 10 bytes over 4 files would be
            // 4, 2, 2, 2. The sum is exact, which a test of one byte needs.
            const qint64 size = total / files + (i == 0 ? total % files : 0);
            sizes.append(size);
            QVERIFY(write_file(stickers.at(i), QByteArray()));
            // Lengthens the empty file without writing data, so sizes near the limit take up
            // little room on the disk.
            QCOMPARE(::truncate(bytes_of(stickers.at(i)).constData(), size), 0);
        }
        QCOMPARE(upload_zip::archive_size(entries, sizes), upload_zip::size_limit + over);
        const Tree before = snapshot(folder);
        const QString target = folder + QStringLiteral("/set.zip");

        const Outcome outcome = upload_zip::write_archive(entries, target, false);
        // An archive of exactly the limit is still allowed; one byte more is refused.
        if (over == 0) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.reason));
            QCOMPARE(outcome.size, upload_zip::size_limit);
            QCOMPARE(read_file(target).size(), qsizetype(upload_zip::size_limit));
            return;
        }
        QCOMPARE(outcome.stop, Outcome::TooLarge);
        // A refused archive still reports the size it would have had, and the message quotes the
        // same figure.
        QCOMPARE(outcome.size, upload_zip::size_limit + over);
        const QString figure = QLocale(QLocale::Japanese, QLocale::Japan)
                                       .toString(upload_zip::size_limit + over);
        QVERIFY2(outcome.reason.contains(figure), qPrintable(outcome.reason));
        QVERIFY2(outcome.reason.contains(u"20MB"_qs), qPrintable(outcome.reason));
        if (over == 1) // rounded up: never "20.00MB" for a size over the limit
            QVERIFY2(outcome.reason.contains(u"20.01MB"_qs), qPrintable(outcome.reason));
        QCOMPARE(snapshot(folder), before);
    }

    void failures_leave_nothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("existing"); // an older archive at the target
        QTest::addColumn<Outcome::Stop>("stop");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        const QList<std::tuple<const char *, Outcome::Stop, int, QString>> faults{
                {"vanished sticker", Outcome::SourceUnreadable, ENOENT,
                 u"画像「s1.png」が見つかりません。"_qs},
                {"fifo sticker", Outcome::SourceUnreadable, EINVAL,
                 u"「s1.png」は通常のファイルではありません。"_qs},
                {"folder as sticker", Outcome::SourceUnreadable, EINVAL,
                 u"「s1.png」は通常のファイルではありません。"_qs},
                {"missing target folder", Outcome::WriteFailed, ENOENT,
                 u"保存先のフォルダがありません。"_qs},
                {"file as target folder", Outcome::WriteFailed, ENOTDIR,
                 u"保存先のパスにフォルダではないファイルがあります。"_qs},
                {"folder at target", Outcome::WriteFailed, EISDIR,
                 u"同じ名前のフォルダがあります。"_qs},
                {"failing move", Outcome::WriteFailed, EIO,
                 u"ZIPファイルを書き込めませんでした。"_qs},
        };
        // Each fault gives a row with a free target and, where it can, one with an older archive
        // to be kept.
        for (const auto &[fault, stop, error, reason] : faults) {
            // These three faults leave no room for an older archive: its folder is missing or is a
            // plain file, or a folder already has the name.
            const bool can_have_existing = std::strcmp(fault, "missing target folder") != 0
                                           && std::strcmp(fault, "file as target folder") != 0
                                           && std::strcmp(fault, "folder at target") != 0;
            QTest::addRow("%s", fault)
                    << QString::fromLatin1(fault) << false << stop << error << reason;
            if (can_have_existing)
                QTest::addRow("%s, replacing", fault)
                        << QString::fromLatin1(fault) << true << stop << error << reason;
        }
    }
    void failures_leave_nothing()
    {
        QFETCH(QString, fault);
        QFETCH(bool, existing);
        QFETCH(Outcome::Stop, stop);
        QFETCH(int, error);
        QFETCH(QString, reason);
        QTemporaryDir set;
        const QString folder = set.path();
        const QList<Entry> entries = sample_entries(folder, 3);
        // The second of three stickers, so there are good entries both before and after the one
        // that fails.
        const QString sticker = folder + QStringLiteral("/s1.png");
        QString target = folder + QStringLiteral("/out/set.zip");
        QVERIFY(::mkdir(bytes_of(folder + QStringLiteral("/out")).constData(), 0755) == 0);
        if (existing)
            QVERIFY(write_file(target, "an older archive"));

        if (fault == QLatin1String("vanished sticker")) {
            QVERIFY(::unlink(bytes_of(sticker).constData()) == 0);
        } else if (fault == QLatin1String("fifo sticker")) {
            QVERIFY(::unlink(bytes_of(sticker).constData()) == 0);
            // A fifo opened for reading in the usual way waits for a writer. That the call returns
            // at all shows that such an entry does not hang the export.
            QVERIFY(::mkfifo(bytes_of(sticker).constData(), 0644) == 0);
        } else if (fault == QLatin1String("folder as sticker")) {
            QVERIFY(::unlink(bytes_of(sticker).constData()) == 0);
            QVERIFY(::mkdir(bytes_of(sticker).constData(), 0755) == 0);
        } else if (fault == QLatin1String("missing target folder")) {
            target = folder + QStringLiteral("/out/none/set.zip");
        } else if (fault == QLatin1String("file as target folder")) {
            // Makes out/plain a file and then uses it as a folder in the path, which the system
            // answers with ENOTDIR.
            QVERIFY(write_file(folder + QStringLiteral("/out/plain"), "x"));
            target = folder + QStringLiteral("/out/plain/set.zip");
        } else if (fault == QLatin1String("folder at target")) {
            QVERIFY(::mkdir(bytes_of(target).constData(), 0755) == 0);
        } else if (fault == QLatin1String("failing move")) {
            // Reached only after the archive has been written in full, so this row covers the
            // clean-up of a finished temporary file. cleanup puts the real move back.
            upload_zip::move_into_place = move_failing;
        }
        // A snapshot goes one level deep and shows out as a mere marker, so the folder of the
        // target needs its own. Both are taken after the fault is set up.
        const Tree set_before = snapshot(folder);
        const Tree out_before = snapshot(folder + QStringLiteral("/out"));

        // The folder at the target needs replace set as well; without it the taken name would end
        // the call with TargetExists. "folder as sticker" does not match this prefix.
        const Outcome outcome = upload_zip::write_archive(entries, target,
                                                          existing || fault.startsWith("folder at"));
        QCOMPARE(outcome.stop, stop);
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.reason, reason);
        // The system's text is compared for failed writes only; the rows with a bad source leave
        // it unchecked.
        if (stop == Outcome::WriteFailed)
            QCOMPARE(outcome.system_text, QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(snapshot(folder), set_before);
        QCOMPARE(snapshot(folder + QStringLiteral("/out")), out_before);
    }

    void failing_write_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("written"); // how much of the archive fits: none, half, all but one
        QTest::newRow("new file, at once") << false << 0;
        QTest::newRow("new file, part-way") << false << 1;
        QTest::newRow("new file, at the last byte") << false << 2;
        QTest::newRow("replacing, part-way") << true << 1;
        QTest::newRow("replacing, at the last byte") << true << 2;
    }
    void failing_write()
    {
        QFETCH(bool, existing);
        QFETCH(int, written);
        QTemporaryDir set;
        const QString folder = set.path();
        // Sixteen stickers, main and tab come to 55,940 bytes of images, enough for half the
        // archive to end in the middle of the entries.
        const QList<Entry> entries = sample_entries(folder, 16);
        QList<qint64> sizes;
        for (const Entry &entry : entries)
            sizes.append(read_file(entry.source).size());
        const qint64 size = upload_zip::archive_size(entries, sizes);
        // The limits are 0, half the archive and one byte less than all of it. The last one fails
        // when nearly everything is on disk.
        const rlim_t limit = rlim_t(written == 0 ? 0 : written == 1 ? size / 2 : size - 1);
        const QString target = folder + QStringLiteral("/set.zip");
        // At 70,000 bytes the old file is larger than the images together and above the limits, so
        // a cut or partly overwritten archive would show in the snapshot.
        if (existing)
            QVERIFY(write_file(target, contents_for(99, 70'000)));
        const Tree before = snapshot(folder);

        // A QCOMPARE in the child would not reach the parent's results, so each check has its exit
        // code: 1 for the stop, 2 for the error, 3 for the message.
        const int status = in_child_with_file_size_limit(limit, [&] {
            const Outcome outcome = upload_zip::write_archive(entries, target, existing);
            if (outcome.stop != Outcome::WriteFailed)
                return 1;
            if (outcome.error != EFBIG)
                return 2;
            return outcome.reason == u"ファイルの大きさの上限を超えました。"_qs ? 0 : 3;
        });
        QCOMPARE(status, 0);
        QCOMPARE(snapshot(folder), before);
        // The same in a process without the limit succeeds: the limit was the only fault.
        QVERIFY(upload_zip::write_archive(entries, target, existing).ok());
        compare_archive(target, entries);
    }

    // Ended by a signal with the archive written but not yet in place, the program takes the
    // temporary file with it, and an older archive stays as it was.
    void signal_takes_the_temporary_file_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<bool>("existing");
        // Two rows for each signal: a free target and one with an older archive.
        for (const auto &[name, number] :
             {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
              std::pair{"SIGHUP", SIGHUP}}) {
            QTest::addRow("%s", name) << number << false;
            QTest::addRow("%s, replacing", name) << number << true;
        }
    }
    void signal_takes_the_temporary_file()
    {
        QFETCH(int, signal_number);
        QFETCH(bool, existing);
        QTemporaryDir set;
        const QString folder = set.path();
        const QList<Entry> entries = sample_entries(folder, 3);
        const QString target = folder + QStringLiteral("/set.zip");
        if (existing)
            QVERIFY(write_file(target, "an older archive"));
        const Tree before = snapshot(folder);

        const int ended_by = signal_ending_child([&] {
            // Set inside the child, so the parent's copies of the seam and the signal number stay
            // as they were.
            signal_at_move = signal_number;
            upload_zip::move_into_place = move_then_signal;
            upload_zip::write_archive(entries, target, existing);
        });
        // The child must end by the signal itself and not by an exit code, so that whoever started
        // the program can see why it stopped.
        QCOMPARE(ended_by, signal_number);
        QCOMPARE(snapshot(folder), before);
    }

    // Where renameat2 cannot refuse to replace, link() and unlink() move the archive; a failing
    // unlink leaves neither a second name for the archive nor the temporary file.
    void link_fallback_data()
    {
        QTest::addColumn<bool>("link_fails");
        QTest::addColumn<bool>("move_fails"); // the move seam fails, after the archive is written
        QTest::addColumn<int>("unlink_failures"); // of the temporary file; -1: every time
        QTest::addColumn<int>("error");           // 0: written
        QTest::addColumn<bool>("left");           // the temporary file stays, and is named
        QTest::newRow("moved") << false << false << 0 << 0 << false;
        // The link was never made, so the temporary file is all there is to remove, and link's
        // error is the one reported.
        QTest::newRow("link refused") << true << false << 0 << EMLINK << false;
        // The link works, the first unlink of the temporary file fails and the count drops to 0.
        // The target name is then taken back and the next unlink succeeds, so nothing remains.
        QTest::newRow("unlink after link fails") << false << false << 1 << EBUSY << false;
        QTest::newRow("unlink fails for good") << false << false << -1 << EBUSY << true;
        // The unlink fails with EBUSY here, but the reported error stays the move's EIO: the
        // clean-up must not hide the first cause.
        QTest::newRow("failed move, unlink fails") << false << true << -1 << EIO << true;
    }
    void link_fallback()
    {
        QFETCH(bool, link_fails);
        QFETCH(bool, move_fails);
        QFETCH(int, unlink_failures);
        QFETCH(int, error);
        QFETCH(bool, left);
        QTemporaryDir set;
        const QList<Entry> entries = sample_entries(set.path(), 2);
        const QString out = set.path() + QStringLiteral("/out");
        QVERIFY(::mkdir(bytes_of(out).constData(), 0755) == 0);
        const QString target = out + QStringLiteral("/set.zip");
        // Makes the real move take its way through link and unlink. In the row where the move seam
        // itself fails, this is never reached.
        upload_zip::rename_noreplace = rename_not_supported;
        if (link_fails)
            upload_zip::link_file = link_failing;
        if (move_fails)
            upload_zip::move_into_place = move_failing;
        temp_unlink_failures = unlink_failures;
        upload_zip::unlink_file = unlink_failing_on_temp;

        const Outcome outcome = upload_zip::write_archive(entries, target, false);
        // cleanup restores the function pointers but not this count, so it is set back here,
        // before the checks that may return early.
        temp_unlink_failures = 0;
        const Tree after = snapshot(out);
        if (error == 0) {
            QVERIFY(outcome.ok());
            QCOMPARE(after.keys(), QList<QByteArray>{"set.zip"});
            compare_archive(target, entries);
            return;
        }
        QCOMPARE(outcome.stop, Outcome::WriteFailed);
        QCOMPARE(outcome.error, error);
        // In each failing row the target name must be free again, also where the link had already
        // been made.
        QVERIFY(!exists(target));
        if (!left) {
            QCOMPARE(after.size(), 0);
            // The message speaks of a temporary file only when one is really left behind.
            QVERIFY(!outcome.reason.contains(u"一時ファイル"_qs));
            return;
        }
        QCOMPARE(after.size(), 1);
        const QByteArray name = after.firstKey();
        // The leading dot hides the file in ordinary listings. The ending is the one
        // unlink_failing_on_temp looks for, so a change of the pattern must be made there too.
        QVERIFY2(name.startsWith(".pellavo-") && name.endsWith(".zip.part"), name.constData());
        // The sentence naming the leftover file comes last, after the reason for the failure, so
        // the user knows what to delete by hand.
        QVERIFY2(outcome.reason.endsWith(
                         QStringLiteral("一時ファイル「%1」を消せませんでした。").arg(name)),
                 qPrintable(outcome.reason));
    }

    // Another program takes the name after the check and before the move: it keeps it.
    void name_taken_meanwhile_is_kept()
    {
        QTemporaryDir set;
        const QList<Entry> entries = sample_entries(set.path(), 2);
        const QString target = set.path() + QStringLiteral("/set.zip");
        racing_bytes = "someone else's file";
        upload_zip::move_into_place = move_after_another_takes_the_name;
        const Outcome outcome = upload_zip::write_archive(entries, target, false);
        // Not TargetExists: the name was free when the call checked it, and the loss showed at the
        // move.
        QCOMPARE(outcome.stop, Outcome::WriteFailed);
        QCOMPARE(outcome.error, EEXIST);
        QCOMPARE(read_file(target), racing_bytes);
        // Four entries, main, tab and two stickers, and the other program's file make 5. A
        // temporary file left behind would make 6.
        QCOMPARE(snapshot(set.path()).size(), entries.size() + 1);
    }

    void nothing_to_write()
    {
        QTemporaryDir set;
        const QString target = set.path() + QStringLiteral("/set.zip");
        // An empty list has a stop of its own, with a message, and does not leave behind an empty
        // zip file.
        const Outcome outcome = upload_zip::write_archive({}, target, false);
        QCOMPARE(outcome.stop, Outcome::NothingToWrite);
        QVERIFY(!outcome.reason.isEmpty());
        QVERIFY(snapshot(set.path()).isEmpty());
    }

    void command_line_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("errors"); // found by the check; -1 for no check
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("archive"); // entry: source name; empty when none
        QTest::addColumn<Kind>("kind");           // as the check is asked for it
        // Each pair is the entry's name and the file it comes from. The sources are in natural
        // order, 1, 2, 10, B, b11, where plain text order would put 10 before 2.
        const QStringList stickers{"main.png:main.png", "tab.png:tab.png", "01.png:1.png",
                                   "02.png:2.png",      "03.png:10.png",   "04.png:B.png",
                                   "05.png:b11.png"};
        const QStringList emoji{"tab.png:tab.png", "001.png:1.png", "002.png:2.png",
                                "003.png:10.png",  "004.png:B.png", "005.png:b11.png"};
        QTest::newRow("stickers") << QStringList{} << -1 << 0 << stickers << Kind::Stickers;
        QTest::newRow("emoji") << QStringList{"--kind", "emoji"} << -1 << 0 << emoji << Kind::Emoji;
        QTest::newRow("kind named stickers")
                << QStringList{"--kind", "stickers"} << -1 << 0 << stickers << Kind::Stickers;
        QTest::newRow("clean check") << QStringList{} << 0 << 0 << stickers << Kind::Stickers;
        // With errors and no --force the status is 1 and no archive is written; the empty list
        // tells the test so.
        QTest::newRow("check errors") << QStringList{} << 3 << 1 << QStringList{} << Kind::Stickers;
        QTest::newRow("check errors, forced")
                << QStringList{"--force"} << 3 << 0 << stickers << Kind::Stickers;
        // "<first>" is a mark for the test, not an option: it asks for the options to be placed
        // ahead of the folder.
        QTest::newRow("forced before the folder")
                << QStringList{"--force", "<first>"} << 2 << 0 << stickers << Kind::Stickers;
        // Every kind the check takes: laid out as its row says, checked as that kind.
        QTest::newRow("animated, checked")
                << QStringList{"--kind=animated"} << 0 << 0 << stickers << Kind::Animated;
        QTest::newRow("animated emoji, checked") << QStringList{"--kind", "animated-emoji"} << 0
                                                 << 0 << emoji << Kind::AnimatedEmoji;
    }
    void command_line()
    {
        QFETCH(QStringList, options);
        QFETCH(int, errors);
        QFETCH(int, status);
        QFETCH(QStringList, archive);
        QFETCH(Kind, kind);
        QTemporaryDir set;
        const QString folder = set.path() + QStringLiteral("/set");
        QVERIFY(::mkdir(bytes_of(folder).constData(), 0755) == 0);
        make_main_and_tab(folder);
        // The files are made out of order, so a right result must come from sorting and not from
        // the order in which they were created.
        make_stickers(folder, {"10.png", "2.png", "B.png", "1.png", "b11.png"});
        // Neither of these is a sticker.
        QVERIFY(write_file(folder + QStringLiteral("/notes.txt"), "notes"));
        QVERIFY(::mkdir(bytes_of(folder + QStringLiteral("/sub")).constData(), 0755) == 0);
        const QString target = set.path() + QStringLiteral("/set.zip");

        QStringList args{"--export-zip"};
        if (options.contains("<first>")) {
            options.removeAll("<first>");
            args += options;
            args << folder << target;
        } else {
            args << folder << target;
            args += options;
        }
        // Left empty when the row has no check, in which case the command goes straight to
        // writing.
        export_zip_command::Check check;
        export_zip_command::SetFiles seen;
        std::optional<Kind> seen_kind;
        if (errors >= 0) {
            // Notes what the command hands over and answers with the row's number of errors, so
            // the test can see both the question and the effect of the answer.
            check = [&](const export_zip_command::SetFiles &files, Kind checked) {
                seen = files;
                seen_kind = checked;
                return export_zip_command::CheckFindings{errors,
                                                         QStringLiteral("エラー %1 件、警告 0 件")
                                                                 .arg(errors),
                                                         {}};
            };
        }
        const CommandResult result = run_command(args, check);
        QCOMPARE(result.status, status);
        if (errors >= 0) {
            // The check's summary opens the output, ahead of any line about the archive, also when
            // the export is then refused.
            QVERIFY2(result.out.startsWith(QStringLiteral("エラー %1 件、警告 0 件\n").arg(errors)),
                     qPrintable(result.out));
            QCOMPARE(seen_kind, std::optional<Kind>(kind));
            QCOMPARE(seen.folder, folder);
            QCOMPARE(seen.stamp_paths,
                     (QStringList{folder + "/1.png", folder + "/2.png", folder + "/10.png",
                                  folder + "/B.png", folder + "/b11.png"}));
            QCOMPARE(seen.tab_path, std::optional<QString>(folder + "/tab.png"));
            // main.png is on disk in every row, but for a kind without a main image the check must
            // not be given it.
            QCOMPARE(seen.main_path, check_rules::row(kind).files.main
                                             ? std::optional<QString>(folder + "/main.png")
                                             : std::nullopt);
        }
        if (archive.isEmpty()) {
            QVERIFY(!exists(target));
            // The refusal has to name the option that would let the export go on.
            QVERIFY2(result.err.contains(u"--force"_qs), qPrintable(result.err));
            return;
        }
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        // The success line gives the path, the number of entries and the size read from the
        // finished file, so it must match what is on disk.
        QVERIFY2(result.out.endsWith(
                         QStringLiteral("書き出しました: %1（%2 ファイル、%3 バイト）\n")
                                 .arg(target)
                                 .arg(archive.size())
                                 .arg(QLocale(QLocale::Japanese, QLocale::Japan)
                                              .toString(read_file(target).size()))),
                 qPrintable(result.out));
        QList<Entry> expected;
        for (const QString &pair : archive)
            expected.append({pair.section(':', 0, 0), folder + '/' + pair.section(':', 1)});
        compare_archive(target, expected);
    }

    // The names it prints stay on their line and apart: a control character or a byte that is
    // not UTF-8 shows as its escape.
    void command_line_names_escaped()
    {
        QTemporaryDir set;
        const QString folder = set.path() + QStringLiteral("/set");
        QVERIFY(::mkdir(bytes_of(folder).constData(), 0755) == 0);
        make_main_and_tab(folder);
        make_stickers(folder, {"1.png"});
        // Holds an escape sequence that clears a terminal, a line break and a byte that is not
        // UTF-8. Printed raw, the name could wipe the screen or look like two lines.
        const QString target = set.path() + native_name::decode("/a\x1b[2J\n\xff.zip");
        const Unlink written{target};
        const CommandResult result = run_command({"--export-zip", folder, target});
        QCOMPARE(result.status, 0);
        // The doubled backslashes stand for the printed text: the escape byte must show as \x1b
        // and the line break as \n, each in plain characters.
        QVERIFY2(result.out.startsWith(QStringLiteral("書き出しました: %1/a\\x1b[2J\\n\\xff.zip（")
                                               .arg(set.path())),
                 qPrintable(result.out));

        // The same must hold for a name in an error message, here a set folder that does not
        // exist.
        const QString gone = set.path() + native_name::decode("/\xfe\n");
        const CommandResult missing = run_command({"--export-zip", gone, target + "2"});
        QCOMPARE(missing.status, 2);
        QVERIFY2(missing.err.startsWith(
                         QStringLiteral("pellavo: フォルダ「%1/\\xfe\\n」を読めません。")
                                 .arg(set.path())),
                 qPrintable(missing.err));
    }

    void command_line_refusals_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // part of the error output
        QTest::newRow("existing output")
                << "existing output" << 2 << u"同じ名前のファイルが既にあります。"_qs;
        // --force passes over the errors of the check and nothing else: an existing file is still
        // kept.
        QTest::newRow("existing output, forced")
                << "existing output, forced" << 2 << u"同じ名前のファイルが既にあります。"_qs;
        QTest::newRow("missing output folder")
                << "missing output folder" << 2 << u"保存先のフォルダがありません。"_qs;
        QTest::newRow("missing set folder") << "missing set folder" << 2 << u"を読めません"_qs;
        QTest::newRow("unreadable sticker")
                << "unreadable sticker" << 2 << u"は通常のファイルではありません。"_qs;
        QTest::newRow("empty folder") << "empty folder" << 2 << u"書き出す画像がありません。"_qs;
        // The one refusal here with status 1, as for errors found by the check; the others in this
        // table end with 2.
        QTest::newRow("too large") << "too large" << 1 << u"20MB"_qs;
        QTest::newRow("no output") << "no output" << 2 << u"使い方"_qs;
        QTest::newRow("extra argument") << "extra argument" << 2 << u"使い方"_qs;
        QTest::newRow("unknown option") << "unknown option" << 2 << u"使い方"_qs;
        QTest::newRow("unknown kind") << "unknown kind" << 2 << u"使い方"_qs;
        QTest::newRow("kind without value") << "kind without value" << 2 << u"使い方"_qs;
    }
    void command_line_refusals()
    {
        QFETCH(QString, case_name);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir set;
        QString folder = set.path() + QStringLiteral("/set");
        QVERIFY(::mkdir(bytes_of(folder).constData(), 0755) == 0);
        make_main_and_tab(folder);
        make_stickers(folder, {"1.png", "2.png"});
        QString target = set.path() + QStringLiteral("/set.zip");
        QStringList extra;

        if (case_name.startsWith(QLatin1String("existing output"))) {
            QVERIFY(write_file(target, "an older archive"));
            if (case_name.endsWith(QLatin1String("forced")))
                extra << "--force";
        } else if (case_name == QLatin1String("missing output folder")) {
            target = set.path() + QStringLiteral("/none/set.zip");
        } else if (case_name == QLatin1String("missing set folder")) {
            // Nothing is created here, so the later snapshots of this folder are both empty.
            folder = set.path() + QStringLiteral("/none");
        } else if (case_name == QLatin1String("unreadable sticker")) {
            // The name makes it a sticker in the listing, but its contents cannot be read as a
            // regular file's, so the command fails while writing.
            QVERIFY(::mkfifo(bytes_of(folder + QStringLiteral("/3.png")).constData(), 0644) == 0);
        } else if (case_name == QLatin1String("empty folder")) {
            folder = set.path() + QStringLiteral("/empty");
            QVERIFY(::mkdir(bytes_of(folder).constData(), 0755) == 0);
        } else if (case_name == QLatin1String("too large")) {
            const QString big = folder + QStringLiteral("/3.png");
            QVERIFY(write_file(big, QByteArray()));
            // This sticker alone is as large as the limit, so the other images and the zip
            // structure push the archive over it. --force is added to show that it does not lift
            // the limit.
            QCOMPARE(::truncate(bytes_of(big).constData(), upload_zip::size_limit), 0);
            extra << "--force";
        } else if (case_name == QLatin1String("extra argument")) {
            extra << "third";
        } else if (case_name == QLatin1String("unknown option")) {
            extra << "--level";
        } else if (case_name == QLatin1String("unknown kind")) {
            extra << "--kind"
                  << "gif";
        } else if (case_name == QLatin1String("kind without value")) {
            extra << "--kind";
        }
        QStringList args{"--export-zip", folder};
        // Leaving out the target leaves a single path, and the command must answer with its usage
        // text rather than choose a name itself.
        if (case_name != QLatin1String("no output"))
            args << target;
        args += extra;
        const Tree before = snapshot(set.path());
        // The set's folder lies inside the first snapshot only as a marker, so its files are
        // compared separately.
        const Tree set_before = snapshot(folder);

        const CommandResult result = run_command(args);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // A refused export must not claim success, whatever it printed before the failure.
        QVERIFY2(!result.out.contains(u"書き出しました"_qs), qPrintable(result.out));
        QCOMPARE(snapshot(set.path()), before);
        QCOMPARE(snapshot(folder), set_before);
    }
};

// The archive code and the command line need no widgets, so a QCoreApplication is enough and the
// tests run without a display.
QTEST_GUILESS_MAIN(TestUploadZip)
#include "tst_upload_zip.moc"
