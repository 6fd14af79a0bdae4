// The FTP client on the platform's FTP sessions.
#include "common/cFTP.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/net/FtpConnection.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"

using platform::net::FtpConnection;
using platform::net::FtpError;
using platform::net::FtpSize;

namespace {

constexpr size_t kBloque = 255;  // bytes per call of a block-wise transfer
// The platform's error code for a server reply: the last error text is the reply alone.
constexpr long kErrorAmpliado = platform::net::kFtpErrExtended;
// VB's "Path/File access error", for a local file that cannot be read or written.
constexpr long kErrAccesoFichero = 75;

[[noreturn]] void ErrorLocal(const std::string& ruta, const std::string& motivo) {
  throw platform::Error(
      motivo == std::strerror(ENOENT) ? platform::kErrFileNotFound : kErrAccesoFichero, "cFTP",
      platform::os::Utf8ToCp1252(ruta) + ": " + motivo);
}

// A local file read in blocks, closed on every way out.
class Lectura {
 public:
  explicit Lectura(const std::string& ruta) : ruta_(ruta), file_(std::fopen(ruta.c_str(), "rb")) {
    if (!file_) ErrorLocal(ruta, std::strerror(errno));
    std::error_code ec;
    longitud_ = std::filesystem::file_size(ruta, ec);
    if (ec) ErrorLocal(ruta, ec.message());
  }
  ~Lectura() { std::fclose(file_); }
  Lectura(const Lectura&) = delete;
  Lectura& operator=(const Lectura&) = delete;

  uintmax_t Longitud() const { return longitud_; }
  std::string Lee(size_t n) {
    std::string bloque(n, '\0');
    if (n > 0 && std::fread(bloque.data(), 1, n, file_) != n) ErrorLocal(ruta_, "read failed");
    return bloque;
  }

