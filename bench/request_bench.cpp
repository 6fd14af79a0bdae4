// Benchmark of one remote-SQL round trip: ConsultaRemota (encode, request through platform/net,
// decode, parse) against the same GET made with a bare libcurl loop, both against the cloud
// sandbox on loopback, in interleaved rounds (ours, libcurl, ours, ...) of 300 requests each.
// The sandbox's address comes from NUBA_BENCH_SANDBOX ("127.0.0.1:port").
// Usage: request_bench [rounds] (seven unless told).
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Rounds.h"
#include "common/Base64.h"
#include "sync_engine/clsCloud.h"

namespace {

const char* kSentencia = "SELECT * FROM autoescuelas WHERE id = 7";
constexpr int kPeticiones = 300;  // per round and side

std::string Sandbox() {
  const char* s = std::getenv("NUBA_BENCH_SANDBOX");
  return s ? s : "";
}

void Falla() {
  std::fprintf(stderr, "no answer from the sandbox at %s\n", Sandbox().c_str());
  std::exit(1);
}

void ConsultaRemotaIdaYVuelta(int veces) {
  clsCloud cloud;
  cloud.base_url = Sandbox();
  cloud.accion = "/android/test_encrypt_new.php";
  for (int i = 0; i < veces; ++i)
    if (!cloud.ConsultaRemota(kSentencia).entregada) Falla();
}

size_t Guarda(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same request line and headers, one easy handle per request as ours, no decoding.
void CurlDesnudo(int veces) {
  std::string param = Base64().Encode(kSentencia);
  for (size_t p; (p = param.find("\r\n")) != std::string::npos;) param.replace(p, 2, "%0D%0A");
  const std::string url = "http://" + Sandbox() + "/android/test_encrypt_new.php?c=" + param;
  curl_slist* headers = nullptr;
  for (const char* h : {"Accept:", "Accept-Language: en", "Connection: Keep-Alive",
                        "Content-Type:application/x-www-form-urlencoded"})
    headers = curl_slist_append(headers, h);
  for (int i = 0; i < veces; ++i) {
    std::string body;
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "http sample");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Guarda);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    if (rc != CURLE_OK || body.empty()) Falla();
  }
  curl_slist_free_all(headers);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ConsultaRemotaIdaYVuelta(20);  // warm both roads before the first timed round
  CurlDesnudo(20);
  const nuba_bench::Rounds r = nuba_bench::Interleave(
      rounds, [] {}, [] { ConsultaRemotaIdaYVuelta(kPeticiones); },
      [] { CurlDesnudo(kPeticiones); });
  const double por_peticion = 1e6 / kPeticiones;
  std::printf("one SELECT of the school row, medians of %d rounds of %d requests\n", rounds,
              kPeticiones);
  std::printf("  ConsultaRemota: %.0f us a request\n",
              nuba_bench::Rounds::Median(r.ours) * por_peticion);
  std::printf("  bare libcurl:   %.0f us a request\n",
              nuba_bench::Rounds::Median(r.theirs) * por_peticion);
  r.PrintRatio("ConsultaRemota", "libcurl");
  curl_global_cleanup();
  return 0;
}
