// The outermost level of the programs: the critical message of an unhandled error.
#include "common/ErrorFinal.h"

#include <exception>
#include <string>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/ui/FrontEnd.h"

namespace {

int AvisaErrorFinal(const std::string& texto) {
  try {
    platform::ui::MsgBox(texto, platform::ui::vbCritical | platform::ui::vbOKOnly);
  } catch (...) {
    // Nothing is left to tell it with; the status still says the program failed.
  }
  return kSalidaErrorFinal;
}

}  // namespace

int EjecutaPrograma(const std::function<int()>& programa) {
  try {
    return programa();
  } catch (const platform::Error& e) {
    return AvisaErrorFinal("Error " + std::to_string(e.Number()) + ": " + e.Description());
  } catch (const std::exception& e) {
    return AvisaErrorFinal("Error: " + platform::os::Utf8ToCp1252(e.what()));
  } catch (...) {
    return AvisaErrorFinal("Error");
  }
}
