// One HTTP exchange in the steps the programs take with it: open it for a host, verb and path,
// add headers, set the time-outs, send (and send again after an authentication challenge), read
// the status and the body. Certificates are always verified; a CA file may be named.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

class HttpRequest {
 public:
  // Far above any real reply, and a bound on what a broken or hostile server can make us hold.
  static constexpr size_t kDefaultBodyLimit = size_t{256} << 20;
  static constexpr int kDefaultOverallTimeoutMs = 5 * 60 * 1000;

  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Prepares the request. `host` is "name" or "name:port" (the port defaults to 80, or 443 when
  // `secure`). `path` is sent as the request target: bytes that may not stand on a request line
  // (controls such as CR and LF, blanks, bytes above 0x7F) are percent-encoded ("%0D%0A"),
  // everything else, "%" included, goes unchanged. The proxy comes from the environment
  // (http_proxy, no_proxy), as the system configures it. False when the host is unusable or the
  // HTTP client cannot start.
  bool Open(const std::string& agent, const std::string& host, bool secure, const std::string& verb,
            const std::string& path, const std::string& version);
  // Adds "Name: value" (a CR LF at its end is dropped), replacing a header of the same name.
  void AddHeader(const std::string& line);
  // Time-outs in milliseconds: establishing the connection, and the longest silence while the
  // request is sent or the reply received.
  void SetTimeouts(int connect_ms, int receive_ms, int send_ms);
  // The longest time of one Send however steadily data comes (the time-outs above count only
  // silence), and the largest body accepted: a longer exchange or a larger body fails.
  void SetOverallTimeout(int overall_ms) { overall_ms_ = overall_ms; }
  void SetBodyLimit(size_t bytes) { body_limit_ = bytes; }
  // Keeps the body only of a reply whose status is 2xx: any other body is dropped as it comes, so
  // that an error page (however large) never turns a status into a failed exchange.
  void SetBodyOnlyFor2xx(bool only) { body_only_2xx_ = only; }
  // A PEM file of certificate authorities trusted in place of the system's store, not beside it
  // (empty: the system's store). `path` is a name of this machine (UTF-8), passed unconverted.
  void SetCaFile(const std::string& path);
  void SetBody(std::string body);
  // User and password answered to the server's authentication challenge (Basic), or to the
  // proxy's (whichever scheme it offers).
  void SetCredentials(const std::string& user, const std::string& password);
  void SetProxyCredentials(const std::string& user, const std::string& password);

  // Sends the request and receives the whole reply. False when the exchange did not complete:
  // no connection, a time-out, a broken reply. May be called again for the same request.
  bool Send();
  // The status of the last completed exchange; 0 before one.
  long StatusCode() const { return status_; }
  // What made the last Send fail, for diagnosis.
  const std::string& ErrorText() const { return error_; }
  // Whether the last Send failed because the body passed its limit.
  bool BodyTooLarge() const { return body_too_large_; }
  // The reply's header lines of the last completed exchange, CR LF after each, status line
  // first; and the value of the last header named `name` (case ignored) among them.
  const std::string& ReplyHeaders() const { return reply_headers_; }
  std::optional<std::string> ReplyHeader(const std::string& name) const;
  // Copies up to `size` further bytes of the body into `buffer`; 0 at its end.
  size_t ReadBody(char* buffer, size_t size);
  // The rest of the body at once, moved out rather than copied (a large body is not held twice);
  // nothing is left to read.
  std::string TakeBody();

 private:
  struct Curl;
  // Appends a piece of the body, or aborts the transfer when it would pass the limit.
  void TakeBody(const char* data, size_t size);
  // Keeps one header line of the reply, up to a bound that no real reply's headers reach.
  void TakeHeaderLine(const std::string& line);
  static constexpr size_t kHeadersLimit = 64 * 1024;
  std::unique_ptr<Curl> curl_;
  std::vector<std::string> headers_;
  std::string body_out_;
  std::string body_in_;
  std::string reply_headers_;
  size_t read_ = 0;
  long status_ = 0;
  int connect_ms_ = 0, receive_ms_ = 0, send_ms_ = 0;
  int overall_ms_ = kDefaultOverallTimeoutMs;
  size_t body_limit_ = kDefaultBodyLimit;
  bool body_too_large_ = false;
  bool body_only_2xx_ = false;
  std::string error_;
};

// The system's store of certificate authorities that a request without a CA file trusts: a PEM
// file and a folder of hashed certificates in place of libcurl's built-in ones, for tests that
// need a store of their own; both empty (the default) keep the built-in ones.
void SetSystemAuthorities(const std::string& file, const std::string& folder);

}  // namespace platform::net
