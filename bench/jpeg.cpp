// Decoding speed of the JPEG lossless decoder against DCMTK's own lossless decoder (the IJG
// based dcmjpeg codec) on the same streams, in the same run: a 512 x 512 16-bit CT slice and a
// 3000 x 3000 12-bit radiograph. Prints megasamples per second and, at the end, the ratio.
#include "jpeg/JPEGLosslessDecoder.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdijg12.h"
#include "dcmtk/dcmjpeg/djdijg16.h"
#include "dcmtk/dcmjpeg/djeijg12.h"
#include "dcmtk/dcmjpeg/djeijg16.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One square, single-component test picture. The samples are stored row by row and stay untouched
// as the reference, while encode turns them into the JPEG stream that both decoders read.
struct TestImage {
    std::uint16_t width;
    std::uint16_t height;
    int precision;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> stream;
};

// Xorshift generator with a fixed seed. Each image function makes its own instance, so a given
// size yields the same pixels in every run and the timings compare like with like. The state must
// never be zero, because shifts and xors would then leave it at zero.
class Noise {
public:
    // Roughly normal, from the sum of four uniform numbers.
    double next() {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            sum += static_cast<double>(state % 10000) / 10000.0;
        }
        // The sum of four numbers in 0 to 0.9999 centres on 2 with a deviation of about 0.58.
        // Subtracting 2 and scaling by 1.7 gives a mean near 0 and a deviation near 1, bounded by
        // -3.4 and 3.4, so callers can multiply by the spread they want.
        return (sum - 2.0) * 1.7;
    }

private:
    std::uint64_t state = 88172645463325252ULL;
};

// Air around an elliptic body of soft tissue with a bone ring, with scanner noise; stored
// values are Hounsfield units + 1024.
std::vector<std::uint16_t> ctSlice(int size) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(size * size));
    Noise noise;
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Scaled distances from the centre, so that r is 1 on the body's edge. At size 512 the
            // half axes are about 215 pixels across and 169 down.
            const double dx = (x - c) / (size * 0.42);
            const double dy = (y - c) / (size * 0.33);
            const double r = std::sqrt(dx * dx + dy * dy);
            double hu = -1000 + noise.next() * 4;
            if (r < 1.0) {
                hu = 40 + 30 * std::sin(x * 0.05) * std::cos(y * 0.04) + noise.next() * 12;
            }
            // The ring lies inside r < 1, so this test must come after the tissue test to
            // overwrite its value.
            if (r > 0.85 && r < 0.92) {
                hu = 900 + noise.next() * 40;
            }
            // The offset keeps every value positive before the unsigned cast: the lowest air is
            // -1000 - 13.6 + 1024, about 10, and the brightest bone 900 + 136 + 1024 = 2060.
            samples[static_cast<std::size_t>(y * size + x)] = static_cast<std::uint16_t>(std::lround(hu + 1024));
        }
    }
    return samples;
}

// A smooth 12-bit exposure field with anatomy-like gradients and detector noise.
std::vector<std::uint16_t> radiograph(int size) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    Noise noise;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double field = 1800 + 900 * std::sin(x * 0.003) * std::cos(y * 0.002) +
                                 400 * std::sin((x + y) * 0.02) + noise.next() * 6;
            const long value = std::lround(field);
            // With these amplitudes the field stays between about 479 and 3121. The clamp holds
            // the 12-bit limit of 4095 should the constants change.
            samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
                static_cast<std::uint16_t>(value < 0 ? 0 : (value > 4095 ? 4095 : value));
        }
    }
    return samples;
}

