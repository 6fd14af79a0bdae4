// The FTP client of the programs: one session with a server, its current directory, transfers
// in either mode and type, block-wise transfers that keep the program's events running, and a
// listing. Every failure of the server or the line is reported through the operation's result
// and the last error text, never raised; only local file errors are raised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/cDirList.h"

namespace platform::net {
class FtpConnection;
struct FtpError;
}  // namespace platform::net

class cFTP {
 public:
  // Transfer types of the original platform, passed with every transfer.
  static constexpr int32_t FTP_TRANSFER_TYPE_ASCII = 1;
  static constexpr int32_t FTP_TRANSFER_TYPE_BINARY = 2;

  cFTP();
  ~cFTP();  // a session still open is closed
  cFTP(const cFTP&) = delete;
  cFTP& operator=(const cFTP&) = delete;

  // The last listing; empty when there was none.
  const cDirList& Directory() const { return directory_; }
  // The text of the most recent failure; a success leaves it as it was.
  const std::string& GetLastErrorMessage() const { return last_error_; }

  // Connects and logs in; `sServer` is "host" or "host:port". Closes an earlier session first,
  // and waits one second (events running) before it returns.
  bool OpenConnection(const std::string& sServer, const std::string& sUser,
                      const std::string& sPassword);
  void CloseConnection();

  bool SimpleFTPPutFile(const std::string& sLocal, const std::string& sRemote);
  bool RenameFTPFile(const std::string& sExisting, const std::string& sNewName);
  bool CreateFTPDirectory(const std::string& sDirectory);
  bool RemoveFTPDirectory(const std::string& sDirectory);
  bool DeleteFTPFile(const std::string& sRemote);
  // Block-wise transfers of 255 bytes, events handled and FileTransferProgress raised after each
  // full block. The local file's own errors are raised.
  bool FTPUploadFile(const std::string& sLocal, const std::string& sRemote);
  bool FTPDownloadFile(const std::string& sLocal, const std::string& sRemote);
  bool SimpleFTPGetFile(const std::string& sLocal, const std::string& sRemote);

  // The server's current directory; "" on a failure.
  std::string GetFTPDirectory();
  bool SetFTPDirectory(const std::string& sDir);
  // The size in bytes (its low 32 bits); -1 when there is no such file, -2 on any other failure.
  // Blanks in the name are searched as "?", any one character.
  int32_t GetFTPFileSize(const std::string& sFile);
  // The entries that match `sFilter`, kept as Directory (empty when none matches), listed with
  // MLSD or, on a server without it, LIST. Nothing (nullptr) only when the server could not be
  // listed, the reason in the last error text: an empty listing is never a failure's.
  const cDirList* GetDirectoryListing(const std::string& sFilter);

  void SetTransferASCII() { transfer_type_ = FTP_TRANSFER_TYPE_ASCII; }
  void SetTransferBinary() { transfer_type_ = FTP_TRANSFER_TYPE_BINARY; }
  void SetModeActive() { passive_ = false; }
  void SetModePassive() { passive_ = true; }

  // Raised after each block of a block-wise transfer: bytes so far, bytes of the whole file.
  std::function<void(int32_t lCurrentBytes, int32_t lTotalBytes)> FileTransferProgress;

  // The longest wait for a connection and for any answer of the server, in milliseconds.
  int tiempo_espera_ms = 15000;

 private:
  void SetErrorMessage(const platform::net::FtpError& error, const std::string& context);
  void Progreso(int32_t actual, int32_t total);
  // The download shared by both download operations: `porBloques` pumps and reports per block.
  bool Descarga(const std::string& sLocal, const std::string& sRemote, bool porBloques);

  std::unique_ptr<platform::net::FtpConnection> conexion_;
  bool conectado_ = false;
  int32_t transfer_type_ = FTP_TRANSFER_TYPE_ASCII;
  bool passive_ = false;
  std::string last_error_;
  cDirList directory_;
};
