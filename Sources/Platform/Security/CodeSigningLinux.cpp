#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "CodeSigning.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/UniqueFd.h"

namespace moxtel::platform::CodeSigning {

namespace {

constexpr std::string_view signatureSectionName = ".moxtel_signature";
// Bounds far above any real executable's, so that a hostile file cannot make us allocate much.
constexpr std::uint64_t maximumSectionTableSize = 16u << 20;
constexpr std::uint64_t maximumStringTableSize = 16u << 20;
constexpr std::uint64_t maximumSignatureSize = 64u << 10;

// How much of the file before the section table is read with it: the linker puts the section
// names there, and signing after linking (objcopy) the signature too, so one read usually
// brings everything a check needs.
constexpr std::uint64_t readBehindSectionTable = 4096;

// Reads exactly `size` bytes at `offset`; a short file or an I/O error is a failure.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t count = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
    offset += static_cast<std::uint64_t>(count);
  }
  return true;
}

// True when [offset, offset + size) lies inside a file of `fileSize` bytes, without overflow.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// One stretch of the file, read once; ranges outside it are read on their own.
class FileWindow {
 public:
  explicit FileWindow(int fd) : fd_(fd) {}

  bool load(std::uint64_t offset, std::uint64_t size) {
    offset_ = offset;
    bytes_.resize(size);
    return readAt(fd_, bytes_.data(), bytes_.size(), offset);
  }

  bool holds(std::uint64_t offset, std::uint64_t size) const {
    return offset >= offset_ && fits(offset - offset_, size, bytes_.size());
  }

  bool read(void* buffer, std::size_t size, std::uint64_t offset) const {
    if (!holds(offset, size)) return readAt(fd_, buffer, size, offset);
    std::memcpy(buffer, bytes_.data() + (offset - offset_), size);
    return true;
  }

 private:
  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<unsigned char> bytes_;
};

// The raw text of the signature section of the file `fd` with `status`, or a status.
Status readSignatureSection(int fd, const struct stat& status, std::string& section) {
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);

  Elf64_Ehdr header{};
  if (fileSize < sizeof header) return errorMalformedSignature;
  if (!readAt(fd, &header, sizeof header, 0)) return errorCannotReadCode;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_ident[EI_VERSION] != EV_CURRENT)
    return errorMalformedSignature;
  if (header.e_shoff == 0) return errorUnsigned;  // no section table at all
  if (header.e_shentsize < sizeof(Elf64_Shdr)) return errorMalformedSignature;

  // Section 0 carries the real count and string-table index when they overflow the header.
  const auto tableSize = [&](std::uint64_t count) { return count * header.e_shentsize; };
  const std::uint64_t headerCount = header.e_shnum != 0 ? header.e_shnum : 1;
  if (!fits(header.e_shoff, tableSize(headerCount), fileSize)) return errorMalformedSignature;
  const std::uint64_t windowStart =
      header.e_shoff > readBehindSectionTable ? header.e_shoff - readBehindSectionTable : 0;
  FileWindow window(fd);
  if (!window.load(windowStart, header.e_shoff - windowStart + tableSize(headerCount)))
    return errorCannotReadCode;

  Elf64_Shdr first{};
  if (!window.read(&first, sizeof first, header.e_shoff)) return errorCannotReadCode;
  const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const std::uint64_t namesIndex =
      header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  if (count == 0 || count > maximumSectionTableSize / header.e_shentsize ||
      !fits(header.e_shoff, tableSize(count), fileSize) || namesIndex >= count)
    return errorMalformedSignature;
  if (!window.holds(header.e_shoff, tableSize(count)) &&
      !window.load(header.e_shoff, tableSize(count)))
    return errorCannotReadCode;
  auto sectionAt = [&](std::uint64_t index) {
    Elf64_Shdr entry{};
    window.read(&entry, sizeof entry, header.e_shoff + index * header.e_shentsize);
    return entry;
  };

  const Elf64_Shdr names = sectionAt(namesIndex);
  if (names.sh_type != SHT_STRTAB || names.sh_size > maximumStringTableSize ||
      !fits(names.sh_offset, names.sh_size, fileSize))
    return errorMalformedSignature;
  std::string nameTable(names.sh_size, '\0');
  if (!window.read(nameTable.data(), nameTable.size(), names.sh_offset)) return errorCannotReadCode;

  std::optional<Elf64_Shdr> signature;
  for (std::uint64_t index = 0; index < count; ++index) {
    const Elf64_Shdr entry = sectionAt(index);
    if (entry.sh_name >= nameTable.size()) continue;
    const std::string_view rest(nameTable.data() + entry.sh_name, nameTable.size() - entry.sh_name);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || rest.substr(0, end) != signatureSectionName) continue;
    // Two signatures would leave it open which one counts.
    if (signature) return errorMalformedSignature;
    signature = entry;
  }
  if (!signature) return errorUnsigned;
  if (signature->sh_type == SHT_NOBITS || signature->sh_size == 0 ||
      signature->sh_size > maximumSignatureSize ||
      !fits(signature->sh_offset, signature->sh_size, fileSize))
    return errorMalformedSignature;
  section.assign(signature->sh_size, '\0');
  if (!window.read(section.data(), section.size(), signature->sh_offset))
    return errorCannotReadCode;
  return success;
}

