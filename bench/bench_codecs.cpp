// Throughput of our Base64 codec against OpenSSL's EVP_EncodeBlock/EVP_DecodeBlock, and of our JSON
// reader against nlohmann/json on a reply of 10 000 rows of ten columns. Single-threaded. Each call
// of either side builds its own output, so allocations count on both sides. Rates are of the plain
// (unencoded) bytes for Base64, and of the reply's bytes for JSON.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "common/Base64.h"
#include "common/JSON.h"

namespace {

std::string RandomBytes(size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Standard Base64 without line breaks, the input both decoders take.
std::string OpenSslEncode(const std::string& plain) {
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

void EncodeOurs(benchmark::State& state) {
  const std::string plain = RandomBytes(static_cast<size_t>(state.range(0)));
  const Base64 b64;
  for (auto _ : state) benchmark::DoNotOptimize(b64.Encode(plain));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void EncodeOpenSsl(benchmark::State& state) {
  const std::string plain = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(OpenSslEncode(plain));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void DecodeOurs(benchmark::State& state) {
  const std::string plain = RandomBytes(static_cast<size_t>(state.range(0)));
  const std::string encoded = OpenSslEncode(plain);
  const Base64 b64;
  if (b64.Decode(encoded) != plain) state.SkipWithError("wrong result");
  for (auto _ : state) benchmark::DoNotOptimize(b64.Decode(encoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// The same with the CR LF line breaks that our encoder writes, which OpenSSL's block call refuses.
void DecodeOursWithLineBreaks(benchmark::State& state) {
  const std::string plain = RandomBytes(static_cast<size_t>(state.range(0)));
  std::string encoded;
  const std::string flat = OpenSslEncode(plain);
  for (size_t i = 0; i < flat.size(); i += 72) encoded += flat.substr(i, 72) + "\r\n";
  const Base64 b64;
  if (b64.Decode(encoded) != plain) state.SkipWithError("wrong result");
  for (auto _ : state) benchmark::DoNotOptimize(b64.Decode(encoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void DecodeOpenSsl(benchmark::State& state) {
  const std::string plain = RandomBytes(static_cast<size_t>(state.range(0)));
  const std::string encoded = OpenSslEncode(plain);
  for (auto _ : state) {
    std::string out(encoded.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()),
                            static_cast<int>(encoded.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// A SELECT reply as the service writes it: a list of row objects, ten columns each; texts, numbers
// and Nulls, with the \u escapes that PHP writes for non-ASCII letters in one row of ten.
std::string Reply(int rows) {
  std::string s = "[";
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i);
    if (i) s += ",";
    s += "{\"id\":\"" + n + "\",\"id_autoescuela\":\"" + std::to_string(100 + i % 7) +
         "\",\"nombre\":\"" + (i % 10 == 0 ? std::string("Jos\\u00e9 Mar\\u00eda") : "Nombre" + n) +
         "\",\"apellidos\":\"Garcia Lopez\",\"dni\":\"" + std::to_string(10000000 + i) +
         "Z\",\"email\":\"alumno" + n + "@example.com\",\"telefono\":\"6" +
         std::to_string(10000000 + i) +
         "\",\"fecha_alta\":\"2024-01-15 10:30:00\",\"saldo\":" + std::to_string(i % 1000) + "." +
         std::to_string(i % 100) +
         ",\"observaciones\":" + (i % 3 ? "null" : "\"Sin incidencias\"") + "}";
  }
  return s + "]";
}

const std::string& TheReply() {
  static const std::string reply = Reply(10000);
  return reply;
}

void JsonOurs(benchmark::State& state) {
  const std::string& reply = TheReply();
  auto check = AnalizaJson(reply);
  if (!check || check->Lista().Count() != 10000 || check->Lista().Item(1).Objeto().Count() != 10)
    state.SkipWithError("wrong result");
  for (auto _ : state) benchmark::DoNotOptimize(AnalizaJson(reply));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

template <typename Json>
void JsonNlohmann(benchmark::State& state) {
  const std::string& reply = TheReply();
  if (Json::parse(reply).size() != 10000) state.SkipWithError("wrong result");
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(reply));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

}  // namespace

BENCHMARK(EncodeOurs)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(EncodeOpenSsl)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(DecodeOurs)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(DecodeOpenSsl)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(DecodeOursWithLineBreaks)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(JsonOurs)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JsonNlohmann, nlohmann::json)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JsonNlohmann, nlohmann::ordered_json)->Unit(benchmark::kMillisecond);

// glibc raises its trim and mmap thresholds once a large block that it mapped is freed, as happens
// in the program as soon as a large reply body has been decoded. Until then every parse of a 2 MB
// reply gives its heap back to the kernel and faults it in again, and the figures then measure the
// kernel's page faults, in an order that depends on which benchmarks ran before. One large block
// freed up front puts every benchmark in the state the program is in, whatever the filter.
int main(int argc, char** argv) {
  {
    std::unique_ptr<char[]> warm(new char[16 << 20]);
    benchmark::DoNotOptimize(warm.get());
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
