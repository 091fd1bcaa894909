#include "JsonValue.h"

#include "JsonTape.h"

namespace moxtel::MessageCoding::detail {

JsonValue::Kind JsonValue::kind() const { return tape_->entries[index_].kind; }
bool JsonValue::boolean() const { return tape_->entries[index_].boolean; }
std::int64_t JsonValue::integer() const { return tape_->entries[index_].integer; }
std::uint64_t JsonValue::unsignedInteger() const { return tape_->entries[index_].unsignedInteger; }
double JsonValue::floating() const { return tape_->entries[index_].floating; }
std::string_view JsonValue::text() const { return tape_->text(tape_->entries[index_]); }
std::size_t JsonValue::count() const { return tape_->entries[index_].count; }

std::optional<JsonValue> JsonValue::member(std::string_view key) const {
  const auto& entries = tape_->entries;
  std::optional<JsonValue> found;
  std::uint32_t index = index_ + 1;
  for (std::uint32_t member = 0; member < entries[index_].count; ++member) {
    const std::uint32_t valueIndex = index + 1;
    if (tape_->text(entries[index]) == key) found = JsonValue(tape_, valueIndex);
    index = entries[valueIndex].next;
  }
  return found;
}

JsonValue JsonValue::nextElement() const { return {tape_, tape_->entries[index_].next}; }

}  // namespace moxtel::MessageCoding::detail
