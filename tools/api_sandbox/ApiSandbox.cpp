// nuba-api-sandbox: a local stand-in for the exam-results web API over HTTPS, for tests. It keeps a
// small store in memory (one API account, users by DNI, tests, questions, exam results with their
// responses), hands out a token at login and asks for it on every other path. It listens on
// 127.0.0.1 only, with the certificate and key it is given. A fault switch, given at start or at
// /control while it runs, makes it fail in one chosen way:
//
//   nuba-api-sandbox --cert FILE --key FILE --account PROGRAM_ID [--port N] [--prefix /PATH]
//                    [--user ID=DNI]... [--test ID=NAME]... [--question ID=TEXT_CODE]...
//                    [--fault NAME] [--delay-ms N]
//   fault: none, 401-once (the next request only), 401-always, 407, 500 (a status member 500),
//          login-error (an error member in answer to a good login), array (an array where an
//          object is expected), not-json, cut (the JSON body cut short at its middle)
//   GET /control?fault=NAME&delay_ms=N     (only those given; never under the prefix)
//   GET /requests                          each request received: method, target, tab, body
//
// The account's password comes from the environment, NUBA_API_PASSWORD, never from the command
// line. Values are read back exactly as a form decoder reads them: "+" as a blank, "%XX" as its
// byte, "&" and "=" as separators; a path is cut at each "/" before its pieces are decoded. The
// port (0: a free one) is printed as "listening on 127.0.0.1:PORT".
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ExamResult {
  int id = 0;
  std::string user_id, test_id, time, created_at;
  bool synced = false;
  std::vector<std::string> responses;  // "question_id=answer"
};

struct Store {
  std::string account, password;
  std::vector<std::string> tokens;   // every token handed out stays valid
  std::map<std::string, int> users;  // DNI → user id
  std::map<std::string, std::string> tests, questions;
  std::vector<ExamResult> results;
  std::string fault = "none";
  int delay_ms = 0;
  std::vector<std::string> requests;
};

std::mutex mutex_store;
Store store;
std::string prefix;

bool ValidFault(const std::string& f) {
  for (const char* name :
       {"none", "401-once", "401-always", "407", "500", "login-error", "array", "not-json", "cut"})
    if (f == name) return true;
  return false;
}

std::string Decode(const std::string& text, bool plus_is_blank) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus_is_blank) {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
               std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "a=1&b=2" as a form decoder reads it; a name given twice keeps its first value.
std::map<std::string, std::string> Form(const std::string& text) {
  std::map<std::string, std::string> form;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (!pair.empty())
      form.emplace(Decode(pair.substr(0, eq), true),
                   eq == std::string::npos ? "" : Decode(pair.substr(eq + 1), true));
    start = end + 1;
  }
  return form;
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(Decode(path.substr(start, end - start), false));
    start = end + 1;
  }
  return parts;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ResultJson(const ExamResult& r) {
  std::string responses = "[";
  for (const auto& resp : r.responses) responses += (responses.size() > 1 ? "," : "") + Json(resp);
  return "{\"id\":" + std::to_string(r.id) + ",\"user_id\":" + Json(r.user_id) +
         ",\"test_id\":" + Json(r.test_id) + ",\"time\":" + Json(r.time) +
         ",\"created_at\":" + Json(r.created_at) + ",\"synced\":" + (r.synced ? "true" : "false") +
         ",\"responses\":" + responses + "]}";
}

ExamResult* FindResult(const std::string& id) {
  for (auto& r : store.results)
    if (std::to_string(r.id) == id) return &r;
  return nullptr;
}

struct Answer {
  int status = 200;
  std::string body;
};

const Answer kNotFound{404, "{\"error\":\"not found\"}"};

