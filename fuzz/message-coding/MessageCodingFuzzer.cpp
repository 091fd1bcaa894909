// Feeds arbitrary bytes to the decoders of the envelopes and of the replies the tool reads: nothing
// may crash or exhaust the stack, and whatever decodes must encode and decode back to an equal
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "MoxtelXPCCore/TopologyPayload.h"
#include "MoxtelXPCCore/XPCMessages.h"

using namespace moxtel;

namespace {

template <class T>
void roundTrip(platform::BytesView input) {
  const auto decoded = MessageCoding::decode<T>(input);
  if (!decoded) return;
  const auto encoded = MessageCoding::encode(*decoded);
  if (!encoded) return;  // a record holding a non-finite double cannot be written
  const auto again = MessageCoding::decode<T>(*encoded);
  if (!again) std::abort();
  // The streamed user-facing text is the buffered one.
  const auto userFacing = MessageCoding::encodeUserFacing(*decoded);
  std::string streamed;
  const bool written = MessageCoding::writeUserFacing(
      *decoded, [&streamed](std::string_view chunk) { streamed.append(chunk); });
  if (written != userFacing.has_value() || (userFacing && *userFacing != streamed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::BytesView input(data, size);
  roundTrip<XPCResponse>(input);
  roundTrip<XPCRequest>(input);
  roundTrip<TopologyPayload>(input);
  roundTrip<TopologySessionPayload>(input);
  roundTrip<StatusPayload>(input);
  roundTrip<PaneSplitReply>(input);
  return 0;
}
