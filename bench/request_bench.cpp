// Benchmark of one remote-SQL round trip: ConsultaRemota (encode, request through platform/net,
// decode, parse) against the same GET made with a bare libcurl loop, both against the cloud
// sandbox on loopback. The sandbox's address comes from NUBA_BENCH_SANDBOX ("127.0.0.1:port").
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "common/Base64.h"
#include "sync_engine/clsCloud.h"

namespace {

const char* kSentencia = "SELECT * FROM autoescuelas WHERE id = 7";

std::string Sandbox() {
  const char* s = std::getenv("NUBA_BENCH_SANDBOX");
  return s ? s : "";
}

void ConsultaRemotaIdaYVuelta(benchmark::State& state) {
  clsCloud cloud;
  cloud.base_url = Sandbox();
  cloud.accion = "/android/test_encrypt_new.php";
  for (auto _ : state) {
    RespuestaRemota r = cloud.ConsultaRemota(kSentencia);
    if (!r.entregada) state.SkipWithError("no answer from the sandbox");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(ConsultaRemotaIdaYVuelta)->Unit(benchmark::kMicrosecond);

size_t Guarda(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same request line and headers, one easy handle per request as ours, no decoding.
void CurlDesnudo(benchmark::State& state) {
  std::string param = Base64().Encode(kSentencia);
  for (size_t p; (p = param.find("\r\n")) != std::string::npos;) param.replace(p, 2, "%0D%0A");
  const std::string url = "http://" + Sandbox() + "/android/test_encrypt_new.php?c=" + param;
  curl_slist* headers = nullptr;
  for (const char* h : {"Accept:", "Accept-Language: en", "Connection: Keep-Alive",
                        "Content-Type:application/x-www-form-urlencoded"})
    headers = curl_slist_append(headers, h);
  for (auto _ : state) {
    std::string body;
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "http sample");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Guarda);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(e) != CURLE_OK) state.SkipWithError("no answer from the sandbox");
    curl_easy_cleanup(e);
    benchmark::DoNotOptimize(body);
  }
  curl_slist_free_all(headers);
}
BENCHMARK(CurlDesnudo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
