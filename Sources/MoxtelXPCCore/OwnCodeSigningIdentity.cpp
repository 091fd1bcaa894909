/*
 * Reads the team identifier from the running program's signature in three steps: its running code,
 * then the static code behind it, then that code's signing information. Any step that fails or
 * yields nothing gives none.
 */
#include "OwnCodeSigningIdentity.h"

#include "Platform/Security/CodeSigning.h"

namespace moxtel {

std::optional<std::string> OwnCodeSigningIdentity::currentTeamIdentifier() {
  namespace CodeSigning = platform::CodeSigning;
  constexpr std::uint32_t noFlags = 0;

  std::optional<CodeSigning::Code> code;
  // A success status alone is not enough; an empty result also gives none.
  if (CodeSigning::copySelf(noFlags, code) != CodeSigning::success || !code) return std::nullopt;

  std::optional<CodeSigning::StaticCode> staticCode;
  if (CodeSigning::copyStaticCode(*code, noFlags, staticCode) != CodeSigning::success ||
      !staticCode)
    return std::nullopt;

  std::optional<CodeSigning::SigningInformation> information;
  if (CodeSigning::copySigningInformation(*staticCode, CodeSigning::signingInformationFlag,
                                          information) != CodeSigning::success ||
      !information)
    return std::nullopt;

  // A missing key or a value that is not text gives none.
  return CodeSigning::teamIdentifier(*information);
}

}  // namespace moxtel
