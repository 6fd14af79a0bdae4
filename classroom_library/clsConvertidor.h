// The process runner offered to the host: starts a command line and waits for it to end.
#pragma once

#include <cstdint>
#include <string>

namespace classroom_library {

class clsConvertidor {
 public:
  // Runs "RegSvr32 /s " + strDLL with no time limit. Returns whether the tool ended. This system
  // has no RegSvr32: the call raises the file-not-found error (53) unless a program of that name
  // is on the PATH.
  bool Registra_DLL(const std::string& strDLL);
  // Starts CommandLine (the first word is the program, searched on the PATH; the rest are its
  // arguments, split at blanks, double quotes around a word with blanks, backslashes and
  // apostrophes taken as they are) and waits at most Timeout ms (-1: no limit). True when the
  // process ended within the wait; after a time-out it keeps running. WindowState is accepted for
  // the host's sake: started programs get no window of ours. A program that cannot be started
  // raises the file-not-found error (53).
  bool ShellEspera(const std::string& CommandLine, int32_t Timeout, int32_t WindowState);
};

}  // namespace classroom_library
