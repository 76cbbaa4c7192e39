// Prints the bytes and the time of the animated PNG writer and the byte fit on the labelled
// corpus, beside each frame written whole by Qt's PNG writer, and the fidelity of the palette
// on a white and a dark grey ground. Not a test: it fails on nothing.
// bench_apng_writer [WIDTH HEIGHT FRAMES]

#include "animation_bytes.h"
#include "animation_corpus.h"
#include "apng.h"
#include "apng_chunks.h"
#include "apng_writer.h"
#include "image_fidelity.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// Encodes every style of the corpus in several ways and prints one row for each result: Qt's whole
// frames, the lossless writer, three palette aims and three byte budgets, so eight rows a style.
// Each encoding starts from the same frames, and its bytes are decoded again and compared with
// those frames, so the fidelity figures cover the whole path through the file.
QTextStream out(stdout);

// The defaults are the starting values for the minimum taken over the frames, so a printed PSNR
// never exceeds 99, even for identical pictures.
struct Fidelity
{
    double ssim_white = 1, ssim_dark = 1, psnr_white = 99, psnr_dark = 99;
};

// The worst frame on each ground.
Fidelity fidelity(const QByteArray &png, const QList<QImage> &sources)
{
    const QColor dark(0x33, 0x33, 0x33);
    const apng::Animation read = apng::decode(png);
    Fidelity f;
    // Frames are paired by index, so a file that reads back with another number of frames can't be
    // compared. It gets zeros in all four columns, as an unreadable one does.
    if (!read.ok() || read.frames.size() != sources.size())
        return Fidelity{0, 0, 0, 0};
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QImage &shown = read.frames[i].image;
        // Each figure keeps its own minimum, so the four numbers of a row may come from different
        // frames.
        f.ssim_white = std::min(f.ssim_white, image_fidelity::ssim(shown, sources[i], Qt::white));
        f.ssim_dark = std::min(f.ssim_dark, image_fidelity::ssim(shown, sources[i], dark));
        f.psnr_white = std::min(f.psnr_white, image_fidelity::psnr(shown, sources[i], Qt::white));
        f.psnr_dark = std::min(f.psnr_dark, image_fidelity::psnr(shown, sources[i], dark));
    }
    return f;
}

// The field widths must match those of the heading in main, or the columns drift apart; a negative
// width aligns to the left. Each arg call fills the lowest marker left, so the order of the calls
// sets the order of the columns.
void row(const QString &style, const QString &how, qint64 bytes, qint64 ms, int colours,
         int quality, const Fidelity &f)
{
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                    .arg(style, -13)
                    .arg(how, -14)
                    .arg(bytes, 9)
                    .arg(ms, 7)
                    .arg(colours, 4)
                    .arg(quality, 4)
                    .arg(f.ssim_white, 7, 'f', 4)
                    .arg(f.ssim_dark, 7, 'f', 4)
                    .arg(f.psnr_white, 6, 'f', 1)
                    .arg(f.psnr_dark, 6, 'f', 1);
    // Shows each row as soon as it is ready, since later ones may take long on a large corpus.
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Each argument falls back on its own: a width alone keeps 270 high and 20 frames. Text that
    // isn't a number becomes 0.
    const QSize size(args.value(1, QStringLiteral("320")).toInt(),
                     args.value(2, QStringLiteral("270")).toInt());
    const int frames = args.value(3, QStringLiteral("20")).toInt();
    out << "corpus of " << size.width() << " x " << size.height() << ", " << frames
        << " frames of 1/10 s; ms of one thread\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                    .arg("style", -13)
                    .arg("written", -14)
                    .arg("bytes", 9)
                    .arg("ms", 7)
                    .arg("col", 4)
                    .arg("q", 4)
                    .arg("ssim-w", 7)
                    .arg("ssim-d", 7)
                    .arg("psnr-w", 6)
                    .arg("psnr-d", 6);
    for (const animation_corpus::Style &style : animation_corpus::styles(size, frames)) {
        apng_writer::Animation animation;
        animation.size = size;
        QList<apng_chunks::Frame> whole;
        // Puts the same pictures and the same delay of 1/10 s into the two forms the encoders
        // take, so the rows differ by the encoding alone.
        for (const QImage &frame : style.frames) {
            animation.frames.append({frame, 1, 10});
            whole.append(apng_chunks::Frame(frame, QPoint(), 1, 10));
        }
        QElapsedTimer timer;
        timer.start();
        const QByteArray qt = apng_chunks::apng(size, whole);
        // No palette is involved here or in the lossless row, so 0 colours and quality 100 are
        // fixed entries, not measurements.
        row(style.name, QStringLiteral("whole, Qt"), qt.size(), timer.restart(), 0, 100,
            fidelity(qt, style.frames));
        const QByteArray lossless = apng_writer::write(animation);
        row(style.name, QStringLiteral("lossless"), lossless.size(), timer.restart(), 0, 100,
            fidelity(lossless, style.frames));
        for (int aim : {100, 80, 60}) {
            timer.restart();
            // The reduced animation goes through the same writer as the lossless row, so the
            // difference in bytes comes from the palette step. The label shows the quality aimed
            // at, while the colours and quality columns show what quantise reports.
            const animation_bytes::Quantised quantised = animation_bytes::quantise(animation, aim);
            const QByteArray png = apng_writer::write(quantised.animation);
            row(style.name, QStringLiteral("palette %1").arg(aim), png.size(), timer.elapsed(),
                quantised.colours, quantised.quality, fidelity(png, style.frames));
        }
        // Budgets are in bytes and the label's k is 1,000, so 300000 prints as "fit 300k". The
        // bytes column shows the size fit really returned, to be read against that budget.
        for (qint64 budget : {300000, 100000, 50000}) {
            timer.restart();
            const animation_bytes::Encoded fitted = animation_bytes::fit(animation, budget);
            row(style.name, QStringLiteral("fit %1k").arg(budget / 1000), fitted.bytes.size(),
                timer.elapsed(), fitted.colours, fitted.quality,
                fidelity(fitted.bytes, style.frames));
        }
    }
    return 0;
}
