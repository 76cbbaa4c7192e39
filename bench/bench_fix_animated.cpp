// Prints what the animated fix-up makes of a generated set of 24 frame folders (24 to 72 frames
// of 640 x 540: flat cartoon, gradients and glows, large moving areas, a mostly still blink),
// sticker by sticker and for the set: bytes, time, the fidelity to the source frames (SSIM on
// white and on dark grey) and whether the result passes; beside it the creator's usual path with
// Debian's apngasm and pngquant where they are installed; then the set on the whole pool and on
// two threads, and the built program's peak memory within PELLAVO_ANIMATION_MB. Not a test: it
// fails on nothing.
//
// The usual path, as a creator follows it by hand: the frames exported at the sticker's size
// (the same scaling and margin as the fix-up's, so that only the encoding differs), every k-th
// frame kept so that at most 20 remain, one delay for all so that a loop lasts the whole number
// of seconds nearest the source's (1 to 4), as many plays as fit in 4 s. Then without loss
// (apngasm), and with one palette for the whole animation (pngquant on all frames side by side,
// apngasm -hs -kp), 256 colours, or 128, 64, 32 until the file is at most 300,000 bytes.

#include "animated_set.h"
#include "animation_size_fit.h"
#include "apng.h"
#include "apng_writer.h"
#include "bench_timing.h"
#include "fix_animation.h"
#include "fix_set.h"
#include "frame_source.h"
#include "image_cache.h"
#include "natural_order.h"
#include "set_check.h"
#include "stamp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

QTextStream out(stdout);

constexpr int sticker_count = 24;
constexpr int fps = 12;
// Decides when the palette attempts of usual_path() stop and what the summary counts as small
// enough. Whether a sticker passes is decided separately, by the findings of set_check.
constexpr qint64 budget = 300000;
const QSize source_size(640, 540);
// Only labels for the printed rows, sticker i taking styles[i % 4], so that 05 is a cartoon again.
// The list is not handed to the generator, so its order has to be kept in step with what the
// generator draws.
const char *const styles[] = {"cartoon", "glow", "sweep", "blink"};

using animated_frames::Animation;

// A passing main.png and tab.png, so that a set of one sticker times that sticker alone.
bool write_icons(const QString &folder)
{
    apng_writer::Animation main;
    main.size = QSize(240, 240);
    main.plays = 1;
    for (int i = 0; i < 5; ++i) {
        QImage image(main.size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(240, 120, 80));
        // The centre moves from x = 100 to 140 in steps of 10, so with a radius of 60 the circle
        // spans at most 40 to 200 and stays inside the 240 px canvas, while each frame differs
        // from the one before.
        painter.drawEllipse(QPointF(100 + 10 * i, 120), 60, 60);
        painter.end();
        main.frames.append({image, 1, 5});
    }
    QImage tab(96, 74, QImage::Format_ARGB32);
    tab.fill(Qt::transparent);
    QPainter painter(&tab);
    painter.setBrush(QColor(240, 120, 80));
    painter.drawEllipse(QPointF(48, 37), 25, 25);
    painter.end();
    QFile file(QDir(folder).filePath("main.png"));
    return file.open(QIODevice::WriteOnly) && file.write(apng_writer::write(main)) > 0
           && tab.save(QDir(folder).filePath("tab.png"));
}

// Reads the folder as an animated set, whose result is dereferenced directly, so the folder must
// be readable as one.
set_check::Set animated_set(const QString &folder)
{
    set_check::Set set = *set_check::read_set(folder, check_rules::Kind::Animated);
    // The generated stickers are folders of frames, which this call adds to the set. Sorting has
    // to come after it, or the added entries would stay out of order.
    fix_animation::add_frame_folders(set);
    std::sort(set.stickers.begin(), set.stickers.end(), [](const QString &a, const QString &b) {
        return natural_order::less(stamp_folder::file_name_of(a), stamp_folder::file_name_of(b));
    });
    return set;
}

// Shared by the timing of single stickers and of the whole set, so that both run with the same
// settings. The frame rate has to be given because a folder of still images carries no timing.
fix_plan::Options options()
{
    fix_plan::Options options;
    options.kind = check_rules::Kind::Animated;
    options.fps = fps;
    return options;
}

