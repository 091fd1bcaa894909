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

  // How deep the reading of a record that holds itself has gone: `descend` fails once it
  // would go beyond `bound`, and `ascend` comes back up.
  bool descend(std::size_t bound, std::string_view expectedType);
  void ascend() { --depth_; }

 private:
  DecodingError error_;
  std::size_t depth_ = 0;
};

}  // namespace moxtel::MessageCoding::detail
