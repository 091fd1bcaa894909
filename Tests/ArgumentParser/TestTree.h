#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ArgumentParser/CommandDefinition.h"
#include "ArgumentParser/CommandLine.h"
#include "ArgumentParser/ParsableCommand.h"

// A small generic tree that exercises every kind of argument:
//   tool [--version] <subcommand>       (version "2.5", default subcommand run)
//   tool run [<target>] [--name <name>] [--verbose] [--color <color>] [--fast] [--slow]
//   tool build --output <output> [<level>] --debug --release   (help names --help only)
//   tool group <subcommand>
//   tool group leaf [--depth <depth>]    (alias l; a hidden --trace)
namespace parsertest {

enum class Mode { fast, slow };
enum class Build { debug, release };

struct RunCommand : ArgumentParser::ParsableCommand {
  std::string target = ".";
  std::optional<std::string> name;
  bool verbose = false;
  std::optional<std::string> color;
  Mode mode = Mode::fast;

  static const ArgumentParser::CommandDefinition& definition();
  void run() const override {}
};

struct BuildCommand : ArgumentParser::ParsableCommand {
  std::string output;
  std::optional<int> level;
  Build build = Build::debug;

  static const ArgumentParser::CommandDefinition& definition();
  void run() const override {}
};

struct LeafCommand : ArgumentParser::ParsableCommand {
  std::optional<int> depth;
  bool trace = false;

  static const ArgumentParser::CommandDefinition& definition();
  void run() const override {}
};

struct GroupCommand {
  static const ArgumentParser::CommandDefinition& definition();
};

struct Tool {
  static const ArgumentParser::CommandDefinition& definition();
};

// The same tree under a root without a version.
struct UnversionedTool {
  static const ArgumentParser::CommandDefinition& definition();
};

// Parses `arguments` against `root` with COLUMNS set to `columns`.
ArgumentParser::ParseResult parse(const ArgumentParser::CommandDefinition& root,
                                  const std::vector<std::string>& arguments,
                                  ArgumentParser::CommandLine::Environment environment = {
                                      {"COLUMNS", "80"}});

}  // namespace parsertest
