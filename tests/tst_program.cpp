// Runs the built program under a real X server and looks at it from outside, as a window manager
// would: ctest starts the server with xvfb-run around this test.

#include "test_files.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// Last: Xlib's macros (Bool, Status, None, ...) must not meet Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

const QString program = QStringLiteral(PELLAVO_EXECUTABLE);
// Generous: a loaded CI machine under the sanitizers starts slowly.
constexpr int wait_ms = 20000;

// A window can vanish between two requests; Xlib's default handler would end the test.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

QByteArray text_property(Display *display, Window window, Atom property, Atom type)
{
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    QByteArray value;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                           &count, &remaining, &data)
                == Success
        && data) {
        if (actual_type == type && format == 8)
            value = QByteArray(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    return value;
}

QString window_title(Display *display, Window window)
{
    const QByteArray net_name = text_property(display, window,
                                              XInternAtom(display, "_NET_WM_NAME", False),
                                              XInternAtom(display, "UTF8_STRING", False));
    if (!net_name.isEmpty())
        return QString::fromUtf8(net_name);
    return QString::fromLatin1(text_property(display, window, XA_WM_NAME, XA_STRING));
}

long window_pid(Display *display, Window window)
{
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &actual_type, &format, &count, &remaining, &data)
                == Success
        && data) {
        if (actual_type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<const long *>(data); // Xlib hands 32-bit items over as long
        XFree(data);
    }
    return pid;
}

QSize window_size(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
}

// What the X server shows of the window, read back from its frame buffer.
QImage grab_window(Display *display, Window window)
{
    const QSize size = window_size(display, window);
    if (size.isEmpty())
        return QImage();
    XImage *x_image = XGetImage(display, window, 0, 0, unsigned(size.width()),
                                unsigned(size.height()), AllPlanes, ZPixmap);
    if (!x_image)
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    const bool plain_rgb = x_image->red_mask == 0xff0000 && x_image->green_mask == 0xff00
                           && x_image->blue_mask == 0xff;
    for (int y = 0; plain_rgb && y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000 | QRgb(XGetPixel(x_image, x, y) & 0xffffff));
    }
    XDestroyImage(x_image);
    return plain_rgb ? image : QImage();
}

bool has_red(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60)
                return true;
        }
    }
    return false;
}

// The shown top-level window of the process pid with this title, or 0.
Window find_window(Display *display, qint64 pid, const QString &title)
{
    Window root_return = 0, parent_return = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children,
                    &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable && window_title(display, children[i]) == title
            && window_pid(display, children[i]) == pid)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The shown top-level window titled "Pellavo" that belongs to the process pid, or 0.
Window find_pellavo_window(Display *display, qint64 pid)
{
    return find_window(display, pid, QStringLiteral("Pellavo"));
}

// A key pressed and let go in window, which gets the keyboard's focus first.
void send_key(Display *display, Window window, KeySym key, unsigned int modifiers)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    QTest::qWait(100); // Qt makes the window active when the focus arrives
    XEvent event = {};
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = 0;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, key);
    event.xkey.state = modifiers;
    event.xkey.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, &event);
    XFlush(display);
}

// What a window manager's close button sends.
void send_close_request(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The desktop's font resolution as Qt reads it from the root window's resource database; 0
// removes it.
void set_desktop_dpi(Display *display, int dpi)
{
    const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
    const Window root = DefaultRootWindow(display);
    if (dpi <= 0) {
        XDeleteProperty(display, root, resources);
    } else {
        const QByteArray value = "Xft.dpi:\t" + QByteArray::number(dpi) + '\n';
        XChangeProperty(display, root, resources, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value.constData()),
                        int(value.size()));
    }
    XSync(display, False);
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void runs_as_a_plain_window_and_closes_cleanly_data();
    void runs_as_a_plain_window_and_closes_cleanly();
    void screenshot_past_a_file_size_limit();

private:
    Display *display = nullptr;
    std::unique_ptr<QProcess> process;
};

void TestProgram::initTestCase()
{
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    XSetErrorHandler(ignore_x_error);
    display = XOpenDisplay(nullptr);
    QVERIFY2(display, "no X server: run through ctest, which starts one with xvfb-run");
}

void TestProgram::cleanupTestCase()
{
    if (display)
        XCloseDisplay(display);
}

void TestProgram::cleanup()
{
    if (process) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(wait_ms);
        }
        if (QTest::currentTestFailed())
            qInfo().noquote() << "pellavo's output:\n" << process->readAll();
        process.reset();
    }
    if (display)
        set_desktop_dpi(display, 0);
}

