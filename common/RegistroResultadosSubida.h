// The test-upload log (the channel RegistroSubidaTest, which the test results going up write) as
// the JSON reader sees it. The test upload owns the log file: when it has opened it, it hands it
// over with Abre, and it calls Cierra before closing it. While a log is open, the reader writes
// every reply that it parses into it; while none is, those writes do nothing.
#pragma once

#include <string_view>

class RegistroSubidaTest {
 public:
  virtual ~RegistroSubidaTest() = default;
  // Writes the bytes as they are, with no line end of their own.
  virtual void Escribe(std::string_view bytes) = 0;

  static void Abre(RegistroSubidaTest& registro);
  static void Cierra();
  static bool EstaAbierto() { return abierto_ != nullptr; }
  // Writes into the open log; does nothing when the log is closed, and swallows a failed write.
  static void EscribeSiAbierto(std::string_view bytes) noexcept;

 private:
  static RegistroSubidaTest* abierto_;  // the one program thread sets, clears and uses it
};
