// Running the exam-results API sandbox for a test.
#include "tests/support/ApiSandbox.h"

#include <signal.h>

#include <filesystem>
#include <stdexcept>

#include "platform/net/HttpRequest.h"
#include "tests/support/TlsServer.h"

namespace nuba_test {

namespace {

// The certificates of every sandbox of the test program, made at the first use: a good authority
// with its certificate for 127.0.0.1 and the refused ones, and a certificate of another authority.
const std::string& Certificates() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsCertificates(folder.File("good"));
    MakeRefusedCertificates(folder.File("good"));
    MakeTlsCertificates(folder.File("other"), "nuba other CA");
    MakeTlsCertificates(folder.File("third"), "nuba third CA");
    return folder.Path();
  }();
  return path;
}

// The certificate shown and its key.
std::pair<std::string, std::string> CertificateFiles(ApiCertificate c) {
  const std::string good = Certificates() + "/good/";
  switch (c) {
    case ApiCertificate::kOtherAuthority:
      return {Certificates() + "/other/server-cert.pem", Certificates() + "/other/server-key.pem"};
    case ApiCertificate::kThirdAuthority:
      return {Certificates() + "/third/server-cert.pem", Certificates() + "/third/server-key.pem"};
    case ApiCertificate::kExpired:
      return {good + "expired-cert.pem", good + "server-key.pem"};
    case ApiCertificate::kOtherHost:
      return {good + "otherhost-cert.pem", good + "server-key.pem"};
    case ApiCertificate::kGood:
      break;
  }
  return {good + "server-cert.pem", good + "server-key.pem"};
}

}  // namespace

std::string ApiSandbox::CaFile() { return Certificates() + "/good/ca.pem"; }

std::string ApiSandbox::OtherCaFile() { return Certificates() + "/other/ca.pem"; }

ApiSandbox::ApiSandbox(const std::string& account, const std::string& password,
                       std::vector<std::string> switches, ApiCertificate certificate) {
  const std::string program = InstallProgram(NUBA_API_SANDBOX, folder_.Path(), "nuba-api-sandbox");
  const auto [cert, key] = CertificateFiles(certificate);
  setenv("NUBA_API_PASSWORD", password.c_str(), 1);
  std::vector<std::string> args = {"--cert", cert, "--key", key, "--account", account};
  args.insert(args.end(), switches.begin(), switches.end());
  running_ = std::make_unique<RunningProgram>(program, args);
  port_ = WaitForListeningPort(*running_, "the API sandbox");
}

ApiSandbox::~ApiSandbox() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

std::string ApiSandbox::Get(const std::string& target) {
  platform::net::HttpRequest request;
  if (!request.Open("test", Address(), true, "GET", target, "HTTP/1.1"))
    throw std::runtime_error(request.ErrorText());
  request.SetCaFile(CaFile());
  request.SetTimeouts(5000, 5000, 5000);
  if (!request.Send() || request.StatusCode() != 200)
    throw std::runtime_error("the API sandbox refused " + target + ": " + request.ErrorText());
  std::string body;
  char buffer[4096];
  for (size_t n; (n = request.ReadBody(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
  return body;
}

void ApiSandbox::Control(const std::string& query) { Get("/control?" + query); }

std::vector<std::string> ApiSandbox::Requests() {
  const std::string all = Get("/requests");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(all.substr(start, end - start));
  return lines;
}

}  // namespace nuba_test
