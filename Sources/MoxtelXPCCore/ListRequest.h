/*
 * The "list" request: a single bool field, coded under the key includeDimensions and required when
 * decoded because it is not optional.
 */
#pragma once

#include <tuple>

#include "Coding/MessageField.h"

namespace moxtel {

// The request of "list".
struct ListRequest {
  bool includeDimensions = false;

  friend bool operator==(const ListRequest&, const ListRequest&) = default;
};

template <>
struct MessageFields<ListRequest> {
  static constexpr std::tuple fields{
      MessageCoding::field("includeDimensions", &ListRequest::includeDimensions)};
};

}  // namespace moxtel
