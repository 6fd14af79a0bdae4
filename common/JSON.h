// The system's JSON values and the lenient reader of web replies. ValorJson is one value;
// ObjetoJson and ListaJson are the two containers. AnalizaJson reads a reply and never raises.
//
// A reply may hold millions of values, so each is small: a ValorJson takes 16 bytes, with a text of
// up to 14 bytes, a number or a Boolean inside it; a container keeps its items in one block of its
// own, sized to them once the reader closes it; a member is its key (held as a short text is) and
// its value, 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class ValorJson;
class CadenaJson;

namespace json_detalle {

// The items of a container in one block grown and shrunk in place (realloc): the values are
// moved as their bytes, which suits these types, as none points into itself. An empty one holds
// no block.
template <typename T>
class Bloque {
 public:
  Bloque() noexcept = default;
  Bloque(const Bloque& otro);
  Bloque(Bloque&& otro) noexcept : p_(std::exchange(otro.p_, nullptr)) {}
  Bloque& operator=(Bloque otro) noexcept {
    std::swap(p_, otro.p_);
    return *this;
  }
  ~Bloque();

  size_t size() const { return p_ ? p_->n : 0; }
  const T* begin() const { return p_ ? Items() : nullptr; }
  const T* end() const { return p_ ? Items() + p_->n : nullptr; }
  const T& operator[](size_t i) const { return Items()[i]; }
  void push_back(T&& item);
  void reserve(size_t n);
  // Gives back the room beyond the items (the reader calls it when the container closes).
  void shrink_to_fit();
  // Room for a little data beside the items: the hash index of a large object.
  void* extra() const { return p_ ? p_->extra : nullptr; }
  void set_extra(void* e) { p_->extra = e; }

 private:
  struct Cabecera {  // the block's head; `capacidad` items follow it
    uint32_t n, capacidad;
    void* extra;
  };
  static_assert(sizeof(Cabecera) == 16);
  T* Items() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(p_) + sizeof(Cabecera)); }
  void Capacidad(size_t n);
  Cabecera* p_ = nullptr;
};

}  // namespace json_detalle

// A text of a reply: a value's text or a member's key, any bytes. Up to 14 bytes are kept inside
// the object; a longer text has a block of its own. It takes 15 bytes, so that a ValorJson holding
// one keeps its kind in the 16th.
class CadenaJson {
 public:
  CadenaJson() noexcept { b_[kLongitud] = 0; }
  explicit CadenaJson(std::string_view texto);
  CadenaJson(const CadenaJson& otra) : CadenaJson(otra.Vista()) {}
  CadenaJson(CadenaJson&& otra) noexcept;
  CadenaJson& operator=(CadenaJson otra) noexcept;
  ~CadenaJson();

  std::string_view Vista() const;
  operator std::string_view() const { return Vista(); }
  friend bool operator==(const CadenaJson& a, std::string_view b) { return a.Vista() == b; }

 private:
  static constexpr size_t kCorta = 14;     // the longest text kept inside
  static constexpr size_t kLongitud = 14;  // the byte of a short text's length, or kLarga
  static constexpr unsigned char kLarga = 0xFF;
  bool Larga() const { return b_[kLongitud] == kLarga; }
  // A long text: its block at bytes 0-7, its length in bytes 8-13 (48 bits).
  unsigned char b_[15];
};

// A list numbered from 1 in reading order.
class ListaJson {
 public:
  long Count() const { return static_cast<long>(items_.size()); }
  // 1-based; error 9 (subscript out of range) outside 1..Count.
  const ValorJson& Item(long index) const;
  void Add(ValorJson valor);
  // Makes room for n items, and gives back what the items do not take.
  void Reserve(long n);
  void Ajusta();

  const ValorJson* begin() const;
  const ValorJson* end() const;

 private:
  json_detalle::Bloque<ValorJson> items_;
};

// A map from key text to value. Keys are compared exactly (case and every byte count); members keep
// the order in which they were added.
class ObjetoJson {
 public:
  using Miembro = std::pair<CadenaJson, ValorJson>;

  ObjetoJson() noexcept = default;
  ObjetoJson(const ObjetoJson& otro);
  ObjetoJson(ObjetoJson&& otro) noexcept = default;
  ObjetoJson& operator=(const ObjetoJson& otro);
  ObjetoJson& operator=(ObjetoJson&& otro) noexcept;
  ~ObjetoJson();

  long Count() const { return static_cast<long>(miembros_.size()); }
  bool Exists(std::string_view clave) const { return Find(clave) != nullptr; }
  // The value of the key; the empty value (no value) when the key is absent.
  const ValorJson& Item(std::string_view clave) const;
  // nullptr when the key is absent.
  const ValorJson* Find(std::string_view clave) const;
  // Adds the pair unless the key is present: then nothing changes (the arguments are not moved
  // from) and the result is false.
  bool Add(CadenaJson&& clave, ValorJson&& valor);
  // Makes room for n members at once (the reader expects each row to be as wide as the last), and
  // gives back what the members do not take.
  void Reserve(long n);
  void Ajusta();

  const Miembro* begin() const;
  const Miembro* end() const;

