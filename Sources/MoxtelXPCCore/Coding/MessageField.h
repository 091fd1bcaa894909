#pragma once

#include <string_view>

namespace moxtel {

// The field table of a message record, in field order. Specialise it beside each record:
//
//   template <> struct MessageFields<PaneSplitReply> {
//     static constexpr std::tuple fields{MessageCoding::field("paneID", &PaneSplitReply::paneID)};
//   };
//
// The JSON key of a field is its name; a `std::optional` member is an optional field, every
// other member a required one. A record whose members are not public makes the specialisation
// a friend, and one that cannot be default-constructed gives it `static Record emptyRecord()`,
// the value that decoding fills in field by field.
template <class Record>
struct MessageFields;

namespace MessageCoding {

template <class Record, class Value>
struct Field {
  std::string_view name;
  Value Record::*member;
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view name, Value Record::*member) {
  return {name, member};
}

}  // namespace MessageCoding

}  // namespace moxtel
