// The JSON values and the reader. The reader keeps its position in one small object and reads by
// recursive descent, each step leaving the position after what it read; no step raises.
#include "common/JSON.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include "common/RegistroResultadosSubida.h"
#include "common/cStringBuilder.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"

// ---------------------------------------------------------------------------------------------------
// The blocks of the containers.

namespace json_detalle {

template <typename T>
Bloque<T>::Bloque(const Bloque& otro) {
  const size_t n = otro.size();
  if (n == 0) return;
  Capacidad(n);
  try {
    for (size_t i = 0; i < n; ++i, ++p_->n) new (Items() + i) T(otro[i]);
  } catch (...) {
    for (size_t i = 0; i < p_->n; ++i) Items()[i].~T();
    std::free(p_);
    throw;
  }
}

template <typename T>
Bloque<T>::~Bloque() {
  if (!p_) return;
  for (size_t i = 0; i < p_->n; ++i) Items()[i].~T();
  std::free(p_);
}

// Sets the room to n items (n at least the count). The items move with their bytes.
template <typename T>
void Bloque<T>::Capacidad(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  void* nuevo = std::realloc(static_cast<void*>(p_), sizeof(Cabecera) + n * sizeof(T));
  if (!nuevo) throw std::bad_alloc();
  const bool primero = !p_;
  p_ = static_cast<Cabecera*>(nuevo);
  if (primero) {
    p_->n = 0;
    p_->extra = nullptr;
  }
  p_->capacidad = static_cast<uint32_t>(n);
}

template <typename T>
void Bloque<T>::push_back(T&& item) {
  if (!p_ || p_->n == p_->capacidad) Capacidad(p_ ? size_t{p_->capacidad} * 2 : 4);
  new (Items() + p_->n) T(std::move(item));
  ++p_->n;
}

template <typename T>
void Bloque<T>::reserve(size_t n) {
  if (n > 0 && (!p_ || n > p_->capacidad)) Capacidad(n);
}

template <typename T>
void Bloque<T>::shrink_to_fit() {
  if (!p_ || p_->n == p_->capacidad) return;
  if (p_->n == 0 && !p_->extra) {
    std::free(p_);
    p_ = nullptr;
    return;
  }
  Capacidad(p_->n);
}

}  // namespace json_detalle

// ---------------------------------------------------------------------------------------------------
// Texts

CadenaJson::CadenaJson(std::string_view texto) {
  const size_t n = texto.size();
  if (n <= kCorta) {
    if (n) std::memcpy(b_, texto.data(), n);
    b_[kLongitud] = static_cast<unsigned char>(n);
    return;
  }
  if (n >> 48) throw std::bad_alloc();
  char* datos = new char[n];
  std::memcpy(datos, texto.data(), n);
  const uint64_t longitud = n;
  std::memcpy(b_, &datos, sizeof datos);
  std::memcpy(b_ + 8, &longitud, 6);  // the low six bytes (little-endian)
  b_[kLongitud] = kLarga;
}

CadenaJson::CadenaJson(CadenaJson&& otra) noexcept {
  std::memcpy(b_, otra.b_, sizeof b_);
  otra.b_[kLongitud] = 0;
}

CadenaJson& CadenaJson::operator=(CadenaJson otra) noexcept {
  unsigned char t[sizeof b_];
  std::memcpy(t, b_, sizeof b_);
  std::memcpy(b_, otra.b_, sizeof b_);
  std::memcpy(otra.b_, t, sizeof b_);
  return *this;
}

CadenaJson::~CadenaJson() {
  if (!Larga()) return;
  char* datos;
  std::memcpy(&datos, b_, sizeof datos);
  delete[] datos;
}

std::string_view CadenaJson::Vista() const {
  if (!Larga()) return std::string_view(reinterpret_cast<const char*>(b_), b_[kLongitud]);
  const char* datos;
  uint64_t longitud = 0;
  std::memcpy(&datos, b_, sizeof datos);
  std::memcpy(&longitud, b_ + 8, 6);
  return std::string_view(datos, longitud);
}

