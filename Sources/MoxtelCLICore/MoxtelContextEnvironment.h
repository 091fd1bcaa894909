#pragma once

#include <map>
#include <string>
#include <variant>

#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// Reading one identity variable from an environment map. Pure: nothing else is read or logged.
namespace MoxtelContextEnvironment {

using Environment = std::map<std::string, std::string>;

// What one variable holds: a UUID, a non-empty text that is no UUID, or nothing (unset or
// empty; an empty variable never counts as malformed).
class LookupResult {
 public:
  static LookupResult malformed(std::string text) {
    return LookupResult(Malformed{std::move(text)});
  }
  static LookupResult value(platform::UUID identifier) { return LookupResult(identifier); }
  static LookupResult absent() { return LookupResult(Absent{}); }

  bool isMalformed() const { return std::holds_alternative<Malformed>(storage_); }
  bool isAbsent() const { return std::holds_alternative<Absent>(storage_); }
  // The identifier of a `value` result; none for the other two.
  std::optional<platform::UUID> identifier() const;
  // The text of a `malformed` result; empty for the other two.
  const std::string& malformedText() const;

  bool operator==(const LookupResult&) const = default;

 private:
  struct Malformed {
    std::string text;
    bool operator==(const Malformed&) const = default;
  };
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  using Storage = std::variant<Malformed, platform::UUID, Absent>;
  explicit LookupResult(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

// The variable of `key`, matched by its exact name; its text is parsed unchanged (no trimming)
// in the canonical 8-4-4-4-12 form, letters of either case.
LookupResult lookup(MoxtelContextEnvironmentKey key, const Environment& environment);

}  // namespace MoxtelContextEnvironment

}  // namespace moxtel
