// The one request routine of the programs' web clients: the remote-SQL web service and the
// exam-results API send every request through it. Both take the same steps in the same order;
// what differs between them (scheme and port, a path prefix, what a second 401 empties) is given
// as parameters.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/net/HttpRequest.h"

namespace platform::net {

struct WebRequest {
  // "name" or "name:port". Without a port: 80 for HTTP, 443 for HTTPS.
  std::string host;
  bool secure = false;
  // Put in front of the path ("" or "/prefix"); for a GET, in front of path + "?" + parameters.
  std::string path_prefix;
  std::string path;
  // "get" and "put", exactly so, send a GET with the parameters after "?"; anything else sends a
  // POST with them as the body.
  std::string method;
  std::string parameters;
  // Each of connect, send and receive may last this long.
  int timeout_ms = 15000;
  // The longest time of one send however steadily data comes, and the largest body accepted: a
  // longer exchange or a larger body is a request that failed.
  int overall_timeout_ms = HttpRequest::kDefaultOverallTimeoutMs;
  size_t body_limit = HttpRequest::kDefaultBodyLimit;
  // The body is kept only under a 2xx status; under any other it is dropped unread (the status
  // alone is the answer), so that an error page neither counts against `body_limit` nor reaches
  // the caller.
  bool body_only_for_2xx = false;
  // A PEM file of the authority that signed the server's certificate (empty: the system's).
  // Certificates are always verified.
  std::string ca_file;
  // The account answered to a 401 or a 407 (as user name and as password), read at each
  // challenge, so that a missing one fails only when it is needed.
  std::function<std::string()> account;
  // Runs on the second 401 of the request: what the caller's token empties.
  std::function<void()> on_second_401;
  // Runs when the request failed because the body passed `body_limit`.
  std::function<void()> on_body_too_large;
  // Runs when no exchange completed for any other reason (no connection, a time-out, a broken
  // reply), with what made it fail.
  std::function<void(const std::string& why)> on_failure;
};

struct WebReply {
  bool completed = false;  // an HTTP exchange completed, whatever its status
  long status = 0;
  std::string body;  // read whatever the status, unless body_only_for_2xx
};

// Sends `request` with the agent "http sample", HTTP/1.0, the headers "Accept-Language: en",
// "Connection: Keep-Alive" and "Content-Type:application/x-www-form-urlencoded". A 401 or a 407 is
// answered once with the account and the request sent again; after a second one its status is the
// answer (its body read only without body_only_for_2xx). Nothing is shown or logged.
WebReply SendWebRequest(const WebRequest& request);

// One value for a form parameter or a path segment (of an HTTP or an FTP address): every byte but
// letters, digits and "-._~" percent-encoded (a blank as "%20"), so the server reads back the same
// text.
std::string EncodeFormValue(const std::string& value);

}  // namespace platform::net
