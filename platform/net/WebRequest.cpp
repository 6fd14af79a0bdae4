// The request steps of the web clients, on HttpRequest.
#include "platform/net/WebRequest.h"

#include "platform/net/HttpRequest.h"

namespace platform::net {

WebReply SendWebRequest(const WebRequest& r) {
  HttpRequest request;
  const bool get = r.method == "get" || r.method == "put";
  const std::string target = r.path_prefix + (get ? r.path + "?" + r.parameters : r.path);
  if (!request.Open("http sample", r.host, r.secure, get ? "GET" : "POST", target, "HTTP/1.0")) {
    if (r.on_failure) r.on_failure(request.ErrorText());
    return {};
  }
  if (!get) request.SetBody(r.parameters);
  for (const char* header : {"Accept-Language: en\r\n", "Connection: Keep-Alive\r\n",
                             "Content-Type:application/x-www-form-urlencoded\r\n"})
    request.AddHeader(header);
  request.SetTimeouts(r.timeout_ms, r.timeout_ms, r.timeout_ms);
  request.SetOverallTimeout(r.overall_timeout_ms);
  request.SetBodyLimit(r.body_limit);
  request.SetBodyOnlyFor2xx(r.body_only_for_2xx);
  request.SetCaFile(r.ca_file);

  int server_challenges = 0, proxy_challenges = 0;
  for (;;) {
    if (!request.Send()) {
      if (request.BodyTooLarge()) {
        if (r.on_body_too_large) r.on_body_too_large();
      } else if (r.on_failure) {
        r.on_failure(request.ErrorText());
      }
      return {};
    }
    const long status = request.StatusCode();
    if (status == 401) {
      const std::string account = r.account ? r.account() : "";
      request.SetCredentials(account, account);
      if (++server_challenges == 1) continue;
      if (r.on_second_401) r.on_second_401();
    } else if (status == 407) {
      const std::string account = r.account ? r.account() : "";
      request.SetProxyCredentials(account, account);
      if (++proxy_challenges == 1) continue;
    }
    break;
  }

  WebReply reply;
  reply.completed = true;
  reply.status = request.StatusCode();
  // The whole body, as the original read it piece by piece until a read gave nothing; taken in one
  // move, so that a body near the bound is not held twice.
  reply.body = request.TakeBody();
  return reply;
}

std::string EncodeFormValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace platform::net
