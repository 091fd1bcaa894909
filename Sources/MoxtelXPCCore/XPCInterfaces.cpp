/*
 * Builds XPC interface descriptions from each protocol's compile-time method table. The selectors
 * are first checked for duplicates at compile time. Then each declaration's `method()` result is
 * gathered into a vector together with the protocol's name. `broker` and `appService` are the two
 * callers.
 */
#include "XPCInterfaces.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "XPCProtocols.h"

namespace moxtel {

namespace {

// A selector declared twice would leave its second method unreachable.
template <typename Protocol>
constexpr bool selectorsAreDistinct() {
  return std::apply(
      [](const auto&... declaration) {
        const std::array<std::string_view, sizeof...(declaration)> selectors{
            declaration.selector...};
        // The pairwise comparison is quadratic, but it runs only in the compiler, once for each
        // protocol.
        for (std::size_t i = 0; i < selectors.size(); ++i)
          for (std::size_t j = i + 1; j < selectors.size(); ++j)
            if (selectors[i] == selectors[j]) return false;
        return true;
      },
      XPCProtocolMethods<Protocol>::methods);
}

template <typename Protocol>
std::shared_ptr<platform::XPCInterface> interfaceOf() {
  static_assert(selectorsAreDistinct<Protocol>(), "a selector is declared twice");
  return std::apply(
      [](const auto&... declaration) {
        return std::make_shared<platform::XPCInterface>(
            std::string(Protocol::protocolName),
            std::vector<platform::XPCMethod>{declaration.method()...});
      },
      XPCProtocolMethods<Protocol>::methods);
}

}  // namespace

// Each call builds a new interface object; the result is not cached.
std::shared_ptr<platform::XPCInterface> XPCInterfaces::broker() {
  return interfaceOf<BrokerProtocol>();
}

std::shared_ptr<platform::XPCInterface> XPCInterfaces::appService() {
  return interfaceOf<AppServiceProtocol>();
}

}  // namespace moxtel
