/*
 * Produces the shell completion scripts and answers the tool's completion call-back. script picks
 * the bash, zsh or fish template and fills in the tool's name and a function name derived from it.
 * The installed script runs the tool with ---completion and the typed words, and candidates
 * answers that call. candidates walks the words down the subcommand tree as parsing does. It then
 * decides whether the word being completed is an option's value, an option name or something else,
 * and prints the matching candidates once each, one per line.
 */
#include "CompletionGenerator.h"

#include <algorithm>

#include "CommandStack.h"

namespace ArgumentParser::CompletionGenerator {

namespace {

// The scripts quote every word they pass and add the tool's answers as literal words, so
// nothing typed on the command line is evaluated.
constexpr std::string_view bashScript = R"SCRIPT(# bash completion for @TOOL@
_@FUNCTION@() {
    local answer
    answer="$("${COMP_WORDS[0]}" ---completion -- "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)" || return 0
    COMPREPLY=()
    if [[ -n "$answer" ]]; then
        mapfile -t COMPREPLY <<<"$answer"
    fi
}
complete -o default -F _@FUNCTION@ @TOOL@)SCRIPT";

// When the tool offers nothing, the zsh and fish scripts fall back to file completion, and the
// bash script relies on `-o default` for the same.
constexpr std::string_view zshScript = R"SCRIPT(#compdef @TOOL@
_@FUNCTION@() {
    local -a candidates
    candidates=("${(@f)$("${words[1]}" ---completion -- "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    candidates=("${(@)candidates:#}")
    if (( ${#candidates} )); then
        compadd -- "${(@)candidates}"
    else
        _files
    fi
}
if [[ "${zsh_eval_context[-1]}" == loadautofunc ]]; then
    _@FUNCTION@ "$@"
else
    compdef _@FUNCTION@ @TOOL@
fi)SCRIPT";

constexpr std::string_view fishScript = R"SCRIPT(# fish completion for @TOOL@
function __@FUNCTION@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l candidates ($tokens[1] ---completion -- $tokens[2..-1] $current 2>/dev/null)
    if test (count $candidates) -gt 0
        printf '%s\n' $candidates
    else
        __fish_complete_path $current
    end
end
complete -c @TOOL@ -f -a '(__@FUNCTION@_complete)')SCRIPT";

// Replaces every occurrence of the placeholder. The search resumes after the inserted text, so a
// replacement that contains the placeholder is not expanded again. For example, replacing "@TOOL@"
// with "git" in "@TOOL@ @TOOL@" gives "git git".
std::string replacingAll(std::string text, std::string_view placeholder, const std::string& with) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + with.size())) {
    text.replace(at, placeholder.size(), with);
  }
  return text;
}

// Only the deepest command's arguments are offered, skipping positional and hidden ones. For each
// argument its case names come first, then its own names. Then comes --version when any level has
// a version, then the help names; candidates removes duplicates later.
std::vector<std::string> optionNames(const CommandStack& stack) {
  std::vector<std::string> names;
  for (const Argument& argument : stack.back()->arguments) {
    if (argument.kind == Argument::Kind::positional || !argument.shouldDisplay) continue;
    for (const Argument::FlagCase& flagCase : argument.cases) {
      for (const Name& name : flagCase.names) names.push_back(name.synopsisString());
    }
    for (const Name& name : argument.names) names.push_back(name.synopsisString());
  }
  if (CommandStacks::version(stack)) names.emplace_back("--version");
  for (const Name& name : CommandStacks::helpNames(stack)) names.push_back(name.synopsisString());
  return names;
}

