// HTTP exchanges on libcurl, run by the transfer driver in short steps, so that the time-outs
// count silence on the line in milliseconds, as the connect, send and receive time-outs of the
// programs' original HTTP client did.
#include "platform/net/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/net/TransferDriver.h"
#include "platform/os/Encoding.h"

namespace platform::net {

namespace {

// How long an exchange in progress may go on after a stop request.
constexpr std::chrono::milliseconds kStopGrace{1000};

void GlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

std::string HeaderName(const std::string& line) {
  std::string name = line.substr(0, line.find(':'));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The request target with every byte that may not stand on a request line percent-encoded.
std::string EncodeTarget(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size() + 16);
  if (path.empty() || path[0] != '/') out += '/';
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "name" or "name:port" with a port of digits only; nothing else may stand in a host.
bool ValidHost(const std::string& host) {
  if (host.empty()) return false;
  const size_t colon = host.find(':');
  const std::string name = host.substr(0, colon);
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  if (colon == std::string::npos) return true;
  const std::string port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (unsigned char c : port)
    if (!std::isdigit(c)) return false;
  return true;
}

// The system's store when a test named one; empty: libcurl's built-in file and folder.
struct SystemAuthorities {
  std::string file, folder;
};
SystemAuthorities& SystemStore() {
  static SystemAuthorities store;
  return store;
}

}  // namespace

void SetSystemAuthorities(const std::string& file, const std::string& folder) {
  SystemStore() = {file, folder};
}

struct HttpRequest::Curl {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  detail::TransferDriver driver;
  bool post = false;
  char error[CURL_ERROR_SIZE] = {};
  ~Curl() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

bool HttpRequest::Open(const std::string& agent, const std::string& host, bool secure,
                       const std::string& verb, const std::string& path,
                       const std::string& version) {
  GlobalInit();
  curl_.reset();
  if (!ValidHost(host)) {
    error_ = "no es un servidor: " + host;
    return false;
  }
  auto curl = std::make_unique<Curl>();
  curl->easy = curl_easy_init();
  if (!curl->easy) {
    error_ = "el cliente HTTP no puede empezar";
    return false;
  }
  CURL* e = curl->easy;
  const std::string url = std::string(secure ? "https://" : "http://") + host + EncodeTarget(path);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curl->error);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const SystemAuthorities& store = SystemStore();
      !store.file.empty() || !store.folder.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, store.file.empty() ? nullptr : store.file.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, store.folder.empty() ? nullptr : store.folder.c_str());
  }
  if (verb == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (verb == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl->post = true;
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* self) -> size_t {
        auto* r = static_cast<HttpRequest*>(self);
        const size_t n = size * count;
        r->curl_->driver.NoteActivity();
        const bool taken = r->curl_->driver.Shielded([&] { r->TakeBody(data, n); });
        return taken && !r->curl_->driver.Aborted() ? n : 0;
      });
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(
      e, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* self) -> size_t {
        auto* r = static_cast<HttpRequest*>(self);
        const size_t n = size * count;
        r->curl_->driver.NoteActivity();
        return r->curl_->driver.Shielded([&] { r->TakeHeaderLine(std::string(data, n)); }) ? n : 0;
      });
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  // No accepted types: curl's own "Accept: */*" is left out.
  headers_ = {"Accept:"};
  curl_ = std::move(curl);
  error_.clear();
  return true;
}

void HttpRequest::AddHeader(const std::string& line) {
  std::string header = line;
  while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
  const std::string name = HeaderName(header);
  std::erase_if(headers_, [&](const std::string& h) { return HeaderName(h) == name; });
  headers_.push_back(header);
}

void HttpRequest::SetTimeouts(int connect_ms, int receive_ms, int send_ms) {
  connect_ms_ = connect_ms;
  receive_ms_ = receive_ms;
  send_ms_ = send_ms;
}

void HttpRequest::SetCaFile(const std::string& path) {
  if (!curl_ || path.empty()) return;
  curl_easy_setopt(curl_->easy, CURLOPT_CAINFO, path.c_str());
  // libcurl would still search the system's folder of authorities beside the file: the file
  // alone decides.
  curl_easy_setopt(curl_->easy, CURLOPT_CAPATH, nullptr);
}

void HttpRequest::SetBody(std::string body) { body_out_ = std::move(body); }

