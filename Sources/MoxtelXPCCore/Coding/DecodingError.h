#pragma once

#include <string>
#include <vector>

namespace moxtel {

// Why a message did not decode. Callers treat every failure alike; the details serve tests and
// diagnostics, never a user.
struct DecodingError {
  enum class Kind {
    dataCorrupted,  // not well-formed JSON, nested too deeply, or a value that is not valid
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of the wrong JSON type, or an object of the wrong shape
  };

  Kind kind = Kind::dataCorrupted;
  // Keys and list indices from the document's root down to the value that failed.
  std::vector<std::string> codingPath;
  // For a type mismatch: the type that was expected.
  std::string expectedType;
  std::string description;

  // The coding path joined with ".", as in "windows.0.sessions.0.root".
  std::string codingPathText() const;
};

}  // namespace moxtel
