#include "addin_scene.h"

#include <random>
#include <sstream>

#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace {

constexpr uint32_t kWaitMs = 10000;

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      default: out.push_back('\\'); out.push_back(text[i]);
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
    std::vector<std::string> fields;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (fields.size() != 3) continue;
    records.push_back({std::stoi(fields[0]), fields[2], unescape(line.substr(from))});
  }
  return records;
}

std::vector<LogRecord> recordsWithMessage(const std::string& message) {
  std::vector<LogRecord> found;
  for (const LogRecord& r : recentLog()) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}

size_t countMessage(const std::string& message) { return recordsWithMessage(message).size(); }

void AddinScene::SetUp() {
  ymcore_ctl_reset();
  ymcore_ctl_clear_log();
  std::random_device random;
  home_ = std::filesystem::temp_directory_path() /
          ("ym-addin-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(home_);
  ymcore_ctl_set_home(home_.u8string().c_str());
}

void AddinScene::TearDown() {
  settle();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void AddinScene::drainQueue() {
  // Twice: the tasks that a start task posts come after the first drain began.
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
  ASSERT_TRUE(ymcore_ctl_drain(kWaitMs));
}

void AddinScene::settle() {
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  ASSERT_EQ(ymconfig_ctl_flush(kWaitMs), 1);
  drainQueue();
}
