#pragma once

// The envelopes, the verbs and every command payload of the two-level wire.
#include "ListRequest.h"
#include "NotifyReply.h"
#include "NotifyRequest.h"
#include "PaneCloseReply.h"
#include "PaneCloseRequest.h"
#include "PaneContentKind.h"
#include "PaneSplitReply.h"
#include "PaneSplitRequest.h"
#include "SessionInfoRequest.h"
#include "StatusPayload.h"
#include "XPCRequest.h"
#include "XPCResponse.h"
#include "XPCVerb.h"