// The API itself, on the store (locked by the caller). `parts` is the path without the prefix.
Answer Api(const std::string& method, const std::vector<std::string>& parts,
           const std::map<std::string, std::string>& form) {
  if (method == "POST" && parts == std::vector<std::string>{"users", "login"}) {
    const auto id = form.find("api_user[id_programa]");
    const auto pw = form.find("api_user[password]");
    if (id == form.end() || pw == form.end() || id->second != store.account ||
        pw->second != store.password)
      return {200, "{\"error\":\"Usuario o contraseña incorrectos\"}"};
    if (store.fault == "login-error") return {200, "{\"error\":\"cuenta bloqueada\"}"};
    store.tokens.push_back("tok-" + std::to_string(store.tokens.size() + 1));
    return {200, "{\"authentication_token\":" + Json(store.tokens.back()) + "}"};
  }
  if (parts.empty() || parts[0].rfind("api_", 0) != 0) return kNotFound;
  const auto token = form.find("auth_token");
  bool known = false;
  for (const auto& t : store.tokens) known = known || (token != form.end() && token->second == t);
  if (!known) return {403, "{\"error\":\"invalid token\"}"};
  if (store.fault == "500") return {500, "{\"status\":500,\"error\":\"Internal Server Error\"}"};

  const std::vector<std::string> p(parts.begin() + 1, parts.end());
  auto Is = [&](std::initializer_list<const char*> shape) {
    if (p.size() != shape.size()) return false;
    size_t i = 0;
    for (const char* s : shape) {
      if (std::string(s) != "*" && p[i] != s) return false;
      ++i;
    }
    return true;
  };
  auto Value = [&](const char* name) {
    const auto v = form.find(name);
    return v == form.end() ? std::string() : v->second;
  };
  if (method == "GET" && Is({"exam_results", "find"})) {
    for (const auto& r : store.results)
      if (r.user_id == Value("user_id") && r.test_id == Value("test_id") &&
          r.time == Value("time") && r.created_at == Value("created_at"))
        return {200, "{\"exam_result\":" + ResultJson(r) + "}"};
    return {200, "[]"};
  }
  if (method == "POST" && Is({"exam_results", ""})) {
    ExamResult r;
    r.id = static_cast<int>(store.results.size()) + 1;
    r.user_id = Value("user_id");
    r.test_id = Value("test_id");
    r.time = Value("time");
    r.created_at = Value("created_at");
    store.results.push_back(r);
    return {201, "{\"exam_result_id\":" + std::to_string(r.id) + "}"};
  }
  if (method == "POST" && Is({"responses"})) {
    ExamResult* r = FindResult(Value("exam_result_id"));
    if (!r) return kNotFound;
    r->responses.push_back(Value("question_id") + "=" + Value("answer"));
    return {201, "{\"exam_result_id\":" + std::to_string(r->id) + "}"};
  }
  if (method == "GET" && Is({"exam_results", "out_of_sync"})) {
    std::string list = "[";
    for (const auto& r : store.results)
      if (!r.synced) list += (list.size() > 1 ? "," : "") + ResultJson(r);
    return {200, "{\"exam_results\":" + list + "]}"};
  }
  if (method == "GET" && Is({"exam_results", "*", "sync"})) {
    const ExamResult* r = FindResult(p[1]);
    return r ? Answer{200, ResultJson(*r)} : kNotFound;
  }
  if (method == "POST" && Is({"exam_results", "*", "mark_as_synced"})) {
    ExamResult* r = FindResult(p[1]);
    if (!r) return kNotFound;
    r->synced = true;
    return {200, ResultJson(*r)};
  }
  if (method == "GET" && Is({"tests", "*"})) {
    const auto t = store.tests.find(p[1]);
    if (t == store.tests.end()) return kNotFound;
    return {200, "{\"id\":" + p[1] + ",\"name\":" + Json(t->second) + "}"};
  }
  if (method == "GET" && Is({"users", "*"})) {
    const auto u = store.users.find(p[1]);
    if (u == store.users.end()) return kNotFound;
    return {200, "{\"user_id\":" + std::to_string(u->second) + "}"};
  }
  if (method == "GET" && Is({"questions", "*"})) {
    const auto q = store.questions.find(p[1]);
    if (q == store.questions.end()) return kNotFound;
    return {200, "{\"text_code\":" + Json(q->second) + "}"};
  }
  return kNotFound;
}