// The errors the check finds in one sticker's file.
int sticker_errors(const QString &path)
{
    // The set is put together by hand with this one sticker, without the icons that belong to a
    // complete set. Findings about anything else are left out by comparing the file with path, and
    // warnings are not counted.
    set_check::Set set;
    set.folder = stamp_folder::dir_of(path);
    set.kind = check_rules::Kind::Animated;
    set.stickers = {path};
    int errors = 0;
    for (const set_check::Finding &finding : set_check::check(set).findings)
        errors += finding.file == path && finding.severity == check_rules::Severity::Error;
    return errors;
}

// Luma SSIM over 8 x 8 windows every 4 px of two images composited on ground.
double ssim(const QImage &a, const QImage &b, const QColor &ground)
{
    // Transparent pixels take the colour of the ground, so a difference in alpha shows up as a
    // difference in brightness. An opaque white pixel and a clear one are equal on white but far
    // apart on dark grey, which is why fidelity() measures on both.
    const auto luma = [&ground](const QImage &image) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(ground);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        std::vector<double> y(size_t(image.width()) * size_t(image.height()));
        for (int row = 0; row < image.height(); ++row) {
            const auto *line = reinterpret_cast<const QRgb *>(flat.constScanLine(row));
            // The weights add up to 1, so luma runs from 0 for black to 255 for white.
            for (int x = 0; x < image.width(); ++x)
                y[size_t(row) * size_t(image.width()) + size_t(x)] = 0.299 * qRed(line[x])
                                                                     + 0.587 * qGreen(line[x])
                                                                     + 0.114 * qBlue(line[x]);
        }
        return y;
    };
    // Both images must have the same size, because the width and height of a are used to index y
    // as well. fidelity() scales the output frame beforehand for this reason.
    const std::vector<double> x = luma(a), y = luma(b);
    const int w = a.width(), h = a.height();
    // About 6.5 and 58.5. They keep the quotient defined where a window is flat or black: two
    // identical flat windows have no variance, and the second factor becomes c2 / c2 = 1.
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double sum = 0;
    int windows = 0;
    // Windows overlap by half, and only whole ones count. A height of 270 gives tops from 0 to
    // 260, which is 66 windows, and leaves the last two rows unmeasured; a width of 320 gives 79
    // and is covered to the edge.
    for (int top = 0; top + 8 <= h; top += 4) {
        for (int left = 0; left + 8 <= w; left += 4) {
            double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    const size_t at = size_t(top + j) * size_t(w) + size_t(left + i);
                    mx += x[at];
                    my += y[at];
                    xx += x[at] * x[at];
                    yy += y[at] * y[at];
                    xy += x[at] * y[at];
                }
            }
            mx /= 64, my /= 64;
            // Variances and covariance come from the sums gathered in one pass: the mean of the
            // products minus the product of the means, over the 64 pixels of the window.
            const double vx = xx / 64 - mx * mx, vy = yy / 64 - my * my, cv = xy / 64 - mx * my;
            sum += (2 * mx * my + c1) * (2 * cv + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++windows;
        }
    }
    // An image under 8 px in either direction has no window and counts as identical.
    return windows ? sum / windows : 1.0;
}

struct Fidelity
{
    double white = 0; // the mean over the source's frames
    double dark = 0;
    // The lower of the two means, so that damage hidden by one ground still counts. The summary
    // holds its 0.95 limit against this value.
    double worst() const { return std::min(white, dark); }
};

