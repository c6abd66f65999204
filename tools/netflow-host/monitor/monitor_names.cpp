/*
 * Feeds the capture's copied payload prefixes to the name learner and writes the resulting
 * sightings to the names store. A store that cannot be opened or written does not stop the
 * recording: the loss is counted and shown in the closing summary.
 */
#include "monitor/monitor_names.h"

#include <ostream>

#include "monitor/monitor_increments.h"
#include "names/names_store.h"
#include "stores/host_store.h"

namespace netflowhost {

MonitorNames::MonitorNames(const std::filesystem::path& databaseFile, const std::string& user, std::ostream& notes)
    : notes_(notes) {
  try {
    // A failure leaves store_ null, which take checks before each write.
    store_ = NamesStore::openForRecording(databaseFile, user);
  } catch (const std::exception& e) {
    notes_ << "monitor: names of peers are learnt but not kept: " << e.what() << "\n";
  }
}

// Defined here because the header only declares NamesStore, and unique_ptr needs the full type to
// delete it.
MonitorNames::~MonitorNames() = default;

void MonitorNames::take(const capture::CaptureMessage& read, int64_t nowMs) {
  // Replaced rather than added to, so the summary shows the count from the latest read.
  prefixesLost_ = read.prefixesLost;
  for (const capture::PayloadPrefix& prefix : read.prefixes) {
    names::LearntPrefix learnt;
    learnt.cookie = prefix.end.cookie;
    learnt.application = applicationOf(prefix.executable, prefix.command);
    learnt.dns = prefix.kind == capture::PayloadPrefix::Kind::dns;
    // 6 is the IP protocol number of TCP.
    learnt.tcp = prefix.end.protocol == 6;
    learnt.remote = capture::addressText(prefix.end.family, prefix.end.remote);
    learnt.offset = prefix.offset;
    learnt.bytes = prefix.bytes;
    learnt.seenMs = prefix.seenMs;
    learner_.learn(learnt);
  }
  // Runs after the prefixes are learnt and before the sightings are taken, so both can shape this
  // read's result.
  for (const capture::FlowDelta& delta : read.deltas) learner_.sawTraffic(delta.end.cookie, nowMs);
  const std::vector<names::Sighting> sightings = learner_.take();
  if (sightings.empty()) return;
  if (!store_) {
    unkept_ += sightings.size();
    return;
  }
  try {
    droppedForBound_ += store_->record(sightings, nowMs);
  } catch (const std::exception& e) {
    // The store was set aside and made anew, or refused the write: these
    // names are lost, the next ones are kept.
    unkept_ += sightings.size();
    notes_ << "monitor: names not kept: " << e.what() << "\n";
  }
}

std::string MonitorNames::summary() const {
  const names::LearnerCounts& counts = learner_.counts();
  std::string text = std::to_string(counts.sightings) + " names of peers learnt";
  auto add = [&](uint64_t count, const char* what) {
    // Zero counts are left out, so a recording without losses ends as "12 names of peers learnt"
    // alone.
    if (count > 0) text += ", " + std::to_string(count) + " " + what;
  };
  add(counts.refusedAnswers, "DNS answers that did not read");
  add(counts.unattributed, "copies of sockets without an owner");
  add(prefixesLost_, "copies lost to a full buffer");
  add(counts.droppedStreams + counts.droppedSightings, "dropped as the oldest beyond the bound");
  add(droppedForBound_, "stored names dropped as the oldest beyond the store's bound");
  add(unkept_, "not kept");
  return text;
}

}  // namespace netflowhost
