#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/Bytes.h"

namespace moxtel {

// Decodes standard Base64 that arrives in parts, as strictly as `Base64::decode`: only
// alphabet characters, "=" only to pad the last group, zero bits where the last character
// holds fewer than six.
class Base64Decoder {
 public:
  // `expectedLength`: how many characters will come, at most, so `output` is sized once.
  Base64Decoder(platform::Bytes& output, std::size_t expectedLength);

  // False at the first character that cannot stand where it does.
  bool append(std::string_view text);
  // False when the text ended inside a group; `output` then holds exactly the bytes.
  bool finish();

 private:
  void emit(std::uint8_t byte);

  platform::Bytes& output_;
  std::size_t written_ = 0;
  std::uint32_t group_ = 0;
  // Characters of the current group so far, and padding characters seen.
  int filled_ = 0;
  int padding_ = 0;
  bool ended_ = false;
};

}  // namespace moxtel
