/*
 * Builds a bundle-shaped directory holding a copy of the tool, optionally with a `moxtel-open`
 * program and an `Info.plist`, so tests can run the tool from a location they choose. The
 * constructor creates `Contents/Resources/bin` and copies the tool in straight away; the other
 * writers can be called afterwards, in any order.
 */
#include "ToolBundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Support/Programs.h"

namespace moxtel::tooltests {

ToolBundle::ToolBundle(const testsupport::TestEnvironment& environment, const std::string& name)
    : root_(environment.path(name)) {
  std::filesystem::create_directories(programDirectory());
  copyExecutable(testsupport::Programs::tool(), tool());
}

void ToolBundle::installOpenProgram(const std::string& program) const {
  copyExecutable(program, programDirectory() + "/moxtel-open");
}

void ToolBundle::writeInfoPlist(const std::string& contents) const {
  // `trunc` replaces any earlier plist. `this->` is needed because the parameter `contents` hides
  // the member function of the same name.
  std::ofstream(this->contents() + "/Info.plist", std::ios::binary | std::ios::trunc) << contents;
}

void copyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  // A failed ASSERT returns only from this function: the current test is marked failed, but the
  // caller keeps running.
  ASSERT_FALSE(error) << from << " -> " << to << ": " << error.message();
}

std::string xmlPropertyList(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         entries + "</dict>\n</plist>\n";
}

}  // namespace moxtel::tooltests
