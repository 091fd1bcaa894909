#pragma once

#include "XPCMethod.h"
#include "XPCReplyBlock.h"
#include "XPCValue.h"

namespace moxtel::platform {

// What a connection exports: it receives every incoming call that the exported interface
// has validated. `reply` is empty for a one-way method.
class XPCExportedObject {
 public:
  virtual ~XPCExportedObject() = default;
  virtual void invoke(const XPCMethod& method, XPCValues arguments, XPCReplyBlock reply) = 0;
};

}  // namespace moxtel::platform