void TestProgram::runs_as_a_plain_window_and_closes_cleanly_data()
{
    QTest::addColumn<QStringList>("environment"); // added to the parent's, KEY=VALUE
    QTest::addColumn<int>("desktop_dpi");         // 0: as the X server comes
    QTest::addColumn<QStringList>("arguments");   // "%set" stands for the stamp folder
    QTest::addColumn<bool>("through_link");       // started by a symbolic link elsewhere

    QTest::newRow("plain") << QStringList() << 0 << QStringList() << false;
    // The program overrides these before Qt reads them.
    QTest::newRow("QT_SCALE_FACTOR=2 inherited")
            << QStringList{QStringLiteral("QT_SCALE_FACTOR=2"),
                           QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=1"),
                           QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR=1")}
            << 0 << QStringList() << false;
    // A high-density desktop, which Qt on its own scales by two.
    QTest::newRow("192 dpi desktop") << QStringList{QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=1")}
                                     << 192 << QStringList() << false;
    // Qt's own options still reach Qt.
    QTest::newRow("Qt's own options")
            << QStringList() << 0 << QStringList{QStringLiteral("-reverse")} << false;
    // Qt's own options reach it: the window shows on the X server although the environment
    // names another platform.
    QTest::newRow("Qt's own option")
            << QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")} << 0
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << false;
    // The folder that holds the executable file itself, where its tick image lies.
    QTest::newRow("through a symbolic link") << QStringList() << 0 << QStringList() << true;
}

void TestProgram::runs_as_a_plain_window_and_closes_cleanly()
{
    QFETCH(QStringList, environment);
    QFETCH(int, desktop_dpi);
    QFETCH(QStringList, arguments);
    QFETCH(bool, through_link);

    // Started from a stamp folder with a large red sticker: were it shown, it would be seen.
    QTemporaryDir set;
    QVERIFY(set.isValid());
    QVERIFY(test_support::write_png(set.filePath(QStringLiteral("01.png")), 370, 320, Qt::red));
    QVERIFY(test_support::write_png(set.filePath(QStringLiteral("main.png")), 240, 240, Qt::red));
    QVERIFY(test_support::write_png(set.filePath(QStringLiteral("tab.png")), 96, 74, Qt::red));
    arguments.replaceInStrings(QStringLiteral("%set"), set.path());
    const QString link = set.filePath(QStringLiteral("pellavo"));
    if (through_link)
        QVERIFY(QFile::link(program, link));

    if (desktop_dpi > 0)
        set_desktop_dpi(display, desktop_dpi);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        env.remove(QString::fromLatin1(name));
    // ctest runs the tests offscreen; this one is about the real X server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const QString &entry : std::as_const(environment))
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));

    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(set.path());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(through_link ? link : program, arguments);
    QVERIFY2(process->waitForStarted(wait_ms), qPrintable(process->errorString()));
    const qint64 pid = process->processId();

    Window window = 0;
    const bool ended_or_shown = QTest::qWaitFor(
            [&] {
                window = find_pellavo_window(display, pid);
                return window || process->state() == QProcess::NotRunning;
            },
            wait_ms);
    QVERIFY2(ended_or_shown && window, "no window titled Pellavo appeared");

    QCOMPARE(window_size(display, window), QSize(1200, 800));

    // Painted: the white grid below a bar of buttons with captions.
    QImage shot;
    const QPoint in_grid(600, 600);
    const bool painted = QTest::qWaitFor(
            [&] {
                shot = grab_window(display, window);
                return !shot.isNull() && shot.pixel(in_grid) == qRgb(255, 255, 255)
                       && test_support::colour_count(shot) > 2;
            },
            wait_ms);
    QVERIFY2(!shot.isNull(), "the window could not be read back");
    QCOMPARE(QColor(shot.pixel(in_grid)), QColor(Qt::white));
    QVERIFY2(test_support::colour_count(shot) > 2, "the window shows one or two colours only");
    QVERIFY(painted);
    QVERIFY2(!has_red(shot), "a sticker is shown although no folder was chosen");

    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    QCOMPARE(cwd, QFileInfo(program).canonicalPath());

    send_close_request(display, window);
    QVERIFY2(process->waitForFinished(wait_ms), "still running after its window was closed");
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 0);
}

// Under a shell's ulimit -f the screenshot's write fails: the window says so and stays, rather
// than the signal ending it.
void TestProgram::screenshot_past_a_file_size_limit()
{
    const QString proposed = QFileInfo(program).absolutePath() + QStringLiteral("/pellavo.png");
    QVERIFY(!QFileInfo::exists(proposed));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const struct rlimit limit = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process->start(program, QStringList());
    QVERIFY2(process->waitForStarted(wait_ms), qPrintable(process->errorString()));
    const qint64 pid = process->processId();
    Window window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = find_pellavo_window(display, pid)) != 0; },
                            wait_ms));

    const QString title = QStringLiteral("スクリーンショットを保存");
    Window dialog = 0;
    QVERIFY(QTest::qWaitFor(
            [&] {
                if (!dialog)
                    send_key(display, window, XK_s, ControlMask);
                dialog = find_window(display, pid, title);
                return dialog != 0;
            },
            wait_ms));
    // The proposed name, taken as it is.
    Window warning = 0;
    QVERIFY(QTest::qWaitFor(
            [&] {
                if (const Window shown = find_window(display, pid, title); shown == dialog)
                    send_key(display, dialog, XK_Return, 0);
                else
                    warning = shown;
                return warning != 0 || process->state() == QProcess::NotRunning;
            },
            wait_ms));
    QCOMPARE(process->state(), QProcess::Running);
    QVERIFY(warning != 0);
    QVERIFY(!QFileInfo::exists(proposed));
    const QStringList left = QDir(QFileInfo(program).absolutePath())
                                     .entryList({QStringLiteral("pellavo.png*")}, QDir::Files);
    QCOMPARE(left, QStringList());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
