// Extraction rate of a 200 MB archive: our extraction (platform/zip on libzip) against Debian's
// unzip on the same file, into fresh folders, best of five runs each. The archive holds one entry
// of a pseudo-random 16 KiB block repeated, compressed by zip -1. Usage: unzip_bench [work folder].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

double BestSeconds(const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path()) / "unzip-bench";
  fs::remove_all(work);
  fs::create_directories(work / "source");
  std::string block(16 * 1024, '\0');
  unsigned x = 12345;
  for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  constexpr long kBlocks = 200 * 64;
  {
    std::ofstream out(work / "source" / "big.bin", std::ios::binary);
    for (long i = 0; i < kBlocks; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  const std::string archive = (work / "big.zip").string();
  const std::string zip =
      "cd '" + (work / "source").string() + "' && zip -q -1 '" + archive + "' big.bin";
  if (std::system(zip.c_str()) != 0) return 1;
  fs::remove_all(work / "source");
  const double megabytes = double(kBlocks) * double(block.size()) / 1e6;
  const std::string target = (work / "target").string();
  auto fresh = [&] {
    fs::remove_all(target);
    fs::create_directories(target);
  };

  const double ours = BestSeconds(fresh, [&] { platform::zip::ExtractAll(archive, target, true); });
  const std::string unzip = "unzip -q -o '" + archive + "' -d '" + target + "'";
  const double theirs = BestSeconds(fresh, [&] {
    if (std::system(unzip.c_str()) != 0) std::exit(1);
  });
  std::printf("archive %.0f MB (%.1f MB compressed)\n", megabytes, fs::file_size(archive) / 1e6);
  std::printf("ExtractAll: %.3f s, %.0f MB/s\n", ours, megabytes / ours);
  std::printf("unzip:      %.3f s, %.0f MB/s\n", theirs, megabytes / theirs);
  std::printf("ratio ExtractAll / unzip: %.2f\n", ours / theirs);
  fs::remove_all(work);
  return 0;
}
