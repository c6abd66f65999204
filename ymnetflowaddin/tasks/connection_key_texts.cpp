// The connection keys of detail rows, as connection_key_texts.h says.
#include "tasks/connection_key_texts.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "storage/network_action_db.h"

namespace ymnetflowaction {

void ConnectionKeyTexts::setRow(const NetflowFlowView& row) {
  constexpr size_t kDecimal = 20;  // the longest unsigned 64-bit decimal
  tailAt_ = std::max(kDecimal, row.domain.size());
  const size_t most = tailAt_ + 4 * kDecimal + row.local_ip.size() + row.remote_ip.size();
  if (buffer_.size() < most) buffer_.resize(most);
  char* const tail = buffer_.data() + tailAt_;
  char* const last = buffer_.data() + buffer_.size();
  char* p = std::to_chars(tail, last, row.pid).ptr;
  p = std::to_chars(p, last, unsigned{row.prot}).ptr;
  p = std::to_chars(p, last, unsigned{row.local_port}).ptr;
  p = std::to_chars(p, last, unsigned{row.remote_port}).ptr;
  if (!row.local_ip.empty()) std::memcpy(p, row.local_ip.data(), row.local_ip.size());
  p += row.local_ip.size();
  if (!row.remote_ip.empty()) std::memcpy(p, row.remote_ip.data(), row.remote_ip.size());
  p += row.remote_ip.size();
  tailSize_ = static_cast<size_t>(p - tail);
  linkTime_ = row.link_time;
  domain_ = row.domain;
}

std::string_view ConnectionKeyTexts::connectionKey() {
  char digits[20];
  const size_t size = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, linkTime_).ptr - digits);
  char* const start = buffer_.data() + tailAt_ - size;
  std::memcpy(start, digits, size);
  return {start, size + tailSize_};
}

std::string_view ConnectionKeyTexts::domainConnectionKey() {
  char* const start = buffer_.data() + tailAt_ - domain_.size();
  if (!domain_.empty()) std::memcpy(start, domain_.data(), domain_.size());
  return {start, domain_.size() + tailSize_};
}

std::string domainConnectionKey(const NetflowActionModel& row) {
  return row.domain + std::to_string(row.pid) + std::to_string(unsigned{row.prot}) +
         std::to_string(unsigned{row.local_port}) + std::to_string(unsigned{row.remote_port}) + row.local_ip +
         row.remote_ip;
}

}  // namespace ymnetflowaction
