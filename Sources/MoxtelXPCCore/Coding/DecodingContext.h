#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "DecodingError.h"

namespace moxtel::MessageCoding::detail {

// Holds the failure of one decode; its coding path is filled in while the failure travels up
// to the document's root. Every function returns false, so a reader can `return` its call.
class DecodingContext {
 public:
  bool fail(DecodingError::Kind kind, std::string expectedType, std::string description);
  bool failMissingKey(std::string_view key);
  bool failNullValue(std::string_view key);
  bool prependKey(std::string_view key);
  bool prependIndex(std::size_t index);
  DecodingError takeError();

 private:
  DecodingError error_;
};

}  // namespace moxtel::MessageCoding::detail
