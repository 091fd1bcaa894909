#include "JsonDocument.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JsonTape.h"
#include "MessageCodingLimits.h"

namespace moxtel::MessageCoding::detail {

namespace {

using nlohmann::json;

// Fills a tape from the parser's events. It stops the parser at the nesting bound, before any
// deeper value exists.
class TapeBuilder final : public json::json_sax_t {
 public:
  explicit TapeBuilder(JsonTape& tape) : tape_(tape) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() override { return add(JsonValue::Kind::null); }
  bool boolean(bool value) override {
    if (!add(JsonValue::Kind::boolean)) return false;
    tape_.entries.back().boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    if (!add(JsonValue::Kind::integer)) return false;
    tape_.entries.back().integer = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!add(JsonValue::Kind::unsignedInteger)) return false;
    tape_.entries.back().unsignedInteger = value;
    return true;
  }
  bool number_float(number_float_t value, const string_t& lexeme) override {
    if (lexeme.find_first_of(".eE") == string_t::npos) {
      return addText(JsonValue::Kind::bigInteger, lexeme);
    }
    if (!add(JsonValue::Kind::floating)) return false;
    tape_.entries.back().floating = value;
    return true;
  }
  bool string(string_t& value) override { return addText(JsonValue::Kind::string, value); }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    ++tape_.entries[open_.back()].count;
    return push(JsonValue::Kind::key) && setText(name);
  }
  bool start_object(std::size_t) override { return open(JsonValue::Kind::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool push(JsonValue::Kind kind) {
    // Indices are 32 bits wide; no message comes near that many values.
    if (tape_.entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
    const auto index = static_cast<std::uint32_t>(tape_.entries.size());
    tape_.entries.push_back(JsonTape::Entry{kind, index + 1, 0, {}});
    return true;
  }

  bool add(JsonValue::Kind kind) {
    if (!open_.empty()) {
      JsonTape::Entry& container = tape_.entries[open_.back()];
      if (container.kind == JsonValue::Kind::array) ++container.count;
    }
    return push(kind);
  }

  bool setText(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    JsonTape::Entry& entry = tape_.entries.back();
    entry.textOffset = tape_.texts.size();
    entry.count = static_cast<std::uint32_t>(text.size());
    tape_.texts.append(text);
    return true;
  }

  bool addText(JsonValue::Kind kind, std::string_view text) { return add(kind) && setText(text); }

  bool open(JsonValue::Kind kind) {
    if (open_.size() >= maximumNestingDepth) {
      tooDeep_ = true;
      return false;
    }
    if (!add(kind)) return false;
    open_.push_back(static_cast<std::uint32_t>(tape_.entries.size() - 1));
    return true;
  }

  bool close() {
    tape_.entries[open_.back()].next = static_cast<std::uint32_t>(tape_.entries.size());
    open_.pop_back();
    return true;
  }

  JsonTape& tape_;
  std::vector<std::uint32_t> open_;
  bool tooDeep_ = false;
};

}  // namespace

JsonDocument::JsonDocument(std::unique_ptr<JsonTape> tape) : tape_(std::move(tape)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

std::optional<JsonDocument> JsonDocument::parse(platform::BytesView bytes,
                                                DecodingContext& context) {
  const std::string_view text = platform::textView(bytes);
  auto tape = std::make_unique<JsonTape>();
  // Most texts hold a value for every dozen bytes or so.
  tape->entries.reserve(text.size() / 12 + 1);
  tape->texts.reserve(text.size() / 2);
  TapeBuilder builder(*tape);
  // The parser checks the UTF-8 of every string and refuses any other byte outside them.
  if (!json::sax_parse(text.begin(), text.end(), &builder)) {
    context.fail(DecodingError::Kind::dataCorrupted, {},
                 builder.tooDeep() ? "The data is nested more than " +
                                         std::to_string(maximumNestingDepth) + " levels deep."
                                   : "The given data was not valid JSON.");
    return std::nullopt;
  }
  return JsonDocument(std::move(tape));
}

}  // namespace moxtel::MessageCoding::detail
