// What the capture's process tells the recording process (capture/owner_split.h):
// once that the capture has started, then the connections of every read.
// Length-prefixed messages over a stream socket; both ends are processes of
// one program on one machine, so numbers travel in the machine's own order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/flow_source.h"

namespace capture {

struct CaptureMessage {
  enum class Kind : uint8_t { started = 1, read = 2, lastRead = 3 };
  Kind kind = Kind::read;
  // started: the source, and why some bytes may stay without an owner
  // ("" when nothing is known to be missing).
  SourceKind source = SourceKind::ebpf;
  std::string unattributedReason;
  // read, lastRead: what one read of the source gave.
  uint64_t tracked = 0;
  std::vector<FlowDelta> deltas;
  // The bytes that name peers, taken during the read, and how many were
  // lost so far (capture/flow_source.h).
  std::vector<PayloadPrefix> prefixes;
  uint64_t prefixesLost = 0;
};

// False when the other end is gone.
bool sendMessage(int channel, const CaptureMessage& message);

// False at the end of the stream, and for a message that is cut short or
// does not parse.
bool receiveMessage(int channel, CaptureMessage& message);

}  // namespace capture