 private:
  std::string ruta_;
  std::FILE* file_;
  uintmax_t longitud_ = 0;
};

bool TieneComodin(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

cFTP::cFTP() : conexion_(std::make_unique<FtpConnection>()) {
  // While the server is waited for, the program's events keep running.
  conexion_->SetWaitHook([] { platform::ui::DoEvents(); });
}

cFTP::~cFTP() { CloseConnection(); }

void cFTP::SetErrorMessage(const FtpError& error, const std::string& context) {
  // Someone else reached the data port first: the bytes were kept from them, and whoever runs the
  // program should know that someone tried.
  if (!error.refused_from.empty())
    platform::ui::ReportFault(platform::os::Ansi("FTP: conexión de datos rechazada: llegó de ") +
                              error.refused_from + " y no del servidor " + error.server_address);
  if (error.code == kErrorAmpliado) {
    last_error_ = error.response;
    return;
  }
  last_error_ = context + " error code: " + std::to_string(error.code) +
                " Message: " + platform::net::FtpErrorMessage(error.code);
}

void cFTP::Progreso(int32_t actual, int32_t total) {
  if (FileTransferProgress) FileTransferProgress(actual, total);
}

bool cFTP::OpenConnection(const std::string& sServer, const std::string& sUser,
                          const std::string& sPassword) {
  CloseConnection();
  // This system is always online: there is no dial-up connection to bring up.
  conexion_->SetTimeouts(tiempo_espera_ms, tiempo_espera_ms);
  conectado_ = conexion_->Connect(sServer, sUser, sPassword, passive_);
  Espera(1);
  if (conectado_) return true;
  SetErrorMessage(conexion_->Error(), "InternetConnect");
  return false;
}

void cFTP::CloseConnection() {
  conexion_->Close();
  conectado_ = false;
}

bool cFTP::SetFTPDirectory(const std::string& sDir) {
  if (conexion_->ChangeDirectory(sDir)) return true;
  SetErrorMessage(conexion_->Error(), "FtpSetCurrentDirectory");
  return false;
}

std::string cFTP::GetFTPDirectory() {
  if (auto actual = conexion_->CurrentDirectory()) return *actual;
  SetErrorMessage(conexion_->Error(), "FtpGetCurrentDirectory");
  return "";
}

bool cFTP::RenameFTPFile(const std::string& sExisting, const std::string& sNewName) {
  if (conexion_->Rename(sExisting, sNewName)) return true;
  SetErrorMessage(conexion_->Error(), "RenameFTPFile");
  return false;
}

bool cFTP::CreateFTPDirectory(const std::string& sDirectory) {
  if (conexion_->MakeDirectory(sDirectory)) return true;
  SetErrorMessage(conexion_->Error(), "CreateFTPDirectory");
  return false;
}

bool cFTP::RemoveFTPDirectory(const std::string& sDirectory) {
  if (conexion_->RemoveDirectory(sDirectory)) return true;
  SetErrorMessage(conexion_->Error(), "RemoveFTPDirectory");
  return false;
}

bool cFTP::DeleteFTPFile(const std::string& sRemote) {
  if (conexion_->Delete(sRemote)) return true;
  SetErrorMessage(conexion_->Error(), "DeleteFTPFile");
  return false;
}

bool cFTP::FTPUploadFile(const std::string& sLocal, const std::string& sRemote) {
  const std::string local = Recorta(sLocal), remoto = Recorta(sRemote);
  if (local.empty() || remoto.empty()) return false;
  // The local file first: a file that cannot be read must not leave the remote one truncated.
  Lectura archivo(local);
  const auto n = static_cast<int32_t>(archivo.Longitud());
  const int32_t completos = n / static_cast<int32_t>(kBloque);
  const size_t resto = static_cast<size_t>(n) % kBloque;
  int32_t dados = 0;  // full blocks handed over
  bool restoDado = false, final = false;
  // Runs between the transfer's steps, each time the previous block has been written.
  const auto siguiente = [&](std::string& bloque) {
    if (dados > 0 && !restoDado) {
      platform::ui::DoEvents();
      Progreso(dados * static_cast<int32_t>(kBloque), n);
    }
    if (dados < completos) {
      bloque = archivo.Lee(kBloque);
      ++dados;
      return true;
    }
    if (resto != 0 && !restoDado) {
      bloque = archivo.Lee(resto);
      restoDado = true;
      return true;
    }
    final = true;
    Progreso(n, n);
    return false;
  };
  const auto r = conexion_->Upload(remoto, transfer_type_ == FTP_TRANSFER_TYPE_BINARY, siguiente);
  if (r.ok) return true;
  // The context names the step that failed: opening the remote file, a block, the remainder, or
  // closing the remote file (the server's word that the whole file arrived).
  const char* contexto = !r.opened   ? "FtpOpenFile:PutFile"
                         : final     ? "InternetCloseHandle"
                         : restoDado ? "InternetWriteFile2"
                                     : "InternetWriteFile";
  SetErrorMessage(r.error, contexto);
  return false;
}

bool cFTP::SimpleFTPPutFile(const std::string& sLocal, const std::string& sRemote) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(sLocal, ec)) {
    SetErrorMessage(FtpError{platform::net::kFtpErrFileNotFound, "", sLocal}, "SimpleFtpPutFile");
    return false;
  }
  Lectura archivo(sLocal);
  bool dado = false;
  const auto r = conexion_->Upload(sRemote, transfer_type_ == FTP_TRANSFER_TYPE_BINARY,
                                   [&](std::string& bloque) {
                                     if (dado) return false;
                                     bloque = archivo.Lee(static_cast<size_t>(archivo.Longitud()));
                                     return dado = true;
                                   });
  if (r.ok) return true;
  SetErrorMessage(r.error, "SimpleFtpPutFile");
  return false;
}

