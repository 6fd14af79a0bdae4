// FTP sessions: the control connection of our own for commands, libcurl for data transfers.
#include "platform/net/FtpConnection.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/net/FtpControlChannel.h"
#include "platform/net/FtpReplyReader.h"
#include "platform/net/TransferDriver.h"
#include "platform/net/WebRequest.h"
#include "platform/os/Encoding.h"

namespace platform::net {

using detail::FtpControlChannel;
using detail::FtpReply;
using detail::ParseListLine;
using detail::ParseMlsdLine;
using detail::TransferDriver;
using detail::TransferLimits;
using detail::TransferResult;

namespace {

constexpr int kDefaultPort = 21;
// A download keeps at most this much received and not yet read before it pauses the line.
constexpr size_t kReceiveLimit = 64 * 1024;

void GlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// A host name or address of the characters that may stand in a URL unquoted.
bool ValidHostName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// The URL of `name` in the absolute folder `folder`; libcurl changes into the folder with one CWD
// and then names the file alone.
std::string TransferUrl(const std::string& host, int port, const std::string& folder,
                        const std::string& name) {
  std::string path = "%2F";  // the folder is taken from the root, not from the login folder
  bool first = true;
  for (size_t start = 0; start <= folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string segment = folder.substr(start, end - start);
    if (!segment.empty()) {
      path += (first ? "" : "/") + EncodeFormValue(segment);
      first = false;
    }
    start = end + 1;
  }
  return "ftp://" + host + ":" + std::to_string(port) + "/" + path + "/" + EncodeFormValue(name);
}

// A libcurl failure in the platform's numbering.
long CodeOf(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return kFtpErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kFtpErrNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
      return kFtpErrCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_ABORTED_BY_CALLBACK:
      return kFtpErrConnectionAborted;
    case CURLE_URL_MALFORMAT:
      return kFtpErrInvalidParameter;
    default:
      return kFtpErrExtended;  // a refusal of the server: the reply tells why
  }
}

// The numeric address at the other end of `fd`, as libcurl writes its CURLINFO_PRIMARY_IP (an
// IPv4 peer on an IPv6 socket in its IPv4 form); "" when it cannot be read.
std::string PeerAddress(curl_socket_t fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof(peer);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text))) return "";
  } else if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      if (!::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof(text))) return "";
    } else if (!::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text))) {
      return "";
    }
  } else {
    return "";
  }
  return text;
}

}  // namespace

double LocalDateValue(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  // The local wall-clock time read as if it were UTC gives the local day count.
  const double local_seconds = static_cast<double>(timegm(&local));
  constexpr double kDaysFrom1899To1970 = 25569;
  return kDaysFrom1899To1970 + local_seconds / 86400.0;
}

std::string FtpErrorMessage(long code) {
  switch (code) {
    case kFtpErrFileNotFound:
      return "El sistema no puede encontrar el archivo especificado.";
    case kFtpErrNoMoreFiles:
      return platform::os::Ansi("No hay más archivos.");
    case kFtpErrInvalidParameter:
      return platform::os::Ansi("El parámetro no es correcto.");
    case kFtpErrTimeout:
      return platform::os::Ansi("Se agotó el tiempo de espera de la operación");
    case kFtpErrExtended:
      return platform::os::Ansi("El servidor devolvió un error extendido.");
    case kFtpErrNameNotResolved:
      return platform::os::Ansi("No se pudo resolver el nombre o la dirección del servidor");
    case kFtpErrNotConnected:
      return platform::os::Ansi(
          "El identificador está en un estado incorrecto para la operación solicitada");
    case kFtpErrCannotConnect:
      return platform::os::Ansi("No se pudo establecer una conexión con el servidor");
    case kFtpErrConnectionAborted:
      return platform::os::Ansi("La conexión con el servidor terminó de forma anómala");
    default:
      return "Error desconocido";
  }
}

