// The system's JSON values and the lenient reader of web replies. ValorJson is one value;
// ObjetoJson and ListaJson are the two containers. AnalizaJson reads a reply and never raises.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class ValorJson;

// A list numbered from 1 in reading order.
class ListaJson {
 public:
  long Count() const;
  // 1-based; error 9 (subscript out of range) outside 1..Count.
  const ValorJson& Item(long index) const;
  void Add(ValorJson valor);

  std::vector<ValorJson>::const_iterator begin() const;
  std::vector<ValorJson>::const_iterator end() const;

 private:
  std::vector<ValorJson> items_;
};

// A map from key text to value. Keys are compared exactly (case and every byte count); members keep
// the order in which they were added.
class ObjetoJson {
 public:
  using Miembro = std::pair<std::string, ValorJson>;

  ObjetoJson();
  ObjetoJson(const ObjetoJson& other);
  ObjetoJson(ObjetoJson&&) noexcept;
  ObjetoJson& operator=(const ObjetoJson& other);
  ObjetoJson& operator=(ObjetoJson&&) noexcept;
  ~ObjetoJson();

  long Count() const;
  bool Exists(std::string_view clave) const { return Find(clave) != nullptr; }
  // The value of the key; the empty value (no value) when the key is absent.
  const ValorJson& Item(std::string_view clave) const;
  // nullptr when the key is absent.
  const ValorJson* Find(std::string_view clave) const;
  // Adds the pair unless the key is present: then nothing changes (the arguments are not moved
  // from) and the result is false.
  bool Add(std::string&& clave, ValorJson&& valor);
  // Makes room for n members at once (the reader expects each row to be as wide as the last).
  void Reserve(long n);

  std::vector<Miembro>::const_iterator begin() const;
  std::vector<Miembro>::const_iterator end() const;

 private:
  struct Indice;  // a hash index, built once an object has more members than a short scan suits
  long Posicion(std::string_view clave) const;  // 0-based, -1 when absent
  void ConstruyeIndice();

  std::vector<Miembro> miembros_;
  std::unique_ptr<Indice> indice_;
};

// One value: empty (no value), Null, a text, a decimal number, a Boolean, an object or a list.
class ValorJson {
 public:
  enum class Tipo { Vacio, Nulo, Texto, Numero, Logico, Objeto, Lista };

  ValorJson() = default;  // empty
  static ValorJson Nulo();
  explicit ValorJson(std::string texto) : v_(std::move(texto)) {}
  explicit ValorJson(const char* texto) : v_(std::string(texto)) {}
  explicit ValorJson(double numero) : v_(numero) {}
  explicit ValorJson(bool logico) : v_(logico) {}
  explicit ValorJson(ObjetoJson objeto) : v_(std::move(objeto)) {}
  explicit ValorJson(ListaJson lista) : v_(std::move(lista)) {}

  Tipo tipo() const { return static_cast<Tipo>(v_.index()); }
  bool EsVacio() const { return tipo() == Tipo::Vacio; }
  bool EsNulo() const { return tipo() == Tipo::Nulo; }
  bool EsTexto() const { return tipo() == Tipo::Texto; }
  bool EsNumero() const { return tipo() == Tipo::Numero; }
  bool EsLogico() const { return tipo() == Tipo::Logico; }
  bool EsObjeto() const { return tipo() == Tipo::Objeto; }
  bool EsLista() const { return tipo() == Tipo::Lista; }

  // Each raises error 13 (type mismatch) when the value is of another kind.
  const std::string& Texto() const;
  double Numero() const;
  bool Logico() const;
  const ObjetoJson& Objeto() const;
  const ListaJson& Lista() const;

 private:
  struct Null {};
  // The order of the alternatives is the order of Tipo.
  std::variant<std::monostate, Null, std::string, double, bool, ObjetoJson, ListaJson> v_;
};

// The containers' short members, defined once ValorJson is complete.
inline long ListaJson::Count() const { return static_cast<long>(items_.size()); }
inline std::vector<ValorJson>::const_iterator ListaJson::begin() const { return items_.begin(); }
inline std::vector<ValorJson>::const_iterator ListaJson::end() const { return items_.end(); }
inline long ObjetoJson::Count() const { return static_cast<long>(miembros_.size()); }
inline std::vector<ObjetoJson::Miembro>::const_iterator ObjetoJson::begin() const {
  return miembros_.begin();
}
inline std::vector<ObjetoJson::Miembro>::const_iterator ObjetoJson::end() const {
  return miembros_.end();
}

// Reads a reply: an object, a list, or the bare reply "delete-exito" (a one-item list holding that
// text); nothing for anything else. Lenient: keys bare or in either quote, strings in either quote,
// comments, and "(" ")" read as blanks. A fault ends the object or list it lies in with what was
// read so far. Containers nest at most kProfundidadMaximaJson levels; a deeper one is a fault.
// While the test-upload log is open (RegistroSubidaTest) the text is also copied into it. Never
// raises. With `fallo`, it tells whether the reading met a fault: an unterminated text, list or
// object, a number that does not read, a bad literal or key, a repeated key, nesting beyond the
// bound. A reply cut short always ends in one, so a caller that applies replies takes such a
// value as no reply at all (the lenient reading keeps what came before the fault).
std::optional<ValorJson> AnalizaJson(std::string_view texto, bool* fallo = nullptr);

// What the last AnalizaJson call failed to read, for diagnosis (CR LF after each description).
const std::string& ErroresJson();

inline constexpr int kProfundidadMaximaJson = 512;
