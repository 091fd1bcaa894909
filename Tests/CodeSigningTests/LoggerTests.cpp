/*
 * Tests the platform Logger's file mirror. With MOXTEL_LOG_FILE naming a file, each entry becomes
 * one line that LogFile::read splits into time, pid, subsystem, category, level and message. The
 * cases check level names, and the escaping that keeps control bytes from starting a new line.
 * They also check the stricter escaping of fields before the message, and that the probe program
 * stays silent and exits 0 however the variable is set. Finally, they check that concurrent
 * processes appending to one file never mix entries. LogFileVariable limits the variable to one
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>

#include "Platform/Log/Logger.h"
#include "Support/BackgroundProcess.h"
#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace {

using moxtel::platform::Logger;
using moxtel::testsupport::BackgroundProcess;
namespace LogFile = moxtel::testsupport::LogFile;
using moxtel::testsupport::LogLine;
namespace Process = moxtel::testsupport::Process;
using moxtel::testsupport::TestEnvironment;

// Points this process's log mirror at a file for one test.
class LogFileVariable {
 public:
  // The overwrite flag of 1 replaces any value already in this process's environment.
  explicit LogFileVariable(const std::string& path) {
    ::setenv("MOXTEL_LOG_FILE", path.c_str(), 1);
  }
  // Unsetting on scope exit keeps later tests in this process from mirroring into this file.
  // Copying is deleted so only one object unsets it.
  ~LogFileVariable() { ::unsetenv("MOXTEL_LOG_FILE"); }
  LogFileVariable(const LogFileVariable&) = delete;
  LogFileVariable& operator=(const LogFileVariable&) = delete;
};

// The regex below expects each probe message to end in these 160 'x' characters, which makes every
// line long.
const std::string padding(160, 'x');

TEST(Logger, WritesOneLinePerEntryWithItsLevel) {
  const TestEnvironment environment;
  // Declared after the environment, so it is destroyed, and the variable unset, before the
  // environment goes away.
  const LogFileVariable variable(environment.logFile());
  const Logger logger("com.moxtel.Test", "LoggerTests");
  logger.info("first entry");
  logger.notice("second entry");
  logger.error("third entry");

  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  ASSERT_EQ(lines.size(), 3u);
  // notice is written with the level name "default", while info and error keep their own names.
  const std::pair<const char*, const char*> expected[] = {
      {"info", "first entry"}, {"default", "second entry"}, {"error", "third entry"}};
  // Times are UTC with six fractional digits and a trailing Z.
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i].time, time)) << lines[i].time;
    EXPECT_EQ(lines[i].pid, ::getpid());
    EXPECT_EQ(lines[i].subsystem, "com.moxtel.Test");
    EXPECT_EQ(lines[i].category, "LoggerTests");
    EXPECT_EQ(lines[i].level, expected[i].first);
    EXPECT_EQ(lines[i].message, expected[i].second);
  }
}

TEST(Logger, EscapesControlCharactersSoNoLineCanBeForged) {
  const TestEnvironment environment;
  const LogFileVariable variable(environment.logFile());
  const Logger logger("com.moxtel.Test", "LoggerTests");
  // Each control byte, DEL and NUL included, becomes \xNN in lowercase hex. A literal backslash is
  // doubled, so text that already reads like an escape stays distinct. UTF-8 passes through
  // unchanged, and a newline followed by a whole fake line stays inside one line.
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "a\\x0ab"},
      {"carriage\rreturn", "carriage\\x0dreturn"},
      {"tab\there", "tab\\x09here"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"back\\x0aslash", "back\\\\x0aslash"},
      {"CLI→app: ünïcödé", "CLI→app: ünïcödé"},
      {"x\n2026-01-01T00:00:00.000000Z 1 com.moxtel.Moxtel Broker error forged",
       "x\\x0a2026-01-01T00:00:00.000000Z 1 com.moxtel.Moxtel Broker error forged"},
  };
  // The pure escape function and the written line are both checked, in case order.
  for (const auto& [message, escaped] : cases) {
    EXPECT_EQ(Logger::escapeMessage(message), escaped);
    logger.error(message);
  }
  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  // One line per case shows that no message split into extra lines.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].category, "LoggerTests");
    EXPECT_EQ(lines[i].message, cases[i].second);
  }
}

TEST(Logger, FieldsBeforeTheMessageKeepTheirPlace) {
  const TestEnvironment environment;
  const LogFileVariable variable(environment.logFile());
  // Fields before the message are escaped more strictly, a space becoming \x20 as well, so the
  // subsystem stays one field. An empty subsystem keeps its place and reads back empty.
  Logger("com.moxtel evil\nforged", "Category").notice("message");
  Logger("", "Empty").notice("message");

  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].subsystem, "com.moxtel\\x20evil\\x0aforged");
  EXPECT_EQ(lines[0].category, "Category");
  EXPECT_EQ(lines[0].level, "default");
  EXPECT_EQ(lines[1].subsystem, "");
  EXPECT_EQ(lines[1].category, "Empty");
  EXPECT_EQ(lines[1].message, "message");
}

TEST(Logger, NeverWritesToTheStandardStreamsNorFails) {
  const TestEnvironment environment;
  const std::string fifo = environment.path("fifo");
  // Opening a FIFO for writing blocks while it has no reader, so this case checks the probe still
  // finishes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::optional<std::string> logFile;
    std::size_t lines;
  } cases[] = {
      {"a log file", environment.logFile(), 30},   {"no log file", std::nullopt, 0},
      {"standard error", "/dev/stderr", 0},        {"standard output", "/dev/stdout", 0},
      {"a directory", environment.root(), 0},      {"a FIFO without a reader", fifo, 0},
      {"an unwritable place", "/proc/version", 0},
  };
  // Only the regular file receives the 30 entries. The standard streams, a directory, the
  // reader-less FIFO and /proc/version leave the log file and both streams empty, with exit status
  // 0.
  for (const auto& c : cases) {
    auto variables = environment.environment();
    // The environment's own log file is dropped first, so the "no log file" case really has none.
    variables.erase("MOXTEL_LOG_FILE");
    if (c.logFile) variables["MOXTEL_LOG_FILE"] = *c.logFile;
    const auto result = Process::run(PLATFORM_PROBE, {"log", "30", "entry"}, variables);
    EXPECT_TRUE(result.exitedWith(0)) << c.name << ": " << result.describe();
    EXPECT_EQ(result.standardOutput, "") << c.name;
    EXPECT_EQ(result.standardError, "") << c.name;
    EXPECT_EQ(LogFile::read(environment.logFile()).size(), c.lines) << c.name;
    // The file is removed after each case, so the next case's count starts from zero.
    std::remove(environment.logFile().c_str());
  }
}

TEST(Logger, ProcessesSharingTheFileKeepWholeLines) {
  const TestEnvironment environment;
  // Four concurrent writers of 400 entries each. The total line count and the per-pid counts
  // together show that no entry was lost, split or merged.
  constexpr int processes = 4;
  constexpr int entries = 400;
  std::vector<BackgroundProcess> writers;
  for (int i = 0; i < processes; ++i) {
    auto writer = BackgroundProcess::start(
        PLATFORM_PROBE, {"log", std::to_string(entries), "writer" + std::to_string(i)},
        environment.environment());
    ASSERT_TRUE(writer);
    writers.push_back(std::move(*writer));
  }
  std::map<int, int> linesOfProcess;
  for (auto& writer : writers) {
    const auto result = writer.wait();
    ASSERT_TRUE(result && result->exitedWith(0));
    // Every writer's pid is entered with zero first, so a writer with no lines fails the last
    // check rather than going unlisted.
    linesOfProcess[writer.pid()] = 0;
  }

  // A line holding parts of two entries would not match the tag, the number and the full padding.
  const std::regex message("writer[0-9] [0-9]+ " + padding);
  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  ASSERT_EQ(lines.size(), std::size_t{processes * entries});
  for (const auto& line : lines) {
    ASSERT_EQ(line.subsystem, "com.moxtel.Probe") << line.message;
    ASSERT_EQ(line.category, "Probe");
    ASSERT_TRUE(std::regex_match(line.message, message)) << line.message;
    ++linesOfProcess[line.pid];
  }
  for (const auto& [pid, count] : linesOfProcess) EXPECT_EQ(count, entries) << pid;
}

}  // namespace
