#pragma once

#include <memory>
#include <optional>

#include "DecodingContext.h"
#include "JsonValue.h"
#include "Platform/Foundation/Bytes.h"

namespace moxtel::MessageCoding::detail {

class JsonTape;

// The parsed text of one decode. Its values point into `bytes`, which must outlive it.
class JsonDocument {
 public:
  // None, with the reason in `context`, for text that is not well-formed UTF-8 JSON (a zero
  // byte anywhere included). Nesting of any depth is read.
  static std::optional<JsonDocument> parse(platform::BytesView bytes, DecodingContext& context);

  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

  JsonValue root() const { return {tape_.get(), 0}; }

 private:
  explicit JsonDocument(std::unique_ptr<JsonTape> tape);
  std::unique_ptr<JsonTape> tape_;
};

}  // namespace moxtel::MessageCoding::detail
