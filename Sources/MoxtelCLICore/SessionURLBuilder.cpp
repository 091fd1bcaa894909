/*
 * Turns a directory argument into an existing absolute path, encodes that path into the session
 * URL, and reads the path back out of such a URL. sessionPath reverses buildURL. It first checks
 * that the text is printable ASCII with valid escapes, then matches scheme and host, then takes
 * the first query item named path.
 */
#include "SessionURLBuilder.h"

#include "MoxtelXPCCore/Coding/UTF8.h"
#include "Platform/Foundation/FileManager.h"

namespace moxtel {

namespace {

constexpr std::string_view sessionScheme = "moxtel";
constexpr std::string_view sessionHost = "session";
constexpr std::string_view pathItemName = "path";

// The RFC 3986 unreserved set; these bytes, together with "/", pass through buildURL unescaped.
bool isUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

std::optional<int> hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return std::nullopt;
}

// None for a malformed escape or bytes that are no UTF-8; "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '%') {
      decoded += text[index];
      continue;
    }
    // An escape needs two characters after "%": a trailing "%4" leaves fewer than three characters
    // and fails.
    if (text.size() - index < 3) return std::nullopt;
    auto high = hexDigitValue(text[index + 1]);
    auto low = hexDigitValue(text[index + 2]);
    if (!high || !low) return std::nullopt;
    // For example, "%2F" gives 2 * 16 + 15 = 47, which is "/".
    decoded += static_cast<char>(*high * 16 + *low);
    index += 2;
  }
  // UTF-8 is checked only after decoding, since one multibyte character spans several escapes.
  if (!UTF8::isValid(decoded)) return std::nullopt;
  return decoded;
}

// Printable ASCII with well-formed escapes: anything else is no URL, so it has no components.
bool isWellFormedURLText(std::string_view url) {
  for (std::size_t index = 0; index < url.size(); ++index) {
    auto byte = static_cast<unsigned char>(url[index]);
    // Rejects space, control bytes and anything outside ASCII, since buildURL escapes all of
    // these.
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (byte == '%' && (url.size() - index < 3 || !hexDigitValue(url[index + 1]) ||
                        !hexDigitValue(url[index + 2]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> SessionURLBuilder::resolve(const std::string& path,
                                                      const std::string& currentDirectory) {
  // Tilde expansion comes first, so "~/src" counts as absolute and never uses the current
  // directory.
  std::string expanded = platform::FileManager::expandingTildeInPath(path);
  if (expanded.empty() || expanded.front() != '/') {
    if (currentDirectory.empty()) return std::nullopt;
    expanded = currentDirectory + "/" + expanded;
  }
  std::string standardized = platform::FileManager::standardizingPath(expanded);
  // Drops a trailing slash but keeps the root "/" itself.
  if (standardized.size() > 1 && standardized.back() == '/') standardized.pop_back();
  if (!platform::FileManager::isExistingDirectory(standardized)) return std::nullopt;
  return standardized;
}

std::optional<std::string> SessionURLBuilder::buildURL(const std::string& absolutePath) {
  if (!UTF8::isValid(absolutePath)) return std::nullopt;
  constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string url;
  // The worst case is three characters per byte, plus nine for "://", "?", "path" and "=".
  url.reserve(sessionScheme.size() + sessionHost.size() + absolutePath.size() * 3 + 9);
  url.append(sessionScheme).append("://").append(sessionHost).append("?");
  url.append(pathItemName).append("=");
  for (char character : absolutePath) {
    auto byte = static_cast<unsigned char>(character);
    // Keeping "/" literal leaves the path readable. A space becomes "%20", and each UTF-8 byte of
    // a non-ASCII letter gets its own escape.
    if (isUnreserved(byte) || byte == '/') {
      url += character;
    } else {
      url += '%';
      url += hexDigits[byte >> 4];
      url += hexDigits[byte & 0x0F];
    }
  }
  return url;
}

std::optional<std::string> SessionURLBuilder::sessionPath(std::string_view url) {
  if (!isWellFormedURLText(url)) return std::nullopt;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(0, colon) != sessionScheme) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  // Text up to the last "@" is user information and is ignored.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
    // A written port must be all digits; an empty port after ":" passes.
    for (char digit : authority.substr(portColon + 1)) {
      if (digit < '0' || digit > '9') return std::nullopt;
    }
    authority = authority.substr(0, portColon);
  }
  if (authority != sessionHost) return std::nullopt;

  rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  std::size_t fragment = rest.find('#');
  // A "?" inside the fragment does not start a query.
  std::size_t question = rest.substr(0, fragment).find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query =
      rest.substr(question + 1, fragment == std::string_view::npos ? std::string_view::npos
                                                                   : fragment - question - 1);

  while (true) {
    std::size_t ampersand = query.find('&');
    std::string_view item = query.substr(0, ampersand);
    std::size_t equals = item.find('=');
    auto name = percentDecoded(item.substr(0, equals));
    // The first item whose decoded name is path decides. Without "=", or with an empty or
    // undecodable value, the result is none even if a later item would do. Items whose names fail
    // to decode are passed over.
    if (name && *name == pathItemName) {
      if (equals == std::string_view::npos) return std::nullopt;
      auto value = percentDecoded(item.substr(equals + 1));
      if (!value || value->empty()) return std::nullopt;
      return value;
    }
    if (ampersand == std::string_view::npos) return std::nullopt;
    query.remove_prefix(ampersand + 1);
  }
}

}  // namespace moxtel
