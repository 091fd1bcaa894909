// Reports what the running program reads of its own signature.
//   signing-probe team   prints the own team identifier, or "none"
#include <cstdio>
#include <cstring>

#include "MoxtelXPCCore/OwnCodeSigningIdentity.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "team") == 0) {
    const auto team = moxtel::OwnCodeSigningIdentity::currentTeamIdentifier();
    std::printf("%s\n", team ? team->c_str() : "none");
    return 0;
  }
  std::fprintf(stderr, "usage: signing-probe team\n");
  return 64;
}
