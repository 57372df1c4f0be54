// Speed of the screen encoder on 1920 x 1080 pictures against its
// baselines: TurboJPEG alone on the same rectangles, one TurboJPEG call on
// the whole picture, and one memcmp of the whole picture. After the runs,
// each figure is printed with its ratio to its baseline.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pictures.h"
#include "rfb/encoder/encoder.h"
#include "rfb/encoder/tight.h"

namespace zov_desktop::bench {
namespace {

using rfb::UpdateRequest;
using rfb::encoder::Encoder;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;
constexpr std::uint32_t quality_level = 6;
// Both requests cover the whole picture and differ only in the first flag.
constexpr UpdateRequest full_request{false, 0, 0, W, H};
constexpr UpdateRequest incremental_request{true, 0, 0, W, H};

struct Picture {
  const char* name;
  frame::Frame frame;
  frame::Frame changed;  // 1 % of its tiles differ from `frame`
};

// Built on the first call and kept for the whole run. The registered benchmarks hold pointers to
// its elements, so the vector must not grow or be reordered afterwards.
std::vector<Picture>& pictures() {
  static std::vector<Picture> all = [] {
    std::vector<Picture> p;
    p.push_back({"desktop", desktop_picture(W, H), {}});
    p.push_back({"photo", photo_picture(W, H), {}});
    for (Picture& pic : p) {
      pic.changed = pic.frame;
      // Rounded up to count the partly filled last row: 30 columns by 17 rows make 510 tiles, of
      // which 510 / 100 = 5 are changed.
      const std::uint32_t cols = (W + 63) / 64, rows = (H + 63) / 64;
      const std::uint32_t tiles = cols * rows;
      const std::uint32_t count = std::max(1u, tiles / 100);
      for (std::uint32_t k = 0; k < count; ++k) {
        // Gives tiles 13, 110, 207, 304 and 401. As 97 and 510 share no factor, no tile would
        // repeat before all 510 had been taken.
        const std::uint32_t t = (k * 97 + 13) % tiles;  // spread over the screen
        // Tile 110 is column 20, row 3, so its patch starts at 1285, 197. A patch covers pixels 5
        // to 24 of its tile each way and so never spills into a neighbour, which would raise the
        // number of changed tiles.
        const std::uint32_t x = (t % cols) * 64 + 5, y = (t / cols) * 64 + 5;
        for (std::uint32_t dy = 0; dy < 20 && y + dy < H; ++dy) {
          for (std::uint32_t dx = 0; dx < 20 && x + dx < W; ++dx) {
            // XOR with a value other than zero is certain to change the byte, whatever the picture
            // holds there.
            pic.changed.pixels[(std::size_t{y + dy} * W + x + dx) * 4 + 1] ^= 0x5a;
          }
        }
      }
    }
    return p;
  }();
  return all;
}

// The rectangles a full update is made of: per tile row, runs of 16 tiles.
struct Rect {
  std::uint32_t x, y, w, h;
};
std::vector<Rect> full_update_rects() {
  std::vector<Rect> rects;
  for (std::uint32_t y = 0; y < H; y += 64) {
    for (std::uint32_t x = 0; x < W; x += 1024) {
      // Each row of tiles gives two rectangles, 1024 and 896 wide, and the last row is 56 high
      // instead of 64. The 17 rows make 34 rectangles.
      rects.push_back({x, y, std::min(W, x + 1024) - x, std::min(H, y + 64) - y});
    }
  }
  return rects;
}

void full_update(benchmark::State& state, const Picture* pic) {
  Encoder encoder(quality_level, false);
  encoder.set_encodings({true, true});
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Done in every iteration, because the same picture is passed again and again while the figure
    // is meant to cover encoding all of it.
    encoder.mark_all_stale();
    auto out = encoder.update(pic->frame, full_request);
    bytes = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The baseline for full_update: the same picture, cut into the same rectangles at the same JPEG
// quality, but with nothing around the TurboJPEG calls except the loop.
void turbojpeg_rects(benchmark::State& state, const Picture* pic) {
  tjhandle tj = tjInitCompress();
  const auto rects = full_update_rects();
  // Room for the largest rectangle. Sized for 4:4:4, the bound also covers the 4:2:0 output, which
  // needs no more. TJFLAG_NOREALLOC keeps the library from growing the buffer, so wider or higher
  // rectangles need a larger capacity here.
  unsigned long capacity = tjBufSize(1024, 64, TJSAMP_444);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  const int quality = rfb::encoder::jpeg_quality_of_level(quality_level);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset in each iteration, so that the counter reports one picture and not the sum over the
    // run.
    bytes = 0;
    for (const Rect& r : rects) {
      // The call overwrites size with the length of the JPEG, so it starts from the capacity again
      // for each rectangle.
      unsigned long size = capacity;
      // Points at the rectangle's first pixel inside the whole picture. The pitch passed below is
      // that of a full row, W * 4, so no rectangle has to be copied out first.
      const std::uint8_t* p = pic->frame.pixels.data() + (std::size_t{r.y} * W + r.x) * 4;
      tjCompress2(tj, p, static_cast<int>(r.w), static_cast<int>(W * 4), static_cast<int>(r.h),
                  TJPF_BGRX, &buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
      bytes += size;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  tjFree(buffer);
  tjDestroy(tj);
}

// One JPEG of the whole picture, which spares the headers and set-up that turbojpeg_rects pays for
// each of its rectangles.
void turbojpeg_whole(benchmark::State& state, const Picture* pic) {
  tjhandle tj = tjInitCompress();
  unsigned long capacity = tjBufSize(W, H, TJSAMP_444);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  const int quality = rfb::encoder::jpeg_quality_of_level(quality_level);
  unsigned long size = 0;
  for (auto _ : state) {
    size = capacity;
    tjCompress2(tj, pic->frame.pixels.data(), W, W * 4, H, TJPF_BGRX, &buffer, &size, TJSAMP_420,
                quality, TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["bytes"] = static_cast<double>(size);
  tjFree(buffer);
  tjDestroy(tj);
}

void incremental_unchanged(benchmark::State& state, const Picture* pic) {
  Encoder encoder(quality_level, false);
  encoder.set_encodings({true, true});
  // Gives the encoder the picture before timing starts. Without it the first incremental request
  // would have nothing to compare with.
  encoder.update(pic->frame, full_request);
  for (auto _ : state) {
    auto out = encoder.update(pic->frame, incremental_request);
    // The expected result is empty; an update here would mean that encoding was timed along with
    // the comparison.
    if (out) state.SkipWithError("unchanged picture produced an update");
    benchmark::DoNotOptimize(out);
  }
}

// The two buffers are equal, so memcmp cannot stop early and reads all 1920 * 1080 * 4 = 8,294,400
// bytes of each.
void memcmp_whole(benchmark::State& state, const Picture* pic) {
  const std::vector<std::uint8_t> copy = pic->frame.pixels;  // the encoder compares with its own copy
  for (auto _ : state) {
    int rc = std::memcmp(pic->frame.pixels.data(), copy.data(), copy.size());
    benchmark::DoNotOptimize(rc);
  }
}

void incremental_one_percent(benchmark::State& state, const Picture* pic) {
  Encoder encoder(quality_level, false);
  encoder.set_encodings({true, true});
  // The encoder starts from pic->frame, and the first iteration flips to pic->changed, so even the
  // first timed update finds the changed tiles.
  encoder.update(pic->frame, full_request);
  bool flip = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Alternating pictures: each differs from the last in 1 % of tiles.
    flip = !flip;
    auto out = encoder.update(flip ? pic->changed : pic->frame, incremental_request);
    bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Keeps each benchmark's median time per iteration over its repetitions
// (robust against a busy machine) while printing as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Medians exist only as aggregates over repetitions, so single runs and the other aggregates are
  // passed over. The name used as key, such as "full_update/desktop", is the one print_ratios puts
  // together again.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
        // One unit serves all the times, which holds as long as main registers every benchmark
        // with the same one.
        unit = benchmark::GetTimeUnitString(run.time_unit);
      }
    }
    // Without this call to the base class nothing would be printed during the runs.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::string unit;
};

void print_ratios(const Collector& c) {
  struct Line {
    const char* figure;
    const char* baseline;
    const char* goal;
  };
  // These names must match the ones registered in main, without the picture's suffix. A name that
  // matches nothing drops its line from the table without a message.
  const Line lines[] = {
      {"full_update", "turbojpeg_same_rects", "goal <= 1.15"},
      {"full_update", "turbojpeg_whole", ""},
      {"incremental_unchanged", "memcmp_whole", "goal <= 1.50"},
      {"incremental_1pct", "memcmp_whole", ""},
      {"incremental_1pct", "full_update", ""},
  };
  std::printf("\n%-34s %12s  %-34s %12s  %7s\n", "figure", "time", "baseline", "time", "ratio");
  for (const Picture& pic : pictures()) {
    for (const Line& line : lines) {
      const std::string figure = std::string(line.figure) + "/" + pic.name;
      const std::string baseline = std::string(line.baseline) + "/" + pic.name;
      const auto f = c.times.find(figure), b = c.times.find(baseline);
      // A benchmark that did not run, for instance because of a filter on the command line, has no
      // time, and its lines are left out.
      if (f == c.times.end() || b == c.times.end()) continue;
      std::printf("%-34s %9.1f %-2s  %-34s %9.1f %-2s  %6.2fx  %s\n", figure.c_str(), f->second,
                  c.unit.c_str(), baseline.c_str(), b->second, c.unit.c_str(), f->second / b->second,
                  line.goal);
    }
  }
}

// The two goals measured once more as interleaved pairs (figure, then
// baseline, 40 rounds): the median of the per-round ratios is not moved by
// load that comes and goes on a busy machine.
template <typename A, typename B>
double paired_ratio(A figure, B baseline) {
  std::vector<double> ratios;
  for (int round = 0; round < 40; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    figure();
    // One reading ends the figure and starts the baseline, so the two run back to back under
    // nearly the same load.
    const auto t1 = std::chrono::steady_clock::now();
    baseline();
    const auto t2 = std::chrono::steady_clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                     std::chrono::duration<double>(t2 - t1).count());
  }
  std::sort(ratios.begin(), ratios.end());
  // With 40 ratios this is index 20, the upper of the two middle values; no mean of the two is
  // taken.
  return ratios[ratios.size() / 2];
}

// Does its own timing, outside the benchmark library, so it runs in full even when a filter has
// left benchmarks out. One encoder per picture serves all three comparisons, which makes their
// order matter.
void print_paired() {
  std::printf("\npaired (median of 40 interleaved rounds)\n");
  const auto rects = full_update_rects();
  const int quality = rfb::encoder::jpeg_quality_of_level(quality_level);
  tjhandle tj = tjInitCompress();
  const unsigned long capacity = tjBufSize(1024, 64, TJSAMP_444);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  for (const Picture& pic : pictures()) {
    Encoder encoder(quality_level, false);
    encoder.set_encodings({true, true});
    auto full = [&] {
      encoder.mark_all_stale();
      benchmark::DoNotOptimize(encoder.update(pic.frame, full_request));
    };
    // A picture the encoder does not show yet: every row differs from the
    // last one, so shown must take all of it.
    frame::Frame other = pic.frame;
    // Flips the lowest bit of the first byte of each pixel: hardly visible, yet no pixel is equal
    // to its counterpart.
    for (std::size_t i = 0; i < other.pixels.size(); i += 4) other.pixels[i] ^= 1;
    bool flip = false;
    auto full_new = [&] {
      // Flipped before use, so the first round passes other, which differs from the picture that
      // full left in the encoder.
      flip = !flip;
      benchmark::DoNotOptimize(encoder.update(flip ? other : pic.frame, full_request));
    };
    // jpeg_rects reads this pointer on each call, which lets the same lambda compress either
    // picture.
    const frame::Frame* jpeg_source = &pic.frame;
    auto jpeg_rects = [&] {
      for (const Rect& r : rects) {
        unsigned long size = capacity;
        tjCompress2(tj, jpeg_source->pixels.data() + (std::size_t{r.y} * W + r.x) * 4, static_cast<int>(r.w),
                    static_cast<int>(W * 4), static_cast<int>(r.h), TJPF_BGRX, &buffer, &size, TJSAMP_420,
                    quality, TJFLAG_NOREALLOC);
      }
      benchmark::DoNotOptimize(buffer);
    };
    const std::vector<std::uint8_t> copy = pic.frame.pixels;
    auto unchanged = [&] { benchmark::DoNotOptimize(encoder.update(pic.frame, incremental_request)); };
    auto compare = [&] {
      int rc = std::memcmp(pic.frame.pixels.data(), copy.data(), copy.size());
      benchmark::DoNotOptimize(rc);
    };
    std::printf("full_update/%-9s vs turbojpeg_same_rects: %5.2fx  goal <= 1.15\n", pic.name,
                paired_ratio(full, jpeg_rects));
    std::printf("full_update_new/%-5s vs turbojpeg_same_rects: %5.2fx\n", pic.name,
                paired_ratio(full_new, [&] {
                  // full_new has already flipped in this round, so the baseline compresses the
                  // very picture the encoder has just been given.
                  jpeg_source = flip ? &other : &pic.frame;
                  jpeg_rects();
                }));
    // Makes pic.frame the encoder's last picture again whatever the number of rounds before, as
    // unchanged must find no difference.
    full();
    std::printf("incremental_unchanged/%-9s vs memcmp_whole: %5.2fx  goal <= 1.50\n", pic.name,
                paired_ratio(unchanged, compare));
  }
  tjFree(buffer);
  tjDestroy(tj);
}

}  // namespace
}  // namespace zov_desktop::bench

int main(int argc, char** argv) {
  using namespace zov_desktop::bench;
  // More than one repetition is needed for the library to report a median, and without medians
  // Collector stays empty and print_ratios prints only its heading.
  constexpr int repetitions = 7;
  for (const Picture& pic : pictures()) {
    const std::string suffix = std::string("/") + pic.name;
    // Points into the static vector of pictures(), so it stays valid until the benchmarks run,
    // long after this loop.
    const Picture* p = &pic;
    benchmark::RegisterBenchmark(("full_update" + suffix).c_str(), full_update, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("turbojpeg_same_rects" + suffix).c_str(), turbojpeg_rects, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("turbojpeg_whole" + suffix).c_str(), turbojpeg_whole, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("incremental_unchanged" + suffix).c_str(), incremental_unchanged, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("memcmp_whole" + suffix).c_str(), memcmp_whole, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark(("incremental_1pct" + suffix).c_str(), incremental_one_percent, p)
        ->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  // Checked before the runs, so that a mistyped flag ends the program at once and not after
  // minutes of measuring.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Needs the medians gathered during the runs, so it can only come after them.
  print_ratios(collector);
  print_paired();
  benchmark::Shutdown();
  return 0;
}
