/*
 * Checks how an interface, built from selectors with argument types and optional reply types,
 * judges calls and replies. The tables name a selector, the values offered and what the interface
 * must answer, so it can be seen which counts, kinds and nulls pass.
 */
#include <gtest/gtest.h>

#include "Platform/XPC/XPCInterface.h"

namespace {

using namespace moxtel::platform;

const XPCValueType text{XPCValueKind::text};
// The second field marks the type as optional: where this is declared, a null (std::monostate)
// value is accepted in place of an endpoint.
const XPCValueType optionalEndpoint{XPCValueKind::endpoint, true};

// Each entry gives a selector, its argument types and its reply types. Here register: has an empty
// reply part, so it is one-way and any reply to it is refused.
XPCInterface brokerLike() {
  return XPCInterface("BrokerLike", {{"ping:", {}, std::vector{text}},
                                     {"register:", {XPCValueType{XPCValueKind::endpoint}}, {}},
                                     {"endpoint:", {}, std::vector{optionalEndpoint}}});
}

TEST(XPCInterfaceTests, AcceptsOnlyDeclaredCallsWithArgumentsOfTheirKinds) {
  const XPCInterface interface = brokerLike();
  const XPCEndpoint endpoint{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"};
  struct Case {
    std::string selector;
    XPCValues arguments;
    bool accepted;
  };
  // The count must match exactly: one argument too many or too few refuses the call, as does a
  // null where the argument is not optional.
  const std::vector<Case> cases{
      {"ping:", {}, true},
      {"ping:", {std::string("extra")}, false},
      {"register:", {endpoint}, true},
      {"register:", {std::monostate{}}, false},  // not optional
      {"register:", {std::string("path")}, false},
      {"register:", {}, false},
      {"unknown:", {}, false},
      {"", {}, false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(interface.acceptsCall(test.selector, test.arguments), test.accepted)
        << test.selector << " with " << test.arguments.size();
  }
}

TEST(XPCInterfaceTests, AcceptsRepliesOfTheDeclaredKindsAndNoneWhereOptional) {
  const XPCInterface interface = brokerLike();
  EXPECT_TRUE(interface.acceptsReply("ping:", {std::string("pid 1")}));
  EXPECT_FALSE(interface.acceptsReply("ping:", {std::monostate{}}));
  EXPECT_FALSE(interface.acceptsReply("ping:", {Bytes{1}}));
  EXPECT_TRUE(interface.acceptsReply("endpoint:", {std::monostate{}}));
  EXPECT_TRUE(interface.acceptsReply("endpoint:", {XPCEndpoint{"x"}}));
  // An optional reply value still needs its slot: an empty reply list fails even though a single
  // null passes.
  EXPECT_FALSE(interface.acceptsReply("endpoint:", {}));
  // A one-way method has no reply at all.
  EXPECT_FALSE(interface.acceptsReply("register:", {}));
}

// What a frame is held to at its count of values, before any value is read.
TEST(XPCInterfaceTests, CountsTheValuesThatEachSelectorDeclares) {
  const XPCInterface interface("Counted",
                               {{"ping:", {}, std::vector{text}},
                                {"register:", {XPCValueType{XPCValueKind::endpoint}}, {}},
                                {"relay:through:", {text, text}, std::vector{text, text}},
                                {"silent:", {text}, std::vector<XPCValueType>{}}});
  struct Case {
    std::string selector;
    std::size_t arguments;
    std::size_t replyValues;
  };
  // Selectors the interface does not declare, the empty one included, count zero both ways, so any
  // value a frame carries for them is already more than allowed.
  const std::vector<Case> cases{
      {"ping:", 0, 1},   {"register:", 1, 0}, {"relay:through:", 2, 2},
      {"silent:", 1, 0}, {"unknown:", 0, 0},  {"", 0, 0},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(interface.argumentCount(test.selector), test.arguments) << test.selector;
    EXPECT_EQ(interface.replyValueCount(test.selector), test.replyValues) << test.selector;
  }
}

}  // namespace
