#include "rel_scene.h"

#include <random>
#include <sstream>

#include "rel_support.h"
#include "storage/database_location.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"
#if defined(YM_REL_PROCESS_TESTING)
#include "process_testing.h"
#endif

namespace {

// How long a drain may take before the test counts the queue as stuck. The
// hostile inputs (a mebibyte of text through every step) keep the worker
// busy for seconds; under Wine on two loaded cores more than ten.
constexpr uint32_t kWaitMs = 60000;

// The stand-in escapes line feeds, tabs and backslashes in its records.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(next);
    }
  }
  return out;
}

}  // namespace

std::vector<LogRecord> recentLog() {
  // One record a line: level, file:line, function, escaped message, by tabs.
  std::vector<LogRecord> records;
  std::istringstream lines(ymcore_ctl_recent_log());
  std::string line;
  while (std::getline(lines, line)) {
    size_t from = 0;
    std::string fields[3];
    bool whole = true;
    for (std::string& field : fields) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) {
        whole = false;
        break;
      }
      field = line.substr(from, tab - from);
      from = tab + 1;
    }
    if (!whole) continue;
    records.push_back({std::atoi(fields[0].c_str()), fields[2], unescape(line.substr(from))});
  }
  return records;
}

void RelScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  std::random_device random;
  home_ = std::filesystem::temp_directory_path() /
          ("ym-rel-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(home_);
  ymcore_ctl_set_home(home_.u8string().c_str());
}

void RelScene::TearDown() {
  settle();
#if defined(YM_REL_PROCESS_TESTING)
  // The object behind the user's database lock outlives every handle here.
  ymcore_ctl_reset();
  const ym::wstring path = ym::os::fromUtf8(rel::databasePath(home_).u8string());
  ym::os::testing::removeNamedMutexObject(ymnetflowaction::makeDatabaseLockName(path));
#endif
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void RelScene::drainQueue() {
  // Twice: the tasks that a start task posts come after the first drain began.
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
}

void RelScene::settle() {
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  ASSERT_EQ(ymconfig_ctl_flush(kWaitMs), 1);
  drainQueue();
}
