/*
 * Measures two conversions on input generated in memory: a PNG decoded and turned into a
 * thumbnail, and an RTF document parsed and written again. The input is built once, before the
 * timed loop, so only the conversion counts. Throughput is given in bytes of encoded input.
 */
#include "app/ImageConversion.h"
#include "app/RtfReader.h"
#include "app/RtfWriter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

QByteArray screenshotPng()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red steps by 8 every 40 columns and green by 4 every 30 rows, so x = 80 gives red 16,
        // and red repeats after 1280 columns. Blue is 255 where the low six bits of x and y agree,
        // which draws fine diagonals over the flat blocks.
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 40) * 8 % 256, (y / 30) * 4 % 256, (x ^ y) % 64 == 0 ? 255 : 240);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return png;
}

// About 100 KB of word-processor RTF: tables, formatting changes, non-ASCII.
QByteArray document()
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times;}}"
                     "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                     "{\\stylesheet{\\s0 Normal;}}{\\*\\generator bench;}\n";
    // The size is checked before each paragraph, so the text ends less than one paragraph above
    // the limit. Indent and font vary with i: paragraph 7 gets \li720 and \f1.
    for (int i = 0; rtf.size() < 100 * 1024; ++i) {
        rtf += "\\pard\\ql\\li" + QByteArray::number(i % 5 * 360) + "\\sa120\\f" + QByteArray::number(i % 2)
            + "\\fs24 Paragraph " + QByteArray::number(i) + " with {\\b bold}, {\\i\\cf1 red italic}, "
            + "caf\\'e9 \\u8364? and {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/"
            + QByteArray::number(i) + "\"}}{\\fldrslt a link}} plus some plain words to fill the line.\\par\n";
    }
    // Closes the group opened by the header.
    return rtf + "}";
}

void BM_PngThumbnail(benchmark::State& state)
{
    const QByteArray png = screenshotPng();
    for (auto _ : state) {
        const std::optional<QImage> image = ImageConversion::decode(png);
        std::optional<QByteArray> thumbnail = ImageConversion::thumbnailData(*image, ImageConversion::Format::Png);
        benchmark::DoNotOptimize(thumbnail);
    }
    // Counts the compressed PNG size, not the much larger decoded pixels.
    state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(BM_PngThumbnail)->Unit(benchmark::kMillisecond);

void BM_RtfReadAndWrite(benchmark::State& state)
{
    const QByteArray rtf = document();
    for (auto _ : state) {
        const std::optional<RichText> text = RtfReader::read(rtf);
        QByteArray written = RtfWriter::write(*text);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_RtfReadAndWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // image plugins are found through the application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