bool isKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// "key=value" lines; the last newline is optional. A signature without a signing identifier,
// with a repeated key or with anything else in it is malformed.
Status parseSignature(std::string_view text, SigningInformation& information) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) return errorMalformedSignature;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    for (char c : key)
      if (!isKeyCharacter(c)) return errorMalformedSignature;
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7f) return errorMalformedSignature;
    if (!information.emplace(std::string(key), std::string(value)).second)
      return errorMalformedSignature;
  }
  const auto identifier = information.find(signingIdentifierKey);
  if (identifier == information.end() || std::get<std::string>(identifier->second).empty())
    return errorMalformedSignature;
  return success;
}

bool same(const timespec& one, const timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

// What the last few executables checked held, by the file's identity: a listener checks the
// same few programs over and over. Any change to a file gives it a new change time, which
// nobody can set back; a file changed within the last second is read again every time, as
// its times are kept coarsely.
class SectionCache {
 public:
  std::optional<std::pair<Status, std::string>> find(const struct stat& file) {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.device == file.st_dev && entry.inode == file.st_ino && entry.size == file.st_size &&
          same(entry.modified, file.st_mtim) && same(entry.changed, file.st_ctim))
        return std::pair(entry.status, entry.section);
    }
    return std::nullopt;
  }

  void keep(const struct stat& file, Status status, const std::string& section) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto sinceChange =
        (now.tv_sec - file.st_ctim.tv_sec) * 1'000'000'000LL + (now.tv_nsec - file.st_ctim.tv_nsec);
    if (sinceChange < 1'000'000'000LL) return;
    std::lock_guard lock(mutex_);
    entries_[next_] =
        Entry{file.st_dev, file.st_ino, file.st_size, file.st_mtim, file.st_ctim, status, section};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
    Status status = success;
    std::string section;
  };
  std::mutex mutex_;
  std::array<Entry, 8> entries_{};
  std::size_t next_ = 0;
};

SectionCache& sectionCache() {
  static SectionCache* cache = new SectionCache;  // threads may check while the process exits
  return *cache;
}

Status readInformation(int fd, std::uint32_t flags,
                       std::optional<SigningInformation>& information) {
  information.reset();
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return errorCannotReadCode;
  std::string section;
  if (auto known = sectionCache().find(file)) {
    if (known->first != success) return known->first;
    section = std::move(known->second);
  } else {
    const Status status = readSignatureSection(fd, file, section);
    // A failure to read may pass; what the file holds does not.
    if (status != errorCannotReadCode) sectionCache().keep(file, status, section);
    if (status != success) return status;
  }
  SigningInformation parsed;
  if (const Status status = parseSignature(section, parsed); status != success) return status;
  if ((flags & signingInformationFlag) == 0) {
    // Without the signing-information flag only the signing identifier is reported.
    SigningInformation basic;
    basic.emplace(signingIdentifierKey, parsed.at(signingIdentifierKey));
    parsed = std::move(basic);
  }
  parsed.emplace(flagsKey, static_cast<std::int64_t>(flags));
  information = std::move(parsed);
  return success;
}

}  // namespace

Status copySelf(std::uint32_t flags, std::optional<Code>& code) {
  code.reset();
  if (flags != 0) return errorInvalidFlags;
  code = Code{ProcessInfo::processIdentifier()};
  return success;
}

Status copyStaticCode(const Code& code, std::uint32_t flags,
                      std::optional<StaticCode>& staticCode) {
  staticCode.reset();
  if (flags != 0) return errorInvalidFlags;
  // Another process is inspected only through a descriptor its pidfd vouches for; a bare pid
  // could name a different program by the time its executable is read.
  if (code.processIdentifier != ProcessInfo::processIdentifier()) return errorNoSuchCode;
  staticCode = StaticCode{"/proc/self/exe"};
  return success;
}

Status copySigningInformation(const StaticCode& staticCode, std::uint32_t flags,
                              std::optional<SigningInformation>& information) {
  information.reset();
  UniqueFd fd(::open(staticCode.executablePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errorCannotReadCode;
  return readInformation(fd.get(), flags, information);
}

Status signingInformationOfExecutable(int fd, std::optional<SigningInformation>& information) {
  return readInformation(fd, signingInformationFlag, information);
}

std::optional<std::string> teamIdentifier(const SigningInformation& information) {
  const auto found = information.find(teamIdentifierKey);
  if (found == information.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

}  // namespace moxtel::platform::CodeSigning
