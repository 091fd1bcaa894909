#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace moxtel::standin {

// The stand-in's record: one JSON object per line, appended with a single write so a test
// reading the file never sees half a line. Without a path nothing is recorded.
class RecordFile {
 public:
  explicit RecordFile(std::optional<std::string> path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void append(const nlohmann::json& entry) const;

 private:
  int fd_ = -1;
};

}  // namespace moxtel::standin
