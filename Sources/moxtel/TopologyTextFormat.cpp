/*
 * Builds the one-line texts of the topology listings from small appenders, each adding a space-led
 * piece to a line in progress. The list forms repeat the parent ids on every line and add counts.
 * The outline forms drop both, indent panes and tabs, and rely on their position under the parent
 * instead. Both session forms share sessionHead, both pane forms share the flag words and the
 * dimensions, and both tab forms share the title tail. None of them ends the line; callers add the
 * newline.
 */
#include "TopologyTextFormat.h"

namespace moxtel::cli {

namespace {

void appendQuoted(std::string& line, const std::string& text) {
  line += " \"";
  line += text;
  line += '"';
}

void appendFlagWords(std::string& line, const TopologyPanePayload& pane) {
  if (pane.isHidden) line += " hidden";
  if (pane.isFocused) line += " focused";
}

// Each rectangle is checked on its own, so with dimensions on, a pane that has a frame but no
// visible rectangle still shows its frame.
void appendDimensions(std::string& line, const TopologyPanePayload& pane, bool includeDimensions) {
  if (!includeDimensions) return;
  if (pane.frame) line += " frame=" + TopologyTextFormat::rectangleText(*pane.frame);
  if (pane.visibleRect) line += " visible=" + TopologyTextFormat::rectangleText(*pane.visibleRect);
}

// The working directory comes last, so its value, spaces included, runs to the end of the line.
void appendTabTail(std::string& line, const TopologyTabPayload& tab) {
  appendQuoted(line, tab.title);
  if (tab.isActive) line += " active";
  if (tab.workingDirectory) line += " cwd=" + *tab.workingDirectory;
}

// The pieces both session lines share up to the name and the active word.
std::string sessionHead(const TopologySessionPayload& session) {
  std::string line = "session " + session.id.uuidString();
  appendQuoted(line, session.name);
  if (session.isActive) line += " active";
  return line;
}

}  // namespace

std::string TopologyTextFormat::rectangleText(const Rectangle& rectangle) {
  return std::to_string(rectangle.x) + "," + std::to_string(rectangle.y) + "," +
         std::to_string(rectangle.width) + "x" + std::to_string(rectangle.height);
}

std::string TopologyTextFormat::sessionLine(const TopologySessionPayload& session) {
  std::string line = sessionHead(session);
  // The count is of the panes under the session's root; the outline form leaves it out because it
  // lists those panes itself.
  line += " panes=" + std::to_string(session.root.allPanes().size());
  if (session.path) line += " path=" + *session.path;
  return line;
}

std::string TopologyTextFormat::paneLine(const TopologyPanePayload& pane,
                                         const TopologySessionPayload& session,
                                         bool includeDimensions) {
  // Every list line carries the ids of its parents, so a line can be read apart from the lines
  // around it.
  std::string line = "pane " + pane.id.uuidString() + " session=" + session.id.uuidString();
  appendFlagWords(line, pane);
  line += " tabs=" + std::to_string(pane.tabs.size());
  appendDimensions(line, pane, includeDimensions);
  return line;
}

std::string TopologyTextFormat::tabLine(const TopologyTabPayload& tab,
                                        const TopologyPanePayload& pane,
                                        const TopologySessionPayload& session) {
  std::string line = "tab " + tab.id.uuidString() + " pane=" + pane.id.uuidString() +
                     " session=" + session.id.uuidString();
  appendTabTail(line, tab);
  return line;
}

std::string TopologyTextFormat::outlineSessionLine(const TopologySessionPayload& session) {
  std::string line = sessionHead(session);
  if (session.path) line += " path=" + *session.path;
  return line;
}

std::string TopologyTextFormat::outlinePaneLine(const TopologyPanePayload& pane,
                                                bool includeDimensions) {
  std::string line = "  pane " + pane.id.uuidString();
  appendFlagWords(line, pane);
  appendDimensions(line, pane, includeDimensions);
  return line;
}

std::string TopologyTextFormat::outlineTabLine(const TopologyTabPayload& tab) {
  std::string line = "    tab " + tab.id.uuidString();
  appendTabTail(line, tab);
  return line;
}

}  // namespace moxtel::cli
