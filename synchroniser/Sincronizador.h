// The synchroniser's only window, Sincronizador: its load event runs start-up, its first
// activation hands over to the timer-driven cycles, and its unload releases the three tokens.
// The window is never drawn; its controls are plain state.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "program_state/clsPrograma.h"
#include "sync_engine/clsCloud.h"

#include "platform/ui/EventLoop.h"
#include "platform/ui/Form.h"

class Sincronizador : public platform::ui::Form {
 public:
  Sincronizador();

  // The three cycle timers and the three heartbeat timers.
  platform::ui::Timer timeCloud;
  platform::ui::Timer timeChat;
  platform::ui::Timer timeUsuarios;
  platform::ui::Timer TiempoTokenCloud;
  platform::ui::Timer TiempoTokenChat;
  platform::ui::Timer TiempoTokenUsuario;
  platform::ui::ProgressBar BarraProgreso;            // no code uses it
  platform::ui::PictureBox frmSincronizandoQuizbloc;  // the banner shown while a cycle runs

  bool Cargado = false;  // the first activation has run

  // The program's version, written to the log, the caption and the title, and compared with the
  // update database's versions. A release changes it here; a test build of another version
  // defines NUBALINK_VERSION.
#ifndef NUBALINK_VERSION
#define NUBALINK_VERSION "1.0.6"
#endif
  static constexpr const char* kVersion = NUBALINK_VERSION;

 protected:
  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;

 private:
  void CargaDatosAutoescuela();
  void SubeEstadisticas();
  bool CompruebaConexionCloud();
  // One kind of cycle: its token operations, its log lines and its engine operations in order.
  struct DefinicionCiclo {
    int indice;  // the kind: 0 cloud, 1 chat, 2 users
    int16_t (clsPrograma::*consulta)();
    bool (clsPrograma::*toma)();
    void (clsPrograma::*escribe)(const int16_t&);
    const char* linea_antes;
    const char* linea_despues;
    std::vector<void (clsCloud::*)()> operaciones;
  };
  void Ciclo(const DefinicionCiclo& ciclo);
  bool ciclo_en_curso_[3] = {false, false, false};  // a tick of the kind is running
  // Records the error that ended a tick, or a failed heartbeat, in the cycle log.
  void AnotaError(const std::exception& e);
  // A line of the cycle log that cannot fail the tick (a full disk is not the tick's error).
  void EscribeSinFallo(const std::string& linea);
  // One heartbeat event of a token.
  void Latido(void (clsPrograma::*latido)());
  // Ticks of the three cycles.
  void timeCloud_Timer();
  void timeChat_Timer();
  void timeUsuarios_Timer();
};

// The window, created on first use.
Sincronizador& frmSincronizador();
