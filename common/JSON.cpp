// The JSON values and the reader. The reader keeps its position in one small object and reads by
// recursive descent, each step leaving the position after what it read; no step raises.
#include "common/JSON.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "common/RegistroSubidaTest.h"
#include "common/cStringBuilder.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"

// ---------------------------------------------------------------------------------------------------
// Values

namespace {

[[noreturn]] void RaiseTypeMismatch() {
  throw platform::Error(platform::kErrTypeMismatch, "ValorJson", "Type mismatch");
}

const ValorJson kVacio;

}  // namespace

const ValorJson& ListaJson::Item(long index) const {
  if (index < 1 || index > Count())
    throw platform::Error(platform::kErrSubscriptOutOfRange, "ListaJson", "Subscript out of range");
  return items_[static_cast<size_t>(index - 1)];
}

void ListaJson::Add(ValorJson valor) { items_.push_back(std::move(valor)); }

struct ObjetoJson::Indice {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, long, Hash, std::equal_to<>> posiciones;
};

namespace {
constexpr size_t kMiembrosSinIndice = 16;  // up to this count a scan is faster than hashing
}

ObjetoJson::ObjetoJson() = default;
ObjetoJson::ObjetoJson(const ObjetoJson& other) : miembros_(other.miembros_) {
  if (other.indice_) ConstruyeIndice();
}
ObjetoJson::ObjetoJson(ObjetoJson&&) noexcept = default;
ObjetoJson& ObjetoJson::operator=(const ObjetoJson& other) {
  if (this != &other) *this = ObjetoJson(other);
  return *this;
}
ObjetoJson& ObjetoJson::operator=(ObjetoJson&&) noexcept = default;
ObjetoJson::~ObjetoJson() = default;

void ObjetoJson::ConstruyeIndice() {
  indice_ = std::make_unique<Indice>();
  for (size_t i = 0; i < miembros_.size(); ++i)
    indice_->posiciones.emplace(miembros_[i].first, static_cast<long>(i));
}

long ObjetoJson::Posicion(std::string_view clave) const {
  if (indice_) {
    auto it = indice_->posiciones.find(clave);
    return it == indice_->posiciones.end() ? -1 : it->second;
  }
  for (size_t i = 0; i < miembros_.size(); ++i)
    if (miembros_[i].first == clave) return static_cast<long>(i);
  return -1;
}

const ValorJson* ObjetoJson::Find(std::string_view clave) const {
  long i = Posicion(clave);
  return i < 0 ? nullptr : &miembros_[static_cast<size_t>(i)].second;
}

const ValorJson& ObjetoJson::Item(std::string_view clave) const {
  const ValorJson* v = Find(clave);
  return v ? *v : kVacio;
}

bool ObjetoJson::Add(std::string&& clave, ValorJson&& valor) {
  if (Posicion(clave) >= 0) return false;
  if (indice_) indice_->posiciones.emplace(clave, Count());
  miembros_.emplace_back(std::move(clave), std::move(valor));
  if (!indice_ && miembros_.size() > kMiembrosSinIndice) ConstruyeIndice();
  return true;
}

void ObjetoJson::Reserve(long n) { miembros_.reserve(static_cast<size_t>(std::max(n, 0L))); }

ValorJson ValorJson::Nulo() {
  ValorJson v;
  v.v_ = Null{};
  return v;
}

const std::string& ValorJson::Texto() const {
  if (!EsTexto()) RaiseTypeMismatch();
  return std::get<std::string>(v_);
}
double ValorJson::Numero() const {
  if (!EsNumero()) RaiseTypeMismatch();
  return std::get<double>(v_);
}
bool ValorJson::Logico() const {
  if (!EsLogico()) RaiseTypeMismatch();
  return std::get<bool>(v_);
}
const ObjetoJson& ValorJson::Objeto() const {
  if (!EsObjeto()) RaiseTypeMismatch();
  return std::get<ObjetoJson>(v_);
}
const ListaJson& ValorJson::Lista() const {
  if (!EsLista()) RaiseTypeMismatch();
  return std::get<ListaJson>(v_);
}

