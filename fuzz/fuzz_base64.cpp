// Fuzz target: the decoder takes any bytes and raises only for a length (without CR and LF) that is
// not a multiple of 4, decoding in place gives the same; the encoder's output, its "%2B" undone,
// decodes back to the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Base64.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Base64 b64;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  size_t kept = 0;
  for (char c : bytes) kept += c != '\r' && c != '\n';
  try {
    std::string out = b64.Decode(bytes);
    if (kept % 4 != 0 || out.size() > kept / 4 * 3) std::abort();
    std::string in_place(bytes);
    b64.DecodeInPlace(in_place);
    if (in_place != out) std::abort();
  } catch (const platform::Error& e) {
    if (kept % 4 == 0 || e.Number() != platform::kErrUserDefined) std::abort();
  }

  std::string encoded = b64.Encode(bytes);
  std::string plain;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%2B") == 0) {
      plain.push_back('+');
      i += 2;
    } else {
      plain.push_back(encoded[i]);
    }
  }
  if (b64.Decode(plain) != bytes) std::abort();
  return 0;
}