 private:
  struct Indice;  // a hash index, built once an object has more members than a short scan suits
  long Posicion(std::string_view clave) const;  // 0-based, -1 when absent
  Indice* indice() const { return static_cast<Indice*>(miembros_.extra()); }
  void ConstruyeIndice();
  void BorraIndice();

  json_detalle::Bloque<Miembro> miembros_;
};

// One value: empty (no value), Null, a text, a decimal number, a Boolean, an object or a list.
class ValorJson {
 public:
  enum class Tipo : unsigned char { Vacio, Nulo, Texto, Numero, Logico, Objeto, Lista };

  ValorJson() noexcept : tipo_(Tipo::Vacio) {}  // empty
  static ValorJson Nulo();
  explicit ValorJson(std::string_view texto);
  explicit ValorJson(const std::string& texto) : ValorJson(std::string_view(texto)) {}
  explicit ValorJson(const char* texto) : ValorJson(std::string_view(texto)) {}
  explicit ValorJson(double numero) noexcept;
  explicit ValorJson(bool logico) noexcept;
  explicit ValorJson(ObjetoJson objeto) noexcept;
  explicit ValorJson(ListaJson lista) noexcept;
  // A container the reader had to end early (see Incompleto).
  ValorJson(ObjetoJson objeto, bool incompleto) noexcept;
  ValorJson(ListaJson lista, bool incompleto) noexcept;
  ValorJson(const ValorJson& otro);
  ValorJson(ValorJson&& otro) noexcept;
  ValorJson& operator=(ValorJson otro) noexcept;
  ~ValorJson() { Libera(); }

  Tipo tipo() const { return tipo_; }
  bool EsVacio() const { return tipo_ == Tipo::Vacio; }
  bool EsNulo() const { return tipo_ == Tipo::Nulo; }
  bool EsTexto() const { return tipo_ == Tipo::Texto; }
  bool EsNumero() const { return tipo_ == Tipo::Numero; }
  bool EsLogico() const { return tipo_ == Tipo::Logico; }
  bool EsObjeto() const { return tipo_ == Tipo::Objeto; }
  bool EsLista() const { return tipo_ == Tipo::Lista; }
  // True for an object or a list that the reader had to end early, at a repeated member, a bad
  // literal or a number that does not convert (it holds what was read before the fault, and the
  // text of the rest of it was passed over), and for an object with a quoted key not followed by
  // ":" (read on, as the lenient rule reads it). Such an object is a malformed row.
  bool Incompleto() const { return (EsObjeto() || EsLista()) && b_[kMarca] != 0; }

  // Each raises error 13 (type mismatch) when the value is of another kind. The text lives as long
  // as the value.
  std::string_view Texto() const;
  double Numero() const;
  bool Logico() const;
  const ObjetoJson& Objeto() const;
  const ListaJson& Lista() const;

 private:
  friend class ListaJson;
  friend class ObjetoJson;
  template <typename T>
  T* Como() {
    return std::launder(reinterpret_cast<T*>(b_));
  }
  template <typename T>
  const T* Como() const {
    return std::launder(reinterpret_cast<const T*>(b_));
  }
  void Libera() noexcept;
  // Gives the value's kind and bytes to this one, which holds nothing: `otro` is left empty.
  void Toma(ValorJson& otro) noexcept;

  // A CadenaJson, a double, a bool, a ListaJson or an ObjetoJson (each one pointer), by `tipo_`;
  // after a container's pointer, the byte of its Incompleto mark.
  alignas(8) unsigned char b_[15];
  static constexpr size_t kMarca = 8;
  Tipo tipo_;
};

static_assert(sizeof(CadenaJson) == 15);
static_assert(sizeof(ObjetoJson) <= 8 && sizeof(ListaJson) <= 8);  // the mark lies after them
static_assert(sizeof(ValorJson) == 16);

// The containers' iterators, defined once ValorJson is complete.
inline const ValorJson* ListaJson::begin() const { return items_.begin(); }
inline const ValorJson* ListaJson::end() const { return items_.end(); }
inline const ObjetoJson::Miembro* ObjetoJson::begin() const { return miembros_.begin(); }
inline const ObjetoJson::Miembro* ObjetoJson::end() const { return miembros_.end(); }

// Reads a reply: an object, a list, or the bare reply "delete-exito" (a one-item list holding that
// text); nothing for anything else. Lenient: keys bare or in either quote, strings in either quote,
// comments, and "(" ")" read as blanks. A fault ends the object or list it lies in with what was
// read so far, marks it Incompleto and passes over the rest of its text, so that the reading goes
// on after it: one malformed row does not take the rows after it. Containers nest at most
// kProfundidadMaximaJson levels; a deeper one is a fault. While the test-upload log is open
// (RegistroSubidaTest) the text is also copied into it. Never raises. With `fallo`, it tells
// whether the text could not be read as a whole: it was cut short (it ends inside a text, a
// list, an object or a number), it nests beyond the bound, or the value read is itself
// Incompleto. A reply cut short always ends in one, so a caller that applies replies takes such
// a value as no reply at all; a container marked Incompleto inside a whole value is not a fault
// of the reading.
std::optional<ValorJson> AnalizaJson(std::string_view texto, bool* fallo = nullptr);

// What the last AnalizaJson call failed to read, for diagnosis (CR LF after each description).
const std::string& ErroresJson();

inline constexpr int kProfundidadMaximaJson = 512;
