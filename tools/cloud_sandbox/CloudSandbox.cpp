// nuba-cloud-sandbox: a local stand-in for the maker's remote-SQL web service. A GET (or POST)
// with parameter "c", the Base64 of one SQL statement, runs the statement on a MariaDB database;
// the reply is the Base64 of a JSON array of row objects, or of "delete-exito" after a DELETE.
// It listens on 127.0.0.1 only. Switches, given at start or at /control while it runs, make it
// ask for a password, answer another status, send empty or broken bodies, or answer late:
//
//   nuba-cloud-sandbox --database NAME [--db-server HOST:PORT] [--db-user USER] [--port N]
//                      [--status N] [--body normal|empty|not-base64|not-json|page] [--run 1|0]
//                      [--delay-ms N] [--auth USER:PASSWORD] [--fault-at N] [--refuse TEXT]
//                      [--max-request-line N] [--fault-for TEXT] [--web-server apache|nginx]
//   GET /control?status=500&body=empty&run=0&delay_ms=2000&auth=user:pw   (only those given)
//   fault_at=N: status, body, run and delay apply to the N-th request from now on only (1: the
//   next); the requests before it are answered normally, and after it the switches are normal.
//   fault_for=TEXT: the switches above hit only statements that hold TEXT; with fault_at=N only
//   the N-th of them from now on, without it every one (a statement refused for its data is
//   refused on every try). The others are answered normally.
//   body=html: an error page as the web server writes one for the status; body=notice: a PHP
//   notice printed before the Base64 (display_errors on); body=drop: the service goes down
//   before answering (the process ends, its connections reset).
//   web_server=apache|nginx: every error answer of the service (and of its HTTP library, which
//   refuses a request line over 8192 characters itself) carries that server's page, as
//   Apache 2.4 and nginx 1.22 write them in Debian's defaults; without it only 413, 414 and 431
//   carry one, Apache's, and body=html gives Apache's page. refuse=TEXT: every statement that holds
//   TEXT is answered 500 and not run, the others as usual, until refuse= (empty) is given.
//   prepend_for=TEXT&prepend=ROW: the list of rows that answers a statement holding TEXT gets
//   the JSON text ROW as its first item, so that a test can give the engine one row no table
//   could hold (an id that is a list); prepend_for= (empty) ends it.
//   max_request_line=N: a request whose request line is longer than N characters is answered
//   414 (URI too long) with the HTML page a web server sends, and neither recorded nor run, as a
//   web server's bound on it does (about 8 KB on common servers); 0 (the default) sets no bound
//   beyond the HTTP library's own 8 KB one, which answers the same way.
//   body=page: the answer is a web server's HTML error page for its status (with status=413, say),
//   in place of the service's Base64 (body=html is the same).
//   GET /statements        the statements received, one a line; ?clear=1 empties the list
//   GET /pending           how many requests are being answered (a late answer's statement has
//                          run once its request is no longer counted)
//   GET /hits              how many requests the switches of a one-off or fault_for fault hit
//                          (counted as the fault is chosen, before any delay)
//
// The database password comes from the environment, NUBA_SANDBOX_DB_PASSWORD, never from the
// command line. The port (0: a free one) is printed as "listening on 127.0.0.1:PORT".
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Base64.h"
#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/os/Encoding.h"

