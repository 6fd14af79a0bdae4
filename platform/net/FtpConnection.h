// An FTP session in the operations the FTP client needs: log-in, current directory, size, rename,
// delete and folders on a control connection of our own; uploads, downloads and listings on
// libcurl, each on a data connection of its own, run by the transfer driver in steps so that a
// caller can move a file block by block and pump its messages in between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

namespace detail {
class FtpControlChannel;
}

// Failure codes in the numbering of the original platform's internet functions, which the FTP
// client records and its callers may test.
enum FtpErrorCode : long {
  kFtpErrInvalidParameter = 87,      // a name that cannot be sent (line break, NUL)
  kFtpErrFileNotFound = 2,           // a local file that does not exist
  kFtpErrNoMoreFiles = 18,           // a search that found no entry
  kFtpErrTimeout = 12002,            // no answer within the time-out
  kFtpErrExtended = 12003,           // the server refused; its reply says why
  kFtpErrNameNotResolved = 12007,    // the server's name is unknown
  kFtpErrNotConnected = 12018,       // no session (an invalid handle on the original platform)
  kFtpErrCannotConnect = 12029,      // nothing listens at the address
  kFtpErrConnectionAborted = 12030,  // the connection broke off
};

// The description of a code, as the platform's message table words it.
std::string FtpErrorMessage(long code);

struct FtpError {
  long code = 0;
  std::string response;  // the server's last reply, for kFtpErrExtended
  std::string detail;    // what went wrong, for diagnosis
  // A data connection refused in active mode because it did not come from the server: the
  // address it came from and the server's. Empty otherwise.
  std::string refused_from{}, server_address{};
};

// The date value (days since 1899-12-30, the fraction the time of day) of a moment given in
// seconds since 1970-01-01 UTC, on the local clock.
double LocalDateValue(int64_t unix_seconds);

// One entry of a listing.
struct FtpEntry {
  std::string name;
  bool directory = false;
  int64_t size = 0;
  int64_t modified = 0;  // seconds since 1970-01-01 UTC; 0 when the server gave no time
};

// The remote size of a file: found, missing (the server says there is no such file), not told
// (the server refuses the question for good, as one without SIZE does), or unknown.
struct FtpSize {
  enum class State { Found, Missing, NotTold, Failed } state = State::Failed;
  int64_t bytes = 0;
};

// How a transfer ended.
struct FtpTransferResult {
  bool ok = false;
  bool opened = false;  // the server accepted the file and the data connection stood
  FtpError error;       // when not ok
};

// The caller's part of an upload, run between steps of the transfer and never inside libcurl:
// first once the server accepted the file, then each time the previous block has been taken.
// It puts the next bytes into `block` and returns true, or returns false at the end of the data.
// What it raises ends the transfer and reaches the caller of Upload.
using FtpNextBlock = std::function<bool(std::string& block)>;
// The caller's part of a download, run between steps with the bytes received and not yet taken:
// it takes what it wants from the front of `pending`; `at_end` is true for the last call, after
// the transfer ended well.
using FtpReceived = std::function<void(std::string& pending, bool at_end)>;

class FtpConnection {
 public:
  // The most a listing may hold: some 80 000 entries of a photo folder.
  static constexpr size_t kLongestListing = 8 * 1024 * 1024;

  FtpConnection();
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Time-outs in milliseconds: establishing a connection, and the longest wait for the server:
  // for the whole reply to a command, counted from the command, and for data to move in a
  // transfer.
  void SetTimeouts(int connect_ms, int silence_ms);
  // Runs at least every 50 ms while the session waits for the server (commands and transfers
  // alike, also while libcurl waits for the reply that ends a transfer), however the server
  // sends its bytes; never inside a libcurl callback. The program pumps its messages there.
  void SetWaitHook(std::function<void()> hook);

  // Logs in at `server` ("host" or "host:port", port 21 by default). `passive`: data connections
  // are opened by the client (PASV) to the server's own address, whatever address its reply
  // names; otherwise by the server (PORT), and one that does not come from the address of the
  // transfer's control connection is refused and ends the transfer (Error().refused_from).
  // Closes an earlier session.
  bool Connect(const std::string& server, const std::string& user, const std::string& password,
               bool passive);
  void Close();
  bool Connected() const;

  bool ChangeDirectory(const std::string& directory);
  // The server's current directory; nothing on a failure.
  std::optional<std::string> CurrentDirectory();
  // The size of one file, asked alone (no listing, no data connection).
  FtpSize Size(const std::string& name);
  bool Rename(const std::string& existing, const std::string& new_name);
  bool Delete(const std::string& name);
  bool MakeDirectory(const std::string& directory);
  bool RemoveDirectory(const std::string& directory);
  // The entries whose names match `pattern` ("*" any run of characters, "?" one; a folder part
  // before the last "/" names the folder to list), in the server's order: listed with MLSD, or
  // with LIST (its Unix or DOS form) on a server without MLSD. Nothing on a failure, also for a
  // listing beyond kLongestListing bytes or one that does not end within four times the longest
  // wait; an empty list is a listing without matching entries.
  std::optional<std::vector<FtpEntry>> List(const std::string& pattern);

  // Transfers of `remote` (relative to the current directory, or from "/"), `binary` as opposed
  // to ASCII, block by block through the caller's hook.
  FtpTransferResult Upload(const std::string& remote, bool binary, const FtpNextBlock& next_block);
  FtpTransferResult Download(const std::string& remote, bool binary, const FtpReceived& received);

  // The last failure of this connection.
  const FtpError& Error() const { return error_; }

 private:
  bool Refused(const std::string& reply);
  bool ChannelFailed();
  bool Simple(const std::string& command);
  struct Transfer;
  // `listing` names the listing command (MLSD, LIST); nullptr for a file transfer.
  FtpTransferResult Run(const std::string& remote, bool binary, const char* listing,
                        const FtpNextBlock& next_block, const FtpReceived& received);
  std::optional<std::string> AbsolutePath(const std::string& remote);

  std::unique_ptr<detail::FtpControlChannel> control_;
  std::function<void()> wait_hook_;
  std::string host_;
  int port_ = 21;
  std::string user_, password_;
  bool passive_ = false;
  bool without_mlsd_ = false;  // the server refused MLSD in this session: listings use LIST
  int connect_ms_ = 15000, silence_ms_ = 15000;
  FtpError error_;
};

}  // namespace platform::net
