#pragma once

#include <string>

#include "MoxtelXPCCore/TopologyPayload.h"

namespace moxtel::cli {

// The plain-text lines of the listings, without their line ends. Texts from the app are
// written exactly as received: the quotes around names and titles are decoration, not quoting.
namespace TopologyTextFormat {

// "x,y,widthxheight".
std::string rectangleText(const Rectangle& rectangle);

// `list`: one line per item.
std::string sessionLine(const TopologySessionPayload& session);
std::string paneLine(const TopologyPanePayload& pane, const TopologySessionPayload& session,
                     bool includeDimensions);
std::string tabLine(const TopologyTabPayload& tab, const TopologyPanePayload& pane,
                    const TopologySessionPayload& session);

// `session info`: the session, then each pane indented by two with its tabs indented by four.
std::string outlineSessionLine(const TopologySessionPayload& session);
std::string outlinePaneLine(const TopologyPanePayload& pane, bool includeDimensions);
std::string outlineTabLine(const TopologyTabPayload& tab);

}  // namespace TopologyTextFormat

}  // namespace moxtel::cli
