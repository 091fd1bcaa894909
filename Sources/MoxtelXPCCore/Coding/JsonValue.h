#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moxtel::MessageCoding::detail {

class JsonTape;

// One value of a parsed `JsonDocument`, valid while the document and its text live.
class JsonValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    // A number written without fraction or exponent whose value fits in 64 signed bits.
    integer,
    // Any other number, kept as its text so that no rounding decides what it is.
    number,
    string,
    object,
    array,
    key,  // a member's name on the tape; never a value
  };

  JsonValue(const JsonTape* tape, std::uint32_t index) : tape_(tape), index_(index) {}

  Kind kind() const;
  bool boolean() const;
  std::int64_t integer() const;
  // A number's text as written.
  std::string_view numberText() const;

  // A string as written between its quotes, and whether that holds escapes.
  std::string_view rawText() const;
  bool escaped() const;
  // A string's text with its escapes resolved: a view of the document, or of `scratch` when
  // it holds escapes.
  std::string_view text(std::string& scratch) const;
  void copyText(std::string& out) const;
  // Calls `run` with the runs of a string's text in order, escapes resolved, without
  // copying the runs between escapes; stops at the first run for which it gives false.
  template <class Run>
  bool textRuns(Run&& run) const;

  // The number of an object's members or an array's elements.
  std::size_t count() const;

  // The member under `key`, null included; none when there is none. Of duplicate keys the
  // last counts.
  std::optional<JsonValue> member(std::string_view key) const;
  // An array's first element, and the element after this one; only while elements remain.
  JsonValue firstElement() const { return {tape_, index_ + 1}; }
  JsonValue nextElement() const;

 private:
  // Appends the character of the escape at `raw[index]` to `out`; gives the index past it.
  static std::size_t unescapeAt(std::string_view raw, std::size_t index, std::string& out);

  const JsonTape* tape_;
  std::uint32_t index_;
};

template <class Run>
bool JsonValue::textRuns(Run&& run) const {
  const std::string_view raw = rawText();
  if (!escaped()) return run(raw);
  std::string character;
  std::size_t index = 0;
  while (index < raw.size()) {
    const std::size_t backslash = raw.find('\\', index);
    const std::size_t end = backslash == std::string_view::npos ? raw.size() : backslash;
    if (end > index && !run(raw.substr(index, end - index))) return false;
    if (end == raw.size()) break;
    character.clear();
    index = unescapeAt(raw, backslash, character);
    if (!run(std::string_view(character))) return false;
  }
  return true;
}

}  // namespace moxtel::MessageCoding::detail
