#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxtel {

// The session URL that `moxtel new` hands the app: "moxtel://session?path=" and the
// percent-encoded absolute directory. Nothing here logs or keeps state.
struct SessionURLBuilder {
  // The absolute, standardised path of an existing directory (a link to one counts, under the
  // link's own path), or none. A relative `path` is taken against `currentDirectory`; with no
  // current directory (empty) only an absolute `path` can resolve.
  static std::optional<std::string> resolve(const std::string& path,
                                            const std::string& currentDirectory);

  // Every byte of the value is percent-encoded except the unreserved characters and "/"; a path
  // that is not valid UTF-8 forms no URL.
  static std::optional<std::string> buildURL(const std::string& absolutePath);

  // The first "path" query item's decoded, non-empty value of a "moxtel://session" URL (scheme
  // and host compared case-sensitively), or none.
  static std::optional<std::string> sessionPath(std::string_view url);
};

}  // namespace moxtel
