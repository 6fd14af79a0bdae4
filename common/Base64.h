// Base64 of a text's bytes, shaped for the query string of the remote-SQL web service: a CR LF
// after every 72 characters and every "+" already written as "%2B". Decoding takes the plain
// alphabet.
#pragma once

#include <string>
#include <string_view>

class Base64 {
 public:
  // The tables are built at compile time; an instance holds no state and may serve any number of
  // calls.
  Base64() = default;

  // Never raises. The empty text encodes to the empty text.
  std::string Encode(std::string_view sString) const;
  // CR and LF are dropped first. A length that is then not a multiple of 4 raises platform::Error
  // (kErrUserDefined, "MyDecode", "Input string is not valid Base64."). Characters outside the
  // alphabet ("=", "%", blanks, ...) count as 0; nothing else is checked.
  std::string Decode(std::string_view sString) const;
  // The same, the text decoded into its own storage (the decoded text is shorter), so that a large
  // reply body is never held twice. On the error the text is left without its CR and LF.
  void DecodeInPlace(std::string& sString) const;
};