void HttpRequest::SetCredentials(const std::string& user, const std::string& password) {
  if (!curl_) return;
  // Basic, sent with the request itself: the resend after a challenge carries the credentials,
  // with no further round trip to find a scheme.
  curl_easy_setopt(curl_->easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl_->easy, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl_->easy, CURLOPT_PASSWORD, password.c_str());
}

void HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
  if (!curl_) return;
  curl_easy_setopt(curl_->easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  curl_easy_setopt(curl_->easy, CURLOPT_PROXYUSERNAME, user.c_str());
  curl_easy_setopt(curl_->easy, CURLOPT_PROXYPASSWORD, password.c_str());
}

bool HttpRequest::Send() {
  if (!curl_) {
    error_ = platform::os::Ansi("la petición no está abierta");
    return false;
  }
  CURL* e = curl_->easy;
  if (curl_->headers) curl_slist_free_all(curl_->headers);
  curl_->headers = nullptr;
  for (const auto& h : headers_) curl_->headers = curl_slist_append(curl_->headers, h.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, curl_->headers);
  if (curl_->post) {
    // A POST always states its body, also an empty one.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_out_.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_out_.data());
  }
  if (connect_ms_ > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms_));
  body_in_.clear();
  reply_headers_.clear();
  body_in_.shrink_to_fit();
  body_too_large_ = false;
  read_ = 0;
  status_ = 0;
  curl_->error[0] = '\0';

  detail::TransferLimits limits;
  limits.silence = std::chrono::milliseconds(std::max(receive_ms_, send_ms_));
  limits.overall = std::chrono::milliseconds(std::max(overall_ms_, 0));
  // A stop lets the exchange in hand end with its answer (the caller marks a record by it), then
  // cuts a server that is slower than that: the program still ends within 2 s of the stop.
  limits.stop_grace = kStopGrace;
  const detail::TransferResult result = curl_->driver.Run(e, limits);
  if (!result.Ok()) {
    // libcurl's own account of a failed transfer says more than the bare code.
    const bool curl_failed = result.outcome == detail::TransferOutcome::kCompleted;
    error_ = curl_failed && curl_->error[0] ? curl_->error : result.error;
    // Nothing of a failed exchange is read: a partial or oversized body is no reply.
    body_in_.clear();
    body_in_.shrink_to_fit();
    return false;
  }
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  status_ = code;
  error_.clear();
  return true;
}

void HttpRequest::TakeBody(const char* data, size_t size) {
  detail::TransferDriver& driver = curl_->driver;
  if (body_only_2xx_) {
    long code = 0;
    curl_easy_getinfo(curl_->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) return;
  }
  if (body_in_.empty()) {
    // Room for the announced length at once (no doubling on the way), within the limit.
    curl_off_t announced = -1;
    curl_easy_getinfo(curl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<unsigned long long>(announced) <= body_limit_)
      body_in_.reserve(static_cast<size_t>(announced));
  }
  if (size > body_limit_ - body_in_.size()) {
    body_too_large_ = true;
    driver.Abort(platform::os::Ansi("la respuesta ocupa más de ") + std::to_string(body_limit_) +
                 " bytes");
    return;
  }
  body_in_.append(data, size);
}

void HttpRequest::TakeHeaderLine(const std::string& line) {
  // A status line opens the headers of a new response (after a 100 Continue, say): only the last
  // response's headers are kept.
  if (line.rfind("HTTP/", 0) == 0) reply_headers_.clear();
  if (reply_headers_.size() + line.size() <= kHeadersLimit) reply_headers_ += line;
}

std::optional<std::string> HttpRequest::ReplyHeader(const std::string& name) const {
  const std::string wanted = HeaderName(name);
  std::optional<std::string> value;
  for (size_t start = 0, end; (end = reply_headers_.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = reply_headers_.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.rfind("HTTP/", 0) == 0 || HeaderName(line) != wanted)
      continue;
    const size_t first = line.find_first_not_of(" \t", colon + 1);
    value = first == std::string::npos ? "" : line.substr(first);
  }
  return value;
}

size_t HttpRequest::ReadBody(char* buffer, size_t size) {
  const size_t n = std::min(size, body_in_.size() - read_);
  std::memcpy(buffer, body_in_.data() + read_, n);
  read_ += n;
  return n;
}

std::string HttpRequest::TakeBody() {
  std::string rest = read_ == 0 ? std::move(body_in_) : body_in_.substr(read_);
  body_in_ = std::string();
  read_ = 0;
  return rest;
}

}  // namespace platform::net
