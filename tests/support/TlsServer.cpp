// Starting and stopping the second test servers through scripts/mariadb-sandbox.
#include "tests/support/TlsServer.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/support/TempFolder.h"

namespace nuba_test {
namespace {

struct RunningServer {
  TempFolder folder;
  TlsServer server;
  long pid = 0;
  std::string data_folder;

  ~RunningServer() {
    if (pid <= 0) return;
    kill(static_cast<pid_t>(pid), SIGTERM);
    // Not our child (the script's shell started it): wait for it to go by polling.
    for (int i = 0; i < 100 && kill(static_cast<pid_t>(pid), 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::system(("rm -rf '" + data_folder + "'").c_str());
  }
};

// Runs `script` with bash after sourcing the sandbox script; its output goes to `log`.
void RunSandboxScript(const std::string& script, const std::string& log) {
  const std::string command = "bash -c \"$(cat <<'EOS'\nsource '" NUBA_SOURCE_DIR
                              "/scripts/mariadb-sandbox' && " +
                              script + "\nEOS\n)\" > '" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the TLS test script failed: " + ReadFile(log));
}

// Starts a server with the sandbox script after `setup` (which may make files in the folder and
// set the script's variables for the server), then runs `after` (with the script's variables of
// the running server); "{folder}" in either stands for the server's folder.
std::unique_ptr<RunningServer> Start(const std::string& setup, const std::string& after = "") {
  auto running = std::make_unique<RunningServer>();
  const std::string dir = running->folder.Path();
  std::string prepared = setup + " nuba_mariadb_start && " + (after.empty() ? "" : after + " && ");
  for (size_t at = 0; (at = prepared.find("{folder}", at)) != std::string::npos;)
    prepared.replace(at, 8, dir);
  RunSandboxScript(prepared +
                       "echo \"$NUBA_TEST_MYSQL_PORT $NUBA_MARIADB_PID "
                       "$NUBA_TEST_MYSQL_PASSWORD $NUBA_MARIADB_DIR\" > '" +
                       dir + "/server'",
                   dir + "/start.log");
  std::ifstream in(dir + "/server");
  int port = 0;
  in >> port >> running->pid >> running->server.password >> running->data_folder;
  running->server.address = "127.0.0.1:" + std::to_string(port);
  running->server.user = "nuba_admin";
  return running;
}

}  // namespace

void MakeTlsCertificates(const std::string& folder, const std::string& authority) {
  std::filesystem::create_directories(folder);
  RunSandboxScript("nuba_tls_certs '" + folder + "' '" + authority + "'", folder + "/certs.log");
}

void MakeRefusedCertificates(const std::string& folder) {
  RunSandboxScript("nuba_tls_refused_certs '" + folder + "'", folder + "/refused.log");
}

const TlsServer& StartTlsServer() {
  static const std::unique_ptr<RunningServer> running = [] {
    auto started = Start(
        "nuba_tls_certs '{folder}/certs' && nuba_tls_certs '{folder}/other' && "
        "NUBA_MARIADB_TLS_DIR='{folder}/certs'");
    started->server.ca_file = started->folder.Path() + "/certs/ca.pem";
    started->server.other_ca = started->folder.Path() + "/other/ca.pem";
    return started;
  }();
  return running->server;
}

const TlsServer& StartNoBackslashEscapesServer() {
  static const std::unique_ptr<RunningServer> running =
      Start("NUBA_MARIADB_SQL_MODE=NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION");
  return running->server;
}

const TlsServer& StartForcedCharacterSetServer() {
  static const std::unique_ptr<RunningServer> running = [] {
    auto started = Start(
        "NUBA_MARIADB_OPTIONS='--character-set-client-handshake=OFF --character-set-server=gbk "
        "--collation-server=gbk_chinese_ci'",
        "mariadb --no-defaults --socket=\"$NUBA_TEST_MYSQL_SOCKET\" -uroot -e \""
        "SET GLOBAL init_connect = 'SET NAMES big5'; "
        "CREATE USER 'nuba_plain'@'127.0.0.1' IDENTIFIED BY '$NUBA_TEST_MYSQL_PASSWORD'; "
        "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, INDEX, ALTER, LOCK TABLES, "
        "CREATE TEMPORARY TABLES ON *.* TO 'nuba_plain'@'127.0.0.1'\"");
    started->server.plain_user = "nuba_plain";
    return started;
  }();
  return running->server;
}

}  // namespace nuba_test