namespace {

// What the service does with each request; changed at /control while it runs.
struct Conducta {
  int status = 200;             // the status of every answer of the service
  std::string body = "normal";  // normal, empty, not-base64, not-json, page
  bool run = true;              // whether statements are carried out
  int delay_ms = 0;             // wait before answering
  std::string auth;             // "user:password" to ask for with a 401 challenge; empty: none
  int fault_at = 0;             // > 0: the switches above (but auth) hit only that request
  std::string refuse;           // a statement holding this text is refused; empty: none
  std::string prepend_for;      // a statement holding this text gets `prepend` as its first row
  std::string prepend;
  size_t max_request_line = 0;  // a longer request line is answered 414; 0: no bound
  std::string fault_for;        // the switches above hit only statements holding this text
  std::string web_server;       // whose error pages: apache, nginx; empty: empty bodies
};

std::mutex mutex_conducta;
Conducta conducta;

std::atomic<int> aciertos{0};  // requests that a chosen fault hit

// The behaviour for the next request, whose statement is `sentencia`; a one-off fault counts
// down (over the statements holding fault_for, when given) and then returns to normal.
Conducta ParaEstaPeticion(const std::string& sentencia) {
  std::lock_guard<std::mutex> lock(mutex_conducta);
  const bool elegida =
      conducta.fault_for.empty() || sentencia.find(conducta.fault_for) != std::string::npos;
  if (conducta.fault_at <= 0 && conducta.fault_for.empty()) return conducta;
  Conducta normal;
  normal.auth = conducta.auth;
  normal.refuse = conducta.refuse;
  normal.prepend_for = conducta.prepend_for;
  normal.prepend = conducta.prepend;
  normal.max_request_line = conducta.max_request_line;
  normal.web_server = conducta.web_server;
  if (!elegida) return normal;
  if (conducta.fault_at <= 0) {  // every statement holding fault_for
    ++aciertos;
    return conducta;
  }
  if (--conducta.fault_at > 0) return normal;
  const Conducta fallo = conducta;
  conducta = normal;
  ++aciertos;
  return fallo;
}

std::mutex mutex_bd;  // one database connection serves every request in turn
platform::db::Connection bd;
std::string cadena_bd;

std::mutex mutex_registro;
std::vector<std::string> sentencias;
std::atomic<int> en_curso{0};  // requests inside Servicio

bool AplicaAjuste(Conducta& c, const std::string& clave, const std::string& valor) {
  try {
    if (clave == "status") {
      c.status = std::stoi(valor);
    } else if (clave == "body") {
      if (valor != "normal" && valor != "empty" && valor != "not-base64" && valor != "not-json" &&
          valor != "html" && valor != "page" && valor != "notice" && valor != "drop")
        return false;
      c.body = valor;
    } else if (clave == "run") {
      c.run = valor != "0";
    } else if (clave == "delay_ms") {
      c.delay_ms = std::stoi(valor);
    } else if (clave == "auth") {
      c.auth = valor;
    } else if (clave == "fault_at") {
      c.fault_at = std::stoi(valor);
    } else if (clave == "refuse") {
      c.refuse = valor;
    } else if (clave == "prepend_for") {
      c.prepend_for = valor;
    } else if (clave == "prepend") {
      c.prepend = valor;
    } else if (clave == "max_request_line") {
      c.max_request_line = std::stoul(valor);
    } else if (clave == "fault_for") {
      c.fault_for = valor;
    } else if (clave == "web_server") {
      if (valor != "apache" && valor != "nginx" && !valor.empty()) return false;
      c.web_server = valor;
    } else {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// UTF-8 of one Windows-1252 byte as its Unicode code point.
char32_t CodePoint(unsigned char byte) {
  const std::string u = platform::os::Cp1252ToUtf8(std::string(1, static_cast<char>(byte)));
  const auto* p = reinterpret_cast<const unsigned char*>(u.data());
  if (u.size() == 1) return p[0];
  if (u.size() == 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
}

// A JSON string, as a PHP service writes one: everything beyond ASCII as \u escapes.
std::string CadenaJson(const std::string& texto) {
  std::string out = "\"";
  char buffer[8];
  for (unsigned char c : texto) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(CodePoint(c)));
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ValorJsonDe(const platform::db::Value& v) {
  using Kind = platform::db::Value::Kind;
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Empty:
      return "null";
    case Kind::Integer:
    case Kind::Decimal:
      return v.ToText();
    default:
      return CadenaJson(v.ToText());
  }
}

bool EsDelete(const std::string& sentencia) {
  size_t i = sentencia.find_first_not_of(" \t\r\n(");
  if (i == std::string::npos) return false;
  std::string palabra = sentencia.substr(i, 6);
  for (auto& ch : palabra) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return palabra == "DELETE";
}

// Runs the statement; the JSON text of the answer. Raises platform::Error when it fails.
std::string Ejecuta(const std::string& sentencia) {
  std::lock_guard<std::mutex> lock(mutex_bd);
  for (int intento = 0;; ++intento) {
    try {
      if (bd.State() != platform::db::adStateOpen) {
        bd.ConnectionString = cadena_bd;
        bd.Open();
      }
      platform::db::Recordset rs;
      rs.Open(sentencia, bd);
      if (rs.FieldCount() == 0) return EsDelete(sentencia) ? "delete-exito" : "[]";
      std::string json = "[";
      for (; !rs.EOF(); rs.MoveNext()) {
        if (json.size() > 1) json += ",";
        json += "{";
        for (int i = 0; i < rs.FieldCount(); ++i) {
          if (i) json += ",";
          json += CadenaJson(rs.FieldName(i)) + ":" + ValorJsonDe(rs.Fields(i));
        }
        json += "}";
      }
      return json + "]";
    } catch (const platform::Error& e) {
      // A lost link is opened again once; anything else is the statement's own fault.
      if (e.Number() != platform::kErrProviderFailure || intento > 0) throw;
      if (bd.State() == platform::db::adStateOpen) bd.Close();
    }
  }
}

// The parameter `nombre` of a query text ("a=1&c=..."), percent-decoded and "+" read as a blank,
// as a PHP service reads it: the value is everything after the first "=", padding included.
std::string Parametro(const std::string& consulta, const std::string& nombre) {
  for (size_t inicio = 0; inicio <= consulta.size();) {
    size_t fin = consulta.find('&', inicio);
    if (fin == std::string::npos) fin = consulta.size();
    const std::string par = consulta.substr(inicio, fin - inicio);
    if (par.rfind(nombre + "=", 0) == 0) {
      std::string valor;
      for (size_t i = nombre.size() + 1; i < par.size(); ++i) {
        if (par[i] == '+') {
          valor += ' ';
        } else if (par[i] == '%' && i + 2 < par.size() && std::isxdigit(par[i + 1]) &&
                   std::isxdigit(par[i + 2])) {
          valor += static_cast<char>(std::stoi(par.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          valor += par[i];
        }
      }
      return valor;
    }
    inicio = fin + 1;
  }
  return "";
}

bool Autorizada(const httplib::Request& req, const std::string& cuenta) {
  if (cuenta.empty()) return true;
  const std::string cabecera = req.get_header_value("Authorization");
  if (cabecera.rfind("Basic ", 0) != 0) return false;
  try {
    return Base64().Decode(cabecera.substr(6)) == cuenta;
  } catch (const platform::Error&) {
    return false;
  }
}

// The server's bound on the request line ("GET target HTTP/1.0"), checked before the service
// sees the request.
bool LineaDemasiadoLarga(const httplib::Request& req) {
  std::lock_guard<std::mutex> lock(mutex_conducta);
  const size_t linea = req.method.size() + 1 + req.target.size() + 1 + req.version.size();
  return conducta.max_request_line > 0 && linea > conducta.max_request_line;
}

std::string ServidorWeb() {
  std::lock_guard<std::mutex> lock(mutex_conducta);
  return conducta.web_server;
}

// The reason phrase of a status as the web server names it.
std::string Razon(int status, const std::string& servidor) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return servidor == "nginx" ? "Authorization Required" : "Unauthorized";
    case 413:
      return servidor == "nginx" ? "Request Entity Too Large" : "Content Too Large";
    case 414:
      return servidor == "nginx" ? "Request-URI Too Large" : "Request-URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return servidor == "nginx" ? "Service Temporarily Unavailable" : "Service Unavailable";
    default:
      return status >= 200 && status < 300 ? "OK" : "Error";
  }
}

// The error page of `status` as Apache 2.4 and nginx 1.22 write theirs in Debian's defaults.
std::string PaginaError(int status, const std::string& servidor) {
  if (status >= 200 && status < 300)  // a page where the script's reply should be
    return "<!DOCTYPE html>\n<html><head><title>Apache2 Debian Default Page: It works</title>"
           "</head>\n<body><h1>It works!</h1></body></html>\n";
  const std::string razon = Razon(status, servidor);
  const std::string titulo = std::to_string(status) + " " + razon;
  if (servidor == "nginx")
    return "<html>\r\n<head><title>" + titulo + "</title></head>\r\n<body>\r\n<center><h1>" +
           titulo + "</h1></center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
  std::string texto =
      "The server encountered an internal error or\nmisconfiguration and was "
      "unable to complete\nyour request.";
  if (status == 414)
    texto = "The requested URL's length exceeds the capacity\nlimit for this server.<br />\n";
  else if (status == 413)
    texto =
        "The requested resource does not allow request data with GET requests, or the "
        "amount of data provided in\nthe request exceeds the capacity limit.";
  else if (status == 503)
    texto =
        "The server is temporarily unable to service your\nrequest due to maintenance "
        "downtime or capacity\nproblems. Please try again later.";
  return "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" + titulo +
         "</title>\n</head><body>\n<h1>" + razon + "</h1>\n<p>" + texto +
         "</p>\n<hr>\n<address>Apache/2.4.62 (Debian) Server at 127.0.0.1 Port 80</address>\n"
         "</body></html>\n";
}

// The page of the web server the service stands behind (Apache's when none is named) for an
// error status in place of the service's answer: plain HTML, never Base64.
std::string PaginaDeError(int status) {
  const std::string servidor = ServidorWeb();
  return PaginaError(status, servidor.empty() ? "apache" : servidor);
}

// What PHP prints before the script's own output when display_errors is on (HTML errors, as
// under a web server).
constexpr const char* kAvisoPhp =
    "<br />\n<b>Notice</b>:  Undefined index: id in "
    "<b>/var/www/html/android/test_encrypt_new.php</b> on line <b>12</b><br />\n";

void Servicio(const httplib::Request& req, httplib::Response& res) {
  ++en_curso;
  struct Fin {
    ~Fin() { --en_curso; }
  } fin;
  if (LineaDemasiadoLarga(req)) {
    res.status = 414;
    res.set_content(PaginaDeError(414), "text/html");
    return;
  }
  const Base64 base64;
  std::string sentencia;
  bool legible = true;
  try {
    // httplib's own reading of the parameters stops a value at its next "=": the padding.
    const size_t q = req.target.find('?');
    const std::string consulta =
        req.method == "POST" ? req.body : (q == std::string::npos ? "" : req.target.substr(q + 1));
    sentencia = base64.Decode(Parametro(consulta, "c"));  // line breaks are dropped
  } catch (const platform::Error&) {
    legible = false;
  }
  const Conducta c = ParaEstaPeticion(sentencia);
  if (c.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
  if (!Autorizada(req, c.auth)) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"nubalink\"");
    res.set_content("", "text/html");
    return;
  }
  if (!legible) {
    res.status = 400;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_registro);
    sentencias.push_back(sentencia);
  }
  if (!c.refuse.empty() && sentencia.find(c.refuse) != std::string::npos) {
    res.status = 500;
    return;
  }
  std::string respuesta = "[]";
  // The service going down before its answer: a statement it ran stays run.
  auto Cae = [&] {
    std::cout.flush();
    std::_Exit(3);
  };
  if (c.body == "drop" && !c.run) Cae();
  if (c.run) {
    try {
      respuesta = Ejecuta(sentencia);
    } catch (const platform::Error& e) {
      std::cerr << "sandbox: " << platform::os::Cp1252ToUtf8(e.Description()) << "\n";
      res.status = 500;
      return;
    }
    if (!c.prepend_for.empty() && sentencia.find(c.prepend_for) != std::string::npos &&
        respuesta.front() == '[')
      respuesta = "[" + c.prepend + (respuesta == "[]" ? "" : ",") + respuesta.substr(1);
  }
  if (c.body == "drop") Cae();
  res.status = c.status;
  // The coder shapes text for a query string; a body carries the plain "+".
  auto EnBase64 = [&](const std::string& texto) {
    std::string b = base64.Encode(texto);
    for (size_t p; (p = b.find("%2B")) != std::string::npos;) b.replace(p, 3, "+");
    return b;
  };
  std::string cuerpo;
  if (c.body == "normal") {
    cuerpo = EnBase64(respuesta);
  } else if (c.body == "not-base64") {
    cuerpo = "esto no es base64";
  } else if (c.body == "not-json") {
    cuerpo = EnBase64("<html>esto no es JSON</html>");  // valid Base64 of an error page
  } else if (c.body == "html" || c.body == "page") {
    cuerpo = PaginaDeError(c.status);
  } else if (c.body == "notice") {
    cuerpo = kAvisoPhp + EnBase64(respuesta);
  }
  res.set_content(cuerpo, "text/html");
}

// The options, as --help prints them.
constexpr const char* kUso =
    "usage: nuba-cloud-sandbox --database NAME [--db-server HOST:PORT] [--db-user USER] [--port "
    "N]\n"
    "                          [switches]\n"
    "A local stand-in for the remote-SQL web service, on 127.0.0.1 only: a GET with parameter c\n"
    "(the Base64 of one SQL statement) runs the statement on the MariaDB database NAME.\n"
    "  --database NAME        the database the statements run on (required)\n"
    "  --db-server HOST:PORT  its MariaDB server (default 127.0.0.1:3306)\n"
    "  --db-user USER         the account on it (default root); its password comes from the\n"
    "                         environment variable NUBA_SANDBOX_DB_PASSWORD, never from here\n"
    "  --port N               the port to listen on (default 0: a free one); the port is printed\n"
    "                         as \"listening on 127.0.0.1:PORT\"\n"
    "Switches that make it fail for tests (also at /control?name=value while it runs):\n"
    "  --status N  --body normal|empty|not-base64|not-json|page  --run 1|0  --delay-ms N\n"
    "  --body html|notice|drop  --auth USER:PASSWORD  --fault-at N  --fault-for TEXT\n"
    "  --refuse TEXT  --max-request-line N  --web-server apache|nginx\n"
    "  GET /statements (?clear=1) lists the statements received; GET /pending counts those\n"
    "  being answered.\n";

const char* Argumento(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::cerr << "sandbox: " << argv[i] << " needs a value\n";
    std::exit(2);
  }
  return argv[++i];
}

}  // namespace

