// Running vsftpd for a test.
#include "tests/support/VsftpdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/Loopback.h"

namespace nuba_test {

namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

bool VsftpdServer::Installed() { return ::access(kProgram, X_OK) == 0; }

VsftpdServer::VsftpdServer() {
  // A free port: vsftpd binds it itself once the probe socket is closed.
  const int probe = ListenOnLoopback(1, port_);
  ::close(probe);
  std::filesystem::create_directories(folder_.File("empty"));
  const std::string config = folder_.File("vsftpd.conf");
  WriteFile(config, "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                        "\nbackground=NO\n"
                        // No root rights needed: no chroot, no change of user.
                        "run_as_launching_user=YES\nseccomp_sandbox=NO\n"
                        "anonymous_enable=YES\nno_anon_password=YES\nanon_root=" +
                        home_.Path() +
                        "\nlocal_enable=NO\nwrite_enable=NO\n"
                        "pasv_enable=YES\nport_enable=YES\n"
                        "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=" +
                        folder_.File("log") + "\nsecure_chroot_dir=" + folder_.File("empty") +
                        "\n");
  running_ = std::make_unique<RunningProgram>(kProgram, std::vector<std::string>{config});
  if (!WaitFor([&] { return Accepts(port_) || !running_->Running(); }) || !running_->Running())
    throw std::runtime_error("vsftpd did not start: " + running_->Output());
}

VsftpdServer::~VsftpdServer() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

std::string VsftpdServer::Log() const { return ReadFile(folder_.File("log")); }

}  // namespace nuba_test
