#include "StandardTopology.h"

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "ScenarioTopology.h"

namespace moxtel::standin::StandardTopology {

std::vector<TopologyWindowPayload> make() {
  // The "htop" tab has no working directory and the "notes" session has no path. A test can rely
  // on these absences, for example when a split copies a working directory from the active tab.
  static constexpr std::string_view text = R"({
  "windows": [{
    "id": "A0000000-0000-4000-8000-000000000001",
    "selectedSessionID": "5E000000-0000-4000-8000-000000000001",
    "sessions": [
      {
        "id": "5E000000-0000-4000-8000-000000000001",
        "name": "main",
        "path": "/tmp",
        "isActive": true,
        "focusedPaneID": "9A000000-0000-4000-8000-000000000001",
        "root": {"split": {
          "id": "5B000000-0000-4000-8000-000000000001",
          "direction": "horizontal",
          "ratio": 0.5,
          "left": {"leaf": {"pane": {
            "id": "9A000000-0000-4000-8000-000000000001",
            "isHidden": false,
            "isFocused": true,
            "activeTabID": "7A000000-0000-4000-8000-000000000001",
            "tabs": [{"id": "7A000000-0000-4000-8000-000000000001", "title": "zsh",
                      "workingDirectory": "/tmp", "isActive": true}],
            "frame": {"x": 0, "y": 0, "width": 640, "height": 800},
            "visibleRect": {"x": 0, "y": 0, "width": 640, "height": 800}
          }}},
          "right": {"leaf": {"pane": {
            "id": "9A000000-0000-4000-8000-000000000002",
            "isHidden": false,
            "isFocused": false,
            "activeTabID": "7A000000-0000-4000-8000-000000000002",
            "tabs": [{"id": "7A000000-0000-4000-8000-000000000002", "title": "vim",
                      "workingDirectory": "/tmp", "isActive": true},
                     {"id": "7A000000-0000-4000-8000-000000000003", "title": "htop",
                      "isActive": false}],
            "frame": {"x": 640, "y": 0, "width": 640, "height": 800},
            "visibleRect": {"x": 640, "y": 0, "width": 640, "height": 800}
          }}}
        }}
      },
      {
        "id": "5E000000-0000-4000-8000-000000000002",
        "name": "notes",
        "isActive": false,
        "focusedPaneID": "9A000000-0000-4000-8000-000000000003",
        "root": {"leaf": {"pane": {
          "id": "9A000000-0000-4000-8000-000000000003",
          "isHidden": false,
          "isFocused": true,
          "activeTabID": "7A000000-0000-4000-8000-000000000004",
          "tabs": [{"id": "7A000000-0000-4000-8000-000000000004", "title": "notes",
                    "isActive": true}],
          "frame": {"x": 0, "y": 0, "width": 1280, "height": 800},
          "visibleRect": {"x": 0, "y": 0, "width": 1280, "height": 800}
        }}}
      }
    ]
  }]
})";
  // Decoding runs on every call, so each caller gets its own fresh vector of windows.
  return MessageCoding::decode<ScenarioTopology>(platform::bytesFromText(text))->windows;
}

}  // namespace moxtel::standin::StandardTopology
