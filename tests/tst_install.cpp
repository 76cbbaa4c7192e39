/*
 * Checks that the built program can be installed and packaged, then run from where it lands. One
 * test installs the build tree into a temporary prefix, another builds a Debian package and
 * unpacks it, and both pass the resulting usr folder through the same two helpers, layout first
 * and then a live start. A third test validates the launcher and metainfo files straight from the
 * source tree. External tools do the work through run(), so they and a finished build must be
 * present.
 */
#include "test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs a command to its end; its output goes to the test log when it fails.
static bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The limit is four minutes. A program that cannot be started also ends here, and *output is
    // then left untouched.
    if (!process.waitForFinished(240000))
        return false;
    const QByteArray text = process.readAll();
    // Filled before the exit code is judged, so the caller gets the text, stderr included, even
    // from a failing command.
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:\n" << text;
        return false;
    }
    return true;
}

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void cmake_install_gives_a_working_program();
    void launcher_and_metainfo_are_valid();
    void debian_package_gives_a_working_program();

private:
    // Plain private methods rather than slots, so Qt Test does not run them as tests of their own.
    void check_layout(const QString &usr);
    void check_program_finds_its_tick_image(const QString &usr);
};

void TestInstall::check_layout(const QString &usr)
{
    const QFileInfo command(usr + "/bin/pellavo");
    QVERIFY(command.isSymLink());
    // The link must resolve inside the given usr. An absolute link to /usr/lib/pellavo/pellavo
    // would fail for the package, which is unpacked under a scratch folder.
    QCOMPARE(command.symLinkTarget(), QFileInfo(usr + "/lib/pellavo/pellavo").absoluteFilePath());
    QCOMPARE(QFile::symLinkTarget(usr + "/bin/pellavo"), usr + "/lib/pellavo/pellavo");
    QVERIFY(QFileInfo(usr + "/lib/pellavo/pellavo").isExecutable());
    QCOMPARE(test_support::read_bytes(usr + "/lib/pellavo/icons/check.svg"),
             test_support::read_bytes(PELLAVO_SOURCE_DIR "/icons/check.svg"));
    QVERIFY(QFileInfo::exists(usr + "/share/applications/io.pellavo.Pellavo.desktop"));
    QVERIFY(QFileInfo::exists(usr + "/share/metainfo/io.pellavo.Pellavo.metainfo.xml"));
    for (int size : {16, 24, 32, 48, 128, 256}) {
        // Both %1 marks take the size, so 16 reads from hicolor/16x16/apps. A missing or
        // unreadable file gives a null image of size 0x0 and fails the comparison.
        const QImage icon(
                usr + QString("/share/icons/hicolor/%1x%1/apps/io.pellavo.Pellavo.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
    }
}

// Started through the link from elsewhere, the program must make its own folder, the one that
// holds icons/check.svg, its working directory.
void TestInstall::check_program_finds_its_tick_image(const QString &usr)
{
    QProcess program;
    // Starting at the root means a match below can only come from the program changing directory
    // itself.
    program.setWorkingDirectory(QDir::rootPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(usr + "/bin/pellavo", {});
    QVERIFY(program.waitForStarted());
    const QString folder = QFileInfo(usr + "/lib/pellavo").canonicalFilePath();
    const QString cwd_link = QString("/proc/%1/cwd").arg(program.processId());
    // Polled, because the change happens some time after the start. Both sides are canonical, so
    // links in the temporary path do not matter.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(cwd_link).canonicalFilePath(), folder, 20000);
    const QImage tick(QFileInfo(cwd_link).canonicalFilePath() + "/icons/check.svg");
    QVERIFY2(!tick.isNull(), "the tick image must load through the SVG image plugin");
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}

void TestInstall::cmake_install_gives_a_working_program()
{
    QTemporaryDir root;
    const QString usr = root.filePath("usr");
    QVERIFY(run(CMAKE_COMMAND, {"--install", PELLAVO_BUILD_DIR, "--prefix", usr}));
    check_layout(usr);
    // A failed QVERIFY in a helper returns only from that helper, so the caller has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;
    check_program_finds_its_tick_image(usr);
}

void TestInstall::launcher_and_metainfo_are_valid()
{
    const QString desktop = PELLAVO_SOURCE_DIR "/data/io.pellavo.Pellavo.desktop";
    QVERIFY(run("desktop-file-validate", {desktop}));
    QVERIFY(run("appstreamcli", {"validate", "--no-net",
                                 PELLAVO_SOURCE_DIR "/data/io.pellavo.Pellavo.metainfo.xml"}));

    QMap<QString, QString> entry;
    for (const QByteArray &line : test_support::read_bytes(desktop).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no '=' (-1) or an empty key (0). "Exec=pellavo" gives 4, hence key
        // "Exec" and value "pellavo".
        if (equals > 0)
            entry.insert(QString::fromUtf8(line.left(equals)),
                         QString::fromUtf8(line.mid(equals + 1)));
    }
    QCOMPARE(entry.value("Name"), QStringLiteral("Pellavo"));
    QCOMPARE(entry.value("Exec"), QStringLiteral("pellavo")); // the program takes no arguments
    QCOMPARE(entry.value("Icon"), QStringLiteral("io.pellavo.Pellavo"));
    QCOMPARE(entry.value("Categories"), QStringLiteral("Graphics;Viewer;Qt;"));
    QVERIFY(!entry.value("Comment").isEmpty());
}

void TestInstall::debian_package_gives_a_working_program()
{
    QTemporaryDir scratch;
    QVERIFY(run(CPACK_COMMAND, {"-G", "DEB", "-B", scratch.filePath("out"), "--config",
                                PELLAVO_BUILD_DIR "/CPackConfig.cmake"}));
    const QStringList debs = QDir(scratch.filePath("out")).entryList({"*.deb"}, QDir::Files);
    // Also guards debs.first() below against an empty list.
    QCOMPARE(debs.size(), 1);
    const QString deb = scratch.filePath("out/" + debs.first());

    QByteArray depends;
    QByteArray recommends;
    QVERIFY(run("dpkg-deb", {"-f", deb, "Depends"}, &depends));
    QVERIFY(run("dpkg-deb", {"-f", deb, "Recommends"}, &recommends));
    QVERIFY2(depends.contains("libqt6svg6"), depends.constData());
    QVERIFY2(depends.contains("libqt6widgets6"), depends.constData());
    QVERIFY2(depends.contains("libzip4"), depends.constData());               // the upload archive
    QVERIFY2(depends.contains("qt6-translations-l10n"), depends.constData()); // Qt's dialogs
    QVERIFY2(recommends.contains("fonts-noto-cjk") || recommends.contains("fonts-ipafont"),
             recommends.constData());

    const QString root = scratch.filePath("root");
    // Only unpacks the files, so nothing is installed on the system and no root rights are needed.
    QVERIFY(run("dpkg-deb", {"-x", deb, root}));
    check_layout(root + "/usr");
    if (QTest::currentTestFailed())
        return;
    check_program_finds_its_tick_image(root + "/usr");
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