// ---------------------------------------------------------------------------------------------------
// Values

namespace {

[[noreturn]] void RaiseTypeMismatch() {
  throw platform::Error(platform::kErrTypeMismatch, "ValorJson", "No coinciden los tipos");
}

const ValorJson kVacio;

}  // namespace

const ValorJson& ListaJson::Item(long index) const {
  if (index < 1 || index > Count())
    throw platform::Error(platform::kErrSubscriptOutOfRange, "ListaJson",
                          "Sub\355ndice fuera del intervalo");
  return items_[static_cast<size_t>(index - 1)];
}

void ListaJson::Add(ValorJson valor) { items_.push_back(std::move(valor)); }
void ListaJson::Reserve(long n) { items_.reserve(static_cast<size_t>(std::max(n, 0L))); }
void ListaJson::Ajusta() { items_.shrink_to_fit(); }

// Open addressing: each slot holds a member's position + 1, or 0 when free; at most half are used.
struct ObjetoJson::Indice {
  std::unique_ptr<uint32_t[]> ranuras;
  size_t mascara = 0;  // the slot count - 1 (a power of two - 1)
};

namespace {

constexpr size_t kMiembrosSinIndice = 16;  // up to this count a scan is faster than hashing

size_t Hash(std::string_view s) { return std::hash<std::string_view>()(s); }

}  // namespace

ObjetoJson::ObjetoJson(const ObjetoJson& otro) : miembros_(otro.miembros_) {
  if (otro.indice()) ConstruyeIndice();
}

ObjetoJson& ObjetoJson::operator=(const ObjetoJson& otro) {
  if (this != &otro) *this = ObjetoJson(otro);
  return *this;
}

ObjetoJson& ObjetoJson::operator=(ObjetoJson&& otro) noexcept {
  if (this != &otro) {
    BorraIndice();
    miembros_ = std::move(otro.miembros_);
  }
  return *this;
}

ObjetoJson::~ObjetoJson() { BorraIndice(); }

void ObjetoJson::BorraIndice() {
  if (Indice* ix = indice()) {
    delete ix;
    miembros_.set_extra(nullptr);
  }
}

// Room for twice the members (at least 64 slots), every member entered.
void ObjetoJson::ConstruyeIndice() {
  size_t ranuras = 64;
  while (ranuras < 2 * miembros_.size() + 2) ranuras *= 2;
  auto nuevo = std::make_unique<Indice>();
  nuevo->ranuras = std::make_unique<uint32_t[]>(ranuras);
  nuevo->mascara = ranuras - 1;
  for (size_t i = 0; i < miembros_.size(); ++i) {
    size_t r = Hash(miembros_[i].first) & nuevo->mascara;
    while (nuevo->ranuras[r]) r = (r + 1) & nuevo->mascara;
    nuevo->ranuras[r] = static_cast<uint32_t>(i + 1);
  }
  delete indice();
  miembros_.set_extra(nuevo.release());
}

