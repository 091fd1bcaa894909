#pragma once

#include <string>

#include "Argument.h"
#include "CommandStack.h"

namespace ArgumentParser {

// A command line the parser cannot accept: the message, the command it concerns and, when
// the fault lies with one argument, that argument (its help joins the message).
struct UsageError {
  std::string message;
  CommandStack stack;
  const Argument* argument = nullptr;

  // "Error: ...", the argument's help, the usage line and where to find more.
  std::string text() const;
};

}  // namespace ArgumentParser
