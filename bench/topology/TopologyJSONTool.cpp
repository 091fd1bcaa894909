// `topology-json generate N` writes the wire JSON of an N-pane snapshot; `topology-json envelope
// FILE` wraps a snapshot in a response envelope, as the app sends it; `topology-json list FILE`
// does with such a reply what `moxtel list --json` does: decodes the envelope, then the
// snapshot, and writes its user-facing JSON; `topology-json reformat FILE` the same from a bare
// snapshot.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/XPCResponse.h"
#include "TopologyFixture.h"

namespace {

using namespace moxtel;

std::optional<platform::Bytes> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  platform::Bytes bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return std::nullopt;
  return bytes;
}

void write(platform::BytesView bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

int writeUserFacing(platform::BytesView snapshot) {
  const auto payload = MessageCoding::decode<TopologyPayload>(snapshot);
  if (!payload) return 1;
  const bool written = MessageCoding::writeUserFacing(
      *payload, [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
  if (!written) return 1;
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "generate") {
    const auto bytes = MessageCoding::encode(bench::makeTopology(std::atoll(argv[2])));
    if (!bytes) return 1;
    write(*bytes);
    return 0;
  }
  const auto file = argc == 3 ? readFile(argv[2]) : std::nullopt;
  if (mode == "envelope" && file) {
    const auto bytes = MessageCoding::encode(XPCResponse(true, *file, std::nullopt));
    if (!bytes) return 1;
    write(*bytes);
    return 0;
  }
  if (mode == "list" && file) {
    const auto response = MessageCoding::decode<XPCResponse>(*file);
    if (!response || !response->ok() || !response->payload()) return 1;
    return writeUserFacing(*response->payload());
  }
  if (mode == "reformat" && file) return writeUserFacing(*file);
  std::cerr << "usage: topology-json generate PANES | envelope FILE | list FILE | reformat FILE\n";
  return 64;
}
