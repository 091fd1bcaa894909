#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.h"
#include "Platform/XPC/XPCInterface.h"

namespace pinnedexchange {

// One call with a reply, as the tool makes one per command.
inline std::shared_ptr<moxtel::platform::XPCInterface> echoInterface() {
  using moxtel::platform::XPCValueKind;
  using moxtel::platform::XPCValueType;
  return std::make_shared<moxtel::platform::XPCInterface>(
      "EchoProtocol",
      std::vector<moxtel::platform::XPCMethod>{{"echo:reply:",
                                                {XPCValueType{XPCValueKind::bytes}},
                                                std::vector{XPCValueType{XPCValueKind::bytes}}}});
}

// Both programs are signed for the build's team.
inline std::string requirement() {
  return std::string("anchor apple generic and certificate leaf[subject.OU] = \"") +
         PINNED_EXCHANGE_TEAM + "\"";
}

inline constexpr const char* serviceName = "pinned-exchange";
// The same listener on a socket handed over by a process that does not pass.
inline constexpr const char* handedServiceName = "pinned-exchange-handed";

// The frames of one exchange as the layer writes them (length, then the CBOR array), for the
// floor: the same steps without the layer.
inline constexpr std::string_view helloFrame{"\x16\0\0\0\x84\x65hello\x00\x6cmoxtel-xpc/1\x80", 26};
inline constexpr std::string_view callFrame{
    "\x26\0\0\0\x84\x64"
    "call\x01\x6b"
    "echo:reply:\x81\x51{\"verb\":\"status\"}",
    42};
inline constexpr std::string_view replyFrame{
    "\x1c\0\0\0\x84\x65reply\x01\x60\x81\x51{\"verb\":\"status\"}", 32};

inline moxtel::platform::BytesView bytesOf(std::string_view frame) {
  return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()};
}

}  // namespace pinnedexchange
