// Fuzz target: the JSON reader takes any bytes. Besides the sanitizers it checks that the result is
// well formed (no nesting beyond the bound) and that ErroresJson stays bounded.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = AnalizaJson(text);
  if (result && Depth(*result) > kProfundidadMaximaJson) std::abort();
  // Each description holds at most the rest of the text; they stop beyond 1 MiB.
  if (ErroresJson().size() > (1u << 20) + 2 * size + 200) std::abort();
  return 0;
}
