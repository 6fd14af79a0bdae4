// The process runner, on the platform's program start and wait.
#include "classroom_library/clsConvertidor.h"

#include "platform/os/Process.h"

namespace classroom_library {

bool clsConvertidor::Registra_DLL(const std::string& strDLL) {
  return ShellEspera("RegSvr32 /s " + strDLL, -1, 0);
}

bool clsConvertidor::ShellEspera(const std::string& CommandLine, int32_t Timeout,
                                 int32_t /*WindowState*/) {
  int pid = platform::os::StartProgram(platform::os::SplitCommandLine(CommandLine));
  if (pid == 0) return false;
  return platform::os::WaitForProcessFor(pid, Timeout < 0 ? -1 : Timeout);
}

}  // namespace classroom_library
