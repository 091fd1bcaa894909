/*
 * Builds the shared description of the test protocol and the code-signing requirement text for a
 * team. Each method entry gives a selector, its argument types, and either its reply types or
 * std::nullopt for a one-way call.
 */
#include "XPCTestProtocol.h"

namespace xpctest {

using moxtel::platform::XPCInterface;
using moxtel::platform::XPCValueKind;
using moxtel::platform::XPCValueType;

std::shared_ptr<XPCInterface> testInterface() {
  const XPCValueType text{XPCValueKind::text};
  const XPCValueType bytes{XPCValueKind::bytes};
  const XPCValueType endpoint{XPCValueKind::endpoint};
  // The true flag marks the value as optional; only endpointWithReply: replies with this type, so
  // its reply may carry no endpoint.
  const XPCValueType optionalEndpoint{XPCValueKind::endpoint, true};
  return std::make_shared<XPCInterface>(
      "XPCTestProtocol", std::vector<moxtel::platform::XPCMethod>{
                             {"echo:reply:", {text}, std::vector{text}},
                             {"echoBytes:reply:", {bytes}, std::vector{bytes}},
                             {"bytesOfLength:reply:", {text}, std::vector{bytes}},
                             {"record:", {text}, std::nullopt},
                             {"recordedWithReply:", {}, std::vector{text}},
                             {"endpointWithReply:", {}, std::vector{optionalEndpoint}},
                             {"relay:through:reply:", {text, endpoint}, std::vector{text}},
                             {"ignore:reply:", {text}, std::vector{text}},
                             {"later:reply:", {text}, std::vector{text}},
                             {"exitWithReply:", {}, std::vector{text}},
                         });
}

std::string requirementForTeam(const std::string& team) {
  // The team is placed between quotes as given; for example "MOXTELTEAM" gives anchor apple
  // generic and certificate leaf[subject.OU] = "MOXTELTEAM".
  return "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
}

}  // namespace xpctest
