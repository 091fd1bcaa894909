#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/XPC/XPCMethod.h"
#include "Platform/XPC/XPCRemoteProxy.h"
#include "Platform/XPC/XPCReplyBlock.h"
#include "Platform/XPC/XPCValue.h"
#include "XPCProtocolValue.h"

namespace moxtel {

// How a reply that comes without its value (none) reads when the method's reply type has no
// empty state of its own (text, bytes): as another shape, dropped, or as an empty value. An
// optional reply type reads none as empty either way.
enum class XPCAbsentReply { refused, readAsEmpty };

namespace detail {

// A protocol method's reply block: a std::function of the reply's one value.
template <typename T>
struct XPCReplyBlockTraits : std::false_type {};

template <typename Value>
struct XPCReplyBlockTraits<std::function<void(Value)>> : std::true_type {
  using Carried = std::decay_t<Value>;
};

}  // namespace detail

// The selectors of a protocol, in the interface's order. Specialise it beside each protocol:
//
//   template <> struct XPCProtocolMethods<BrokerProtocol> {
//     static constexpr std::tuple methods{
//         XPCProtocolMethod<&BrokerProtocol::appEndpoint>{"appEndpointWithReply:"}};
//   };
//
// From it come the protocol's interface (XPCInterfaces), its proxy's marshalling and its
// exported object's dispatch (XPCProtocolBinding), so that the three cannot drift apart.
template <class Protocol>
struct XPCProtocolMethods;

// One selector of a protocol: the selector, the protocol's method it stands for and what an
// absent reply value is. The method's parameters are the call's arguments, in order, and, when
// the last is a std::function of one value, the reply block.
template <auto member>
struct XPCProtocolMethod;

template <typename ProtocolType, typename... Parameters,
          void (ProtocolType::*member)(Parameters...)>
struct XPCProtocolMethod<member> {
  using Protocol = ProtocolType;

  std::string_view selector;
  XPCAbsentReply absentReply = XPCAbsentReply::refused;

  // The interface's record of the selector.
  platform::XPCMethod method() const {
    auto record = [&]<std::size_t... a>(std::index_sequence<a...>) {
      return platform::XPCMethod{std::string(selector), {argumentType<a>()...}, std::nullopt};
    };
    platform::XPCMethod method = record(std::make_index_sequence<argumentCount>());
    if constexpr (hasReply) method.reply = std::vector{replyType()};
    return method;
  }

  // Sends the call through the remote object. The reply block runs only for a reply of the
  // declared shape; any other is dropped.
  void send(platform::XPCRemoteProxy& remote, Parameters... parameters) const {
    auto all = std::forward_as_tuple(std::move(parameters)...);
    auto sendArguments = [&]<std::size_t... a>(std::index_sequence<a...>) {
      platform::XPCValues arguments{
          XPCProtocolValue<Argument<a>>::pack(std::move(std::get<a>(all)))...};
      std::function<void(platform::XPCValues)> reply;
      if constexpr (hasReply) {
        reply = [declaration = *this, block = std::move(std::get<argumentCount>(all))](
                    platform::XPCValues values) { declaration.deliver(block, values); };
      }
      remote.send(selector, std::move(arguments), std::move(reply));
    };
    sendArguments(std::make_index_sequence<argumentCount>());
  }

  // Calls the method on the object with the call's values and a reply block that packs what
  // the method answers. False, and the object untouched, for a call of another shape.
  bool invoke(Protocol& object, platform::XPCValues& arguments,
              platform::XPCReplyBlock reply) const {
    if (arguments.size() != argumentCount || static_cast<bool>(reply) != hasReply) return false;
    auto call = [&]<std::size_t... a>(std::index_sequence<a...>) {
      [[maybe_unused]] std::tuple values{
          XPCProtocolValue<Argument<a>>::unpack(arguments[a], argumentType<a>())...};
      if (!(std::get<a>(values) && ...)) return false;
      if constexpr (hasReply) {
        (object.*member)(std::move(*std::get<a>(values))..., packing(std::move(reply)));
      } else {
        (object.*member)(std::move(*std::get<a>(values))...);
      }
      return true;
    };
    return call(std::make_index_sequence<argumentCount>());
  }

 private:
  using Last = std::tuple_element_t<sizeof...(Parameters) == 0 ? 0 : sizeof...(Parameters) - 1,
                                    std::tuple<Parameters..., void>>;
  using ReplyBlock = detail::XPCReplyBlockTraits<Last>;
  static constexpr bool hasReply = ReplyBlock::value;
  static constexpr std::size_t argumentCount = sizeof...(Parameters) - (hasReply ? 1 : 0);

  template <std::size_t index>
  using Argument = std::decay_t<std::tuple_element_t<index, std::tuple<Parameters...>>>;

  template <std::size_t index>
  static constexpr platform::XPCValueType argumentType() {
    using Value = XPCProtocolValue<Argument<index>>;
    return {Value::kind, Value::optional};
  }

  constexpr platform::XPCValueType replyType() const {
    using Value = XPCProtocolValue<typename ReplyBlock::Carried>;
    return {Value::kind, Value::optional || absentReply == XPCAbsentReply::readAsEmpty};
  }

  template <typename Block>
  void deliver(const Block& block, platform::XPCValues& values) const {
    if (values.size() != 1) return;
    auto value =
        XPCProtocolValue<typename ReplyBlock::Carried>::unpack(values.front(), replyType());
    if (value) block(std::move(*value));
  }

  static auto packing(platform::XPCReplyBlock reply) {
    return [reply = std::move(reply)](typename ReplyBlock::Carried value) {
      reply({XPCProtocolValue<typename ReplyBlock::Carried>::pack(std::move(value))});
    };
  }
};

}  // namespace moxtel