long ObjetoJson::Posicion(std::string_view clave) const {
  if (const Indice* ix = indice()) {
    for (size_t r = Hash(clave) & ix->mascara; ix->ranuras[r]; r = (r + 1) & ix->mascara) {
      const uint32_t i = ix->ranuras[r] - 1;
      if (miembros_[i].first == clave) return static_cast<long>(i);
    }
    return -1;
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

bool ObjetoJson::Add(CadenaJson&& clave, ValorJson&& valor) {
  if (Posicion(clave) >= 0) return false;
  miembros_.push_back(Miembro(std::move(clave), std::move(valor)));
  const size_t n = miembros_.size();
  Indice* ix = indice();
  if (!ix) {
    if (n > kMiembrosSinIndice) ConstruyeIndice();
  } else if (2 * n + 2 > ix->mascara + 1) {
    ConstruyeIndice();
  } else {
    size_t r = Hash(miembros_[n - 1].first) & ix->mascara;
    while (ix->ranuras[r]) r = (r + 1) & ix->mascara;
    ix->ranuras[r] = static_cast<uint32_t>(n);
  }
  return true;
}

void ObjetoJson::Reserve(long n) { miembros_.reserve(static_cast<size_t>(std::max(n, 0L))); }
void ObjetoJson::Ajusta() { miembros_.shrink_to_fit(); }

ValorJson ValorJson::Nulo() {
  ValorJson v;
  v.tipo_ = Tipo::Nulo;
  return v;
}

ValorJson::ValorJson(std::string_view texto) : tipo_(Tipo::Vacio) {
  new (b_) CadenaJson(texto);
  tipo_ = Tipo::Texto;
}
ValorJson::ValorJson(double numero) noexcept : tipo_(Tipo::Numero) { new (b_) double(numero); }
ValorJson::ValorJson(bool logico) noexcept : tipo_(Tipo::Logico) { new (b_) bool(logico); }
ValorJson::ValorJson(ObjetoJson objeto) noexcept : ValorJson(std::move(objeto), false) {}
ValorJson::ValorJson(ListaJson lista) noexcept : ValorJson(std::move(lista), false) {}
ValorJson::ValorJson(ObjetoJson objeto, bool incompleto) noexcept : tipo_(Tipo::Objeto) {
  new (b_) ObjetoJson(std::move(objeto));
  b_[kMarca] = incompleto;
}
ValorJson::ValorJson(ListaJson lista, bool incompleto) noexcept : tipo_(Tipo::Lista) {
  new (b_) ListaJson(std::move(lista));
  b_[kMarca] = incompleto;
}

ValorJson::ValorJson(const ValorJson& otro) : tipo_(Tipo::Vacio) {
  switch (otro.tipo_) {
    case Tipo::Texto:
      new (b_) CadenaJson(*otro.Como<CadenaJson>());
      break;
    case Tipo::Objeto:
      new (b_) ObjetoJson(*otro.Como<ObjetoJson>());
      b_[kMarca] = otro.b_[kMarca];
      break;
    case Tipo::Lista:
      new (b_) ListaJson(*otro.Como<ListaJson>());
      b_[kMarca] = otro.b_[kMarca];
      break;
    default:
      std::memcpy(b_, otro.b_, sizeof b_);
  }
  tipo_ = otro.tipo_;
}

ValorJson::ValorJson(ValorJson&& otro) noexcept : tipo_(Tipo::Vacio) { Toma(otro); }

ValorJson& ValorJson::operator=(ValorJson otro) noexcept {
  Libera();
  Toma(otro);
  return *this;
}

// Every kind is moved with its bytes: none points into the value itself.
void ValorJson::Toma(ValorJson& otro) noexcept {
  std::memcpy(b_, otro.b_, sizeof b_);
  tipo_ = std::exchange(otro.tipo_, Tipo::Vacio);
}

void ValorJson::Libera() noexcept {
  switch (tipo_) {
    case Tipo::Texto:
      Como<CadenaJson>()->~CadenaJson();
      break;
    case Tipo::Objeto:
      Como<ObjetoJson>()->~ObjetoJson();
      break;
    case Tipo::Lista:
      Como<ListaJson>()->~ListaJson();
      break;
    default:
      break;
  }
  tipo_ = Tipo::Vacio;
}

std::string_view ValorJson::Texto() const {
  if (!EsTexto()) RaiseTypeMismatch();
  return Como<CadenaJson>()->Vista();
}
double ValorJson::Numero() const {
  if (!EsNumero()) RaiseTypeMismatch();
  return *Como<double>();
}
bool ValorJson::Logico() const {
  if (!EsLogico()) RaiseTypeMismatch();
  return *Como<bool>();
}
const ObjetoJson& ValorJson::Objeto() const {
  if (!EsObjeto()) RaiseTypeMismatch();
  return *Como<ObjetoJson>();
}
const ListaJson& ValorJson::Lista() const {
  if (!EsLista()) RaiseTypeMismatch();
  return *Como<ListaJson>();
}

template class json_detalle::Bloque<ValorJson>;
template class json_detalle::Bloque<ObjetoJson::Miembro>;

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
  void SaltaResto();
  ValorJson AnalizaContenedor();
  ObjetoJson AnalizaObjeto(bool& incompleto);
  ListaJson AnalizaLista(bool& incompleto);
  Resultado AnalizaValor(ValorJson& valor);
  std::string_view AnalizaCadena();
  Resultado AnalizaNumero(ValorJson& valor);
  Resultado AnalizaLogico(ValorJson& valor);
  Resultado AnalizaNulo(ValorJson& valor);
  std::string_view AnalizaClave();

  std::string_view t_;
  size_t pos_ = 0;                       // 0-based; the descriptions give it 1-based
  int profundidad_ = 0;                  // objects and lists open around the position
  bool abandonada_ = false;              // the nesting bound was passed: the reading ends
  std::string_view conversion_fallida_;  // description of the last failed number conversion
  long miembros_del_ultimo_ = 0;         // member count of the last object read: rows are alike
  cStringBuilder cadena_;                // builds the strings that hold escapes, emptied for each
  std::string escapada_;                 // the last string that held escapes, as built
  std::string clave_;                    // the last key read
  bool clave_invalida_ = false;          // the last key read was followed by no ":"
  bool fallo_ = false;                   // the text could not be read as a whole (cut short)
};

void Lector::Anota(std::initializer_list<std::string_view> piezas) {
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
    case '[':
      resultado.emplace(AnalizaContenedor());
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
    fallo_ = true;
    return false;
  }
  return true;
}

