#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "MoxtelCLICore/MoxtelContextEnvironment.h"
#include "MoxtelCLICore/MoxtelContextEnvironmentKey.h"
#include "MoxtelCLICore/ResolutionResult.h"
#include "MoxtelXPCCore/Coding/MessageField.h"
#include "Platform/Foundation/UUID.h"

namespace moxtel {

// The calling pane's session, pane and tab, read together from the environment.
struct MoxtelIdentityContext {
  // Why the context cannot be resolved. Malformed variables win over missing ones.
  class ResolutionError {
   public:
    enum class Kind { missing, malformed };

    // The keys whose variable is unset or empty, in key order (session, pane, tab).
    static ResolutionError missing(std::vector<MoxtelContextEnvironmentKey> keys);
    // For each variable whose non-empty text is no UUID, that text as found.
    static ResolutionError malformed(std::map<MoxtelContextEnvironmentKey, std::string> texts);

    Kind kind() const { return kind_; }
    const std::vector<MoxtelContextEnvironmentKey>& missingKeys() const { return missingKeys_; }
    const std::map<MoxtelContextEnvironmentKey, std::string>& malformedTexts() const {
      return malformedTexts_;
    }

    // The user text, one line without "moxtel: " and without a newline; entries are sorted by
    // variable name, so they read pane, session, tab.
    std::string description() const;

    bool operator==(const ResolutionError&) const = default;

   private:
    ResolutionError(Kind kind, std::vector<MoxtelContextEnvironmentKey> missingKeys,
                    std::map<MoxtelContextEnvironmentKey, std::string> malformedTexts);

    Kind kind_;
    std::vector<MoxtelContextEnvironmentKey> missingKeys_;
    std::map<MoxtelContextEnvironmentKey, std::string> malformedTexts_;
  };

  using Result = ResolutionResult<MoxtelIdentityContext, ResolutionError>;

  platform::UUID sessionID;
  platform::UUID paneID;
  platform::UUID tabID;

  bool operator==(const MoxtelIdentityContext&) const = default;

  // Never fails by exception; every bad or missing variable becomes the error.
  static Result resolve(const MoxtelContextEnvironment::Environment& environment);
};

// Its JSON form: all three keys required, identifiers as UUID text.
template <>
struct MessageFields<MoxtelIdentityContext> {
  static constexpr std::tuple fields{
      MessageCoding::field("sessionID", &MoxtelIdentityContext::sessionID),
      MessageCoding::field("paneID", &MoxtelIdentityContext::paneID),
      MessageCoding::field("tabID", &MoxtelIdentityContext::tabID)};
};

}  // namespace moxtel