void Service(const httplib::Request& req, httplib::Response& res) {
  const size_t q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
  int delay_ms = 0;
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_store);
    store.requests.push_back(req.method + " " + req.target + "\t" + req.body);
    delay_ms = store.delay_ms;
    const std::string fault = store.fault;
    if (fault == "401-once" || fault == "401-always") {
      if (fault == "401-once") store.fault = "none";
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"api\"");
      answer = {401, "{\"error\":\"unauthorized\"}"};
    } else if (fault == "407") {
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      answer = {407, "{\"error\":\"proxy\"}"};
    } else if (path.rfind(prefix + "/", 0) != 0) {
      answer = kNotFound;
    } else {
      answer = Api(req.method, Segments(path.substr(prefix.size())),
                   Form(req.method == "POST" ? req.body : query));
      if (fault == "array") answer.body = "[" + answer.body + "]";
      if (fault == "not-json") answer.body = "<html><body>Service Unavailable</body></html>";
      if (fault == "cut") answer.body.resize(answer.body.size() / 2);
    }
  }
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  res.status = answer.status;
  res.set_content(answer.body, "application/json");
}

const char* Argument(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::cerr << "api sandbox: " << argv[i] << " needs a value\n";
    std::exit(2);
  }
  return argv[++i];
}

// "KEY=VALUE" split at its first "=".
std::pair<std::string, std::string> Pair(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    std::cerr << "api sandbox: " << text << " is not KEY=VALUE\n";
    std::exit(2);
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cert") {
      cert = Argument(i, argc, argv);
    } else if (a == "--key") {
      key = Argument(i, argc, argv);
    } else if (a == "--account") {
      store.account = Argument(i, argc, argv);
    } else if (a == "--port") {
      port = std::atoi(Argument(i, argc, argv));
    } else if (a == "--prefix") {
      prefix = Argument(i, argc, argv);
    } else if (a == "--user") {
      const auto [id, dni] = Pair(Argument(i, argc, argv));
      store.users[dni] = std::atoi(id.c_str());
    } else if (a == "--test") {
      const auto [id, name] = Pair(Argument(i, argc, argv));
      store.tests[id] = name;
    } else if (a == "--question") {
      const auto [id, text] = Pair(Argument(i, argc, argv));
      store.questions[id] = text;
    } else if (a == "--fault") {
      store.fault = Argument(i, argc, argv);
      if (!ValidFault(store.fault)) {
        std::cerr << "api sandbox: unknown fault " << store.fault << "\n";
        return 2;
      }
    } else if (a == "--delay-ms") {
      store.delay_ms = std::atoi(Argument(i, argc, argv));
    } else {
      std::cerr << "api sandbox: unknown argument " << a << "\n";
      return 2;
    }
  }
  if (cert.empty() || key.empty() || store.account.empty()) {
    std::cerr << "api sandbox: --cert, --key and --account are required\n";
    return 2;
  }
  const char* password = std::getenv("NUBA_API_PASSWORD");
  store.password = password ? password : "";

  httplib::SSLServer https(cert.c_str(), key.c_str());
  if (!https.is_valid()) {
    std::cerr << "api sandbox: cannot use the certificate " << cert << "\n";
    return 1;
  }
  https.Get("/control", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_store);
    if (req.has_param("fault")) {
      if (!ValidFault(req.get_param_value("fault"))) {
        res.status = 400;
        return;
      }
      store.fault = req.get_param_value("fault");
    }
    if (req.has_param("delay_ms"))
      store.delay_ms = std::atoi(req.get_param_value("delay_ms").c_str());
    res.set_content("ok\n", "text/plain");
  });
  https.Get("/requests", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_store);
    std::string all;
    for (const auto& r : store.requests) all += r + "\n";
    res.set_content(all, "text/plain");
  });
  https.Get(R"(/.*)", Service);
  https.Post(R"(/.*)", Service);

  if (port == 0) {
    port = https.bind_to_any_port("127.0.0.1");
  } else if (!https.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "api sandbox: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << port << std::endl;
  return https.listen_after_bind() ? 0 : 1;
}
