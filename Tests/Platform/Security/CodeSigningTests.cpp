/*
 * Tests how CodeSigning reads team identifiers from a signature stored as key=value lines in an
 * ELF64 section named .moxtel_signature. Probe programs built with the default team, another team
 * or no signature are read through a descriptor and asked to print their own team. Copies written
 * into a TestEnvironment are re-signed with objcopy, stripped, installed, changed in place or
 * corrupted field by field. sectionsOf and layoutOf walk the section header table so poke can
 * overwrite chosen header fields, and readSignature turns each copy into a status and optional
 * information for comparison.
 */
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Security/CodeSigning.h"
#include "Support/Process.h"
#include "Support/TestEnvironment.h"

namespace {

namespace CodeSigning = moxtel::platform::CodeSigning;
using moxtel::platform::UniqueFd;
namespace Process = moxtel::testsupport::Process;
using moxtel::testsupport::TestEnvironment;

// Empty when the build signs without a team; cases below then expect "none" or errorUnsigned for
// the default probe.
const std::string defaultTeam = TEAM_IDENTIFIER;

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// The temporary stream is closed at the end of the statement, before the permissions change; owner
// read, write and execute lets ownTeamOf run the copy.
void writeExecutable(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Status and information of one read; team() is empty both when no information came back and when
// the information carries no team identifier.
struct Reading {
  CodeSigning::Status status = CodeSigning::success;
  std::optional<CodeSigning::SigningInformation> information;
  std::optional<std::string> team() const {
    return information ? CodeSigning::teamIdentifier(*information) : std::nullopt;
  }
};

// An open failure is recorded as a test failure, but the read still runs on the invalid descriptor
// and its status is returned.
Reading readSignature(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.isValid()) << path;
  Reading reading;
  reading.status = CodeSigning::signingInformationOfExecutable(fd.get(), reading.information);
  return reading;
}

// What a program prints of its own team identifier ("none" without one).
std::string ownTeamOf(const std::string& program, const TestEnvironment& environment) {
  // The whole output is compared by callers, trailing newline included.
  const auto result = Process::run(program, {"team"}, environment.environment());
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  return result.standardOutput;
}

// ASSERT in a void helper only returns from the helper, so the calling test goes on after a failed
// tool run.
void runTool(const std::string& tool, const std::vector<std::string>& arguments,
             const TestEnvironment& environment) {
  const auto result = Process::run(tool, arguments, environment.environment());
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
}

// One section of an ELF64 file: its name, its header and where that header sits.
struct Section {
  std::string name;
  Elf64_Shdr header{};
  std::size_t headerOffset = 0;
};

// Reads e_shnum section headers, each at e_shoff plus index times e_shentsize, and names each from
// the section-name table at index e_shstrndx; nothing is bounds-checked, so it runs only on
// unmutated files. With e_shoff 8000 and e_shentsize 64, section 3's header sits at 8192.
std::vector<Section> sectionsOf(const std::string& bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto sectionAt = [&](std::size_t index) {
    Section section;
    section.headerOffset = header.e_shoff + index * header.e_shentsize;
    std::memcpy(&section.header, bytes.data() + section.headerOffset, sizeof section.header);
    return section;
  };
  const Elf64_Shdr names = sectionAt(header.e_shstrndx).header;
  std::vector<Section> sections;
  for (std::size_t index = 0; index < header.e_shnum; ++index) {
    Section section = sectionAt(index);
    // sh_name is an offset into the name table's contents; the name runs to the first NUL there.
    section.name = bytes.data() + names.sh_offset + section.header.sh_name;
    sections.push_back(std::move(section));
  }
  return sections;
}

// Where the headers of an ELF64 file sit, for corrupting them on purpose.
struct ElfLayout {
  Elf64_Ehdr header{};
  std::size_t signatureHeader = 0;  // offset of the signature's section header
  std::size_t commentHeader = 0;    // offset of another named section's header
  Elf64_Shdr signature{};
};

// Each offset stays 0 when its section is absent, which the tests check before mutating, since 0
// is the ELF header's own offset.
ElfLayout layoutOf(const std::string& bytes) {
  ElfLayout layout;
  std::memcpy(&layout.header, bytes.data(), sizeof layout.header);
  for (const Section& section : sectionsOf(bytes)) {
    if (section.name == ".moxtel_signature") {
      layout.signatureHeader = section.headerOffset;
      layout.signature = section.header;
    } else if (section.name == ".comment") {
      layout.commentHeader = section.headerOffset;
    }
  }
  return layout;
}

// Overwrites sizeof(T) bytes in host byte order without growing the string; the caller must keep
// the offset inside it.
template <typename T>
void poke(std::string& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(CodeSigning, ProgramsReadTheirOwnTeamIdentifier) {
  const TestEnvironment environment;
  // Each probe prints its own team and a newline, or "none" when unsigned or signed without a
  // team.
  const struct {
    const char* program;
    std::string expected;
  } cases[] = {
      {SIGNING_PROBE, (defaultTeam.empty() ? "none" : defaultTeam) + "\n"},
      {SIGNING_PROBE_OTHER, "OTHERTEAM9\n"},
      {SIGNING_PROBE_UNSIGNED, "none\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ownTeamOf(c.program, environment), c.expected) << c.program;
}

TEST(CodeSigning, SigningInformationOfTheRunningProgram) {
  std::optional<CodeSigning::Code> code;
  // The test binary is signed with TESTTEAM42 and identifier PlatformSecurityTests; copySelf,
  // copyStaticCode and copySigningInformation are called in that order, each taking the previous
  // result.
  ASSERT_EQ(CodeSigning::copySelf(0, code), CodeSigning::success);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->processIdentifier, ::getpid());
  std::optional<CodeSigning::StaticCode> staticCode;
  ASSERT_EQ(CodeSigning::copyStaticCode(*code, 0, staticCode), CodeSigning::success);
  ASSERT_TRUE(staticCode);

  std::optional<CodeSigning::SigningInformation> full;
  ASSERT_EQ(
      CodeSigning::copySigningInformation(*staticCode, CodeSigning::signingInformationFlag, full),
      CodeSigning::success);
  ASSERT_TRUE(full);
  EXPECT_EQ(CodeSigning::teamIdentifier(*full), "TESTTEAM42");
  EXPECT_EQ(full->at(CodeSigning::signingIdentifierKey),
            CodeSigning::SigningValue(std::string("PlatformSecurityTests")));
  EXPECT_EQ(full->at(CodeSigning::flagsKey), CodeSigning::SigningValue(std::int64_t{2}));

  // Without the signing-information flag the team identifier is not reported.
  std::optional<CodeSigning::SigningInformation> basic;
  ASSERT_EQ(CodeSigning::copySigningInformation(*staticCode, 0, basic), CodeSigning::success);
  ASSERT_TRUE(basic);
  EXPECT_EQ(CodeSigning::teamIdentifier(*basic), std::nullopt);
  // The signing identifier is still present in the basic set.
  EXPECT_EQ(basic->count(CodeSigning::signingIdentifierKey), 1u);
}

// A nonzero flags argument gives errorInvalidFlags and leaves the output empty; the parent's pid
// gives errorNoSuchCode, and a path that does not exist gives errorCannotReadCode.
TEST(CodeSigning, RefusesFlagsAndTheCodeOfOtherProcesses) {
  std::optional<CodeSigning::Code> code;
  EXPECT_EQ(CodeSigning::copySelf(1, code), CodeSigning::errorInvalidFlags);
  EXPECT_FALSE(code);
  std::optional<CodeSigning::StaticCode> staticCode;
  EXPECT_EQ(CodeSigning::copyStaticCode(CodeSigning::Code{::getpid()}, 1, staticCode),
            CodeSigning::errorInvalidFlags);
  EXPECT_EQ(CodeSigning::copyStaticCode(CodeSigning::Code{::getppid()}, 0, staticCode),
            CodeSigning::errorNoSuchCode);
  EXPECT_FALSE(staticCode);
  std::optional<CodeSigning::SigningInformation> information;
  EXPECT_EQ(CodeSigning::copySigningInformation(CodeSigning::StaticCode{"/nonexistent/program"},
                                                CodeSigning::signingInformationFlag, information),
            CodeSigning::errorCannotReadCode);
  EXPECT_FALSE(information);
}

// Seeking to 7 first shows the read leaves the descriptor's offset where it was; the default probe
// expects errorUnsigned when the build has no default team.
TEST(CodeSigning, ReadsAnExecutableThroughItsDescriptorWithoutMovingIt) {
  const struct {
    const char* program;
    CodeSigning::Status status;
    std::optional<std::string> team;
  } cases[] = {
      {SIGNING_PROBE, defaultTeam.empty() ? CodeSigning::errorUnsigned : CodeSigning::success,
       defaultTeam.empty() ? std::nullopt : std::optional(defaultTeam)},
      {SIGNING_PROBE_OTHER, CodeSigning::success, "OTHERTEAM9"},
      {SIGNING_PROBE_UNSIGNED, CodeSigning::errorUnsigned, std::nullopt},
  };
  for (const auto& c : cases) {
    UniqueFd fd(::open(c.program, O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.isValid());
    ASSERT_EQ(::lseek(fd.get(), 7, SEEK_SET), 7);
    std::optional<CodeSigning::SigningInformation> information;
    EXPECT_EQ(CodeSigning::signingInformationOfExecutable(fd.get(), information), c.status)
        << c.program;
    EXPECT_EQ(information ? CodeSigning::teamIdentifier(*information) : std::nullopt, c.team);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 7) << c.program;
  }
}

TEST(CodeSigning, ResigningReplacesTheSignature) {
  const TestEnvironment environment;
  const std::string program = environment.path("probe");
  writeExecutable(program, readFile(SIGNING_PROBE_OTHER));
  const std::string signature =
      environment.writeFile("signature", "identifier=probe\nteamid=NEWTEAM77\n");
  // The build's own re-signing steps.
  runTool(MOXTEL_OBJCOPY, {"--remove-section=.moxtel_signature", program}, environment);
  // The section is removed and added again as the build does; both the file read and the re-signed
  // program running itself must report the new team.
  runTool(MOXTEL_OBJCOPY,
          {"--add-section", ".moxtel_signature=" + signature, "--set-section-flags",
           ".moxtel_signature=noload,readonly", program},
          environment);

  const Reading reading = readSignature(program);
  EXPECT_EQ(reading.status, CodeSigning::success);
  EXPECT_EQ(reading.team(), "NEWTEAM77");
  EXPECT_EQ(ownTeamOf(program, environment), "NEWTEAM77\n");
}

// Signatures read before are remembered by the file's identity; a file changed in place since,
// however soon, is read again.
TEST(CodeSigning, AnExecutableChangedInPlaceIsReadAgain) {
  const TestEnvironment environment;
  const std::string program = environment.path("probe");
  std::string bytes = readFile(SIGNING_PROBE_OTHER);
  writeExecutable(program, bytes);
  // The pause separates creation from the writes below by over a second, while the three writes
  // follow each other within moments, so each read must notice a change made almost at once after
  // the previous one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(readSignature(program).team(), "OTHERTEAM9");

  // Offset of the team's last character: find gives the start of "teamid=OTHERTEAM9", and
  // "teamid=OTHERTEAM" is 16 characters long, so team points at the 9.
  const std::size_t team = bytes.find("teamid=OTHERTEAM9") + std::strlen("teamid=OTHERTEAM");
  for (const char last : {'8', '7', '6'}) {
    bytes[team] = last;
    // Opening in and out mode without trunc rewrites one byte in place, so the same file changes
    // only in its contents between reads.
    std::fstream file(program, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(team));
    file.put(last);
    file.close();
    EXPECT_EQ(readSignature(program).team(), std::string("OTHERTEAM") + last);
  }
}

// Stripping must shrink the file yet keep the signature, both as read from the file and as the
// program reads itself.
TEST(CodeSigning, StripKeepsTheSignature) {
  const TestEnvironment environment;
  const std::string program = environment.path("probe");
  writeExecutable(program, readFile(SIGNING_PROBE_OTHER));
  runTool(MOXTEL_STRIP, {"--strip-all", program}, environment);

  ASSERT_LT(readFile(program).size(), readFile(SIGNING_PROBE_OTHER).size());
  EXPECT_EQ(readSignature(program).team(), "OTHERTEAM9");
  EXPECT_EQ(ownTeamOf(program, environment), "OTHERTEAM9\n");
}

// Installs the build tree into a fresh prefix and checks each installed program for no section
// starting with .debug, no .symtab, and the default team, or none when the build has no team; the
// program under prefix/bin must also run --version successfully.
TEST(CodeSigning, InstalledProgramsCarryTheirSignatureAndNoDebugInformation) {
  const TestEnvironment environment;
  const std::string prefix = environment.path("prefix");
  runTool(CMAKE_COMMAND, {"--install", MOXTEL_BINARY_DIR, "--prefix", prefix}, environment);
  const std::string programs = prefix + "/lib/moxtel/Moxtel.app/Contents/Resources/bin/";
  for (const std::string program : {"moxtel", "MoxtelBroker", "moxtel-open"}) {
    const std::string bytes = readFile(programs + program);
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr)) << program;
    for (const Section& section : sectionsOf(bytes)) {
      // rfind at position 0 only matches at the start, so this is a prefix test.
      EXPECT_NE(section.name.rfind(".debug", 0), 0u) << program << " " << section.name;
      EXPECT_NE(section.name, ".symtab") << program;
    }
    EXPECT_EQ(readSignature(programs + program).team(),
              defaultTeam.empty() ? std::nullopt : std::optional(defaultTeam))
        << program;
  }
  const auto version =
      Process::run(prefix + "/bin/moxtel", {"--version"}, environment.environment());
  EXPECT_TRUE(version.exitedWith(0)) << version.describe();
}

// Each case copies the other-team probe, changes one thing and expects a given status with no
// information; most give errorMalformedSignature, while a zero section table offset or an
// unreadable signature name reads as unsigned.
TEST(CodeSigning, MalformedExecutablesGiveAStatus) {
  const TestEnvironment environment;
  const std::string original = readFile(SIGNING_PROBE_OTHER);
  const ElfLayout layout = layoutOf(original);
  ASSERT_NE(layout.signatureHeader, 0u);
  ASSERT_NE(layout.commentHeader, 0u);
  // File offset of the signature's text, the first byte of its first key.
  const std::size_t signatureText = layout.signature.sh_offset;
  // Offset of e_shoff in the ELF header, where the section table's position is poked.
  const std::size_t shoff = offsetof(Elf64_Ehdr, e_shoff);

  using Mutation = std::function<void(std::string&)>;
  const struct {
    const char* name;
    Mutation mutate;
    CodeSigning::Status status;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, CodeSigning::errorMalformedSignature},
      {"truncated header", [](std::string& b) { b.resize(40); },
       CodeSigning::errorMalformedSignature},
      {"not ELF", [](std::string& b) { b[1] = 'X'; }, CodeSigning::errorMalformedSignature},
      {"32-bit class", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; },
       CodeSigning::errorMalformedSignature},
      {"big-endian data", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; },
       CodeSigning::errorMalformedSignature},
      {"truncated inside the section table",
       [&](std::string& b) { b.resize(layout.header.e_shoff + 100); },
       CodeSigning::errorMalformedSignature},
      {"section table past the end",
       [&](std::string& b) { poke<std::uint64_t>(b, shoff, b.size() - 10); },
       CodeSigning::errorMalformedSignature},
      {"section table offset overflowing",
       [&](std::string& b) { poke<std::uint64_t>(b, shoff, ~std::uint64_t{0} - 8); },
       CodeSigning::errorMalformedSignature},
      {"no section table", [&](std::string& b) { poke<std::uint64_t>(b, shoff, 0); },
       CodeSigning::errorUnsigned},
      {"section entries too small",
       [](std::string& b) { poke<std::uint16_t>(b, offsetof(Elf64_Ehdr, e_shentsize), 16); },
       CodeSigning::errorMalformedSignature},
      {"section count past the end",
       [](std::string& b) { poke<std::uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0xfff0); },
       CodeSigning::errorMalformedSignature},
      {"section-name table index out of range",
       [&](std::string& b) {
         // e_shnum is one past the last valid index.
         poke<std::uint16_t>(b, offsetof(Elf64_Ehdr, e_shstrndx), layout.header.e_shnum);
       },
       CodeSigning::errorMalformedSignature},
      {"section-name table of another type",
       [&](std::string& b) {
         // The name table's header sits at e_shoff plus index times the header size; sh_type is 4
         // bytes in, after the 4-byte sh_name, and is changed here from a string table to program
         // bits.
         poke<std::uint32_t>(
             b, layout.header.e_shoff + layout.header.e_shstrndx * sizeof(Elf64_Shdr) + 4,
             SHT_PROGBITS);
       },
       CodeSigning::errorMalformedSignature},
      {"signature past the end",
       [&](std::string& b) {
         // An offset equal to the file size leaves no room for the signature's bytes.
         poke<std::uint64_t>(b, layout.signatureHeader + offsetof(Elf64_Shdr, sh_offset), b.size());
       },
       CodeSigning::errorMalformedSignature},
      {"signature size overflowing",
       [&](std::string& b) {
         // The largest size makes offset plus size wrap past 2^64, which must still count as past
         // the end.
         poke<std::uint64_t>(b, layout.signatureHeader + offsetof(Elf64_Shdr, sh_size),
                             ~std::uint64_t{0});
       },
       CodeSigning::errorMalformedSignature},
      {"signature without contents",
       [&](std::string& b) {
         poke<std::uint32_t>(b, layout.signatureHeader + offsetof(Elf64_Shdr, sh_type), SHT_NOBITS);
       },
       CodeSigning::errorMalformedSignature},
      {"signature name outside the name table",
       [&](std::string& b) {
         // A name offset far past the name table cannot name the signature section, so the file
         // reads as having no signature.
         poke<std::uint32_t>(b, layout.signatureHeader + offsetof(Elf64_Shdr, sh_name), 0xfffffff0);
       },
       CodeSigning::errorUnsigned},
      {"two signatures",
       [&](std::string& b) {
         // Giving .comment the signature's name offset makes two sections carry that name.
         poke<std::uint32_t>(b, layout.commentHeader + offsetof(Elf64_Shdr, sh_name),
                             layout.signature.sh_name);
       },
       CodeSigning::errorMalformedSignature},
      {"no signing identifier", [&](std::string& b) { b[signatureText] = 'I'; },
       CodeSigning::errorMalformedSignature},
      {"line without a key", [&](std::string& b) { b[signatureText] = '='; },
       CodeSigning::errorMalformedSignature},
      {"control character in a value",
       [&](std::string& b) { b[signatureText + layout.signature.sh_size - 3] = '\0'; },
       CodeSigning::errorMalformedSignature},
  };
  for (const auto& c : cases) {
    std::string bytes = original;
    c.mutate(bytes);
    const std::string path = environment.writeFile("mutated", bytes);
    const Reading reading = readSignature(path);
    EXPECT_EQ(reading.status, c.status) << c.name;
    // A failing read must not leave partial information behind.
    EXPECT_FALSE(reading.information) << c.name;
  }
  // The unmutated copy still reads, so every case above failed for its own mutation.
  EXPECT_EQ(readSignature(environment.writeFile("copy", original)).team(), "OTHERTEAM9");
}

