/*
 * A rectangle as four signed 64-bit integers, coded as a message record whose keys are the member
 * names.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include "Coding/MessageField.h"

namespace moxtel {

// A pane's frame or visible rectangle, in the app's unit.
struct Rectangle {
  // All four start at zero, so a default value is an empty rectangle at the origin; nothing here
  // checks that width or height are non-negative.
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

template <>
struct MessageFields<Rectangle> {
  static constexpr std::tuple fields{MessageCoding::field("x", &Rectangle::x),
                                     MessageCoding::field("y", &Rectangle::y),
                                     MessageCoding::field("width", &Rectangle::width),
                                     MessageCoding::field("height", &Rectangle::height)};
};

}  // namespace moxtel
