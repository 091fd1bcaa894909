#pragma once

#include <utility>
#include <variant>

#include "DecodingError.h"

namespace moxtel {

// A decoded value or the reason it could not be decoded.
template <class Value>
class [[nodiscard]] DecodingResult {
 public:
  DecodingResult(Value value) : storage_(std::move(value)) {}
  DecodingResult(DecodingError error) : storage_(std::move(error)) {}

  bool hasValue() const { return storage_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  // Only when `hasValue()`.
  const Value& value() const& { return std::get<0>(storage_); }
  Value&& value() && { return std::get<0>(std::move(storage_)); }
  // Only when not `hasValue()`.
  const DecodingError& error() const { return std::get<1>(storage_); }

 private:
  std::variant<Value, DecodingError> storage_;
};

}  // namespace moxtel
