// The readers of what an FTP server sends: replies cut anywhere by the receives, multi-line and
// bounded; the "257" folder, the "213" size and MLSD lines, also when they do not read.
#include "platform/net/FtpReplyReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::net::FtpEntry;
using platform::net::detail::FtpReply;
using platform::net::detail::FtpReplyReader;
using Result = FtpReplyReader::Result;

// What the reader makes of `bytes` fed in pieces of `piece` bytes: the replies, then how it
// stopped (kNeedMore once every byte was read).
struct Read {
  std::vector<std::pair<int, std::string>> replies;
  Result end = Result::kNeedMore;
};
Read ReadAll(const std::string& bytes, size_t piece) {
  FtpReplyReader reader;
  Read read;
  size_t at = 0;
  for (;;) {
    FtpReply reply;
    read.end = reader.Next(reply);
    if (read.end == Result::kReply) {
      read.replies.emplace_back(reply.code, reply.text);
      continue;
    }
    if (read.end != Result::kNeedMore || at >= bytes.size()) return read;
    reader.Add(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
}

}  // namespace

TEST(FtpReplyReader, ReadsRepliesHoweverTheyAreCutAndStopsAtItsBounds) {
  const std::string largo(FtpReplyReader::kLongestLine + 1, 'x');
  std::string muchas = "211-Features:\r\n";
  while (muchas.size() <= FtpReplyReader::kLongestReply) muchas += " MLST size*;modify*;\r\n";
  struct Caso {
    const char* nombre;
    std::string bytes;
    std::vector<std::pair<int, std::string>> replies;
    Result end;
  };
  const Caso casos[] = {
      {"two replies",
       "331 Password.\r\n230 Logged in.\r\n",
       {{331, "331 Password."}, {230, "230 Logged in."}},
       Result::kNeedMore},
      {"a line end without CR, a bare code",
       "200 OK\n226\r\n",
       {{200, "200 OK"}, {226, "226"}},
       Result::kNeedMore},
      {"several lines, a code inside one",
       "220-Photo server.\r\n  220 inside a line.\r\n220-Still.\r\n220 Ready.\r\n",
       {{220, "220-Photo server.\r\n  220 inside a line.\r\n220-Still.\r\n220 Ready."}},
       Result::kNeedMore},
      {"a reply not yet ended", "220-Photo server.\r\n220 Rea", {}, Result::kNeedMore},
      {"not a reply", "HTTP/1.1 400 Bad Request\r\n", {}, Result::kMalformed},
      {"not a kind of reply", "022 Hello.\r\n", {}, Result::kMalformed},
      {"a line that never ends", "220 " + largo, {}, Result::kTooLong},
      {"a line too long though it ends", "220 " + largo + "\r\n", {}, Result::kTooLong},
      {"a reply of too many lines", muchas, {}, Result::kTooLong},
  };
  for (const Caso& c : casos) {
    for (size_t piece : {size_t{1}, size_t{7}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.nombre) + ", pieces of " + std::to_string(piece));
      const Read read = ReadAll(c.bytes, piece);
      EXPECT_EQ(read.replies, c.replies);
      EXPECT_EQ(read.end, c.end);
    }
  }
}

TEST(FtpReplyReader, FolderAndSizeRepliesAreReadOrRefused) {
  using platform::net::detail::QuotedFolder;
  using platform::net::detail::SizeOfReply;
  EXPECT_EQ(QuotedFolder({257, "257 \"/7/a \"\"b\"\" c\" is current."}), "/7/a \"b\" c");
  EXPECT_EQ(QuotedFolder({257, "257 \"/\""}), "/");
  EXPECT_EQ(QuotedFolder({257, "257 \"/open"}), std::nullopt);
  EXPECT_EQ(QuotedFolder({257, "257 no quotes"}), std::nullopt);
  EXPECT_EQ(QuotedFolder({250, "250 \"/\""}), std::nullopt);
  EXPECT_EQ(SizeOfReply({213, "213 20000"}), 20000);
  EXPECT_EQ(SizeOfReply({213, "213 0"}), 0);
  EXPECT_EQ(SizeOfReply({213, "213 -5"}), std::nullopt);
  EXPECT_EQ(SizeOfReply({213, "213 12ab"}), std::nullopt);
  EXPECT_EQ(SizeOfReply({213, "213 99999999999999999999"}), std::nullopt);
  EXPECT_EQ(SizeOfReply({213, "213"}), std::nullopt);
  EXPECT_EQ(SizeOfReply({502, "502 SIZE not implemented."}), std::nullopt);
}