// ---------------------------------------------------------------------------------------------------
// The reader

namespace {

std::string errores_json;  // ErroresJson: emptied by each AnalizaJson call

// Descriptions stop being added beyond this size: a text full of faults inside deep nesting would
// otherwise copy "the rest of the text" once per level.
constexpr size_t kErroresMaximo = 1 << 20;

constexpr std::string_view kCrLf = "\r\n";

// How a value step ended. A failure ends the enclosing object or list; a failed conversion does
// too, after the container has described it.
enum class Resultado { kLeido, kFallo, kConversionFallida };

bool EsCaracterDeNumero(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// True when s is a number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool EsNumeroJson(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (i < n && EsDigito(s[i])) {
    while (i < n && EsDigito(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    if (++i >= n || !EsDigito(s[i])) return false;
    while (i < n && EsDigito(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !EsDigito(s[i])) return false;
    while (i < n && EsDigito(s[i])) ++i;
  }
  return i == n;
}

// For a JSON number out of the double's range: true when it is too large, false when too small.
bool EsDemasiadoGrande(std::string_view s) {
  size_t i = s[0] == '-' ? 1 : 0;
  long magnitud = 0;  // decimal exponent of the first non-zero digit, before the exponent part
  bool visto = false, punto = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      punto = true;
    } else if (!visto && s[i] == '0') {
      if (punto) --magnitud;
    } else {
      if (!visto) {
        visto = true;
        if (punto) --magnitud;
      } else if (!punto) {
        ++magnitud;
      }
    }
  }
  long exponente = 0;
  if (i < s.size()) {
    ++i;
    bool negativo = s[i] == '-';
    if (s[i] == '+' || s[i] == '-') ++i;
    for (; i < s.size(); ++i) exponente = std::min(exponente * 10 + (s[i] - '0'), 1000000000L);
    if (negativo) exponente = -exponente;
  }
  return magnitud + exponente > 0;
}

class Lector {
 public:
  explicit Lector(std::string_view texto) : t_(texto) {}

  std::optional<ValorJson> Lee();
  bool Fallo() const { return fallo_; }

 private:
  // The character at the position, or -1 past the end (the text may hold NUL bytes).
  int Caracter() const { return pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_]) : -1; }
  bool AlFinal() const { return pos_ >= t_.size(); }
  std::string_view Resto() const { return t_.substr(std::min(pos_, t_.size())); }
  std::string_view Siguientes20() const { return Resto().substr(0, 20); }
  std::string_view Ultimos20() const { return t_.substr(t_.size() > 20 ? t_.size() - 20 : 0); }

  void Anota(std::initializer_list<std::string_view> piezas);
  void AnotaEnPosicion(std::string_view que, std::string_view detalle);

  void SaltaBlancos();
  bool SiguienteElemento(char cierre);
  ObjetoJson AnalizaObjeto();
  ListaJson AnalizaLista();
  Resultado AnalizaValor(ValorJson& valor);
  std::string AnalizaCadena();
  Resultado AnalizaNumero(ValorJson& valor);
  Resultado AnalizaLogico(ValorJson& valor);
  Resultado AnalizaNulo(ValorJson& valor);
  std::string AnalizaClave();

  std::string_view t_;
  size_t pos_ = 0;                       // 0-based; the descriptions give it 1-based
  int profundidad_ = 0;                  // objects and lists open around the position
  bool abandonada_ = false;              // the nesting bound was passed: the reading ends
  std::string_view conversion_fallida_;  // description of the last failed number conversion
  long miembros_del_ultimo_ = 0;         // member count of the last object read: rows are alike
  cStringBuilder cadena_;                // builds the strings that hold escapes, emptied for each
  bool fallo_ = false;                   // a step met a fault: what was read is not the whole text
};

