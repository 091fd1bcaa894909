#pragma once

#include <optional>
#include <string>

#include "Support/TestEnvironment.h"

namespace moxtel::tooltests {

// A bundle-shaped copy of the tool inside a test's directory:
//   <root>/<name>/Contents/Info.plist (when given)
//   <root>/<name>/Contents/Resources/bin/moxtel
//   <root>/<name>/Contents/Resources/bin/moxtel-open (a program of the test's choice, if any)
class ToolBundle {
 public:
  ToolBundle(const testsupport::TestEnvironment& environment, const std::string& name);

  std::string contents() const { return root_ + "/Contents"; }
  std::string programDirectory() const { return contents() + "/Resources/bin"; }
  std::string tool() const { return programDirectory() + "/moxtel"; }

  // Copies `program` in as moxtel-open.
  void installOpenProgram(const std::string& program) const;
  void writeInfoPlist(const std::string& contents) const;

 private:
  std::string root_;
};

// Copies a file with its mode; fails the current test when it cannot.
void copyExecutable(const std::string& from, const std::string& to);

// A property list dictionary in XML whose body is `entries`.
std::string xmlPropertyList(const std::string& entries);

}  // namespace moxtel::tooltests
