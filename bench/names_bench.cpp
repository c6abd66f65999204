// Names from DNS answers: what reading 10,000 answers costs, against the
// budget of 5 % of one core when they arrive at 10,000 a second, and
// against the C library's own DNS parser walking the same records.
//   YM_BENCH_DNS_ANSWERS   answers per round   10000
#include <arpa/nameser.h>
#include <benchmark/benchmark.h>
#include <resolv.h>

#include <string>
#include <vector>

#include "names/name_learner.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"

namespace ymbench {
namespace {

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value >> 8 & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void putName(std::string& out, const std::string& dotted) {
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out += static_cast<char>(dot - start);
    out += dotted.substr(start, dot - start);
    start = dot + 1;
  }
  out += '\0';
}

// An answer as a resolver gives it: the question, a CNAME to a name of a
// delivery network, two A records and one AAAA of that name, compressed.
std::string answerFor(size_t i) {
  const std::string asked = "host" + std::to_string(i) + ".example.com";
  std::string m;
  put16(m, static_cast<unsigned>(i));
  put16(m, 0x8180);
  put16(m, 1);
  put16(m, 4);
  put16(m, 0);
  put16(m, 0);
  putName(m, asked);
  put16(m, 1);
  put16(m, 1);
  // CNAME: owner points at the question (offset 12).
  put16(m, 0xC00C);
  put16(m, 5);
  put16(m, 1);
  put16(m, 0);
  put16(m, 300);
  std::string target;
  putName(target, "edge" + std::to_string(i % 97) + ".cdn.example.net");
  put16(m, static_cast<unsigned>(target.size()));
  const size_t targetAt = m.size();
  m += target;
  for (int r = 0; r < 3; ++r) {
    put16(m, 0xC000 | static_cast<unsigned>(targetAt));
    const bool v6 = r == 2;
    put16(m, v6 ? 28 : 1);
    put16(m, 1);
    put16(m, 0);
    put16(m, 60);
    put16(m, v6 ? 16 : 4);
    const std::string address = v6 ? std::string("\x20\x01\x0d\xb8", 4) + std::string(10, '\0') +
                                         static_cast<char>(i >> 8) + static_cast<char>(i)
                                   : std::string{static_cast<char>(203), 0, static_cast<char>(113),
                                                 static_cast<char>((i + static_cast<size_t>(r)) % 256)};
    m += address;
  }
  return m;
}

void dnsAnswers(benchmark::State& state) {
  const size_t count = sizeFromEnv("YM_BENCH_DNS_ANSWERS", 10000);
  std::vector<netflowhost::names::LearntPrefix> prefixes;
  for (size_t i = 0; i < count; ++i) {
    netflowhost::names::LearntPrefix p;
    p.cookie = i;
    p.application = "/usr/bin/browser";
    p.dns = true;
    p.tcp = false;
    p.remote = "127.0.0.53";
    p.bytes = answerFor(i);
    p.seenMs = 1'798'000'000'000 + static_cast<int64_t>(i);
    prefixes.push_back(std::move(p));
  }
  SideTime ours, library;
  uint64_t k = 0;
  size_t learnt = 0, walked = 0;
  for (auto _ : state) {
    timePair(
        k++, ours,
        [&] {
          // What the monitor does with a read's answers: learn, then take.
          netflowhost::names::NameLearner learner;
          for (const auto& p : prefixes) learner.learn(p);
          learnt += learner.take().size();
        },
        library,
        [&] {
          for (const auto& p : prefixes) {
            ns_msg message;
            if (ns_initparse(reinterpret_cast<const unsigned char*>(p.bytes.data()), static_cast<int>(p.bytes.size()),
                             &message) != 0) {
              continue;
            }
            char name[NS_MAXDNAME];
            for (int r = 0; r < ns_msg_count(message, ns_s_an); ++r) {
              ns_rr record;
              if (ns_parserr(&message, ns_s_an, r, &record) != 0) break;
              if (ns_rr_type(record) == ns_t_cname) {
                ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), name, sizeof name);
              }
              ++walked;
            }
          }
        });
  }
  if (learnt != k * count * 3) addFailure("the learner gave " + std::to_string(learnt) + " names");
  benchmark::DoNotOptimize(walked);
  recordRatio({"DNS answers read into names", std::to_string(count) + " answers",
               "the C library's parser walking the same records"},
              0, ours, library, k);
  // 10,000 answers a second may take 50 ms of one core in each second.
  const double perSecond = k ? ours.cpu / static_cast<double>(k) * (10000.0 / static_cast<double>(count)) : 0;
  addRatioLine({"DNS answers at 10000 a second, share of one core", std::to_string(count) + " answers",
                "a budget of 5 % of one core"},
               perSecond / 0.05, std::to_string(perSecond * 1000) + " ms each second", "50 ms each second");
  if (perSecond >= 0.05) addFailure("10,000 DNS answers take " + std::to_string(perSecond * 1000) + " ms of one core");
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/names/dnsAnswers", dnsAnswers)
      ->Iterations(10)
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