void Lector::Anota(std::initializer_list<std::string_view> piezas) {
  fallo_ = true;  // every description is of a fault, also those beyond the bound of the text
  if (errores_json.size() >= kErroresMaximo) return;
  for (std::string_view p : piezas) errores_json.append(p);
}

// "<que> at position <n> : <detalle>" CR LF
void Lector::AnotaEnPosicion(std::string_view que, std::string_view detalle) {
  char numero[24];
  auto fin = std::to_chars(numero, numero + sizeof numero, pos_ + 1).ptr;
  Anota({que, " at position ", std::string_view(numero, fin - numero), " : ", detalle, kCrLf});
}

std::optional<ValorJson> Lector::Lee() {
  SaltaBlancos();
  RegistroSubidaTest::EscribeSiAbierto("<<<==============================");
  RegistroSubidaTest::EscribeSiAbierto("\r");
  RegistroSubidaTest::EscribeSiAbierto(t_);
  RegistroSubidaTest::EscribeSiAbierto("==============================>>>");
  // The value is built in its place in the result: moving a finished ValorJson into an optional
  // makes GCC 12 with the sanitizers see an uninitialised member (-Wmaybe-uninitialized).
  std::optional<ValorJson> resultado;
  switch (Caracter()) {
    case '{':
      resultado.emplace(AnalizaObjeto());
      break;
    case '[':
      resultado.emplace(AnalizaLista());
      break;
    default: {
      errores_json = "Invalid JSON";
      if (t_ == "delete-exito") {
        ListaJson lista;
        lista.Add(ValorJson("delete-exito"));
        resultado.emplace(std::move(lista));
      }
    }
  }
  return resultado;
}

// Blanks are CR, LF, TAB, the space, "(" and ")". "//" starts a comment up to the next CR or LF,
// "/*" one up to "*/". A lone "/" or "*" outside a comment passes as a blank.
void Lector::SaltaBlancos() {
  bool inicio = false, en_comentario = false, en_bloque = false;
  for (; pos_ < t_.size(); ++pos_) {
    switch (t_[pos_]) {
      case '\r':
      case '\n':
        if (!en_bloque) inicio = en_comentario = false;
        break;
      case '\t':
      case ' ':
      case '(':
      case ')':
        break;
      case '/':
        if (!en_bloque) {
          if (inicio) {
            inicio = false;
            en_comentario = true;
          } else {
            inicio = true;
            en_comentario = en_bloque = false;
          }
        } else if (inicio) {
          inicio = en_comentario = en_bloque = false;
        }
        break;
      case '*':
        if (inicio) {
          inicio = false;
          en_comentario = en_bloque = true;
        } else {
          inicio = true;
        }
        break;
      default:
        if (!en_comentario) return;
    }
  }
}

// The head of each round of the object and list loops: false when the container ends here (its
// closing bracket, passed, or the end of the text), true when an element follows.
bool Lector::SiguienteElemento(char cierre) {
  SaltaBlancos();
  int c = Caracter();
  if (c == cierre) {
    ++pos_;
    return false;
  }
  if (c == ',') {
    ++pos_;
    SaltaBlancos();
  } else if (AlFinal()) {
    Anota({"Missing '", std::string_view(&cierre, 1), "': ", Ultimos20(), kCrLf});
    return false;
  }
  return true;
}

