#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Sets environment variables of this process for as long as it lives, then unsets them.
class ScopedVariables {
 public:
  ScopedVariables(std::initializer_list<std::pair<const char*, std::string>> variables) {
    for (const auto& [name, value] : variables) {
      names_.push_back(name);
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedVariables() {
    for (const char* name : names_) ::unsetenv(name);
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

 private:
  std::vector<const char*> names_;
};