// After a fault inside a container, which ends it: moves past the rest of its text and its
// closing bracket, passing over strings (a backslash in one takes the next character) and the
// containers nested in it, so that the reading goes on after it. A text that ends first was cut
// short.
void Lector::SaltaResto() {
  int nivel = 0;
  while (pos_ < t_.size()) {
    const char c = t_[pos_++];
    if (c == '"' || c == '\'') {
      while (pos_ < t_.size() && t_[pos_] != c) pos_ += t_[pos_] == '\\' ? 2 : 1;
      if (pos_ >= t_.size()) break;
      ++pos_;
    } else if (c == '{' || c == '[') {
      ++nivel;
    } else if ((c == '}' || c == ']') && nivel-- == 0) {
      return;
    }
  }
  pos_ = t_.size();
  Anota({"Falta el final de un elemento mal formado: ", Ultimos20(), kCrLf});
  fallo_ = true;
}

// The object or list at the position, with its Incompleto mark.
ValorJson Lector::AnalizaContenedor() {
  bool incompleto = false;
  if (Caracter() == '{') {
    ObjetoJson objeto = AnalizaObjeto(incompleto);
    return ValorJson(std::move(objeto), incompleto);
  }
  ListaJson lista = AnalizaLista(incompleto);
  return ValorJson(std::move(lista), incompleto);
}

ObjetoJson Lector::AnalizaObjeto(bool& incompleto) {
  ObjetoJson objeto;
  SaltaBlancos();
  if (Caracter() != '{') {
    AnotaEnPosicion("Invalid Object", Resto());
    fallo_ = true;
    return objeto;
  }
  ++pos_;
  ++profundidad_;
  objeto.Reserve(miembros_del_ultimo_);
  bool cortado = false;  // ended at a fault: the rest of its text is passed over
  while (SiguienteElemento('}')) {
    CadenaJson clave(AnalizaClave());  // taken before the value, which may hold keys of its own
    // A quoted key without its ":" ends there and its value is read, yet the object is marked.
    if (clave_invalida_) incompleto = true;
    ValorJson valor;
    Resultado r = AnalizaValor(valor);
    if (r == Resultado::kFallo) {
      cortado = !abandonada_;  // past the nesting bound every container ends as it is
      break;
    }
    if (r == Resultado::kConversionFallida) {
      Anota({conversion_fallida_, ": ", clave, kCrLf});
      cortado = true;
      break;
    }
    if (!objeto.Add(std::move(clave), std::move(valor))) {
      Anota({"Esta clave ya est\341 asociada a un elemento de esta colecci\363n: ", clave, kCrLf});
      cortado = true;
      break;
    }
    if (abandonada_) break;
  }
  if (cortado) {
    incompleto = true;
    SaltaResto();
  }
  --profundidad_;
  objeto.Ajusta();
  miembros_del_ultimo_ = objeto.Count();
  return objeto;
}

