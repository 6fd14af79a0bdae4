// The check that both updaters make of a new executable before they swap it in: the publisher
// key named by the settings, and the bytes that passed, which are the ones to install.
#pragma once

#include <string>
#include <string_view>

#include "common/Ajustes.h"
#include "platform/trust/ExecutableCheck.h"

// The permission bits of an installed executable.
constexpr unsigned kModoEjecutable = 0755;

// The publisher's public key file named by the setting ClavePublicaEditor, as the settings file
// writes it (UTF-8); a relative path is taken from the program folder, whatever the working
// directory of the program that started the updater. "" when the setting is empty.
std::string ClavePublicaEditor(const Ajustes& ajustes);

// Reads `ruta` once and checks it as a release for `rol` with that key. On acceptance `bytes`
// holds exactly the bytes checked: those, never the file again, are what gets installed.
platform::trust::Verdict CompruebaNuevaVersion(const std::string& ruta, std::string_view rol,
                                               const Ajustes& ajustes, std::string& bytes);
