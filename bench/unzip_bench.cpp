// Extraction of two archives: our extraction (platform/zip on libzip) against Debian's unzip on
// the same file, into fresh folders, in interleaved rounds (ours, unzip, ours, ...; seven unless
// told). One archive holds a single 210 MB entry of a pseudo-random 16 KiB block repeated,
// compressed by zip -1; the other 20 000 small entries (20 to 1 500 bytes of text) in 20 folders,
// compressed by zip's default.
// Usage: unzip_bench [work folder [rounds]].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/Rounds.h"
#include "platform/zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Zips everything in `source` into `archive` with `options`, then removes `source`.
void Zip(const fs::path& source, const std::string& archive, const std::string& options) {
  const std::string zip =
      "cd '" + source.string() + "' && zip -q -r " + options + " '" + archive + "' .";
  if (std::system(zip.c_str()) != 0) std::exit(1);
  fs::remove_all(source);
}

// Extracts `archive` both ways into `target` and prints the figures; `megabytes` of data.
void Compare(const char* what, const std::string& archive, const std::string& target,
             double megabytes, int rounds) {
  auto fresh = [&] {
    fs::remove_all(target);
    fs::create_directories(target);
  };
  const std::string unzip = "unzip -q -o '" + archive + "' -d '" + target + "'";
  const nuba_bench::Rounds r = nuba_bench::Interleave(
      rounds, fresh, [&] { platform::zip::ExtractAll(archive, target, true); },
      [&] {
        if (std::system(unzip.c_str()) != 0) std::exit(1);
      });
  const double ours = nuba_bench::Rounds::Median(r.ours);
  const double theirs = nuba_bench::Rounds::Median(r.theirs);
  std::printf("%s: %.0f MB (%.1f MB compressed), medians of %d rounds\n", what, megabytes,
              fs::file_size(archive) / 1e6, rounds);
  std::printf("  ExtractAll: %.3f s, %.0f MB/s\n", ours, megabytes / ours);
  std::printf("  unzip:      %.3f s, %.0f MB/s\n", theirs, megabytes / theirs);
  r.PrintRatio("ExtractAll", "unzip");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path()) / "unzip-bench";
  fs::remove_all(work);
  const std::string target = (work / "target").string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  fs::create_directories(work / "source");
  std::string block(16 * 1024, '\0');
  unsigned x = 12345;
  for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  constexpr long kBlocks = 200 * 64;
  {
    std::ofstream out(work / "source" / "big.bin", std::ios::binary);
    for (long i = 0; i < kBlocks; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  const std::string big = (work / "big.zip").string();
  Zip(work / "source", big, "-1");
  Compare("one large entry", big, target, double(kBlocks) * double(block.size()) / 1e6, rounds);

  constexpr int kSmall = 20000;
  double bytes = 0;
  for (int i = 0; i < kSmall; ++i) {
    const fs::path folder = work / "source" / ("d" + std::to_string(i % 20));
    if (i < 20) fs::create_directories(folder);
    std::string text;
    for (int n = 0; n < 10 + (i * 7919) % 160; ++n) text += std::to_string(i * n) + ' ';
    std::ofstream(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << text;
    bytes += double(text.size());
  }
  const std::string small = (work / "small.zip").string();
  Zip(work / "source", small, "");
  Compare("20 000 small entries", small, target, bytes / 1e6, rounds);
  fs::remove_all(work);
  return 0;
}
