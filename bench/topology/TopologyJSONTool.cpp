// `topology-json generate N` writes the wire JSON of an N-pane snapshot; `topology-json
// reformat FILE` decodes a snapshot and writes its user-facing JSON, as `list --json` does.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "TopologyFixture.h"

int main(int argc, char** argv) {
  using namespace moxtel;
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "generate") {
    const auto bytes = MessageCoding::encode(bench::makeTopology(std::atoll(argv[2])));
    if (!bytes) return 1;
    std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    return 0;
  }
  if (mode == "reformat") {
    std::ifstream file(argv[2], std::ios::binary | std::ios::ate);
    if (!file) return 1;
    platform::Bytes bytes(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return 1;
    const auto payload = MessageCoding::decode<TopologyPayload>(bytes);
    if (!payload) return 1;
    const auto text = MessageCoding::encodeUserFacing(*payload);
    if (!text) return 1;
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  std::cerr << "usage: topology-json generate PANES | reformat FILE\n";
  return 64;
}
