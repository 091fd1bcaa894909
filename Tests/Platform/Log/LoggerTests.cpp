/*
 * Checks the logger's two outputs: lines mirrored into the file named by the log-file variable,
 * and datagrams sent to a system-log socket. Tests in this process set the variable and a socket
 * path for their own lifetime and read back what arrived. Tests about processes run the platform
 * probe as a child or as several background writers, then parse the shared file. The cases cover
 * the line format, escaping, refusing unsafe mirror targets, torn lines at a file-size limit,
 * interleaving by concurrent writers and a system log that comes and goes.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Platform/Log/LogSink.h"
#include "Platform/Log/Logger.h"
#include "Support/BackgroundProcess.h"
#include "Support/LogFile.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace {

using moxtel::platform::Logger;
using moxtel::platform::LogSink;
using moxtel::testsupport::BackgroundProcess;
namespace LogFile = moxtel::testsupport::LogFile;
using moxtel::testsupport::LogLine;
namespace Process = moxtel::testsupport::Process;
using moxtel::testsupport::TestEnvironment;

// Points this process's log mirror at a file for one test.
class LogFileVariable {
 public:
  // Overwrites any value already set, and the destructor unsets it rather than restoring it.
  explicit LogFileVariable(const std::string& path) {
    ::setenv("MOXTEL_LOG_FILE", path.c_str(), 1);
  }
  ~LogFileVariable() { ::unsetenv("MOXTEL_LOG_FILE"); }
  LogFileVariable(const LogFileVariable&) = delete;
  LogFileVariable& operator=(const LogFileVariable&) = delete;
};

// The probe's messages end with this, as the regexes below require, so an entry cut partway shows
// as a mismatch.
const std::string padding(160, 'x');

std::string readFile(const std::string& path) {
  // Binary mode keeps bytes as written, including a torn last line without a newline.
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// A stand-in of the system log daemon: a datagram socket bound at a path of the test's.
class SystemLogDaemon {
 public:
  explicit SystemLogDaemon(std::string path) : path_(std::move(path)) {
    // Datagram, so each received entry is exactly one send by the logger.
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    // bound() reports this, and tests assert it before logging so that a bind failure does not
    // show up as missing entries.
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SystemLogDaemon() {
    ::close(socket_);
    ::unlink(path_.c_str());
  }
  SystemLogDaemon(const SystemLogDaemon&) = delete;
  SystemLogDaemon& operator=(const SystemLogDaemon&) = delete;

  bool bound() const { return bound_; }

  // The entries received so far.
  std::vector<std::string> received() const {
    std::vector<std::string> entries;
    char buffer[4096];
    for (;;) {
      // Non-blocking, so the loop ends with the first failure, which happens once the queue is
      // empty. A datagram longer than the buffer is cut to 4096 bytes.
      const ssize_t size = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (size < 0) return entries;
      entries.emplace_back(buffer, static_cast<std::size_t>(size));
    }
  }

 private:
  std::string path_;
  int socket_ = -1;
  bool bound_ = false;
};

// Sends this process's system-log entries to `path` while it lives.
class SystemLogPath {
 public:
  explicit SystemLogPath(const std::string& path) { LogSink::shared().setSystemLogPath(path); }
  // Restores the default path, so later tests in this process log to the real system log again.
  ~SystemLogPath() { LogSink::shared().setSystemLogPath("/dev/log"); }
  SystemLogPath(const SystemLogPath&) = delete;
  SystemLogPath& operator=(const SystemLogPath&) = delete;
};

moxtel::testsupport::Environment withLogFile(const TestEnvironment& environment,
                                             const std::string& path) {
  // Copies the test's environment so that only this child sees the overriding path.
  auto variables = environment.environment();
  variables["MOXTEL_LOG_FILE"] = path;
  return variables;
}

TEST(Logger, WritesOneLinePerEntryWithItsLevel) {
  const TestEnvironment environment;
  const LogFileVariable variable(environment.logFile());
  const Logger logger("com.moxtel.Test", "LoggerTests");
  logger.info("first entry");
  logger.notice("second entry");
  logger.error("third entry");

  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  ASSERT_EQ(lines.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"info", "first entry"}, {"default", "second entry"}, {"error", "third entry"}};
  // UTC with six fractional digits, such as 2024-05-01T12:00:00.000000Z.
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
  // Control bytes, DEL and NUL become \x plus two lowercase hex digits, and a backslash is doubled
  // so an escaped form cannot be faked. Non-ASCII UTF-8 passes through unchanged. In the last case
  // the newline is escaped, so the timestamped text after it stays inside one message.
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
  for (const auto& [message, escaped] : cases) {
    EXPECT_EQ(Logger::escapeMessage(message), escaped);
    logger.error(message);
  }
  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  // One line per message; an unescaped newline would split one message into two lines and fail
  // this count.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].category, "LoggerTests");
    EXPECT_EQ(lines[i].message, cases[i].second);
  }
}

TEST(Logger, FieldsBeforeTheMessageKeepTheirPlace) {
  const TestEnvironment environment;
  const LogFileVariable variable(environment.logFile());
  Logger("com.moxtel evil\nforged", "Category").notice("message");
  Logger("", "Empty").notice("message");

  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  ASSERT_EQ(lines.size(), 2u);
  // Fields before the message also get their spaces escaped, since a space would shift every field
  // after it.
  EXPECT_EQ(lines[0].subsystem, "com.moxtel\\x20evil\\x0aforged");
  EXPECT_EQ(lines[0].category, "Category");
  EXPECT_EQ(lines[0].level, "default");
  // An empty subsystem stays empty, and the parser still finds the category in its place.
  EXPECT_EQ(lines[1].subsystem, "");
  EXPECT_EQ(lines[1].category, "Empty");
  EXPECT_EQ(lines[1].message, "message");
}

TEST(Logger, NeverWritesToTheStandardStreamsNorFails) {
  const TestEnvironment environment;
  const std::string fifo = environment.path("fifo");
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
  for (const auto& c : cases) {
    auto variables = environment.environment();
    // The test environment may set the variable, so it is removed and then set only for cases that
    // name a file.
    variables.erase("MOXTEL_LOG_FILE");
    if (c.logFile) variables["MOXTEL_LOG_FILE"] = *c.logFile;
    const auto result = Process::run(PLATFORM_PROBE, {"log", "30", "entry"}, variables);
    EXPECT_TRUE(result.exitedWith(0)) << c.name << ": " << result.describe();
    EXPECT_EQ(result.standardOutput, "") << c.name;
    EXPECT_EQ(result.standardError, "") << c.name;
    EXPECT_EQ(LogFile::read(environment.logFile()).size(), c.lines) << c.name;
    // Deletes the file between cases, so each case's count starts from zero.
    std::remove(environment.logFile().c_str());
  }
}

TEST(Logger, ProcessesSharingTheFileKeepWholeLines) {
  const TestEnvironment environment;
  constexpr int processes = 4;
  constexpr int entries = 400;
  // All four start before any is waited on, so their writes overlap.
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
    // Seeding every pid with 0 makes a writer with no lines fail the count below.
    linesOfProcess[writer.pid()] = 0;
  }

  const std::regex message("writer[0-9] [0-9]+ " + padding);
  const std::vector<LogLine> lines = LogFile::read(environment.logFile());
  // 4 writers times 400 entries is 1600 lines; a lost or split entry changes this count.
  ASSERT_EQ(lines.size(), std::size_t{processes * entries});
  for (const auto& line : lines) {
    ASSERT_EQ(line.subsystem, "com.moxtel.Probe") << line.message;
    ASSERT_EQ(line.category, "Probe");
    ASSERT_TRUE(std::regex_match(line.message, message)) << line.message;
    // A line with a pid of no writer adds its own key and fails the check below unless it reaches
    // exactly 400.
    ++linesOfProcess[line.pid];
  }
  for (const auto& [pid, count] : linesOfProcess) EXPECT_EQ(count, entries) << pid;
}

TEST(Logger, TakesOnlyARegularFileOfItsOwnAsTheMirror) {
  const TestEnvironment environment;
  const struct {
    const char* name;
    // Makes the mirror path; gives the file that must stay untouched.
    std::function<std::string(const std::string& mirror)> prepare;
    bool needsRoot;
  } cases[] = {
      {"a symbolic link",
       [&](const std::string& mirror) {
         const std::string target = environment.writeFile("link-target", "");
         std::filesystem::create_symlink(target, mirror);
         return target;
       },
       false},
      {"a file of another user",
       [&](const std::string& mirror) {
         // Creates an empty file, then hands it to another user.
         std::ofstream{mirror};
         EXPECT_EQ(::chown(mirror.c_str(), 65534, 65534), 0);
         return mirror;
       },
       true},
  };
  for (const auto& c : cases) {
    // Only root can chown to another user, so that case runs only as root.
    if (c.needsRoot && ::geteuid() != 0) continue;
    const std::string mirror = environment.path(std::string("mirror-") + c.name);
    const std::string untouched = c.prepare(mirror);
    const auto result =
        Process::run(PLATFORM_PROBE, {"log", "3", "entry"}, withLogFile(environment, mirror));
    EXPECT_TRUE(result.exitedWith(0)) << c.name << ": " << result.describe();
    EXPECT_EQ(readFile(untouched), "") << c.name;
  }
}

// Lines of the file as they stand, without their newlines; the last one too when it has none.
std::vector<std::string> rawLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// A file-size limit cuts an entry off: what went in stays (the file is shared, so never cut
// back), the writer goes on without its mirror instead of dying of SIGXFSZ, and the next
// process's entries start on lines of their own.
TEST(Logger, ATornLineStaysOnALineOfItsOwn) {
  const TestEnvironment environment;
  // The limit falls inside the fifth of the first writer's entries.
  const auto limited = Process::run(PLATFORM_PROBE, {"log", "8", "limited", "file-size=1000"},
                                    environment.environment());
  ASSERT_TRUE(limited.exitedWith(0)) << limited.describe();
  const auto after = Process::run(PLATFORM_PROBE, {"log", "2", "after"}, environment.environment());
  ASSERT_TRUE(after.exitedWith(0)) << after.describe();

  const std::string text = readFile(environment.logFile());
  ASSERT_GT(text.size(), 1000u);
  EXPECT_EQ(text.back(), '\n');
  // The byte right after the limit is that newline, so the cut entry ends its line at byte 1000.
  EXPECT_EQ(text.find("\n", 1000), 1000u) << "the cut-off entry ends its line";
  const std::vector<std::string> lines = rawLines(environment.logFile());
  ASSERT_EQ(lines.size(), 7u) << text;
  const std::regex whole(".* (limited|after) [0-9]+ " + padding);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 4) continue;
    EXPECT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
    EXPECT_NE(lines[i].find(i < 4 ? " limited " : " after "), std::string::npos) << lines[i];
  }
  // The cut-off entry is the limited writer's: its time, then its pid.
  const auto first = LogFile::parseLine(lines[0]);
  ASSERT_TRUE(first);
  // The cut line starts with a time as long as the first line's time, followed by the same pid, so
  // it belongs to the limited writer.
  EXPECT_EQ(lines[4].substr(first->time.size(), std::to_string(first->pid).size() + 2),
            " " + std::to_string(first->pid) + " ")
      << lines[4];
  EXPECT_FALSE(std::regex_match(lines[4], whole)) << lines[4];
}

// Another writer's line cut off before ours, or between two of ours, is never glued to ours.
TEST(Logger, AnotherWritersTornLineIsNotGluedToTheNextEntry) {
  const TestEnvironment environment;
  const std::string torn = "2026-01-01T00:00:00.000000Z 1 com.moxtel.Other Other info cut o";
  // Appends a partial line with no newline, as another writer cut off mid-entry leaves it.
  const auto tear = [&] {
    std::ofstream other(environment.logFile(), std::ios::app | std::ios::binary);
    other << torn;
  };
  tear();
  const LogFileVariable variable(environment.logFile());
  const Logger logger("com.moxtel.Test", "LoggerTests");
  logger.notice("first");
  tear();
  logger.notice("second");
  logger.notice("third");

  const std::vector<std::string> lines = rawLines(environment.logFile());
  // Torn, first, torn, second, third: the logger starts its entry on a new line whenever the file
  // does not end with one.
  ASSERT_EQ(lines.size(), 5u) << readFile(environment.logFile());
  EXPECT_EQ(lines[0], torn);
  EXPECT_EQ(lines[2], torn);
  EXPECT_EQ(
      LogFile::messages(LogFile::inCategory(LogFile::read(environment.logFile()), "LoggerTests")),
      (std::vector<std::string>{"first", "second", "third"}));
  // The file ends with a newline after the logger's last entry.
  EXPECT_EQ(readFile(environment.logFile()).back(), '\n');
}

TEST(Logger, KeepsTheMirrorWhenNoDescriptorIsLeft) {
  const TestEnvironment environment;
  // Even with the probe's "no-descriptors" option, all five entries must reach the mirror.
  const auto result = Process::run(PLATFORM_PROBE, {"log", "5", "entry", "no-descriptors"},
                                   environment.environment());
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(LogFile::read(environment.logFile()).size(), 5u);
}

TEST(Logger, SystemLogEntriesCarryTheirOwnSubsystem) {
  const TestEnvironment environment;
  const SystemLogDaemon daemon(environment.path("syslog"));
  ASSERT_TRUE(daemon.bound());
  const SystemLogPath redirect(environment.path("syslog"));
  const Logger first("com.moxtel.First", "One");
  const Logger second("com.moxtel.Second", "Two");
  first.info("from the first");
  second.notice("from the second");
  first.error("line\nbreak");

  const struct {
    int priority;
    const char* identifier;
    const char* category;
    const char* message;
  } expected[] = {
      {14, "com.moxtel.First", "One", "from the first"},
      {13, "com.moxtel.Second", "Two", "from the second"},
      {11, "com.moxtel.First", "One", "line\\x0abreak"},
  };
  // A priority, a three-letter month, a padded day, the time, the subsystem with the pid, the
  // bracketed category and the message.
  const std::regex entry(
      R"(<(\d+)>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d (\S+)\[(\d+)\]: \[(\S+)\] (.*))");
  const std::vector<std::string> received = daemon.received();
  ASSERT_EQ(received.size(), std::size(expected));
  for (std::size_t i = 0; i < received.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(received[i], match, entry)) << received[i];
    EXPECT_EQ(std::stoi(match[1]), expected[i].priority) << received[i];
    EXPECT_EQ(match[2], expected[i].identifier) << received[i];
    EXPECT_EQ(std::stoi(match[3]), ::getpid());
    EXPECT_EQ(match[4], expected[i].category) << received[i];
    EXPECT_EQ(match[5], expected[i].message) << received[i];
  }
}

// The mirror is checked only at the end. Each daemon must receive only the entry logged while it
// was bound, and after the last one is gone logging must go on, with the file still getting all
// four entries.
TEST(Logger, TheSystemLogMayComeAndGoWithoutCostingTheMirror) {
  const TestEnvironment environment;
  const LogFileVariable variable(environment.logFile());
  const Logger logger("com.moxtel.Test", "LoggerTests");
  const std::string path = environment.path("syslog");
  const SystemLogPath redirect(path);
  {
    const SystemLogDaemon daemon(path);
    ASSERT_TRUE(daemon.bound());
    logger.notice("one");
    EXPECT_EQ(daemon.received().size(), 1u);
  }
  {
    // A restarted daemon binds a new socket at the same path.
    const SystemLogDaemon restarted(path);
    ASSERT_TRUE(restarted.bound());
    // The logger must reach the new socket bound at the same path.
    logger.notice("two");
    EXPECT_EQ(restarted.received().size(), 1u);
  }
  // And then none at all.
  logger.notice("three");
  logger.notice("four");
  EXPECT_EQ(LogFile::messages(LogFile::read(environment.logFile())),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

}  // namespace
