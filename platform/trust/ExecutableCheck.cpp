// Ed25519 signatures of releases on OpenSSL, and the ELF header check of their payload.
#include "platform/trust/ExecutableCheck.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/OthersCanChange.h"
#include "platform/os/ReadDescriptor.h"

namespace platform::trust {
namespace {

// The machine this program was built for, as an ELF header names it.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#else
#error "unknown machine: add its ELF machine number"
#endif
#if defined(__LP64__)
constexpr unsigned char kClass = ELFCLASS64;
using Ehdr = Elf64_Ehdr;
#else
constexpr unsigned char kClass = ELFCLASS32;
using Ehdr = Elf32_Ehdr;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Verdict Refuse(std::string reason) { return Verdict{false, std::move(reason)}; }

// The signed message: the role name, a NUL that ends it, and the payload.
std::string Message(std::string_view role, std::string_view payload) {
  std::string m(role);
  m.push_back('\0');
  m.append(payload);
  return m;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// An Ed25519 key read as PEM from `bio`, or null.
Pkey ReadKey(BIO* bio, bool private_key) {
  if (!bio) return nullptr;
  Pkey key(private_key ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

// No key file is larger; a larger one is no key.
constexpr size_t kMaxKeyFileSize = 64 * 1024;

// The publisher's public key from the PEM file `path`, or null with the reason in `why`. A key
// that someone other than root and the program's user could change (the file, or a folder above
// it, is another user's or writable by its group or others) is refused, as sshd's strict modes
// refuse such keys: whoever can swap it can sign releases.
Pkey ReadPublisherKey(const std::string& path, std::string& why) {
  why = platform::os::Ansi("la clave del editor no se puede leer como clave pública Ed25519");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::string untrusted =
      regular ? platform::os::detail::WhyOthersCanChange(fd, path) : std::string();
  std::string pem;
  const bool read = regular && untrusted.empty() &&
                    platform::os::detail::ReadUpTo(fd, static_cast<size_t>(st.st_size),
                                                   kMaxKeyFileSize, pem) == 0 &&
                    pem.size() <= kMaxKeyFileSize;
  close(fd);
  if (!untrusted.empty()) {
    why = "no se usa la clave del editor " + platform::os::Utf8ToCp1252(path) +
          ": pueden cambiarla usuarios distintos de root y del usuario del programa (" + untrusted +
          ")";
    return nullptr;
  }
  if (!read) return nullptr;
  return ReadKey(Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))).get(), false);
}

// A key as PEM text, the private or the public half, written in memory.
std::string Pem(EVP_PKEY* key, bool private_key) {
  Bio bio(BIO_new(BIO_s_mem()));
  const bool written = bio && (private_key ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr,
                                                                      nullptr, 0, nullptr, nullptr)
                                           : PEM_write_bio_PUBKEY(bio.get(), key)) == 1;
  char* data = nullptr;
  const long length = written ? BIO_get_mem_data(bio.get(), &data) : 0;
  if (length <= 0)
    throw Error(kErrInvalidProcedureCall, "GenerateKeyPair", "no se puede codificar la clave");
  return std::string(data, static_cast<size_t>(length));
}

uint64_t ReadLength(std::string_view bytes) {
  uint64_t n = 0;
  for (size_t i = 0; i < 8; ++i)
    n |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return n;
}

std::string WriteLength(uint64_t n) {
  std::string out(8, '\0');
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

// An executable ELF image for this machine: identification, type and machine of the header.
Verdict CheckElf(std::string_view payload) {
  if (payload.size() < sizeof(Ehdr)) return Refuse("no es un ejecutable ELF: demasiado corto");
  Ehdr header;
  std::memcpy(&header, payload.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return Refuse("no es un ejecutable ELF");
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData)
    return Refuse(
        platform::os::Ansi("es un archivo ELF de otro tamaño de palabra u orden de bytes"));
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return Refuse("es un archivo ELF que no es un ejecutable");
  if (header.e_machine != kMachine)
    return Refuse(platform::os::Ansi("es un ejecutable ELF de otra máquina"));
  if (header.e_entry == 0) return Refuse("es un archivo ELF sin punto de entrada");
  return Verdict{true, ""};
}

}  // namespace

bool IsReleaseRole(std::string_view role) {
  return role == kRoleSynchroniser || role == kRoleTeacherProgram;
}

bool HasTrailer(std::string_view file) {
  return file.size() >= kTrailerSize && file.substr(file.size() - kMagic.size()) == kMagic;
}

Verdict CheckExecutable(std::string_view file, std::string_view role,
                        const std::string& public_key_file) {
  if (public_key_file.empty()) return Refuse("no hay ninguna clave del editor configurada");
  if (!HasTrailer(file)) return Refuse("el archivo no lleva firma");
  const size_t payload_size = file.size() - kTrailerSize;
  if (ReadLength(file.substr(payload_size + kSignatureSize, 8)) != payload_size)
    return Refuse("la longitud firmada no coincide con la del archivo (cortado o alargado)");
  std::string why;
  Pkey key = ReadPublisherKey(public_key_file, why);
  if (!key) return Refuse(why);

  const std::string_view payload = file.substr(0, payload_size);
  const std::string message = Message(role, payload);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Refuse(platform::os::Ansi("no se puede iniciar la comprobación de la firma"));
  const auto* signature = reinterpret_cast<const unsigned char*>(file.data() + payload_size);
  if (EVP_DigestVerify(ctx.get(), signature, kSignatureSize,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    return Refuse("la firma no se verifica con la clave del editor para este programa");
  return CheckElf(payload);
}

Verdict CheckExecutableFile(const std::string& path, std::string_view role,
                            const std::string& public_key_file, std::string* bytes) {
  // O_NOFOLLOW: a symbolic link put in place of the file is refused, never followed.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return Refuse(errno == ELOOP
                      ? platform::os::Ansi("el archivo es un enlace simbólico")
                      : std::string("no se puede abrir el archivo: ") + std::strerror(errno));
  std::string content;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool too_large = regular && static_cast<unsigned long long>(st.st_size) > kMaxReleaseSize;
  bool read_ok = regular && !too_large;
  if (read_ok) {
    // A file that grows while it is read is held to the same bound.
    read_ok = platform::os::detail::ReadUpTo(fd, static_cast<size_t>(st.st_size), kMaxReleaseSize,
                                             content) == 0;
    too_large = content.size() > kMaxReleaseSize;
  }
  close(fd);
  if (!regular) return Refuse("no es un archivo normal");
  if (too_large)
    return Refuse(
        platform::os::Ansi("el archivo es mayor que cualquier versión publicada (más de ") +
        std::to_string(kMaxReleaseSize >> 20) + " MiB)");
  if (!read_ok) return Refuse("no se puede leer el archivo");
  Verdict verdict = CheckExecutable(content, role, public_key_file);
  if (verdict && bytes) *bytes = std::move(content);
  return verdict;
}

std::string SignatureTrailer(std::string_view payload, std::string_view role,
                             const std::string& private_key_file) {
  Pkey key = ReadKey(Bio(BIO_new_file(private_key_file.c_str(), "rb")).get(), true);
  if (!key)
    throw Error(kErrFileNotFound, "SignatureTrailer",
                "no se puede leer una clave privada Ed25519 de " +
                    platform::os::Utf8ToCp1252(private_key_file));
  const std::string message = Message(role, payload);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char signature[kSignatureSize];
  size_t length = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kSignatureSize)
    throw Error(kErrInvalidProcedureCall, "SignatureTrailer", "no se ha podido firmar");
  return std::string(reinterpret_cast<const char*>(signature), kSignatureSize) +
         WriteLength(payload.size()) + std::string(kMagic);
}

void GenerateKeyPair(const std::string& private_key_file, const std::string& public_key_file) {
  for (const std::string* path : {&private_key_file, &public_key_file}) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(*path, ec)))
      throw Error(kErrInvalidProcedureCall, "GenerateKeyPair",
                  platform::os::Utf8ToCp1252(*path) + " exists already: it is not overwritten");
  }
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key)
    throw Error(kErrInvalidProcedureCall, "GenerateKeyPair", "no se ha podido generar la clave");
  const std::string private_pem = Pem(key.get(), true);
  const std::string public_pem = Pem(key.get(), false);
  platform::os::CreateNewFile(private_key_file, private_pem, 0600);
  try {
    platform::os::CreateNewFile(public_key_file, public_pem, 0644);
  } catch (const Error&) {
    // Half a pair is of no use: the private key goes too.
    std::error_code ec;
    std::filesystem::remove(private_key_file, ec);
    throw;
  }
}

std::string FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return Digest(content);
  } catch (const std::runtime_error&) {
    return "";
  }
}

std::string Digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error(platform::os::Ansi("SHA-256 no está disponible"));
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace platform::trust
