// The peak resident memory of a stretch of work, for the benchmarks and the memory tests: Linux
// starts a new peak when 5 is written to /proc/self/clear_refs, and /proc/self/status gives it.
#pragma once

#include <fstream>
#include <string>

namespace nuba_test {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline long EstadoKb(const std::string& campo) {
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea))
    if (linea.rfind(campo + ":", 0) == 0) return std::stol(linea.substr(campo.size() + 1));
  return 0;
}

// How far the peak rose above the resident memory at the object's creation.
class PicoMemoria {
 public:
  PicoMemoria() {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    inicio_kb_ = EstadoKb("VmRSS");
  }
  double MB() const { return Kb() / 1024.0; }
  long Kb() const { return EstadoKb("VmHWM") - inicio_kb_; }

 private:
  long inicio_kb_ = 0;
};

}  // namespace nuba_test
