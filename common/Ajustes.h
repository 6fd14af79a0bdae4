// The synchroniser's settings: every key with its default, read once from Nubalink.ini in the
// program folder (or the file named by NUBALINK_SETTINGS). Hosts, addresses, passwords and keys
// have no default and must be given; values are never logged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/SettingsFile.h"

class Ajustes {
 public:
  // The file the program reads: $NUBALINK_SETTINGS, or Nubalink.ini in the program folder.
  static std::string RutaFichero();

  // Reads the file. Raises platform::Error when it cannot be read or is malformed.
  void Carga(const std::string& ruta);
  bool Cargado() const { return fichero_.has_value(); }

  // The value of `clave` (Windows-1252), or its default; raises a configuration fault
  // (platform::Error kErrAjusteFalta) when it has neither.
  std::string Valor(const std::string& clave) const;
  // The value or its default, or nothing: never raises.
  std::optional<std::string> Busca(const std::string& clave) const;
  // The keys without default that are missing, of those given.
  std::vector<std::string> Faltan(const std::vector<std::string>& claves) const;
  const std::string& Ruta() const;

  // A missing setting without default: the error number callers test.
  static constexpr long kErrAjusteFalta = 1001;

 private:
  std::optional<platform::os::SettingsFile> fichero_;
};

// The program's settings, loaded at start-up before anything reads them.
Ajustes& AjustesPrograma();
