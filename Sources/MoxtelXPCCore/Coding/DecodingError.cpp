/*
 * Joins the coding path with dots; an empty path gives empty text.
 */
#include "DecodingError.h"

namespace moxtel {

std::string DecodingError::codingPathText() const {
  std::string text;
  for (const auto& component : codingPath) {
    if (!text.empty()) text.push_back('.');
    text += component;
  }
  return text;
}

}  // namespace moxtel
