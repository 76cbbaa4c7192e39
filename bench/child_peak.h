#ifndef PELLAVO_CHILD_PEAK_H
#define PELLAVO_CHILD_PEAK_H

// A program run as a child without a display or output, timed, with its peak memory (ru_maxrss,
// the child's VmHWM, as /usr/bin/time -v shows it).

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace child_peak {

struct Run
{
    double seconds = 0;
    qint64 peak_kib = 0; // ru_maxrss: the child's VmHWM
    int status = -1;
};

inline Run measure(const QString &program, const QStringList &args)
{
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    Run run;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
        run.peak_kib = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

// The benchmarks' own options: --sets=DIR keeps the sets there, --only=a,b measures those
// alone, and every other argument is a program to measure, the one given when none is.
struct Arguments
{
    QStringList programs;
    QString kept;
    QStringList only;
};

inline Arguments read_arguments(const QStringList &args, const QString &default_program)
{
    Arguments read;
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--sets=")))
            read.kept = arg.mid(7);
        else if (arg.startsWith(QLatin1String("--only=")))
            read.only = arg.mid(7).split(QLatin1Char(','));
        else
            read.programs.append(arg);
    }
    if (read.programs.isEmpty())
        read.programs.append(default_program);
    return read;
}

} // namespace child_peak

#endif // PELLAVO_CHILD_PEAK_H