TEST(FtpReplyReader, MlsdLinesThatDoNotReadGiveDefaultsNotErrors) {
  using platform::net::detail::ParseMlsdLine;
  FtpEntry e;
  ASSERT_TRUE(ParseMlsdLine("Type=File;Size=20000;Modify=20240506100000.5; my photo.jpg", e));
  EXPECT_EQ(e.name, "my photo.jpg");
  EXPECT_FALSE(e.directory);
  EXPECT_EQ(e.size, 20000);
  EXPECT_EQ(e.modified, 1714989600);
  ASSERT_TRUE(ParseMlsdLine("type=dir;modify=2024xx06100000;size=-3; vehiculos", e));
  EXPECT_TRUE(e.directory);
  EXPECT_EQ(e.size, 0);
  EXPECT_EQ(e.modified, 0);
  ASSERT_TRUE(ParseMlsdLine("size=12;modify=2024; a", e));
  EXPECT_EQ(e.modified, 0);
  EXPECT_FALSE(ParseMlsdLine("type=cdir; .", e));
  EXPECT_FALSE(ParseMlsdLine("type=pdir; ..", e));
  EXPECT_FALSE(ParseMlsdLine("type=file;size=1;", e));
  EXPECT_FALSE(ParseMlsdLine("type=file; ", e));
}

// LIST lines as servers without MLSD write them: the Unix form of ls -l (vsftpd, pyftpdlib,
// proftpd) and the DOS form of Windows servers. "Now" is 2024-05-06 10:00 UTC.
TEST(FtpReplyReader, ListLinesInTheUnixAndTheDosForm) {
  using platform::net::detail::ParseListLine;
  constexpr int64_t kAhora = 1714989600;
  struct Caso {
    const char* linea;
    bool leida;
    const char* nombre = "";
    bool carpeta = false;
    int64_t tamano = 0, fecha = 0;
  } casos[] = {
      {"-rw-r--r--    1 0        0               5 May 06 09:56 a.txt", true, "a.txt", false, 5,
       1714989360},
      {"drwxr-xr-x    2 1000     1000         4096 Dec 17  2023 vehiculos", true, "vehiculos", true,
       4096, 1702771200},
      {"-rw-r--r--   1 owner    group       20000 May  6 09:56 my  photo.jpg", true,
       "my  photo.jpg", false, 20000, 1714989360},
      // Without a year and after today: of the year before.
      {"-rw-r--r-- 1 o g 1 Dec 17 09:56 vieja.jpg", true, "vieja.jpg", false, 1, 1702806960},
      {"lrwxrwxrwx 1 o g 8 May 06 09:56 foto.jpg -> otra.jpg", true, "foto.jpg", false, 8,
       1714989360},
      {"-rw-r--r-- 1 owner 12 May 06 09:56 a b", true, "a b", false, 12, 1714989360},
      {"05-06-24  09:56AM       <DIR>          vehiculos", true, "vehiculos", true, 0, 1714989360},
      {"05-06-2024  01:05PM                20000 my photo.jpg", true, "my photo.jpg", false, 20000,
       1715000700},
      {"05-06-24  12:00AM                    3 medianoche", true, "medianoche", false, 3,
       1714953600},
      {"total 12", false},
      {"", false},
      {"not a listing line at all", false},
      {"drwxr-xr-x 2 o g 4096 May 06 09:56 .", false},
      {"drwxr-xr-x 2 o g 4096 May 06 09:56 ..", false},
      {"-rw-r--r-- 1 o g 5 May 06 09:56", false},
      {"-rw-r--r-- 1 o g 5 Mai 06 09:56 a", false},
      {"05-06-24  13:05PM  3 a", false},
      {"05-06-24  09:56AM  <DIR>  .", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    FtpEntry e;
    ASSERT_EQ(ParseListLine(c.linea, kAhora, e), c.leida);
    if (!c.leida) continue;
    EXPECT_EQ(e.name, c.nombre);
    EXPECT_EQ(e.directory, c.carpeta);
    EXPECT_EQ(e.size, c.tamano);
    EXPECT_EQ(e.modified, c.fecha);
  }
}
