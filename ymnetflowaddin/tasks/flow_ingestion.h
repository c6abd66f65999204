// Turning one batch of published flow increments into stored rows.
//
// Runs on the task queue's worker. Loopback and unspecified remote addresses
// are dropped, the connection time becomes UTC milliseconds, a duration is
// derived, the remote address gets a zone from the IP-geo service, and each
// kept increment gives one connection row, one application/port row and one
// application/domain/zone row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/models.h"
#include "ymnetflow/remote_zone.h"
#include "ymnetflow/skipped_remote.h"
#include "ymnetflow/ymnetflowdata.h"

namespace ipgeo {
class IYmIPGeo;
}

namespace ymnetflowaction {

class YmAppNetflowAction;

// UTC milliseconds of a local file time (100 ns since 1601-01-01 local);
// `biasMinutes` is such that UTC = local time + bias. A time before 1970
// counts as 1970 local. The sum is signed; its bits are the stored value.
uint64_t linkTimeOf(uint64_t localFileTime, int32_t biasMinutes);

// now - linkTime as an unsigned difference (a link time after `now` wraps
// to a huge value), clamped to 1000..5000.
uint64_t durationOf(uint64_t now, uint64_t linkTime);

// False for an application id that cannot name an application: one with a
// NUL inside. The application centre takes ids as NUL-terminated texts, so
// such an id could only ever be taken for the text before the NUL, another
// application's.
bool isUsableAppId(const std::string& appId);

// False for an increment whose sent or received count cannot be a number of
// bytes: above 2^63 - 1. The file keeps them as signed 64-bit integers, so
// such a count would be stored negative (a negative published number already
// reads as one of them), and every total it joins would shrink or wrap.
bool hasUsableByteCounts(const RealtimeFlowInc& inc);

struct IngestionRows {
  std::vector<NetflowActionModel> netflows;
  std::vector<AppPortModel> appPorts;
  std::vector<DomainZoneModel> domainZones;
  size_t unusableAppIds = 0;     // increments dropped for their application id
  size_t unusableByteCounts = 0;  // increments dropped for a byte count
};

// The rows of one batch, in batch order, all stamped `now`.
IngestionRows buildIngestionRows(const std::vector<RealtimeFlowInc>& batch, ipgeo::IYmIPGeo* geo,
                                 int32_t biasMinutes, uint64_t now);

// Builds the rows of `batch` and writes each non-empty kind through the
// facade's database, each write in its own lock period and transaction. A
// database error leaves as an exception and the remaining kinds are not
// written.
void ingestBatch(const std::vector<RealtimeFlowInc>& batch, YmAppNetflowAction& facade);

}  // namespace ymnetflowaction
