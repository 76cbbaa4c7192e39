/*
 * Scores two images of the same size against each other, once by local structure and once by plain
 * pixel error. Both scores first flatten the inputs onto the caller's ground colour, so colour
 * hidden under full transparency costs nothing and a result holds for that ground only. The
 * structural score then works on a row-major array of brightness values, while the pixel error
 * reads the flattened scan lines directly.
 */
#ifndef PELLAVO_IMAGE_FIDELITY_H
#define PELLAVO_IMAGE_FIDELITY_H

// How close an image with alpha stays to its source as a viewer sees it: both composited on the
// same opaque ground, then SSIM of the luma (8 x 8 windows, every 4 pixels) and PSNR of RGB.

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace image_fidelity {

inline QImage on_ground(const QImage &image, const QColor &ground)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(ground);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

inline std::vector<double> luma(const QImage &rgb)
{
    std::vector<double> out(size_t(rgb.width()) * size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        // The cast needs 32-bit pixels, which on_ground's RGB32 result provides.
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            out[size_t(y) * size_t(rgb.width()) + size_t(x)] = 0.299 * qRed(line[x])
                                                               + 0.587 * qGreen(line[x])
                                                               + 0.114 * qBlue(line[x]);
    }
    return out;
}

// b must be as large as a, since a's width and height index both luma arrays.
inline double ssim(const QImage &a, const QImage &b, const QColor &ground)
{
    const QImage ga = on_ground(a, ground), gb = on_ground(b, ground);
    const std::vector<double> la = luma(ga), lb = luma(gb);
    const int w = a.width(), h = a.height(), window = 8, step = 4;
    const double c1 = 6.5025, c2 = 58.5225; // (0.01 * 255)^2, (0.03 * 255)^2
    double total = 0;
    int count = 0;
    // Only whole windows count: at width 13 they start at x = 0 and 4, so column 12 is never read.
    for (int y = 0; y + window <= h; y += step) {
        for (int x = 0; x + window <= w; x += step) {
            double ma = 0, mb = 0;
            for (int j = 0; j < window; ++j)
                for (int i = 0; i < window; ++i) {
                    ma += la[size_t(y + j) * size_t(w) + size_t(x + i)];
                    mb += lb[size_t(y + j) * size_t(w) + size_t(x + i)];
                }
            const double n = window * window;
            ma /= n;
            mb /= n;
            double va = 0, vb = 0, cov = 0;
            for (int j = 0; j < window; ++j)
                for (int i = 0; i < window; ++i) {
                    const double da = la[size_t(y + j) * size_t(w) + size_t(x + i)] - ma;
                    const double db = lb[size_t(y + j) * size_t(w) + size_t(x + i)] - mb;
                    va += da * da;
                    vb += db * db;
                    cov += da * db;
                }
            va /= n - 1;
            vb /= n - 1;
            cov /= n - 1;
            // c1 and c2 keep the divisor above zero in flat or black windows; two equal flat
            // windows score exactly 1.
            total += ((2 * ma * mb + c1) * (2 * cov + c2))
                     / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    }
    // An image under 8 pixels on either side holds no window and scores 1.0 whatever it shows.
    return count ? total / count : 1.0;
}

inline double psnr(const QImage &a, const QImage &b, const QColor &ground)
{
    const QImage ga = on_ground(a, ground), gb = on_ground(b, ground);
    double squared = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(ga.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(gb.constScanLine(y));
        for (int x = 0; x < ga.width(); ++x) {
            const int dr = qRed(pa[x]) - qRed(pb[x]), dg = qGreen(pa[x]) - qGreen(pb[x]),
                      db = qBlue(pa[x]) - qBlue(pb[x]);
            squared += dr * dr + dg * dg + db * db;
        }
    }
    // The mean runs over three channels per pixel.
    const double mse = squared / (3.0 * ga.width() * ga.height());
    // Equal images would divide by zero, so they get 99. Every channel off by 1 gives mse 1, about
    // 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace image_fidelity

#endif // PELLAVO_IMAGE_FIDELITY_H