// One transfer: the easy handle, the driver and the bytes crossing between the caller's hook and
// libcurl's callbacks (which only copy bytes and never call the caller).
struct FtpConnection::Transfer {
  CURL* easy = nullptr;
  TransferDriver driver;
  bool upload = false;
  bool listing = false;  // a listing is kept whole, without a pause
  bool opened = false;   // the server accepted the file (or data moved)
  std::string outgoing;  // upload: bytes handed over and not yet taken by libcurl
  size_t taken = 0;
  bool asked = false;  // libcurl asked for data since the last hand-over
  bool end_of_data = false;
  std::string incoming;  // download: bytes received and not yet taken by the caller
  bool paused = false;
  std::string reply, last_reply;
  std::string refused_from, server_address;  // a data connection refused, and the server's address

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
  }

  void Resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  static size_t OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    t.opened = true;
    t.driver.NoteActivity();
    const size_t left = t.outgoing.size() - t.taken;
    if (left == 0) {
      if (t.end_of_data) return 0;
      // The hook hands over the next block; until then the upload waits.
      t.asked = true;
      t.paused = true;
      return CURL_READFUNC_PAUSE;
    }
    const size_t n = std::min(size * count, left);
    std::memcpy(buffer, t.outgoing.data() + t.taken, n);
    t.taken += n;
    if (t.taken == t.outgoing.size()) {
      t.outgoing.clear();
      t.taken = 0;
    }
    return n;
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    t.opened = true;
    t.driver.NoteActivity();
    if (t.listing && t.incoming.size() + size * count > kLongestListing) {
      t.driver.Abort(platform::os::Ansi("el listado es más largo de lo que puede ser un listado"));
      return 0;
    }
    if (!t.listing && t.incoming.size() >= kReceiveLimit) {
      t.paused = true;  // the caller takes what it has first
      return CURL_WRITEFUNC_PAUSE;
    }
    t.incoming.append(data, size * count);
    return size * count;
  }

  // In active mode libcurl accepts the first connection that reaches the port it announced, from
  // wherever it comes, and sends the file to it. Only the server at the other end of the
  // transfer's control connection may have it: any other peer is refused, and the transfer ends.
  static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
    auto& t = *static_cast<Transfer*>(self);
    char* server = nullptr;  // the control connection's peer: accepting leaves it as it was
    if (curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &server) != CURLE_OK) server = nullptr;
    const std::string from = PeerAddress(fd);
    if (server && *server && from == server) return CURL_SOCKOPT_OK;
    t.driver.Shielded([&] {
      t.refused_from = from.empty() ? platform::os::Ansi("una dirección desconocida") : from;
      t.server_address = server && *server ? server : "desconocido";
      t.driver.Abort(platform::os::Ansi("se ha rechazado una conexión de datos de ") +
                     t.refused_from + ": el servidor es " + t.server_address);
    });
    return CURL_SOCKOPT_ERROR;  // libcurl closes it, and ends with CURLE_ABORTED_BY_CALLBACK
  }

  // The server's reply lines: the last complete reply is kept for the error text.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    t.driver.NoteActivity();
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    t.reply += (t.reply.empty() ? "" : "\r\n") + line;
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        (line.size() == 3 || line[3] == ' ')) {
      t.last_reply = t.reply;
      t.reply.clear();
      // 125 and 150 open the data transfer: the file was accepted.
      if (line.compare(0, 3, "125") == 0 || line.compare(0, 3, "150") == 0) t.opened = true;
    }
    return size * count;
  }
};

FtpConnection::FtpConnection() : control_(std::make_unique<FtpControlChannel>()) {}
FtpConnection::~FtpConnection() = default;

void FtpConnection::SetTimeouts(int connect_ms, int silence_ms) {
  connect_ms_ = connect_ms;
  silence_ms_ = silence_ms;
}

void FtpConnection::SetWaitHook(std::function<void()> hook) {
  wait_hook_ = hook;
  control_->SetWaitHook(std::move(hook));
}

bool FtpConnection::Connected() const { return control_->Open(); }

bool FtpConnection::ChannelFailed() {
  using Fault = FtpControlChannel::Fault;
  long code = kFtpErrConnectionAborted;
  switch (control_->Failure()) {
    case Fault::NameNotResolved:
      code = kFtpErrNameNotResolved;
      break;
    case Fault::CannotConnect:
      code = kFtpErrCannotConnect;
      break;
    case Fault::TimedOut:
      code = kFtpErrTimeout;
      break;
    case Fault::BadInput:
      code = kFtpErrInvalidParameter;
      break;
    case Fault::ConnectionLost:
    case Fault::BadReply:
    case Fault::Stopped:
    case Fault::None:
      break;
  }
  error_ = {code, "", control_->FailureText()};
  return false;
}

bool FtpConnection::Refused(const std::string& reply) {
  error_ = {kFtpErrExtended, reply, reply};
  return false;
}