ListaJson Lector::AnalizaLista(bool& incompleto) {
  ListaJson lista;
  SaltaBlancos();
  if (Caracter() != '[') {
    AnotaEnPosicion("Invalid Array", Siguientes20());
    fallo_ = true;
    return lista;
  }
  ++pos_;
  ++profundidad_;
  while (SiguienteElemento(']')) {
    ValorJson valor;
    Resultado r = AnalizaValor(valor);
    if (r == Resultado::kFallo) {
      incompleto = !abandonada_;  // past the nesting bound every container ends as it is
      break;
    }
    if (r == Resultado::kConversionFallida) {
      Anota({conversion_fallida_, ": ", Siguientes20(), kCrLf});
      incompleto = true;
      break;
    }
    lista.Add(std::move(valor));
    if (abandonada_) break;
  }
  if (incompleto) SaltaResto();
  --profundidad_;
  lista.Ajusta();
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
        AnotaEnPosicion(
            std::string("Anidamiento de m\341s de ") + std::string(bound, fin) + " niveles",
            Siguientes20());
        // Every container around ends here too: going on would read each further bracket as a
        // new element of the innermost allowed level, item upon item, through the whole text.
        abandonada_ = true;
        fallo_ = true;
        return Resultado::kFallo;
      }
      valor = AnalizaContenedor();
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

// A view into the text, or into escapada_ for a string that held escapes: the caller copies it
// before the next string is read.
std::string_view Lector::AnalizaCadena() {
  SaltaBlancos();
  const char comilla = t_[pos_++];
  // Most strings hold no escape: they are taken in one piece.
  const char paradas[] = {comilla, '\\'};
  size_t fin = t_.find_first_of(std::string_view(paradas, 2), pos_);
  if (fin != std::string_view::npos && t_[fin] == comilla) {
    std::string_view texto = t_.substr(pos_, fin - pos_);
    pos_ = fin + 1;
    return texto;
  }
  cStringBuilder& sb = cadena_;
  sb.Remove(0, sb.Length());  // keeps the capacity for the next string
  while (pos_ < t_.size()) {
    char c = t_[pos_];
    if (c == comilla) {
      ++pos_;
      escapada_ = sb.toString();
      return escapada_;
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
  escapada_ = sb.toString();  // the text ended before the closing quote
  return escapada_;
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
    conversion_fallida_ = "No coinciden los tipos";
    return Resultado::kConversionFallida;
  }
  double numero = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), numero);
  (void)fin;
  if (ec == std::errc::result_out_of_range) {
    if (EsDemasiadoGrande(s)) {
      conversion_fallida_ = "Desbordamiento";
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
// TAB and the space are dropped, also inside quotes; there are no escapes. A view into clave_,
// valid until the next key is read.
std::string_view Lector::AnalizaClave() {
  SaltaBlancos();
  std::string& clave = clave_;
  clave.clear();
  clave_invalida_ = false;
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
          clave_invalida_ = true;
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
    if (fallo) *fallo = lector.Fallo() || (valor && valor->Incompleto());
    return valor;
  } catch (...) {
    if (fallo) *fallo = true;  // memory ran out: nothing had been assigned yet
    return std::nullopt;
  }
}

const std::string& ErroresJson() { return errores_json; }
