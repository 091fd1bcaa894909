/*
 * Checks the one-line text forms of sessions, panes and tabs by comparing TopologyTextFormat's
 * output with exact strings. Each kind has a list form that names its owners and an indented
 * outline form that does not. Fixed UUIDs built by the helpers feed every case; they are written
 * lowercase and expected back uppercase. The session helper builds a two-leaf split so list lines
 * can show panes=2, and each table of cases goes through both the list and the outline function of
 * its kind.
 */
#include <gtest/gtest.h>

#include "moxtel/TopologyTextFormat.h"

namespace moxtel::cli {
namespace {

// Takes the parsed value without a check, so each literal passed here must be a well-formed UUID.
platform::UUID uuid(std::string_view text) { return platform::UUID::fromString(text).value(); }

// The first group of each ID tells the kinds apart (a for the session, b for the panes, c for the
// tab), so an expected string shows at a glance which owner it names.
const auto sessionID = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const auto paneA = uuid("bbbbbbbb-0000-4000-8000-000000000001");
const auto paneB = uuid("bbbbbbbb-0000-4000-8000-000000000002");
const auto tabID = uuid("cccccccc-0000-4000-8000-000000000001");

// Builds a pane with no tabs, so its list line reads tabs=0 in every case; hidden, focused, frame
// and visible are the fields the cases vary.
TopologyPanePayload pane(platform::UUID id, bool hidden, bool focused,
                         std::optional<Rectangle> frame, std::optional<Rectangle> visible) {
  return TopologyPanePayload{.id = id,
                             .isHidden = hidden,
                             .isFocused = focused,
                             .activeTabID = tabID,
                             .tabs = {},
                             .frame = frame,
                             .visibleRect = visible};
}

// The name holds inner double quotes, which the expected lines show printed raw between quotes,
// with no escaping. The root is one vertical split of paneA (focused) and paneB, and those two
// leaves are what panes=2 counts.
TopologySessionPayload session(std::optional<std::string> path, bool active) {
  auto left = TopologySplitNodePayload::leaf(pane(paneA, false, true, std::nullopt, std::nullopt));
  auto right =
      TopologySplitNodePayload::leaf(pane(paneB, false, false, std::nullopt, std::nullopt));
  return TopologySessionPayload{
      .id = sessionID,
      .name = "say \"hi\"",
      .path = std::move(path),
      .isActive = active,
      .focusedPaneID = paneA,
      .root = TopologySplitNodePayload::split(uuid("dddddddd-0000-4000-8000-000000000001"),
                                              TopologySplitDirection::vertical, 0.5, left, right)};
}

TEST(TopologyTextFormatTests, SessionLines) {
  struct Case {
    std::optional<std::string> path;
    bool active;
    std::string list;
    std::string outline;
  };
  // A path with a space is printed unquoted after path=. An empty path still prints path= with
  // nothing after it, and no path drops the field. The outline form differs only by leaving out
  // panes=.
  const std::vector<Case> cases = {
      {"/work/a b", true,
       R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"" active panes=2 path=/work/a b)",
       R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"" active path=/work/a b)"},
      {"", false, R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"" panes=2 path=)",
       R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"" path=)"},
      {std::nullopt, false, R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"" panes=2)",
       R"(session AAAAAAAA-0000-4000-8000-000000000001 "say "hi"")"},
  };
  for (const auto& testCase : cases) {
    auto value = session(testCase.path, testCase.active);
    EXPECT_EQ(TopologyTextFormat::sessionLine(value), testCase.list);
    EXPECT_EQ(TopologyTextFormat::outlineSessionLine(value), testCase.outline);
  }
}

TEST(TopologyTextFormatTests, PaneLines) {
  // The frame is offset on y and the visible rectangle has a negative x, so the cases show signed
  // coordinates printed as x,y,WxH, for example -5,0,10x1.
  const Rectangle frame{.x = 0, .y = 22, .width = 800, .height = 600};
  const Rectangle visible{.x = -5, .y = 0, .width = 10, .height = 1};
  struct Case {
    TopologyPanePayload pane;
    bool includeDimensions;
    std::string list;
    std::string outline;
  };
  const std::string prefix = "pane BBBBBBBB-0000-4000-8000-000000000001";
  const std::string sessionPiece = " session=AAAAAAAA-0000-4000-8000-000000000001";
  // The first case passes both rectangles but includeDimensions false, and neither appears. With
  // it true, each rectangle prints only when present, as the third and fourth cases show. Flags
  // come before tabs= and the rectangles after. The outline line is indented two spaces and has no
  // session= or tabs=.
  const std::vector<Case> cases = {
      {pane(paneA, false, false, frame, visible), false, prefix + sessionPiece + " tabs=0",
       "  " + prefix},
      {pane(paneA, true, true, frame, visible), true,
       prefix + sessionPiece + " hidden focused tabs=0 frame=0,22,800x600 visible=-5,0,10x1",
       "  " + prefix + " hidden focused frame=0,22,800x600 visible=-5,0,10x1"},
      {pane(paneA, true, false, std::nullopt, visible), true,
       prefix + sessionPiece + " hidden tabs=0 visible=-5,0,10x1",
       "  " + prefix + " hidden visible=-5,0,10x1"},
      {pane(paneA, false, true, std::nullopt, std::nullopt), true,
       prefix + sessionPiece + " focused tabs=0", "  " + prefix + " focused"},
  };
  // A pane line names its session by the owner's ID alone, so this one session serves every case.
  const auto owner = session(std::nullopt, false);
  for (const auto& testCase : cases) {
    EXPECT_EQ(TopologyTextFormat::paneLine(testCase.pane, owner, testCase.includeDimensions),
              testCase.list);
    EXPECT_EQ(TopologyTextFormat::outlinePaneLine(testCase.pane, testCase.includeDimensions),
              testCase.outline);
  }
}

TEST(TopologyTextFormatTests, TabLines) {
  const auto owner = session(std::nullopt, false);
  const auto holder = pane(paneB, false, false, std::nullopt, std::nullopt);
  struct Case {
    TopologyTabPayload tab;
    std::string list;
    std::string outline;
  };
  const std::string tabText = "tab CCCCCCCC-0000-4000-8000-000000000001";
  const std::string owners =
      " pane=BBBBBBBB-0000-4000-8000-000000000002 session=AAAAAAAA-0000-4000-8000-000000000001";
  // As with session names, quotes and even a newline in a title are printed raw inside the quotes.
  // An empty working directory still prints cwd=, while none drops the field. The outline line is
  // indented four spaces and names no owners.
  const std::vector<Case> cases = {
      {{.id = tabID, .title = "vim \"x\"", .workingDirectory = "/tmp", .isActive = true},
       tabText + owners + R"( "vim "x"" active cwd=/tmp)",
       "    " + tabText + R"( "vim "x"" active cwd=/tmp)"},
      {{.id = tabID, .title = "", .workingDirectory = "", .isActive = false},
       tabText + owners + R"( "" cwd=)",
       "    " + tabText + R"( "" cwd=)"},
      {{.id = tabID, .title = "a\nb", .workingDirectory = std::nullopt, .isActive = false},
       tabText + owners + " \"a\nb\"",
       "    " + tabText + " \"a\nb\""},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(TopologyTextFormat::tabLine(testCase.tab, holder, owner), testCase.list);
    EXPECT_EQ(TopologyTextFormat::outlineTabLine(testCase.tab), testCase.outline);
  }
}

}  // namespace
}  // namespace moxtel::cli
