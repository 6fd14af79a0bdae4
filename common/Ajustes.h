// A program's settings: every key with its default, read once from "<program>.ini" in the program
// folder (or the file named by the program's environment variable). Hosts, addresses, passwords
// and keys have no default and must be given; values are never logged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/os/SettingsFile.h"

// One setting: its key (UTF-8 in the source; compared as Windows-1252) and its default (nullptr:
// none, the setting must be given).
struct DefinicionAjuste {
  const char* clave;
  const char* defecto;
};

// What a program reads: its settings file, the variable that may name another, and its keys.
struct EsquemaAjustes {
  const char* fichero;   // "Nubalink.ini", in the program folder
  const char* variable;  // "NUBALINK_SETTINGS"
  std::vector<DefinicionAjuste> definiciones;
};

class Ajustes {
 public:
  explicit Ajustes(const EsquemaAjustes& esquema) : esquema_(&esquema) {}

  // The file the program reads: $variable, or the settings file in the program folder.
  std::string RutaFichero() const;

  // Reads the file. Raises platform::Error when it cannot be read or is malformed.
  void Carga(const std::string& ruta);
  bool Cargado() const { return fichero_.has_value(); }

  // The value of `clave` (Windows-1252), or its default; raises a configuration fault
  // (platform::Error kErrAjusteFalta) when it has neither. An empty value of a setting without
  // default counts as missing.
  std::string Valor(const std::string& clave) const;
  // The value or its default, or nothing: never raises.
  std::optional<std::string> Busca(const std::string& clave) const;
  // A path of this machine: the value as the settings file writes it (UTF-8) or its default, or
  // nothing; never raises.
  std::optional<std::string> BuscaRuta(const std::string& clave) const;
  // The keys without default that are missing, of those given.
  std::vector<std::string> Faltan(const std::vector<std::string>& claves) const;
  const std::string& Ruta() const;
  // When users other than its owner can read the loaded file, which holds passwords in clear:
  // says so on standard error (and in the system log) and returns the text, for a program that
  // also logs it; "" when the file is its owner's only. The program goes on either way.
  std::string AvisaSiLegible() const;
  // When the loaded file gives keys that the program does not read (a misspelt "UsuarioFtp" for
  // "UsuarioFTP" would otherwise leave the default in force without a word): names them all in
  // one warning on standard error (and in the system log), with the key meant where only the case
  // differs, and returns the text; "" when every key is known.
  std::string AvisaClavesDesconocidas() const;

  // A missing setting without default: the error number callers test.
  static constexpr long kErrAjusteFalta = platform::kErrSettingMissing;

 private:
  const DefinicionAjuste* Define(const std::string& clave) const;
  std::optional<std::string> Lee(const std::string& clave, bool utf8) const;
  const EsquemaAjustes* esquema_;
  std::optional<platform::os::SettingsFile> fichero_;
};
