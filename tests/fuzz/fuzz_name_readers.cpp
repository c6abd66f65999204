// Every reader of the bytes names are learnt from, over the same input: a
// DNS message, a DNS stream over TCP, a TLS ClientHello, an HTTP request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "names/client_hello.h"
#include "names/dns_answer.h"
#include "names/host_name.h"
#include "names/http_host.h"

using namespace netflowhost::names;

namespace {

// A shown name is printable ASCII without markup, whatever came in.
void checkShown(const std::string& name) {
  if (name.size() > 4 * 255) std::abort();
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                         c == '\\';
    if (!allowed) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DnsAnswer answer;
  if (readDnsAnswer(data, size, answer) == DnsOutcome::answer) {
    checkShown(answer.name);
    if (answer.addresses.size() > kMaxRecords) std::abort();
  }
  std::vector<DnsAnswer> answers;
  size_t used = 0;
  readDnsStream(data, size, answers, used);
  if (used > size) std::abort();
  for (const DnsAnswer& each : answers) checkShown(each.name);
  std::string name;
  if (readClientHello(data, size, name) == HelloOutcome::name) checkShown(name);
  if (readHttpHost(data, size, name) == HostOutcome::name) checkShown(name);
  return 0;
}
