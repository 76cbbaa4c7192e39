#ifndef PELLAVO_HEADLESS_PROGRAM_H
#define PELLAVO_HEADLESS_PROGRAM_H

// The built program run as a script runs it: no display to fall back on, its output collected.
// The test defines PELLAVO_EXECUTABLE.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace headless_program {

struct Finished
{
    int status = -1; // -1 when it did not end normally within 30 s; nothing else is set then
    QByteArray out;
    QByteArray err;
};

// child_setup runs in the child before the program starts; with output_file the standard
// output goes there instead.
inline Finished run(const QStringList &args, const std::function<void()> &child_setup = {},
                    const QString &output_file = QString())
{
    QProcess program;
    if (child_setup)
        program.setChildProcessModifier(child_setup);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    if (!output_file.isEmpty())
        program.setStandardOutputFile(output_file);
    program.start(QStringLiteral(PELLAVO_EXECUTABLE), args);
    Finished finished;
    if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
        return finished;
    finished.status = program.exitCode();
    finished.out = program.readAllStandardOutput();
    finished.err = program.readAllStandardError();
    return finished;
}

} // namespace headless_program

#endif // PELLAVO_HEADLESS_PROGRAM_H
