// Fuzz target: the JSON reader takes any bytes. Besides the sanitizers it checks that the result is
// well formed (no nesting beyond the bound), that ErroresJson stays bounded, that a reading without
// a fault left no description unless a container of the result is marked as ended early, and that
// a copy of the result reads the same as the result (marks included).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/JSON.h"

namespace {

int Depth(const ValorJson& v) {
  int deepest = 0;
  if (v.EsLista())
    for (const ValorJson& item : v.Lista()) deepest = std::max(deepest, Depth(item));
  else if (v.EsObjeto())
    for (const auto& member : v.Objeto()) deepest = std::max(deepest, Depth(member.second));
  else
    return 0;
  return deepest + 1;
}

bool AnyIncomplete(const ValorJson& v) {
  if (v.Incompleto()) return true;
  if (v.EsLista())
    for (const ValorJson& item : v.Lista())
      if (AnyIncomplete(item)) return true;
  if (v.EsObjeto())
    for (const auto& member : v.Objeto())
      if (AnyIncomplete(member.second)) return true;
  return false;
}

bool Same(const ValorJson& a, const ValorJson& b) {
  if (a.tipo() != b.tipo() || a.Incompleto() != b.Incompleto()) return false;
  switch (a.tipo()) {
    case ValorJson::Tipo::Texto:
      return a.Texto() == b.Texto();
    case ValorJson::Tipo::Numero:
      return a.Numero() == b.Numero() || (a.Numero() != a.Numero() && b.Numero() != b.Numero());
    case ValorJson::Tipo::Logico:
      return a.Logico() == b.Logico();
    case ValorJson::Tipo::Lista:
      if (a.Lista().Count() != b.Lista().Count()) return false;
      for (long i = 1; i <= a.Lista().Count(); ++i)
        if (!Same(a.Lista().Item(i), b.Lista().Item(i))) return false;
      return true;
    case ValorJson::Tipo::Objeto:
      if (a.Objeto().Count() != b.Objeto().Count()) return false;
      for (const auto& member : a.Objeto()) {
        const ValorJson* other = b.Objeto().Find(member.first);
        if (!other || !Same(member.second, *other)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool fault = false;
  auto result = AnalizaJson(text, &fault);
  if (result && Depth(*result) > kProfundidadMaximaJson) std::abort();
  // "Invalid JSON" is written for any top level that is neither an object nor a list.
  // A fault of an element ends and marks its container; a reading that marked none has no
  // description. (A repeated member may take a marked value with it: its object is marked too.)
  if (!fault && !ErroresJson().empty() && ErroresJson() != "Invalid JSON" &&
      !(result && AnyIncomplete(*result)))
    std::abort();
  if (result) {
    const ValorJson copy = *result;
    if (!Same(copy, *result)) std::abort();
  }
  // Each description holds at most the rest of the text; they stop beyond 1 MiB.
  if (ErroresJson().size() > (1u << 20) + 2 * size + 200) std::abort();
  return 0;
}
