/*
 * Builds a usage error's text from UsageGenerator's forms and the command stack's names.
 */
#include "UsageError.h"

#include "TextLayout.h"
#include "UsageGenerator.h"

namespace ArgumentParser {

std::string UsageError::text() const {
  std::string text = "Error: " + message + "\n";
  if (argument != nullptr && !argument->abstract.empty()) {
    text += "Help:  " + UsageGenerator::synopsis(*argument) + "  " + argument->abstract + "\n";
  }
  // Seven is the width of "Usage: ", so continued usage lines align under the first.
  text += "Usage: " + TextLayout::hangingIndent(UsageGenerator::usage(stack), 7) + "\n";
  text += "  See '" + CommandStacks::commandNames(stack) + " " +
          CommandStacks::primaryHelpName(stack) + "' for more information.";
  return text;
}

}  // namespace ArgumentParser
