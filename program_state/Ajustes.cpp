// The synchroniser's settings and their defaults.
#include "program_state/Ajustes.h"

#include "platform/Error.h"

const EsquemaAjustes& EsquemaSincronizador() {
  static const EsquemaAjustes esquema{"Nubalink.ini",
                                      "NUBALINK_SETTINGS",
                                      {
                                          {"BaseDatos", "Aula"},
                                          {"BaseDatosAlumnos", "Alumnos"},
                                          {"BaseDatosNubalink", "nubalink"},
                                          {"BaseDatosTest", "KVT_Test"},
                                          {"usuario", nullptr},
                                          {"Contraseña", nullptr},
                                          {"IPConexionQuizbloc", nullptr},
                                          {"ServidorCentral", nullptr},
                                          {"BaseDatosCentral", "Servidor_Nave"},
                                          {"UsuarioCentral", "root"},
                                          {"ContraseñaCentral", nullptr},
                                          {"BaseDatosActualizaciones", "QV_Actualizacion"},
                                          {"UsuarioActualizaciones", "root"},
                                          {"ContraseñaActualizaciones", nullptr},
                                          {"ServidorCloudOnline", nullptr},
                                          {"BaseDatosCloudOnline", "nubalink_online"},
                                          {"UsuarioCloudOnline", "root"},
                                          {"ContraseñaCloudOnline", nullptr},
                                          {"ServidorWeb", nullptr},
                                          {"AccionWeb", "/android/test_encrypt_new.php"},
                                          {"ServidorApi", nullptr},
                                          {"ServidorFTP", nullptr},
                                          {"UsuarioFTP", "upftpuser"},
                                          {"ContraseñaFTP", nullptr},
                                          {"CuentaHttp", nullptr},
                                          {"ClaveEncripta", nullptr},
                                          // The certificate authority file for a web service under
                                          // a private authority; empty: the system's authorities.
                                          {"CertificadosCA", ""},
                                          // The certificate authority of the maker's database
                                          // servers (central, update, online cloud); given, each
                                          // must offer TLS with a certificate of it.
                                          {"CertificadosCAMySQL", ""},
                                          // 1: a supervisor starts the program again whenever
                                          // it ends (changes the hand-over to the updater).
                                          {"Supervisado", "0"},
                                      }};
  return esquema;
}

Ajustes& AjustesPrograma() {
  static Ajustes ajustes(EsquemaSincronizador());
  return ajustes;
}

bool ProgramaSupervisado() {
  const std::string valor = AjustesPrograma().Valor("Supervisado");
  if (valor == "1") return true;
  if (valor == "0" || valor.empty()) return false;
  // A misspelt value must not pass for "no": the hand-over would then be lost under a supervisor.
  throw platform::Error(platform::kErrInvalidProcedureCall, "Ajustes",
                        "El ajuste Supervisado debe ser 0 o 1");
}
