/*
 * Accepts requirement text of one shape only: a fixed prefix that ends in a quote, then a team
 * identifier, then a closing quote. It checks signing information by requiring a string signing
 * identifier and an exactly equal team identifier.
 */
#include <string_view>

#include "CodeSigning.h"

namespace moxtel::platform {

namespace {

constexpr std::string_view requirementPrefix =
    "anchor apple generic and certificate leaf[subject.OU] = \"";

}  // namespace

std::optional<CodeSigningRequirement> CodeSigningRequirement::parse(const std::string& text) {
  const std::string_view view(text);
  if (!view.starts_with(requirementPrefix) || !view.ends_with('"')) return std::nullopt;
  // Text that is only the prefix passes both checks above, because the prefix ends in its own
  // quote; this length check rejects it.
  if (view.size() < requirementPrefix.size() + 1) return std::nullopt;
  const std::string_view team =
      view.substr(requirementPrefix.size(), view.size() - requirementPrefix.size() - 1);
  // Text made of the prefix plus one quote yields an empty team and is rejected, as is a team
  // containing a quote, so anything after a second quote is refused.
  if (team.empty() || team.find('"') != std::string_view::npos) return std::nullopt;
  return CodeSigningRequirement(std::string(team));
}

bool CodeSigningRequirement::isSatisfiedBy(
    const CodeSigning::SigningInformation& information) const {
  // "anchor apple generic": the information must come from a signature at all.
  const auto identifier = information.find(CodeSigning::signingIdentifierKey);
  // Without a string signing identifier the team is never compared, so unsigned information fails
  // even with a matching team.
  if (identifier == information.end() || !std::holds_alternative<std::string>(identifier->second))
    return false;
  const std::optional<std::string> team = CodeSigning::teamIdentifier(information);
  return team && *team == teamIdentifier_;
}

}  // namespace moxtel::platform
