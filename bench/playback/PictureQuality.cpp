// How close the picture the player shows comes to a reference resize of the
// full-size decode: PSNR in dB over the RGB channels, for the display path
// (DCT-scaled decode, then the filtered resampler) and, for comparison, for a
// point-sampled stretch of the full decode.
//
//   playback_quality FRAME.jpg WIDTHxHEIGHT REFERENCE.png
//
// quality.sh makes the frames with ffmpeg and the Lanczos references with
// ImageMagick, and runs this for both cases.

#include "container/JpegDecoder.h"
#include "ui/playback/DecodePipeline.h"

#include <QCoreApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

double Psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int d[3] = {qRed(p[c]) - qRed(q[c]), qGreen(p[c]) - qGreen(q[c]), qBlue(p[c]) - qBlue(q[c])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QImage PointSampled(const QImage &full, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(x, y, full.pixel(int((2ll * x + 1) * full.width() / (2ll * size.width())),
                                          int((2ll * y + 1) * full.height() / (2ll * size.height()))));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: playback_quality FRAME.jpg WIDTHxHEIGHT REFERENCE.png\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return 2;
    const QImage reference(QString::fromLocal8Bit(argv[3]));
    if (reference.size() != QSize(w, h)) {
        std::fprintf(stderr, "reference is not %dx%d\n", w, h);
        return 2;
    }
    zd::container::JpegDecoder decoder;
    const zd::playback::Picture shown = zd::playback::DecodePipeline::Decode(decoder, 0, bytes, true, QSize(w, h));
    if (shown.error)
        return 1;
    zd::container::Bitmap full;
    decoder.decode(bytes.data(), bytes.size(), full);
    const QImage point = PointSampled(zd::playback::ToImage(full), QSize(w, h));
    std::printf("%s %dx%d -> %dx%d: decode scale 1/%d, filtered %.2f dB, point-sampled %.2f dB\n", argv[1],
                full.width, full.height, w, h, shown.scaleDenom, Psnr(shown.display, reference),
                Psnr(point, reference));
    return 0;
}
