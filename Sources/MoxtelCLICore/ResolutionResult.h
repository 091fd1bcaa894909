#pragma once

#include <utility>
#include <variant>

namespace moxtel {

// The outcome of a resolution: a value or an error, never both.
template <class Value, class Error>
class [[nodiscard]] ResolutionResult {
 public:
  static ResolutionResult success(Value value) {
    return ResolutionResult(std::in_place_index<0>, std::move(value));
  }
  static ResolutionResult failure(Error error) {
    return ResolutionResult(std::in_place_index<1>, std::move(error));
  }

  bool isSuccess() const { return storage_.index() == 0; }
  explicit operator bool() const { return isSuccess(); }

  // Preconditions: isSuccess() for value(), !isSuccess() for error().
  const Value& value() const { return std::get<0>(storage_); }
  const Error& error() const { return std::get<1>(storage_); }

  bool operator==(const ResolutionResult&) const = default;

 private:
  template <std::size_t index, class Payload>
  ResolutionResult(std::in_place_index_t<index> tag, Payload&& payload)
      : storage_(tag, std::forward<Payload>(payload)) {}

  std::variant<Value, Error> storage_;
};

}  // namespace moxtel