bool cFTP::Descarga(const std::string& sLocal, const std::string& sRemote, bool porBloques) {
  int32_t n = 0;
  if (porBloques) {
    n = GetFTPFileSize(sRemote);
    if (n <= 0) return false;
  }
  // Written beside the file and put in place only once complete, so no half-downloaded file ever
  // stands under the name.
  platform::os::FileBeside archivo(sLocal);
  int32_t progreso = 0;
  size_t escritos = 0;
  // Runs between the transfer's steps with what arrived: whole blocks while the file has them,
  // then the remainder at the end.
  const auto recibido = [&](std::string& pendiente, bool alFinal) {
    if (!porBloques) {
      archivo.Write(pendiente);
      escritos += pendiente.size();
      pendiente.clear();
      return;
    }
    size_t usado = 0;
    while (pendiente.size() - usado >= kBloque && progreso + static_cast<int32_t>(kBloque) <= n) {
      archivo.Write(std::string_view(pendiente).substr(usado, kBloque));
      usado += kBloque;
      escritos += kBloque;
      platform::ui::DoEvents();
      progreso += static_cast<int32_t>(kBloque);
      Progreso(progreso, n);
    }
    if (alFinal && static_cast<int32_t>(escritos) < n) {
      const size_t resto = std::min(pendiente.size() - usado, static_cast<size_t>(n) - escritos);
      archivo.Write(std::string_view(pendiente).substr(usado, resto));
      usado += resto;
      escritos += resto;
    }
    pendiente.erase(0, usado);
  };
  const auto r = conexion_->Download(sRemote, transfer_type_ == FTP_TRANSFER_TYPE_BINARY, recibido);
  if (!r.ok || (porBloques && static_cast<int32_t>(escritos) != n)) {
    const FtpError error = r.ok ? FtpError{platform::net::kFtpErrConnectionAborted, "",
                                           "la descarga ha terminado antes de tiempo"}
                                : r.error;
    const bool resto = porBloques && progreso == (n / static_cast<int32_t>(kBloque)) *
                                                     static_cast<int32_t>(kBloque);
    SetErrorMessage(error, !porBloques ? "SimpleFtpGetFile"
                           : !r.opened ? "FtpOpenFile:GetFile"
                           : resto     ? "InternetReadFile2"
                                       : "InternetReadFile");
    return false;
  }
  if (porBloques) Progreso(n, n);
  archivo.Commit();
  return true;
}

bool cFTP::FTPDownloadFile(const std::string& sLocal, const std::string& sRemote) {
  const std::string local = Recorta(sLocal), remoto = Recorta(sRemote);
  if (local.empty() || remoto.empty()) return false;
  return Descarga(local, remoto, true);
}

bool cFTP::SimpleFTPGetFile(const std::string& sLocal, const std::string& sRemote) {
  return Descarga(sLocal, sRemote, false);
}

int32_t cFTP::GetFTPFileSize(const std::string& sFile) {
  std::string patron = sFile;
  for (char& c : patron)
    if (c == ' ') c = '?';
  // A plain name is asked alone; a pattern needs the listing to match it, and so does a plain
  // name on a server that does not tell sizes.
  if (!TieneComodin(patron)) {
    const FtpSize tamano = conexion_->Size(patron);
    if (tamano.state == FtpSize::State::Found)
      return static_cast<int32_t>(static_cast<uint32_t>(tamano.bytes));
    if (tamano.state == FtpSize::State::Missing) return -1;
    if (tamano.state != FtpSize::State::NotTold) {
      SetErrorMessage(conexion_->Error(), "FtpFindFirstFile");
      return -2;
    }
  }
  const auto entradas = conexion_->List(patron);
  if (!entradas) {
    SetErrorMessage(conexion_->Error(), "FtpFindFirstFile");
    return -2;
  }
  if (entradas->empty()) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(entradas->front().size));
}

const cDirList* cFTP::GetDirectoryListing(const std::string& sFilter) {
  const auto entradas = conexion_->List(sFilter);
  if (!entradas) {
    SetErrorMessage(conexion_->Error(), "FtpFindFirstFile");
    return nullptr;
  }
  cDirList lista;  // no matching entry is an answer too: an empty listing
  for (const auto& e : *entradas) {
    const double fecha = e.modified ? platform::net::LocalDateValue(e.modified) : 0;
    lista.Add(e.directory ? cDirList::kDirectory : cDirList::kNormal, fecha, fecha, fecha,
              static_cast<int32_t>(static_cast<uint32_t>(e.size)), e.name);
  }
  directory_ = std::move(lista);
  return &directory_;
}
