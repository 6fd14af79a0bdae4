// The exam-results web API for one test: tools/api_sandbox run as a real program on a free
// loopback port over HTTPS, with a certificate of a throw-away authority that the tests make once,
// and its fault switch changed while it runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

// Which certificate the sandbox shows. Only kGood is one that a client trusting CaFile() for
// 127.0.0.1 accepts; kOtherAuthority is one for 127.0.0.1 of OtherCaFile()'s authority, and
// kThirdAuthority one of an authority whose file no test hands out.
enum class ApiCertificate { kGood, kOtherAuthority, kExpired, kOtherHost, kThirdAuthority };

class ApiSandbox {
 public:
  // `switches` as the program takes them, beyond its certificate and account:
  // {"--user", "7=12345678Z", "--fault", "500"}. `password` is the API account's.
  explicit ApiSandbox(const std::string& account, const std::string& password,
                      std::vector<std::string> switches = {},
                      ApiCertificate certificate = ApiCertificate::kGood);
  ~ApiSandbox();
  ApiSandbox(const ApiSandbox&) = delete;
  ApiSandbox& operator=(const ApiSandbox&) = delete;

  // "127.0.0.1:port", the API host as base_url names it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The authority that signed the good certificate.
  static std::string CaFile();
  // The authority that signed the kOtherAuthority certificate.
  static std::string OtherCaFile();
  // Changes switches while it runs: "fault=401-always&delay_ms=900".
  void Control(const std::string& query);
  // The requests received so far: "METHOD target\tbody".
  std::vector<std::string> Requests();

 private:
  std::string Get(const std::string& target);

  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

}  // namespace nuba_test
