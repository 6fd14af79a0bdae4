// Running the cloud sandbox for a test.
#include "tests/support/CloudSandbox.h"

#include <signal.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/net/HttpRequest.h"
#include "platform/net/WebRequest.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

CloudSandbox::CloudSandbox(const std::string& database, std::vector<std::string> switches)
    : database_(database), switches_(std::move(switches)) {
  program_ = InstallProgram(NUBA_CLOUD_SANDBOX, folder_.Path(), "nuba-cloud-sandbox");
  Start();
}

CloudSandbox::~CloudSandbox() { Stop(); }

void CloudSandbox::Start() {
  if (running_) return;
  const ServerAccount& s = Server();
  setenv("NUBA_SANDBOX_DB_PASSWORD", s.password.c_str(), 1);
  std::vector<std::string> args = {"--database", database_, "--db-server", s.Address(),
                                   "--db-user",  s.user,    "--port",      std::to_string(port_)};
  args.insert(args.end(), switches_.begin(), switches_.end());
  // The output of an earlier run must not pass for this one's.
  std::filesystem::remove(program_ + ".out");
  running_ = std::make_unique<RunningProgram>(program_, args);
  port_ = WaitForListeningPort(*running_, "the cloud sandbox");
}

void CloudSandbox::Stop() {
  if (!running_) return;
  running_->Signal(SIGKILL);
  running_->Wait();
  running_.reset();
}

std::string CloudSandbox::Get(const std::string& target) {
  platform::net::HttpRequest request;
  if (!request.Open("test", Address(), false, "GET", target, "HTTP/1.1"))
    throw std::runtime_error(request.ErrorText());
  request.SetTimeouts(5000, 5000, 5000);
  if (!request.Send() || request.StatusCode() != 200)
    throw std::runtime_error("the cloud sandbox refused " + target + ": " + request.ErrorText());
  std::string body;
  char buffer[4096];
  for (size_t n; (n = request.ReadBody(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
  return body;
}

void CloudSandbox::Control(const std::string& query) { Get("/control?" + query); }

void CloudSandbox::PrependRow(const std::string& text, const std::string& row) {
  Control("prepend_for=" + platform::net::EncodeFormValue(text) +
          "&prepend=" + platform::net::EncodeFormValue(row));
}

std::vector<std::string> CloudSandbox::Statements(bool clear) {
  const std::string all = Get(clear ? "/statements?clear=1" : "/statements");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(all.substr(start, end - start));
  return lines;
}

int CloudSandbox::Pending() { return std::stoi(Get("/pending")); }

int CloudSandbox::Hits() { return std::stoi(Get("/hits")); }

bool CloudSandbox::WaitUntilIdle(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Pending() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::unique_ptr<CloudSandbox> CloudFor(School& school) {
  auto sandbox = std::make_unique<CloudSandbox>(school.Db("Cloud"));
  school.settings["ServidorWeb"] = sandbox->Address();
  school.WriteSettings();
  return sandbox;
}

}  // namespace nuba_test
