#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace moxtel::platform {

// The stand-in of the Security framework's code-signing calls. A signature is the ELF section
// ".moxtel_signature" of an executable, small key=value lines written by the build after
// linking; an unsigned executable has no section and so no team identifier.
namespace CodeSigning {

using Status = std::int32_t;
inline constexpr Status success = 0;
inline constexpr Status errorUnsigned = -67062;  // no signature section
inline constexpr Status errorMalformedSignature = -67061;
inline constexpr Status errorCannotReadCode = -67054;  // the executable could not be opened or read
inline constexpr Status errorNoSuchCode = -67065;      // a code object of another process
inline constexpr Status errorInvalidFlags = -67070;

inline constexpr std::uint32_t signingInformationFlag = 2;
// The keys of the signing information that a signature provides.
inline constexpr const char* teamIdentifierKey = "teamid";
inline constexpr const char* signingIdentifierKey = "identifier";
// The flags the information was read with, as a number.
inline constexpr const char* flagsKey = "flags";

// A running program (the calling process) and its code on disk.
struct Code {
  int processIdentifier = 0;
};
struct StaticCode {
  std::string executablePath;
};

// Values of the signing information; texts for every key a signature carries, a number for
// the flags the information was read with.
using SigningValue = std::variant<std::string, std::int64_t>;
using SigningInformation = std::map<std::string, SigningValue>;

// After SecCodeCopySelf, SecCodeCopyStaticCode and SecCodeCopySigningInformation. Each is
// read afresh on every call. The first two take no flags; the own code's static code is the
// executable the kernel runs (/proc/self/exe), and only the calling process's code has one.
// The team identifier (and every other key of the signature beyond the signing identifier)
// is present only when the information is read with signingInformationFlag. Every failure
// leaves the out value empty.
Status copySelf(std::uint32_t flags, std::optional<Code>& code);
Status copyStaticCode(const Code& code, std::uint32_t flags, std::optional<StaticCode>& staticCode);
Status copySigningInformation(const StaticCode& staticCode, std::uint32_t flags,
                              std::optional<SigningInformation>& information);

// The signing information of the executable open at `fd`, as with signingInformationFlag
// (read with pread; the descriptor's offset is unchanged). Used to inspect a peer through the
// executable its pidfd names. A file that is no well-formed ELF64 signature carrier gives
// errorMalformedSignature, one without the section errorUnsigned.
Status signingInformationOfExecutable(int fd, std::optional<SigningInformation>& information);

// The team identifier of signing information, when it holds one as text.
std::optional<std::string> teamIdentifier(const SigningInformation& information);

}  // namespace CodeSigning

// A parsed code-signing requirement. Only one form is understood:
//   anchor apple generic and certificate leaf[subject.OU] = "T"
// where "anchor apple generic" means "carries a signature"; any other text is invalid and an
// invalid requirement admits nobody.
class CodeSigningRequirement {
 public:
  static std::optional<CodeSigningRequirement> parse(const std::string& text);

  const std::string& teamIdentifier() const { return teamIdentifier_; }

  // True when the signing information carries a signature whose team identifier is the
  // required one.
  bool isSatisfiedBy(const CodeSigning::SigningInformation& information) const;

 private:
  explicit CodeSigningRequirement(std::string teamIdentifier)
      : teamIdentifier_(std::move(teamIdentifier)) {}
  std::string teamIdentifier_;
};

}  // namespace moxtel::platform