// Shared by encoding and decoding. EDC_never switches off colour conversion on decompression, so
// the grey values pass through as stored.
DJCodecParameter codecParameters() {
    return DJCodecParameter(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
}

// Compresses the samples with DCMTK's lossless mode, predictor 1 (the left neighbour) and point
// transform 0. A point transform above 0 would drop low bits, and the exact comparison in
// makeImage would fail. A precision other than 16 goes to the 12-bit codec.
std::vector<std::uint8_t> encode(TestImage& image) {
    const auto parameters = codecParameters();
    Uint8* bytes = nullptr;
    Uint32 length = 0;
    OFCondition status;
    if (image.precision == 16) {
        DJCompressIJG16Bit encoder(parameters, EJM_lossless, 1, 0);
        status = encoder.encode(image.width, image.height, EPI_Monochrome2, 1, image.samples.data(), bytes, length);
    } else {
        DJCompressIJG12Bit encoder(parameters, EJM_lossless, 1, 0);
        status = encoder.encode(image.width, image.height, EPI_Monochrome2, 1, image.samples.data(), bytes, length);
    }
    if (status.bad() || bytes == nullptr) {
        std::fprintf(stderr, "DCMTK could not encode the test image: %s\n", status.text());
        std::exit(1);
    }
    std::vector<std::uint8_t> stream(bytes, bytes + length);
    // The encoder hands over a buffer allocated with new[], so it is released here once the vector
    // holds a copy.
    delete[] bytes;
    return stream;
}

std::vector<std::uint16_t> decodeWithDcmtk(const TestImage& image) {
    const auto parameters = codecParameters();
    std::unique_ptr<DJDecoder> decoder;
    if (image.precision == 16) {
        decoder = std::make_unique<DJDecompressIJG16Bit>(parameters, OFFalse);
    } else {
        decoder = std::make_unique<DJDecompressIJG12Bit>(parameters, OFFalse);
    }
    std::vector<std::uint16_t> samples(image.samples.size());
    // decode takes a non-const pointer, so it gets a copy of the stream and the shared image stays
    // const. The copy and the decoder's construction count towards DCMTK's time.
    std::vector<std::uint8_t> stream = image.stream;
    const auto status = decoder->init();
    // The output size is given in bytes, not samples: 3000 x 3000 samples make 18,000,000.
    const auto decoded =
        decoder->decode(stream.data(), static_cast<Uint32>(stream.size()), reinterpret_cast<Uint8*>(samples.data()),
                        static_cast<Uint32>(samples.size() * sizeof(std::uint16_t)), OFFalse);
    if (status.bad() || decoded.bad()) {
        std::fprintf(stderr, "DCMTK could not decode the test stream: %s\n", decoded.text());
        std::exit(1);
    }
    return samples;
}

std::vector<std::uint16_t> decodeWithOurs(const TestImage& image) {
    // at returns a reference, so without the move the whole component would be copied inside the
    // timed loop. It throws if the decoder returns no component.
    return std::move(JPEGLosslessDecoder::decodeImage(image.stream).components.at(0));
}

TestImage makeImage(int size, int precision) {
    TestImage image{static_cast<std::uint16_t>(size),
                    static_cast<std::uint16_t>(size),
                    precision,
                    precision == 16 ? ctSlice(size) : radiograph(size),
                    {}};
    // Needs the samples to be in place already; the stream is empty until here.
    image.stream = encode(image);
    // Both decoders must give back the image before their speed means anything.
    if (decodeWithOurs(image) != image.samples || decodeWithDcmtk(image) != image.samples) {
        std::fprintf(stderr, "a decoder does not reproduce the %dx%d test image\n", size, size);
        std::exit(1);
    }
    return image;
}

// Built, encoded and checked on the first call, then shared by both decoders' benchmarks. An image
// whose benchmarks are filtered out is never made.
const TestImage& ct512() {
    static const TestImage image = makeImage(512, 16);
    return image;
}

const TestImage& radiograph3000() {
    static const TestImage image = makeImage(3000, 12);
    return image;
}

template <const TestImage& (*Image)(), std::vector<std::uint16_t> (*Decode)(const TestImage&)>
void decodeBenchmark(benchmark::State& state) {
    // Fetched before the loop, so that making the image is not timed.
    const auto& image = Image();
    for (auto _ : state) {
        auto samples = Decode(image);
        benchmark::DoNotOptimize(samples.data());
    }
    const auto samples = static_cast<double>(image.samples.size());
    // The value is the work of one iteration; the library multiplies it by the iterations and
    // divides by the time. For the CT slice it is 0.262144, so a decode of 1 ms shows about 262
    // Msamples/s.
    state.counters["Msamples/s"] = benchmark::Counter(samples / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bits/sample"] = static_cast<double>(image.stream.size()) * 8.0 / samples;
}

void BM_CT512x512x16_Ours(benchmark::State& state) {
    decodeBenchmark<ct512, decodeWithOurs>(state);
}
void BM_CT512x512x16_DCMTK(benchmark::State& state) {
    decodeBenchmark<ct512, decodeWithDcmtk>(state);
}
void BM_Radiograph3000x3000x12_Ours(benchmark::State& state) {
    decodeBenchmark<radiograph3000, decodeWithOurs>(state);
}
void BM_Radiograph3000x3000x12_DCMTK(benchmark::State& state) {
    decodeBenchmark<radiograph3000, decodeWithDcmtk>(state);
}

// printRatios looks these functions up by name, BM_ plus the image plus _Ours or _DCMTK, so a
// renamed one drops out of the ratios. Both of a pair need the same time unit, since the ratio
// divides the adjusted times directly.
BENCHMARK(BM_CT512x512x16_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CT512x512x16_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Radiograph3000x3000x12_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Radiograph3000x3000x12_DCMTK)->Unit(benchmark::kMillisecond);

// Keeps each run's time per decode so that the ratio of the two decoders (of the median times,
// with --benchmark_repetitions) can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Skips the aggregate rows (mean, median, deviation) that repetitions add, which would
            // otherwise be mixed in with the measured times.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void printRatios() const {
        for (const char* image : {"CT512x512x16", "Radiograph3000x3000x12"}) {
            const auto ours = seconds.find(std::string("BM_") + image + "_Ours");
            const auto dcmtk = seconds.find(std::string("BM_") + image + "_DCMTK");
            if (ours != seconds.end() && dcmtk != seconds.end()) {
                // Speed is the inverse of time, so DCMTK's time goes on top: 30 ms against 10 ms
                // prints 3.00x.
                std::printf("%s: ours is %.2fx the speed of DCMTK\n", image,
                            median(dcmtk->second) / median(ours->second));
            }
        }
    }

private:
    // Takes its own copy to sort, leaving the stored order alone. The list must not be empty,
    // which holds because entries arise only through push_back. For an even count it picks the
    // upper middle: of 1, 2, 3, 4 it returns 3.
    static double median(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console output, and it must have seen all runs
    // before the ratios are printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
