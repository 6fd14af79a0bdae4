// The open test-upload log, or none.
#include "common/RegistroResultadosSubida.h"

RegistroSubidaTest* RegistroSubidaTest::abierto_ = nullptr;

void RegistroSubidaTest::Abre(RegistroSubidaTest& registro) { abierto_ = &registro; }

void RegistroSubidaTest::Cierra() { abierto_ = nullptr; }

void RegistroSubidaTest::EscribeSiAbierto(std::string_view bytes) noexcept {
  if (!abierto_) return;
  try {
    abierto_->Escribe(bytes);
  } catch (...) {
    // A write that fails is skipped without an error, as one to a closed log is.
  }
}