int main(int argc, char** argv) {
  std::string servidor = "127.0.0.1:3306", usuario = "root", base;
  int puerto = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUso;
      return 0;
    }
    if (a == "--database") {
      base = Argumento(i, argc, argv);
    } else if (a == "--db-server") {
      servidor = Argumento(i, argc, argv);
    } else if (a == "--db-user") {
      usuario = Argumento(i, argc, argv);
    } else if (a == "--port") {
      puerto = std::atoi(Argumento(i, argc, argv));
    } else if (a.rfind("--", 0) == 0) {
      std::string clave = a.substr(2);
      for (auto& ch : clave)
        if (ch == '-') ch = '_';
      if (!AplicaAjuste(conducta, clave, Argumento(i, argc, argv))) {
        std::cerr << "sandbox: bad switch " << a << "\n";
        return 2;
      }
    } else {
      std::cerr << "sandbox: unknown argument " << a << " (--help lists the options)\n";
      return 2;
    }
  }
  if (base.empty()) {
    std::cerr << "sandbox: --database is required (--help lists the options)\n";
    return 2;
  }
  const char* clave = std::getenv("NUBA_SANDBOX_DB_PASSWORD");
  using platform::db::QuoteConnectionValue;
  cadena_bd = "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + QuoteConnectionValue(servidor) +
              ";DATABASE=" + QuoteConnectionValue(base) + ";UID=" + QuoteConnectionValue(usuario) +
              ";PWD=" + QuoteConnectionValue(clave ? clave : "") + ";OPTION=16427";
  try {
    bd.ConnectionString = cadena_bd;
    bd.Open();
  } catch (const platform::Error& e) {
    std::cerr << "sandbox: cannot open the database: "
              << platform::os::Cp1252ToUtf8(e.Description()) << "\n";
    if (!clave || !*clave)
      std::cerr << "sandbox: no password was given: put the password of " << usuario
                << " in the environment variable NUBA_SANDBOX_DB_PASSWORD\n";
    return 1;
  }

  httplib::Server http;
  http.Get("/control", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_conducta);
    Conducta nueva = conducta;
    for (const auto& [clave, valor] : req.params)
      if (!AplicaAjuste(nueva, clave, valor)) {
        res.status = 400;
        res.set_content("bad switch " + clave + "\n", "text/plain");
        return;
      }
    conducta = nueva;
    res.set_content("ok\n", "text/plain");
  });
  http.Get("/statements", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_registro);
    std::string todas;
    for (const auto& s : sentencias) todas += s + "\n";
    if (req.get_param_value("clear") == "1") sentencias.clear();
    res.set_content(todas, "text/plain");
  });
  http.Get("/pending", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(en_curso.load()) + "\n", "text/plain");
  });
  http.Get("/hits", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(aciertos.load()) + "\n", "text/plain");
  });
  http.Get(R"(/.*)", Servicio);
  http.Post(R"(/.*)", Servicio);
  // The HTTP library answers a request line over its own bound (8 KB) with 414 itself, before the
  // service sees it: that answer, like every "too large" one sent without a body (and every error
  // answer without one, once a web server is named), gets the page a web server sends with it.
  const httplib::Server::HandlerWithResponse pagina = [](const httplib::Request&,
                                                         httplib::Response& res) {
    const bool demasiado_grande = res.status == 413 || res.status == 414 || res.status == 431;
    if (!res.body.empty() || (!demasiado_grande && ServidorWeb().empty()))
      return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(PaginaDeError(res.status), "text/html");
    return httplib::Server::HandlerResponse::Handled;
  };
  http.set_error_handler(pagina);

  if (puerto == 0) {
    puerto = http.bind_to_any_port("127.0.0.1");
  } else if (!http.bind_to_port("127.0.0.1", puerto)) {
    puerto = -1;
  }
  if (puerto <= 0) {
    std::cerr << "sandbox: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << puerto << std::endl;
  return http.listen_after_bind() ? 0 : 1;
}
