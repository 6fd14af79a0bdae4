// encipher-value: the operator's tool that enciphers a value the way the synchroniser deciphers it
// (clsEncripta under the key ClaveEncripta of its settings file), for the update server's address
// in the classroom table token (column state_down).
//   encipher-value SETTINGS VALUE
// SETTINGS is the synchroniser's settings file (Nubalink.ini), so the key is the one the program
// reads and never appears on a command line. The result is printed as an SQL hex literal
// (0x...), which MariaDB stores as those bytes: an enciphered text holds any code from 1 to 255,
// apostrophes and backslashes included, so it is never written between quotes.
// Run as root on a settings file of the program's user (as the deployment leaves it), the tool
// reads the file as that user, so it accepts and refuses exactly what the program would.
#include <cstdio>
#include <string>

#include "common/clsEncripta.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Process.h"
#include "program_state/Ajustes.h"

namespace {

int Usage() {
  std::fputs(
      "usage: encipher-value SETTINGS VALUE\n"
      "  SETTINGS: the synchroniser's settings file (Nubalink.ini), which holds ClaveEncripta\n"
      "  prints VALUE enciphered, as an SQL hex literal for token.state_down:\n"
      "    UPDATE token SET state_down = 0x...\n",
      stderr);
  return 2;
}

std::string Hexadecimal(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string value = argv[2];
  if (value.empty()) {
    std::fputs("encipher-value: the value is empty\n", stderr);
    return 2;
  }
  try {
    platform::os::BecomeOwnerOf(argv[1]);
    Ajustes& ajustes = AjustesPrograma();
    ajustes.Carga(argv[1]);
    clsEncripta cifrado;
    cifrado.Clave(ajustes.Valor("ClaveEncripta"));
    // The programs work in Windows-1252; the command line is UTF-8.
    std::printf("%s\n", Hexadecimal(cifrado.Encripta(platform::os::Utf8ToCp1252(value))).c_str());
    return 0;
  } catch (const platform::Error& e) {
    std::fprintf(stderr, "encipher-value: %s\n",
                 platform::os::Cp1252ToUtf8(e.Description()).c_str());
    return 1;
  }
}
