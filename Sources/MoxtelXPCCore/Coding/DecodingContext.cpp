/*
 * Records one decode failure, then prepends keys and indices as callers unwind, and bounds the
 * nesting depth for records that hold themselves.
 */
#include "DecodingContext.h"

#include <utility>

namespace moxtel::MessageCoding::detail {

bool DecodingContext::fail(DecodingError::Kind kind, std::string expectedType,
                           std::string description) {
  error_ = DecodingError{kind, {}, std::move(expectedType), std::move(description)};
  return false;
}

bool DecodingContext::failMissingKey(std::string_view key) {
  fail(DecodingError::Kind::keyNotFound, {},
       "No value associated with key \"" + std::string(key) + "\".");
  // The missing key itself becomes the innermost path component.
  return prependKey(key);
}

bool DecodingContext::failNullValue(std::string_view key) {
  fail(DecodingError::Kind::valueNotFound, {}, "Found a null value instead.");
  return prependKey(key);
}

bool DecodingContext::prependKey(std::string_view key) {
  // Each level inserts at the front, so unwinding from "root" through index 0 and then key
  // "sessions" yields sessions.0.root.
  error_.codingPath.insert(error_.codingPath.begin(), std::string(key));
  return false;
}

bool DecodingContext::prependIndex(std::size_t index) {
  error_.codingPath.insert(error_.codingPath.begin(), std::to_string(index));
  return false;
}

DecodingError DecodingContext::takeError() { return std::move(error_); }

bool DecodingContext::descend(std::size_t bound, std::string_view expectedType) {
  // With bound 2, the third nested call fails. A failed descend leaves depth_ unchanged, so
  // ascend() should be paired only with a successful descend.
  if (depth_ >= bound) {
    return fail(DecodingError::Kind::dataCorrupted, std::string(expectedType),
                "The data is nested more than " + std::to_string(bound) + " levels deep.");
  }
  ++depth_;
  return true;
}

}  // namespace moxtel::MessageCoding::detail