ObjetoJson Lector::AnalizaObjeto() {
  ObjetoJson objeto;
  SaltaBlancos();
  if (Caracter() != '{') {
    AnotaEnPosicion("Invalid Object", Resto());
    return objeto;
  }
  ++pos_;
  ++profundidad_;
  objeto.Reserve(miembros_del_ultimo_);
  while (SiguienteElemento('}')) {
    std::string clave = AnalizaClave();
    ValorJson valor;
    Resultado r = AnalizaValor(valor);
    if (r == Resultado::kFallo) break;
    if (r == Resultado::kConversionFallida) {
      Anota({conversion_fallida_, ": ", clave, kCrLf});
      break;
    }
    if (!objeto.Add(std::move(clave), std::move(valor))) {
      Anota({"This key is already associated with an element of this collection: ", clave, kCrLf});
      break;
    }
    if (abandonada_) break;
  }
  --profundidad_;
  miembros_del_ultimo_ = objeto.Count();
  return objeto;
}

ListaJson Lector::AnalizaLista() {
  ListaJson lista;
  SaltaBlancos();
  if (Caracter() != '[') {
    AnotaEnPosicion("Invalid Array", Siguientes20());
    return lista;
  }
  ++pos_;
  ++profundidad_;
  while (SiguienteElemento(']')) {
    ValorJson valor;
    Resultado r = AnalizaValor(valor);
    if (r == Resultado::kFallo) break;
    if (r == Resultado::kConversionFallida) {
      Anota({conversion_fallida_, ": ", Siguientes20(), kCrLf});
      break;
    }
    lista.Add(std::move(valor));
    if (abandonada_) break;
  }
  --profundidad_;
  return lista;
}

Resultado Lector::AnalizaValor(ValorJson& valor) {
  SaltaBlancos();
  switch (Caracter()) {
    case '{':
    case '[':
      if (profundidad_ >= kProfundidadMaximaJson) {
        char bound[16];
        auto fin = std::to_chars(bound, bound + sizeof bound, kProfundidadMaximaJson).ptr;
        AnotaEnPosicion(std::string("Nesting deeper than ") + std::string(bound, fin) + " levels",
                        Siguientes20());
        // Every container around ends here too: going on would read each further bracket as a
        // new element of the innermost allowed level, item upon item, through the whole text.
        abandonada_ = true;
        return Resultado::kFallo;
      }
      valor = Caracter() == '{' ? ValorJson(AnalizaObjeto()) : ValorJson(AnalizaLista());
      return Resultado::kLeido;
    case '"':
    case '\'':
      valor = ValorJson(AnalizaCadena());
      return Resultado::kLeido;
    case 't':
    case 'f':
      return AnalizaLogico(valor);
    case 'n':
      return AnalizaNulo(valor);
    default:
      return AnalizaNumero(valor);
  }
}

std::string Lector::AnalizaCadena() {
  SaltaBlancos();
  const char comilla = t_[pos_++];
  // Most strings hold no escape: they are taken in one piece.
  const char paradas[] = {comilla, '\\'};
  size_t fin = t_.find_first_of(std::string_view(paradas, 2), pos_);
  if (fin != std::string_view::npos && t_[fin] == comilla) {
    std::string texto(t_.substr(pos_, fin - pos_));
    pos_ = fin + 1;
    return texto;
  }
  cStringBuilder& sb = cadena_;
  sb.Remove(0, sb.Length());  // keeps the capacity for the next string
  while (pos_ < t_.size()) {
    char c = t_[pos_];
    if (c == comilla) {
      ++pos_;
      return sb.toString();
    }
    if (c != '\\') {
      size_t run = t_.find_first_of(std::string_view(paradas, 2), pos_);
      if (run == std::string_view::npos) run = t_.size();
      sb.Append(t_.substr(pos_, run - pos_));
      pos_ = run;
      continue;
    }
    if (++pos_ >= t_.size()) break;
    switch (t_[pos_]) {
      case '"':
      case '\\':
      case '/':
      case '\'':
        sb.Append(t_[pos_++]);
        break;
      case 'b':
        sb.Append('\b');
        ++pos_;
        break;
      case 'f':
        sb.Append('\f');
        ++pos_;
        break;
      case 'n':
        sb.Append('\n');
        ++pos_;
        break;
      case 'r':
        sb.Append('\r');
        ++pos_;
        break;
      case 't':
        sb.Append('\t');
        ++pos_;
        break;
      case 'u': {
        // The four characters after "u" read as hexadecimal up to the first that is not a digit.
        std::string_view hex = t_.substr(pos_ + 1, 4);
        unsigned code = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
        sb.Append(platform::os::CodePointToCp1252(code));
        pos_ = std::min(pos_ + 5, t_.size());
        break;
      }
      default:
        break;  // the backslash gives nothing; the character is read as an ordinary one
    }
  }
  fallo_ = true;
  return sb.toString();  // the text ended before the closing quote
}

