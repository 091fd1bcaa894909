#include "XPCInterfaces.h"

#include <string>

#include "XPCProtocols.h"

namespace moxtel {

namespace {

using platform::XPCMethod;
using platform::XPCValueKind;
using platform::XPCValueType;

constexpr XPCValueType text{XPCValueKind::text};
constexpr XPCValueType bytes{XPCValueKind::bytes};
constexpr XPCValueType endpoint{XPCValueKind::endpoint};
constexpr XPCValueType optionalEndpoint{XPCValueKind::endpoint, true};
// A reply without its value still counts: the tool reads it as empty text or empty bytes.
constexpr XPCValueType optionalText{XPCValueKind::text, true};
constexpr XPCValueType optionalBytes{XPCValueKind::bytes, true};

}  // namespace

std::shared_ptr<platform::XPCInterface> XPCInterfaces::broker() {
  return std::make_shared<platform::XPCInterface>(
      std::string(BrokerProtocol::protocolName),
      std::vector<XPCMethod>{
          {"brokerPingWithReply:", {}, std::vector{optionalText}},
          {"registerAppEndpoint:", {endpoint}, std::nullopt},
          {"appEndpointWithReply:", {}, std::vector{optionalEndpoint}},
      });
}

std::shared_ptr<platform::XPCInterface> XPCInterfaces::appService() {
  return std::make_shared<platform::XPCInterface>(
      std::string(AppServiceProtocol::protocolName),
      std::vector<XPCMethod>{
          {"pingWithReply:", {}, std::vector{text}},
          {"perform:reply:", {bytes}, std::vector{optionalBytes}},
          {"watch:reply:", {bytes}, std::vector{bytes}},
      });
}

}  // namespace moxtel