bool FtpConnection::Connect(const std::string& server, const std::string& user,
                            const std::string& password, bool passive) {
  GlobalInit();
  Close();
  const size_t colon = server.find(':');
  host_ = server.substr(0, colon);
  port_ = kDefaultPort;
  if (colon != std::string::npos) {
    const std::string port = server.substr(colon + 1);
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    port_ = digits ? std::stoi(port) : 0;
  }
  if (!ValidHostName(host_) || port_ <= 0 || port_ > 65535) {
    error_ = {kFtpErrNameNotResolved, "", "no es un servidor: " + server};
    return false;
  }
  user_ = user;
  password_ = password;
  passive_ = passive;
  without_mlsd_ = false;
  if (!control_->Connect(host_, port_, connect_ms_, silence_ms_)) {
    if (control_->Failure() == FtpControlChannel::Fault::None) {
      const std::string text = control_->FailureText();
      control_->Close();
      return Refused(text);
    }
    return ChannelFailed();
  }
  FtpReply reply = control_->Command("USER " + user);
  if (reply.code == 331) reply = control_->Command("PASS " + password);
  if (reply.code == 0) return ChannelFailed();
  if (reply.code != 230 && reply.code != 202) {
    control_->Close();
    return Refused(reply.text);
  }
  // Sizes are byte counts: the control connection stays in binary (SIZE is refused in ASCII).
  reply = control_->Command("TYPE I");
  if (reply.code == 0) return ChannelFailed();
  return true;
}

void FtpConnection::Close() { control_->Quit(); }

bool FtpConnection::Simple(const std::string& command) {
  if (!control_->Open()) {
    error_ = {kFtpErrNotConnected, "", platform::os::Ansi("sin conexión")};
    return false;
  }
  const FtpReply reply = control_->Command(command);
  if (reply.code == 0) return ChannelFailed();
  return reply.Positive() || Refused(reply.text);
}

bool FtpConnection::ChangeDirectory(const std::string& directory) {
  return Simple("CWD " + directory);
}

std::optional<std::string> FtpConnection::CurrentDirectory() {
  if (!control_->Open()) {
    error_ = {kFtpErrNotConnected, "", platform::os::Ansi("sin conexión")};
    return std::nullopt;
  }
  // 257 "name" text; a quote inside the name is doubled.
  const FtpReply reply = control_->Command("PWD");
  if (reply.code == 0) {
    ChannelFailed();
    return std::nullopt;
  }
  auto folder = detail::QuotedFolder(reply);
  if (!folder) Refused(reply.text);
  return folder;
}

FtpSize FtpConnection::Size(const std::string& name) {
  FtpSize size;
  if (!control_->Open()) {
    error_ = {kFtpErrNotConnected, "", platform::os::Ansi("sin conexión")};
    return size;
  }
  const FtpReply reply = control_->Command("SIZE " + name);
  if (reply.code == 0) {
    ChannelFailed();
    return size;
  }
  if (const auto bytes = detail::SizeOfReply(reply)) {
    size.state = FtpSize::State::Found;
    size.bytes = *bytes;
    return size;
  }
  Refused(reply.text);
  if (reply.code == 550)
    size.state = FtpSize::State::Missing;  // no such (plain) file
  else if (reply.code >= 500)
    size.state = FtpSize::State::NotTold;  // no SIZE (500, 502), or not for this name (501, 504)
  return size;
}

bool FtpConnection::Rename(const std::string& existing, const std::string& new_name) {
  if (!control_->Open()) return Simple("RNFR");
  const FtpReply reply = control_->Command("RNFR " + existing);
  if (reply.code == 0) return ChannelFailed();
  if (reply.code != 350) return Refused(reply.text);
  return Simple("RNTO " + new_name);
}

bool FtpConnection::Delete(const std::string& name) { return Simple("DELE " + name); }
bool FtpConnection::MakeDirectory(const std::string& directory) {
  return Simple("MKD " + directory);
}
bool FtpConnection::RemoveDirectory(const std::string& directory) {
  return Simple("RMD " + directory);
}

std::optional<std::string> FtpConnection::AbsolutePath(const std::string& remote) {
  if (!remote.empty() && remote[0] == '/') return remote;
  auto current = CurrentDirectory();
  if (!current) return std::nullopt;
  if (current->empty() || current->back() != '/') *current += '/';
  return *current + remote;
}