// The option that `word` names when it waits for a value.
const Argument* optionAwaitingValue(const CommandDefinition& command, const std::string& word) {
  // A word shorter than two characters, one not starting with a dash, or one already carrying
  // "=value" cannot take the next word.
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return nullptr;
  // Any single-dash word counts as a group. A short name then matches by the word's ending, so
  // "-vo" matches the short name o, while every other name still needs an exact spelling.
  const bool shortGroup = word[1] != '-';
  for (const Argument& argument : command.arguments) {
    if (argument.kind != Argument::Kind::option) continue;
    for (const Name& name : argument.names) {
      // In a group of short options only the last letter can take the next word.
      const bool named = shortGroup && name.kind == Name::Kind::shortName
                             ? word.ends_with(name.name)
                             : word == name.synopsisString();
      if (named) return &argument;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> script(std::string_view shell, const CommandDefinition& root) {
  std::string_view text;
  if (shell == "bash") {
    text = bashScript;
  } else if (shell == "zsh") {
    text = zshScript;
  } else if (shell == "fish") {
    text = fishScript;
  } else {
    return std::nullopt;
  }
  const std::string& tool = root.configuration.commandName;
  std::string function;
  // The function name keeps ASCII letters and digits and turns every other character into an
  // underscore, so "my-tool" becomes "my_tool". The tool name itself is substituted unchanged.
  for (const char character : tool) {
    const bool plain = (character >= 'a' && character <= 'z') ||
                       (character >= 'A' && character <= 'Z') ||
                       (character >= '0' && character <= '9');
    function += plain ? character : '_';
  }
  return replacingAll(replacingAll(std::string(text), "@FUNCTION@", function), "@TOOL@", tool);
}

std::string candidates(const CommandDefinition& root, std::vector<std::string> words) {
  // The scripts pass "--" ahead of the words, and it is dropped only when it is the first word.
  if (!words.empty() && words.front() == "--") words.erase(words.begin());
  // The last word is the one being completed and is taken out, leaving only finished words. With
  // no words at all, current is empty and every candidate matches.
  const std::string current = words.empty() ? std::string() : words.back();
  if (!words.empty()) words.pop_back();

  // Descend as the parser does: a subcommand only as the first word of its level.
  CommandStack stack{&root};
  std::size_t position = 0;
  // Each pass either consumes words[position] as a subcommand of the current level, or enters the
  // level's default subcommand without consuming a word and tries again. For example, with words
  // {"build", "x"}, build is pushed, then "x" is tried as one of build's subcommands.
  while (true) {
    const CommandDefinition& command = *stack.back();
    if (position < words.size()) {
      if (const CommandDefinition* next = CommandStacks::subcommand(command, words[position])) {
        stack.push_back(next);
        ++position;
        continue;
      }
    }
    // A default subcommand is entered only while some word remains for it. Completing right after
    // the parent therefore still offers the parent's own subcommands.
    if (position >= words.size() || !command.configuration.defaultSubcommand) break;
    const CommandDefinition* fallback =
        CommandStacks::subcommand(command, *command.configuration.defaultSubcommand);
    if (!fallback) break;
    stack.push_back(fallback);
  }
  const CommandDefinition& command = *stack.back();

  std::vector<std::string> offered;
  // The previous word can await a value only when words remain past the last subcommand;
  // words.back() is the word just before current.
  const Argument* awaiting =
      position < words.size() ? optionAwaitingValue(command, words.back()) : nullptr;
  if (awaiting) {
    // An option's value: its listed values, else whatever the shell completes.
    offered = awaiting->allValues;
  } else if (current.starts_with("-")) {
    offered = optionNames(stack);
  } else {
    // Subcommand names and aliases are offered only when no word follows the last subcommand,
    // since a subcommand must come first at its level. Positional values are offered either way.
    if (position == words.size()) {
      for (const Subcommand& entry : command.configuration.subcommands) {
        const CommandDefinition& subcommand = entry.definition();
        if (!subcommand.configuration.shouldDisplay) continue;
        offered.push_back(subcommand.configuration.commandName);
        for (const std::string& alias : subcommand.configuration.aliases) offered.push_back(alias);
      }
    }
    for (const Argument& argument : command.arguments) {
      if (argument.kind == Argument::Kind::positional) {
        offered.insert(offered.end(), argument.allValues.begin(), argument.allValues.end());
      }
    }
  }

  std::string answer;
  std::vector<std::string> written;
  for (const std::string& candidate : offered) {
    // Keeps candidates that start with the typed prefix, writing each one only once. The final
    // pop_back drops the trailing newline so the answer is exactly one candidate per line.
    if (!candidate.starts_with(current)) continue;
    if (std::find(written.begin(), written.end(), candidate) != written.end()) continue;
    written.push_back(candidate);
    answer += candidate + "\n";
  }
  if (!answer.empty()) answer.pop_back();
  return answer;
}

}  // namespace ArgumentParser::CompletionGenerator