Resultado Lector::AnalizaNumero(ValorJson& valor) {
  SaltaBlancos();
  const size_t inicio = pos_;
  while (pos_ < t_.size() && EsCaracterDeNumero(t_[pos_])) ++pos_;
  if (AlFinal()) {  // nothing converted: the value stays empty
    fallo_ = true;
    return Resultado::kLeido;
  }
  std::string_view s = t_.substr(inicio, pos_ - inicio);
  if (!EsNumeroJson(s)) {
    conversion_fallida_ = "Type mismatch";
    return Resultado::kConversionFallida;
  }
  double numero = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), numero);
  (void)fin;
  if (ec == std::errc::result_out_of_range) {
    if (EsDemasiadoGrande(s)) {
      conversion_fallida_ = "Overflow";
      return Resultado::kConversionFallida;
    }
    numero = s[0] == '-' ? -0.0 : 0.0;  // below the smallest decimal: zero
  }
  valor = ValorJson(numero);
  return Resultado::kLeido;
}

Resultado Lector::AnalizaLogico(ValorJson& valor) {
  std::string_view resto = Resto();
  if (resto.starts_with("true")) {
    valor = ValorJson(true);
    pos_ += 4;
  } else if (resto.starts_with("false")) {
    valor = ValorJson(false);
    pos_ += 5;
  } else {
    AnotaEnPosicion("Invalid Boolean", resto);
    return Resultado::kFallo;
  }
  return Resultado::kLeido;
}

Resultado Lector::AnalizaNulo(ValorJson& valor) {
  if (!Resto().starts_with("null")) {
    AnotaEnPosicion("Invalid null value", Resto());
    return Resultado::kFallo;
  }
  valor = ValorJson::Nulo();
  pos_ += 4;
  return Resultado::kLeido;
}

// A key bare or in either quote, up to a ":" outside quotes. The quotes are not part of it; CR, LF,
// TAB and the space are dropped, also inside quotes; there are no escapes.
std::string Lector::AnalizaClave() {
  SaltaBlancos();
  std::string clave;
  bool en_dobles = false, en_simples = false;
  while (pos_ < t_.size()) {
    char c = t_[pos_];
    if (c == '"' || c == '\'') {
      bool& dentro = c == '"' ? en_dobles : en_simples;
      dentro = !dentro;
      ++pos_;
      if (!dentro) {
        SaltaBlancos();
        if (Caracter() != ':') {
          AnotaEnPosicion("Invalid Key", clave);
          break;
        }
      }
    } else if (c == ':') {
      ++pos_;
      if (!en_dobles && !en_simples) break;
      clave.push_back(c);
    } else {
      if (c != '\r' && c != '\n' && c != '\t' && c != ' ') clave.push_back(c);
      ++pos_;
    }
  }
  return clave;
}

}  // namespace

std::optional<ValorJson> AnalizaJson(std::string_view texto, bool* fallo) {
  errores_json.clear();
  if (fallo) *fallo = false;
  try {
    Lector lector(texto);
    std::optional<ValorJson> valor = lector.Lee();
    if (fallo) *fallo = lector.Fallo();
    return valor;
  } catch (...) {
    if (fallo) *fallo = true;  // memory ran out: nothing had been assigned yet
    return std::nullopt;
  }
}

const std::string& ErroresJson() { return errores_json; }