FtpTransferResult FtpConnection::Run(const std::string& remote, bool binary, const char* listing,
                                     const FtpNextBlock& next_block, const FtpReceived& received) {
  FtpTransferResult result;
  if (!control_->Open()) {
    result.error = error_ = {kFtpErrNotConnected, "", platform::os::Ansi("sin conexión")};
    return result;
  }
  if (remote.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    result.error = error_ = {kFtpErrInvalidParameter, "",
                             platform::os::Ansi("un nombre con un salto de línea o un NUL")};
    return result;
  }
  const auto path = AbsolutePath(remote);
  if (!path) {
    result.error = error_;
    return result;
  }
  const size_t slash = path->rfind('/');
  const std::string url =
      TransferUrl(host_, port_, path->substr(0, slash), path->substr(slash + 1));

  Transfer t;
  t.upload = static_cast<bool>(next_block);
  t.listing = listing != nullptr;
  t.easy = curl_easy_init();
  if (!t.easy) {
    result.error = error_ = {kFtpErrConnectionAborted, "", "el cliente FTP no puede empezar"};
    return result;
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  if (passive_) {
    // The data connection goes to the control connection's address, never to the one a PASV
    // reply names, which could send the file elsewhere.
    curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_FTPPORT, "-");  // listen on the control connection's address
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Transfer::OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms_));
  curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(silence_ms_));
  // Each reply on libcurl's own control connection within the longest wait (whole seconds).
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (silence_ms_ + 999L) / 1000));
  curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  if (t.upload) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
  } else {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (listing) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, listing);
  }

  // The caller's hook: the next block once libcurl took the last one, or the bytes received;
  // while neither is due, the wait hook. The time they take (they may pump messages that run
  // long) is not the server's silence.
  auto between = [&]() {
    if (t.upload && t.asked && t.outgoing.empty() && !t.end_of_data) {
      t.asked = false;
      std::string block;
      if (next_block(block))
        t.outgoing = std::move(block);
      else
        t.end_of_data = true;
      t.Resume();
      t.driver.NoteActivity();
    } else if (!t.upload && !t.listing && !t.incoming.empty()) {
      received(t.incoming, false);
      if (t.incoming.size() < kReceiveLimit) t.Resume();
      t.driver.NoteActivity();
    } else if (wait_hook_) {
      wait_hook_();
    }
    return TransferDriver::Step::kContinue;
  };
  // libcurl waits for the reply that ends a transfer inside one of its steps, as long as the
  // server takes: the wait hook runs meanwhile, and a stop request cuts that wait short.
  auto while_busy = [&]() {
    if (wait_hook_) wait_hook_();
    return TransferDriver::Step::kContinue;
  };
  TransferLimits limits;
  limits.silence = std::chrono::milliseconds(silence_ms_);
  // A listing is kept whole: it must end, however steadily it trickles.
  if (listing) limits.overall = 4 * limits.silence;
  const TransferResult run = t.driver.Run(e, limits, between, while_busy);
  result.opened = t.opened;
  if (!run.Ok()) {
    const bool silent = run.outcome == detail::TransferOutcome::kSilent ||
                        run.outcome == detail::TransferOutcome::kOverdue;
    long code = kFtpErrConnectionAborted;
    if (silent)
      code = kFtpErrTimeout;
    else if (run.outcome == detail::TransferOutcome::kCompleted)
      code = CodeOf(run.code);
    result.error = error_ = {code, t.last_reply, run.error, t.refused_from, t.server_address};
    return result;
  }
  if (t.upload && !t.end_of_data) {
    // An upload cannot end before its data does: the server broke it off.
    result.error =
        error_ = {kFtpErrConnectionAborted, t.last_reply, "la subida ha terminado antes de tiempo"};
    return result;
  }
  if (!t.upload) received(t.incoming, true);
  result.ok = true;
  return result;
}

FtpTransferResult FtpConnection::Upload(const std::string& remote, bool binary,
                                        const FtpNextBlock& next_block) {
  return Run(remote, binary, nullptr, next_block, {});
}

FtpTransferResult FtpConnection::Download(const std::string& remote, bool binary,
                                          const FtpReceived& received) {
  return Run(remote, binary, nullptr, {}, received);
}

std::optional<std::vector<FtpEntry>> FtpConnection::List(const std::string& pattern) {
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string filter = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (filter.empty()) filter = "*";
  std::string text;
  const auto take = [&](std::string& pending, bool) { text.swap(pending); };
  FtpTransferResult listed;
  if (!without_mlsd_) {
    listed = Run(folder, false, "MLSD", {}, take);
    // A server that does not know MLSD (500) or does not offer it (502), as vsftpd, is listed
    // with LIST for the rest of the session.
    const std::string& reply = listed.error.response;
    without_mlsd_ = !listed.ok && listed.error.code == kFtpErrExtended &&
                    (reply.rfind("500", 0) == 0 || reply.rfind("502", 0) == 0);
  }
  if (without_mlsd_) listed = Run(folder, false, "LIST", {}, take);
  if (!listed.ok) return std::nullopt;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<FtpEntry> entries;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FtpEntry entry;
    const bool read = without_mlsd_ ? ParseListLine(line, now, entry) : ParseMlsdLine(line, entry);
    if (read && ::fnmatch(filter.c_str(), entry.name.c_str(), FNM_NOESCAPE) == 0)
      entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform::net
