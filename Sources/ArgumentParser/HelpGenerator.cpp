/*
 * Lays out a command's help text: an overview from its abstract and discussion, a usage line, then
 * the ARGUMENTS, OPTIONS and SUBCOMMANDS sections and a pointer to subcommand help. Each entry
 * becomes a Row. Its label sits at indent 2 in a 26-column field, with the abstract wrapped beside
 * it and the discussion wrapped below at indent 8. Declared arguments split into positional and
 * option rows in their declared order, and the version and help rows the stack provides follow the
 * options.
 */
#include "HelpGenerator.h"

#include <algorithm>
#include <vector>

#include "TextLayout.h"
#include "UsageGenerator.h"

namespace ArgumentParser::HelpGenerator {

namespace {

constexpr int helpIndent = 2;
constexpr int labelColumnWidth = 26;
constexpr int discussionIndent = 8;

struct Row {
  std::string label;
  std::string abstract;
  std::string discussion;
};

std::string joinNonEmpty(const std::vector<std::string>& parts) {
  std::string result;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!result.empty()) result += ' ';
    result += part;
  }
  return result;
}

std::string joined(const std::vector<std::string>& values, const std::string& separator) {
  std::string result;
  for (const std::string& value : values) {
    if (!result.empty()) result += separator;
    result += value;
  }
  return result;
}

// The help text with the parser's suffix for listed values and defaults.
std::string description(const Argument& argument) {
  // Listed values and a default share one parenthesised suffix, and an empty default is not shown.
  // For example, values {a, b} with default a give "(values: a, b; default: a)", appended after
  // the abstract with a space.
  std::string suffix;
  if (!argument.allValues.empty()) {
    suffix = "(values: " + joined(argument.allValues, ", ");
    if (argument.defaultValue && !argument.defaultValue->empty()) {
      suffix += "; default: " + *argument.defaultValue;
    }
    suffix += ")";
  } else if (argument.defaultValue && !argument.defaultValue->empty()) {
    suffix = "(default: " + *argument.defaultValue + ")";
  }
  return joinNonEmpty({argument.abstract, suffix});
}

std::string renderRow(const Row& row, int screenWidth) {
  const std::string paddedLabel = std::string(helpIndent, ' ') + row.label;
  std::string rendered = paddedLabel;
  if (!row.abstract.empty()) {
    const std::string wrapped = TextLayout::wrapped(row.abstract, screenWidth, labelColumnWidth);
    const std::size_t labelWidth = TextLayout::characterCount(paddedLabel);
    // A label shorter than the column replaces as many leading spaces, so the abstract starts in
    // column 26. A 24-character label plus its 2-space indent reaches 26 and puts the abstract on
    // the next line.
    if (labelWidth < static_cast<std::size_t>(labelColumnWidth)) {
      // The wrapped text starts with the indent; the label takes its place.
      rendered += wrapped.substr(std::min(labelWidth, wrapped.size()));
    } else {
      rendered += "\n" + wrapped;
    }
  }
  rendered += "\n";
  if (!row.discussion.empty()) {
    rendered += TextLayout::wrapped(row.discussion, screenWidth, discussionIndent) + "\n";
  }
  return rendered;
}

std::string renderSection(const std::string& title, const std::vector<Row>& rows, int screenWidth) {
  // An empty section renders as nothing, so render does not add a blank line for it.
  if (rows.empty()) return {};
  std::string rendered = title + ":\n";
  for (const Row& row : rows) rendered += renderRow(row, screenWidth);
  return rendered;
}

std::string subcommandLabel(const CommandDefinition& subcommand, const CommandDefinition& parent) {
  std::string label = subcommand.configuration.commandName;
  for (const std::string& alias : subcommand.configuration.aliases) label += ", " + alias;
  // The "(default)" mark appears only when the parent's default names the subcommand by its
  // command name, not by an alias.
  if (parent.configuration.defaultSubcommand == subcommand.configuration.commandName) {
    label += " (default)";
  }
  return label;
}

}  // namespace

std::string render(const CommandStack& stack, int screenWidth, bool includeHidden) {
  const CommandDefinition& command = *stack.back();
  const CommandConfiguration& configuration = command.configuration;

  std::vector<Row> arguments;
  std::vector<Row> options;
  for (const Argument& argument : command.arguments) {
    if (!argument.shouldDisplay && !includeHidden) continue;
    Row row{UsageGenerator::helpLabel(argument), description(argument), argument.discussion};
    (argument.kind == Argument::Kind::positional ? arguments : options).push_back(std::move(row));
  }
  if (CommandStacks::version(stack)) options.push_back({"--version", "Show the version.", {}});
  if (const std::vector<Name> names = CommandStacks::helpNames(stack); !names.empty()) {
    std::vector<std::string> labels;
    for (const Name& name : names) labels.push_back(name.synopsisString());
    options.push_back({joined(labels, ", "), "Show help information.", {}});
  }
  std::vector<Row> subcommands;
  for (const Subcommand& entry : configuration.subcommands) {
    const CommandDefinition& subcommand = entry.definition();
    if (!subcommand.configuration.shouldDisplay && !includeHidden) continue;
    subcommands.push_back(
        {subcommandLabel(subcommand, command), subcommand.configuration.abstract, {}});
  }

  std::string overview = configuration.abstract;
  // With both an abstract and a discussion, a blank line separates them.
  if (!configuration.discussion.empty()) {
    if (!overview.empty()) overview += "\n";
    overview += "\n" + configuration.discussion;
  }

  std::string text;
  if (!overview.empty()) text += TextLayout::wrapped("OVERVIEW: " + overview, screenWidth) + "\n\n";
  // The hanging indent of 7 is the width of "USAGE: ", so wrapped usage lines align under the
  // first.
  text += "USAGE: " + TextLayout::hangingIndent(UsageGenerator::usage(stack), 7) + "\n\n";

  std::vector<std::string> sections;
  for (const auto& [title, rows] :
       {std::pair{"ARGUMENTS", &arguments}, std::pair{"OPTIONS", &options},
        std::pair{"SUBCOMMANDS", &subcommands}}) {
    if (std::string section = renderSection(title, *rows, screenWidth); !section.empty()) {
      sections.push_back(std::move(section));
    }
  }
  // Each section already ends with a newline, so joining them with "\n" leaves a blank line
  // between sections.
  text += joined(sections, "\n");

  if (!configuration.subcommands.empty()) {
    std::vector<std::string> names;
    for (const CommandDefinition* level : stack) names.push_back(level->configuration.commandName);
    // "help" goes right after the root name, so for the stack tool, remote the line reads "tool
    // help remote <subcommand>".
    names.insert(names.begin() + 1, "help");
    text += "\n  See '" + joined(names, " ") + " <subcommand>' for detailed help.";
  }
  return text;
}

}  // namespace ArgumentParser::HelpGenerator
