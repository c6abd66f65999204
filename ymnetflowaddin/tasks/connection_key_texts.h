// The connection keys the merge counts distinct: the per-domain key of a
// detail row, and both keys of a row built without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ymnetflowaction {

struct NetflowActionModel;
struct NetflowFlowView;

// The remote name, then pid, prot, local and remote port, then both
// addresses: one text per connection of one domain, link time left out.
std::string domainConnectionKey(const NetflowActionModel& row);

// Both connection keys of one row, byte for byte those of connectionKey and
// domainConnectionKey, built in a buffer this object keeps: no allocation
// once it has grown to the longest row. The part both keys end with (pid,
// prot, ports, addresses) is built once per row, and each key's own start
// is written just before it.
class ConnectionKeyTexts {
 public:
  // Builds the shared part of `row`'s keys; the row's texts must stay valid
  // while its keys are asked for.
  void setRow(const NetflowFlowView& row);
  // Each text is valid until the next call on this object.
  std::string_view connectionKey();
  std::string_view domainConnectionKey();

 private:
  std::vector<char> buffer_;
  size_t tailAt_ = 0;  // room for the longer of the two starts lies before it
  size_t tailSize_ = 0;
  uint64_t linkTime_ = 0;
  std::string_view domain_;
};

}  // namespace ymnetflowaction
