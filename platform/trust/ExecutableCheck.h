// The integrity and origin check of an executable that is to replace an installed program. A
// release is the executable followed by a trailer: an Ed25519 signature of the publisher over the
// role name and the executable, the executable's length and a magic word. The loader ignores the
// trailing bytes, so a signed file still runs.
#pragma once

#include <string>
#include <string_view>

namespace platform::trust {

// The trailer: 64-byte signature, payload length (8 bytes, little-endian), magic (8 bytes).
constexpr size_t kSignatureSize = 64;
constexpr size_t kTrailerSize = kSignatureSize + 8 + 8;
constexpr std::string_view kMagic = "NUBASIG1";

// The programs a release is signed for: the signed message starts with one of these names.
constexpr std::string_view kRoleSynchroniser = "Nubalink";
constexpr std::string_view kRoleTeacherProgram = "Docentix Profesor";
bool IsReleaseRole(std::string_view role);

// No release is larger: a file above it is refused before it is read (real executables of the
// system are a few megabytes; the bound only keeps a huge file from exhausting memory).
constexpr unsigned long long kMaxReleaseSize = 256ull << 20;

struct Verdict {
  bool accepted = false;
  std::string reason;  // why a file was refused ("" when accepted); Windows-1252
  explicit operator bool() const { return accepted; }
};

// Checks a whole signed file held in memory: the trailer is present and consistent, the signature
// verifies with the public key in the PEM file `public_key_file` over `role` and the payload, and
// the payload is an ELF executable for this machine. An empty key file name refuses every file,
// and so does a key file that someone other than root and the program's user could change (it,
// or a folder above it, is another user's or writable by its group or others): the reason names
// it.
Verdict CheckExecutable(std::string_view file, std::string_view role,
                        const std::string& public_key_file);

// Reads `path` (a regular file, never through a symbolic link, at most kMaxReleaseSize bytes) and
// checks the bytes read. On acceptance `bytes`, when given, holds the file exactly as it was read
// and checked.
Verdict CheckExecutableFile(const std::string& path, std::string_view role,
                            const std::string& public_key_file, std::string* bytes = nullptr);

// The trailer that signs `payload` for `role` with the private key in the PEM file
// `private_key_file`. Raises platform::Error when the key cannot be read or is no Ed25519 key.
std::string SignatureTrailer(std::string_view payload, std::string_view role,
                             const std::string& private_key_file);

// Whether `file` ends with a trailer (signed or not by a valid key).
bool HasTrailer(std::string_view file);

// Writes a new Ed25519 key pair as two new PEM files: the private one with mode 0600, the public
// one readable by all (0644). An existing file of either name is never overwritten: the call then
// raises platform::Error and writes nothing.
void GenerateKeyPair(const std::string& private_key_file, const std::string& public_key_file);

// SHA-256 of a file's contents in lower-case hex; "" when the file cannot be read.
std::string FileDigest(const std::string& path);
// SHA-256 of `bytes` in lower-case hex.
std::string Digest(std::string_view bytes);

}  // namespace platform::trust