// Each source frame against the output frame shown at its time, the output's loop stretched to
// the source's.
Fidelity fidelity(const Animation &reference, const Animation &output)
{
    // Stays at 0 on both grounds when either side has no frames, so an output that did not decode
    // ranks last.
    Fidelity result;
    if (output.frames.isEmpty() || reference.frames.isEmpty())
        return result;
    const double source_loop = reference.loop().seconds();
    const double output_loop = output.loop().seconds();
    double start = 0;
    for (const animated_frames::Frame &frame : reference.frames) {
        // Maps the start of the source frame to the same fraction of the output's loop. With a
        // source loop of 2.5 s and an output loop of 3 s, a frame that starts at 1.25 s is
        // compared with what the output shows at 1.5 s.
        const double at = start * output_loop / source_loop;
        start += frame.delay.seconds();
        double t = 0;
        qsizetype shown = 0;
        for (qsizetype k = 0; k < output.frames.size(); ++k) {
            // Keeps the last output frame that has started by then. The small margin absorbs
            // rounding in the summed delays; without it a frame that starts at exactly this time
            // could be missed and its predecessor compared instead.
            if (t <= at + 1e-9)
                shown = k;
            t += output.frames.at(k).delay.seconds();
        }
        QImage image = output.frames.at(shown).image;
        // An output of another size is scaled to the source frame, since ssim() needs equal sizes.
        // The blur of that scaling then counts against the output.
        if (image.size() != frame.image.size())
            image = image.scaled(frame.image.size(), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        result.white += ssim(frame.image, image, Qt::white);
        result.dark += ssim(frame.image, image, QColor(0x40, 0x40, 0x40));
    }
    result.white /= double(reference.frames.size());
    result.dark /= double(reference.frames.size());
    return result;
}

// One printed row, filled by main() for the fix-up and by usual_path() for the tools. The defaults
// describe a failure: where no file came out, bytes stays 0 and passes stays false.
struct Result
{
    qint64 bytes = 0;
    double ms = 0;
    int frames = 0;
    QSize size;
    // 0 means that no reduction to a palette was recorded, and print_row() then shows "full".
    int colours = 0;
    Fidelity fidelity;
    bool passes = false;
    QString note;
};

// True only when the tool started, ended by itself within ten minutes and returned 0. Its messages
// are collected by the QProcess and do not mix with the report.
bool run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// The usual path for one sticker: the frames at the sticker's size, thinned and timed by hand.
Result usual_path(const Animation &reference, const QString &scratch, bool palette)
{
    Result result;
    QDir dir(scratch);
    // Deletes the whole scratch folder, so it must hold nothing else. Without this the out.png of
    // the sticker before could be measured as this one's when a tool fails.
    dir.removeRecursively();
    QDir().mkpath(scratch);
    const int n = int(reference.frames.size());
    // n / 20 rounded up, which keeps at most 20 frames: 24 frames give every 2nd and keep 12, 72
    // give every 4th and keep 18, and 20 or fewer are all kept.
    const int every = (n + 19) / 20;
    QList<QImage> kept;
    for (int i = 0; i < n; i += every)
        kept.append(reference.frames.at(i).image);
    const int m = int(kept.size());
    // At 12 fps, 24 frames last 2 s and play twice, 30 frames round from 2.5 s to 3 s and play
    // once, and 72 frames are cut from 6 s to 4 s and play once. Seconds times plays thus never
    // exceeds 4.
    const int seconds = std::clamp(int(std::lround(double(n) / fps)), 1, 4);
    const int plays = std::max(1, 4 / seconds);
    const QString output = dir.filePath("out.png");
    QStringList inputs;
    for (int i = 0; i < m; ++i) {
        const QString name = dir.filePath(QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0')));
        kept.at(i).save(name);
        inputs.append(name);
    }
    // apngasm takes the delay of each frame as a fraction, numerator first. Seconds over the
    // number of kept frames makes the loop last exactly that many seconds: 2/12 s for each of 12
    // frames is 2 s.
    const QStringList timing{QString::number(seconds), QString::number(m),
                             QStringLiteral("-l%1").arg(plays)};
    // Starts after the frames are saved, so exporting them is not counted. Building the strip and
    // every palette attempt are.
    QElapsedTimer timer;
    timer.start();
    if (!palette) {
        if (!run_tool("apngasm", QStringList{output} + inputs + timing))
            result.note = QStringLiteral("apngasm failed");
    } else {
        // With all frames in one picture, pngquant has to choose a single palette for the whole
        // animation. apngasm then cuts the strip into m frames again through -hs.
        QImage strip(kept.first().width() * m, kept.first().height(), QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        // Copies the pixels with their alpha as they are instead of blending them into the strip.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < m; ++i)
            painter.drawImage(i * kept.first().width(), 0, kept.at(i));
        painter.end();
        const QString strip_path = dir.filePath("strip.png");
        strip.save(strip_path);
        // Each attempt starts again from the full-colour strip, not from the previous reduction,
        // and overwrites the files of the attempt before. The loop ends at the first result within
        // the budget; if 32 colours are still too many bytes, that last file is the one measured.
        for (const int colours : {256, 128, 64, 32}) {
            const QString quantised = dir.filePath("strip8.png");
            if (!run_tool("pngquant", {"--force", "--output", quantised, QString::number(colours),
                                       "--", strip_path})
                || !run_tool("apngasm",
                             QStringList{output, quantised} + timing
                                     + QStringList{QStringLiteral("-hs%1").arg(m), "-kp"})) {
                result.note = QStringLiteral("pngquant or apngasm failed");
                break;
            }
            result.colours = colours;
            if (QFileInfo(output).size() <= budget)
                break;
        }
    }
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    QFile file(output);
    // Without an output file the row keeps 0 bytes and does not pass, along with the note set
    // above.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    result.bytes = bytes.size();
    // Measured on the file decoded again, so losses from thinning, timing and palette all count.
    const Animation decoded = fix_animation::frames_of(bytes);
    result.frames = int(decoded.frames.size());
    result.size = decoded.size;
    result.fidelity = fidelity(reference, decoded);
    result.passes = sticker_errors(output) == 0;
    return result;
}

// Gives 0 for an empty list, which happens in the summary when no sticker passes.
double median_of(std::vector<double> values)
{
    return values.empty() ? 0 : median(values);
}

// In thousands of bytes and not in 1024s, so that the limit of 300,000 reads as 300.
QString kb(qint64 bytes)
{
    return QString::number(double(bytes) / 1000, 'f', 0);
}

// The note is filled in last because each arg() replaces the lowest place marker left in the
// string; a percent sign with a digit in an earlier text could be taken for a marker.
void print_row(const QString &name, const Result &r)
{
    out << QStringLiteral("  %1 %2 KB %3 fr %4x%5 %6 %7 ms SSIM white %8 dark %9 %10 %11\n")
                    .arg(name, -10)
                    .arg(kb(r.bytes), 4)
                    .arg(r.frames, 2)
                    .arg(r.size.width())
                    .arg(r.size.height())
                    .arg(r.colours ? QStringLiteral("%1 colours").arg(r.colours, 3)
                                   : QStringLiteral("full      "))
                    .arg(r.ms, 7, 'f', 0)
                    .arg(r.fidelity.white, 0, 'f', 3)
                    .arg(r.fidelity.dark, 0, 'f', 3)
                    .arg(r.passes ? QStringLiteral("passes") : QStringLiteral("FAILS"))
                    .arg(r.note);
}

// The built program's --fix on the set, its peak memory from the kernel.
void program_run(const QString &folder, const QString &target, const QStringList &prefix,
                 const QString &label)
{
    // prefix goes in front of the program's path, so with taskset it is taskset that gets started.
    // It replaces itself with the program, and the process waited for is still the one to be
    // measured.
    const QByteArray program = PELLAVO_EXECUTABLE;
    QStringList arguments = prefix;
    arguments << QString::fromUtf8(program) << "--fix" << folder << target << "--kind"
              << "animated";
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<QByteArray> bytes;
        // argv holds only pointers into these byte arrays, so they are all made first and stay
        // unchanged until execvp(), which also needs the null pointer at the end.
        for (const QString &argument : arguments)
            bytes.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        // Only the child's standard output is dropped; its error messages still reach the
        // terminal.
        freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv.data());
        // Reached only when the program cannot be started. _exit() leaves without running the exit
        // handlers or writing out buffers copied from the parent, and the report shows exit status
        // 127.
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    // Waits for this child and takes its own usage. getrusage() for all children would give the
    // largest peak so far, so the second run could show the figure of the first. ru_maxrss is in
    // KiB on Linux, hence the division by 1024 below.
    wait4(child, &status, 0, &usage);
    out << QStringLiteral("  %1: %2 s, exit status %3, peak memory %4 MiB (bound %5 MiB)\n")
                    .arg(label)
                    .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 1)
                    .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                    .arg(usage.ru_maxrss / 1024)
                    .arg(qEnvironmentVariable("PELLAVO_ANIMATION_MB", "512"));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // --write-set DIR: only the generated set, to look at or to fix by hand.
    if (app.arguments().size() == 3 && app.arguments().at(1) == QLatin1String("--write-set"))
        return write_frame_folder_set(app.arguments().at(2), sticker_count, source_size, 24, 72)
                       ? 0
                       : 1;
    QTemporaryDir temp;
    const QString folder = temp.filePath("set");
    out << "Generating " << sticker_count << " frame folders of " << source_size.width() << " x "
        << source_size.height() << ", 24 to 72 frames at " << fps << " fps...\n";
    out.flush();
    if (!write_frame_folder_set(folder, sticker_count, source_size, 24, 72)) {
        out << "cannot write the set\n";
        return 1;
    }
    // Both tools are required even though the lossless row needs apngasm alone, so the two
    // comparison rows appear together or not at all.
    const bool tools = !QStandardPaths::findExecutable("apngasm").isEmpty()
                       && !QStandardPaths::findExecutable("pngquant").isEmpty();
    if (!tools)
        out << "apngasm or pngquant is not installed (apt install apngasm pngquant): the usual "
               "path is skipped.\n";

    std::vector<Result> ours, lossless, one_palette;
    out << "Per sticker (Pellavo alone on the whole pool; the usual path as its README says):\n";
    for (int i = 0; i < sticker_count; ++i) {
        const QString name = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString source = QDir(folder).filePath(name);
        // The 1 is widened to qint64 before the shift, because 2 to the power of 32 does not fit
        // an int.
        const Animation frames = frame_source::read_folder(source, fps, qint64(1) << 32).animation;
        // The source frames at the sticker's size, with nothing encoded yet. The tools start from
        // them and all three results are compared with them, so scaling down from 640 x 540 is not
        // counted as a loss for anyone.
        const Animation reference = animation_size_fit::fit(frames,
                                                            animation_size_fit::sticker_limits(
                                                                    check_rules::Kind::Animated,
                                                                    true))
                                            .animation;

        // Emptied for every sticker, so that the set holds only this one and the icons. The frame
        // folder is moved in rather than copied, and has to go back to its place because the runs
        // on the whole set need all of them.
        const QString alone = temp.filePath("alone");
        QDir(alone).removeRecursively();
        QDir().mkpath(alone);
        write_icons(alone);
        QDir().rename(source, QDir(alone).filePath(name));
        fix_set::Fixed fixed;
        Result r;
        // Covers reading the set and fixing it, icons included. The preview, the comparison and
        // the check below are not timed.
        r.ms = time_ms([&] { fixed = fix_set::prepare(animated_set(alone), options()); });
        for (qsizetype index = 0; index < fixed.files.size(); ++index) {
            const fix_set::File &file = fixed.files.at(index);
            // main.png and tab.png are in the result too and are skipped, which leaves the one
            // sticker to fill the row.
            if (file.task.role != set_check::Role::Sticker)
                continue;
            const QByteArray bytes = fix_set::preview(fixed, index).bytes;
            r.bytes = bytes.size();
            const Animation decoded = fix_animation::frames_of(bytes);
            r.frames = int(decoded.frames.size());
            r.size = decoded.size;
            r.fidelity = fidelity(reference, decoded);
            // The number of colours is read from the message of the fix: "64 色にしました" gives 64. If
            // that wording changes, nothing matches and the row shows "full" instead.
            static const QRegularExpression colours(QStringLiteral("([0-9]+) 色にしました"));
            for (const fix_image::Action &action : file.fixed) {
                const QRegularExpressionMatch match = colours.match(action.text);
                if (match.hasMatch())
                    r.colours = match.captured(1).toInt();
            }
            // The check reads a file, so the bytes are written out first. Truncating matters
            // because the name is reused: a shorter sticker would otherwise keep the tail of the
            // one before.
            const QString written = temp.filePath("one.png");
            QFile f(written);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(bytes);
            f.close();
            r.passes = sticker_errors(written) == 0;
            // Only the first of the remaining problems is shown, to keep the row on one line.
            if (!file.unfixed.isEmpty())
                r.note = file.unfixed.first().message;
        }
        QDir().rename(QDir(alone).filePath(name), source); // after the preview has read it
        out << name << " (" << styles[i % 4] << ", " << frames.frames.size() << " frames):\n";
        print_row("pellavo", r);
        ours.push_back(r);
        if (tools) {
            lossless.push_back(usual_path(reference, temp.filePath("usual"), false));
            print_row("apngasm", lossless.back());
            one_palette.push_back(usual_path(reference, temp.filePath("usual"), true));
            print_row("pngquant", one_palette.back());
        }
        out.flush();
    }

    // Prints one line for a method, and nothing when it has no results, as when the tools are not
    // installed.
    const auto summary = [](const QString &label, const std::vector<Result> &results) {
        if (results.empty())
            return;
        int under = 0, passing = 0, at_95 = 0;
        std::vector<double> bytes, ms;
        qint64 largest = 0;
        for (const Result &r : results) {
            // The test for more than 0 bytes keeps a failed attempt, which has none, from counting
            // as within the limit.
            under += r.bytes > 0 && r.bytes <= budget;
            passing += r.passes;
            at_95 += r.passes && r.fidelity.worst() >= 0.95;
            // Sizes are gathered from passing stickers only, while the times below take in every
            // sticker, passing or not.
            if (r.passes) {
                bytes.push_back(double(r.bytes));
                largest = std::max(largest, r.bytes);
            }
            ms.push_back(r.ms);
        }
        double total = 0;
        for (const double t : ms)
            total += t;
        out << QStringLiteral("  %1 %2 of %3 at most 300,000 bytes, %4 passing every rule, %5 "
                              "passing at SSIM 0.95 or more; passing: median %6 KB, largest %7 "
                              "KB; %8 s in all, median %9 ms a sticker\n")
                        .arg(label, -10)
                        .arg(under)
                        .arg(results.size())
                        .arg(passing)
                        .arg(at_95)
                        .arg(kb(qint64(median_of(bytes))))
                        .arg(kb(largest))
                        .arg(total / 1000, 0, 'f', 1)
                        .arg(median_of(ms), 0, 'f', 0);
    };
    out << "\nSummary (SSIM: the mean over the source frames, on the worse of white and dark "
           "grey):\n";
    summary("pellavo", ours);
    summary("apngasm", lossless);
    summary("pngquant", one_palette);

    out << "\nThe whole set of " << sticker_count << " (main.png and tab.png made too):\n";
    // The list is built once, before the loop body runs, so the full thread count is read before
    // setMaxThreadCount() changes it. The pool stays at two threads afterwards.
    for (const int threads : {fix_set::pool()->maxThreadCount(), 2}) {
        fix_set::pool()->setMaxThreadCount(threads);
        const set_check::Set set = animated_set(folder);
        fix_set::Fixed fixed;
        // Only the fixing is timed; writing the copy comes after the clock has stopped.
        const double ms = time_ms([&] { fixed = fix_set::prepare(set, options()); });
        const QString target = temp.filePath(QStringLiteral("copy%1").arg(threads));
        const fix_set::Written written = fix_set::write(fixed, target, false);
        out << QStringLiteral("  %1 threads: %2 s to fix, copy %3 with %4 errors\n")
                        .arg(threads)
                        .arg(ms / 1000, 0, 'f', 1)
                        .arg(written.ok() ? QStringLiteral("written") : written.reason)
                        .arg(written.report.errors);
    }
    out << "The built program, pellavo --fix SET OUT --kind animated:\n";
    // The program runs as a process with a pool of its own, so the limit of two threads set above
    // does not reach it. The second run restricts it from outside, by allowing it only cores 0 and
    // 1.
    program_run(folder, temp.filePath("cli-full"), {}, QStringLiteral("whole pool"));
    program_run(folder, temp.filePath("cli-two"), {"taskset", "-c", "0,1"},
                QStringLiteral("two cores (taskset -c 0,1)"));
    return 0;
}