TEST(CodeSigning, SectionCountsBeyondTheHeaderAreRead) {
  const TestEnvironment environment;
  const std::string original = readFile(SIGNING_PROBE_OTHER);
  const ElfLayout layout = layoutOf(original);
  // Section 0 holds the count and the names' index when the header's fields overflow.
  const std::size_t first = layout.header.e_shoff;
  const struct {
    const char* name;
    std::function<void(std::string&)> mutate;
  } cases[] = {
      {"count in section 0",
       [&](std::string& b) {
         // An e_shnum of 0 sends the reader to section 0's sh_size for the count; the true count
         // is written there, so the result must not change.
         poke<std::uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0);
         poke<std::uint64_t>(b, first + offsetof(Elf64_Shdr, sh_size), layout.header.e_shnum);
       }},
      {"names index in section 0",
       [&](std::string& b) {
         // SHN_XINDEX in e_shstrndx sends the reader to section 0's sh_link for the name table's
         // index, set here to the real one.
         poke<std::uint16_t>(b, offsetof(Elf64_Ehdr, e_shstrndx), SHN_XINDEX);
         poke<std::uint32_t>(b, first + offsetof(Elf64_Shdr, sh_link), layout.header.e_shstrndx);
       }},
  };
  for (const auto& c : cases) {
    std::string bytes = original;
    c.mutate(bytes);
    const Reading reading = readSignature(environment.writeFile("extended", bytes));
    EXPECT_EQ(reading.status, CodeSigning::success) << c.name;
    EXPECT_EQ(reading.team(), "OTHERTEAM9") << c.name;
  }
}

// A directory and an invalid descriptor cannot be read as code at all, while a readable text file
// that is not ELF is reported as a malformed signature.
TEST(CodeSigning, FilesThatAreNoExecutableGiveAStatus) {
  const TestEnvironment environment;
  std::optional<CodeSigning::SigningInformation> information;
  UniqueFd directory(::open(environment.root().c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  EXPECT_EQ(CodeSigning::signingInformationOfExecutable(directory.get(), information),
            CodeSigning::errorCannotReadCode);
  EXPECT_EQ(CodeSigning::signingInformationOfExecutable(-1, information),
            CodeSigning::errorCannotReadCode);
  UniqueFd script(
      ::open(environment.writeFile("script", "#!/bin/sh\nexit 0\n").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(CodeSigning::signingInformationOfExecutable(script.get(), information),
            CodeSigning::errorMalformedSignature);
  EXPECT_FALSE(information);
}

}  // namespace
