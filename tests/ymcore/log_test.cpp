/*
 * Checks the log of the ymcore library: how a record becomes one line of text, which records reach
 * the log file, how that file is bounded, and what stays in memory. Most tests send records
 * through writeLog and then compare two places, the file at a temporary path and the text from
 * ymcore_ctl_recent_log. The log's file, bound and level outlast a single test, so the fixture
 * sets a known state before each test and puts the defaults back after it. The exact strings
 * matter, since they pin the format byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log_store.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

// Binary mode keeps line ends as they were written on every platform. A file that cannot be opened
// reads as an empty string, so a missing file shows up as a mismatch in the comparison, not as an
// error here.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at each newline and drops it. After the last newline, start must equal the text's size;
// anything left over fails the expectation and is not returned. An empty text gives no lines and
// passes.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a whole line";
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ymcore_ctl_reset();
    ymcore_ctl_clear_log();
    Ym::Buffer* uuid = generateUuid();
    ASSERT_NE(uuid, nullptr);
    path_ = std::filesystem::temp_directory_path() / ("ymcore-log-" + std::string(uuid->data(), uuid->size()) + ".log");
    // The path has copied the bytes by now, so the buffer can go.
    uuid->release();
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    // The log lets go of the file before it is removed, so no later record goes to that path.
    ymcore_ctl_set_log_file(nullptr);
    ymcore_ctl_set_log_rotation(kDefaultLogBytes, 1);
    ymcore_ctl_set_log_file_level(0);
    std::filesystem::remove(path_);
    for (int n = 1; n <= 3; ++n) std::filesystem::remove(kept(n));
  }
  std::filesystem::path kept(int n) const {
    std::filesystem::path p = path_;
    // The += adds to the file name itself, giving NAME.log.1; the / operator would make a child of
    // the path instead.
    p += "." + std::to_string(n);
    return p;
  }
  static constexpr uint64_t kDefaultLogBytes = 32u * 1024 * 1024;
  std::filesystem::path path_;
};

TEST(LogRecordFormat, OneLineOfLevelPlaceFunctionAndEscapedMessage) {
  struct Case {
    int level;
    const char* file;
    int line;
    const char* function;
    std::string message;
    const char* expected;
  };
  // The file name is cut after the last slash of either kind, and tabs separate the four fields.
  // Tabs, line ends, NULs and backslashes inside a field are escaped. Doubling the backslash keeps
  // a path ending in \n apart from a real line end.
  const Case cases[] = {
      {2, "/src/ymnetflowaddin/netflow_addin.cpp", 123, "initialize", "ymnetflowaction: initialize \n",
       "2\tnetflow_addin.cpp:123\tinitialize\tymnetflowaction: initialize \\n\n"},
      {4, "C:\\build\\ymnetflowaddin\\merge.cpp", 7, "merge", "two\nlines\r\n",
       "4\tmerge.cpp:7\tmerge\ttwo\\nlines\\r\\n\n"},
      {1, "plain.cpp", 0, "f", "tab\there", "1\tplain.cpp:0\tf\ttab\\there\n"},
      {1, "nul.cpp", 1, "f", std::string("a\0b", 3), "1\tnul.cpp:1\tf\ta\\0b\n"},
      {2, "path.cpp", 2, "f", "C:\\temp\\n", "2\tpath.cpp:2\tf\tC:\\\\temp\\\\n\n"},
      {2, nullptr, -1, nullptr, "", "2\t:-1\t\t\n"},
      {2, "odd\nname.cpp", 5, "fun\tname", "m", "2\todd\\nname.cpp:5\tfun\\tname\tm\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ymcore::formatLogRecord(c.level, c.file, c.line, c.function, c.message.data(), c.message.size()),
              c.expected);
  }
  // A null message counts as empty even with a length of 99, so the length must not be used to
  // read from it.
  EXPECT_EQ(ymcore::formatLogRecord(2, "a.cpp", 1, "f", nullptr, 99), "2\ta.cpp:1\tf\t\n");
}

TEST_F(LogTest, WritesEachRecordToTheFileAndKeepsItInMemory) {
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  const std::string first = "ymnetflowaction: initialize \n";
  const std::string second = "read realtime flow inc, jsonData: [] \n";
  writeLog(2, "/x/netflow_addin.cpp", 10, "initialize", first.data(), first.size());
  writeLog(1, "/x/ymnetflowdata.cpp", 20, "getRealtimeNetFlowInc", second.data(), second.size());

  const std::string expected =
      "2\tnetflow_addin.cpp:10\tinitialize\tymnetflowaction: initialize \\n\n"
      "1\tymnetflowdata.cpp:20\tgetRealtimeNetFlowInc\tread realtime flow inc, jsonData: [] \\n\n";
  EXPECT_EQ(readFile(path_), expected);
  EXPECT_EQ(std::string(ymcore_ctl_recent_log()), expected);

  ymcore_ctl_clear_log();
  EXPECT_EQ(std::string(ymcore_ctl_recent_log()), "");
  EXPECT_EQ(readFile(path_), expected);  // clearing the memory leaves the file
}

TEST_F(LogTest, AppendsToAnExistingFileAndStopsWhenTheFileIsUnset) {
  { std::ofstream(path_, std::ios::binary) << "earlier\n"; }
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  writeLog(2, "a.cpp", 1, "f", "one \n", 5);
  ASSERT_TRUE(ymcore_ctl_set_log_file(nullptr));
  writeLog(2, "a.cpp", 2, "f", "two \n", 5);
  EXPECT_EQ(readFile(path_), "earlier\n2\ta.cpp:1\tf\tone \\n\n");
  // Unsetting the file stops only the file: both records are in memory.
  EXPECT_EQ(lines(ymcore_ctl_recent_log()).size(), 2u);
}

// Opening a log file does not create missing folders, and a refusal leaves logging to memory
// working.
TEST_F(LogTest, RefusesAFileThatCannotBeOpened) {
  const auto inMissingFolder = path_.parent_path() / "ymcore-no-such-folder" / "x" / "log.txt";
  EXPECT_FALSE(ymcore_ctl_set_log_file(inMissingFolder.u8string().c_str()));
  writeLog(2, "a.cpp", 1, "f", "kept \n", 6);
  EXPECT_EQ(std::string(ymcore_ctl_recent_log()), "2\ta.cpp:1\tf\tkept \\n\n");
}

TEST_F(LogTest, RecordsFromManyThreadsStayWholeLines) {
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  constexpr int kThreads = 4;
  constexpr int kRecords = 250;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // The line end inside the message would break a record in two if it were not escaped.
      const std::string message = "writer " + std::to_string(t) + " says\nhello \n";
      for (int i = 0; i < kRecords; ++i) writeLog(1, "w.cpp", i, "writer", message.data(), message.size());
    });
  }
  // Every writer has to finish before the file is read, or the count would depend on timing.
  for (auto& w : writers) w.join();

  const auto written = lines(readFile(path_));
  ASSERT_EQ(written.size(), static_cast<size_t>(kThreads * kRecords));
  std::vector<int> perWriter(kThreads);
  for (const auto& line : written) {
    ASSERT_EQ(line.rfind("1\tw.cpp:", 0), 0u) << line;
    const size_t said = line.find("\twriter\twriter ");
    ASSERT_NE(said, std::string::npos) << line;
    // The searched text is 15 characters long, so the writer's digit is at said + 15 and the rest
    // of the message starts at said + 16. One digit is enough for four writers.
    const int t = line[said + 15] - '0';
    ASSERT_EQ(line.substr(said + 16), " says\\nhello \\n") << line;
    ++perWriter.at(t);
  }
  for (int count : perWriter) EXPECT_EQ(count, kRecords);
  // The 1000 records fit within the 4096 that memory keeps, so none has been pushed out.
  EXPECT_EQ(lines(ymcore_ctl_recent_log()).size(), static_cast<size_t>(kThreads * kRecords));
}

// Records of 20 bytes each ("1\ta.cpp:1NN\tf\tabcde\n"), numbered so
// that the test knows which ones each file must hold.
std::string record(int n) { return "1\ta.cpp:" + std::to_string(100 + n) + "\tf\tabcde\n"; }

TEST_F(LogTest, StartsANewFileAtItsBoundAndKeepsTheNewestOlderOnes) {
  struct Case {
    const char* name;
    uint32_t keptFiles;
    // Which records each file holds after 23 records at 100 bytes (5 to a
    // file): the current file first, then NAME.1, NAME.2.
    std::vector<std::pair<int, int>> files;
  };
  // Each pair is a half-open range: {20, 23} means records 20, 21 and 22. Five records fill
  // exactly 100 bytes and still share a file, so the sixth starts the next. With one older file
  // kept, records 0 to 14 are gone.
  const Case cases[] = {
      {"none-kept", 0, {{20, 23}}},
      {"one-kept", 1, {{20, 23}, {15, 20}}},
      {"two-kept", 2, {{20, 23}, {15, 20}, {10, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's files and also restores the default rotation, so the case's own
    // rotation has to be set after this.
    TearDown();
    ymcore_ctl_set_log_rotation(100, c.keptFiles);
    ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
    for (int n = 0; n < 23; ++n) {
      ASSERT_EQ(record(n).size(), 20u);
      writeLog(1, "a.cpp", 100 + n, "f", "abcde", 5);
    }
    for (size_t f = 0; f < 3; ++f) {
      const auto file = f == 0 ? path_ : kept(static_cast<int>(f));
      if (f >= c.files.size()) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
        continue;
      }
      std::string expected;
      for (int n = c.files[f].first; n < c.files[f].second; ++n) expected += record(n);
      EXPECT_EQ(readFile(file), expected) << file;
    }
  }
}

// The level is an inclusive lower bound: at 4, the record of level 4 is written while those of 2
// and 1 are not.
TEST_F(LogTest, RecordsBelowTheFilesLevelStayInMemoryOnly) {
  ymcore_ctl_set_log_file_level(4);
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  writeLog(2, "a.cpp", 1, "f", "info", 4);
  writeLog(4, "a.cpp", 2, "f", "error", 5);
  writeLog(1, "a.cpp", 3, "f", "detail", 6);
  EXPECT_EQ(readFile(path_), "4\ta.cpp:2\tf\terror\n");
  EXPECT_EQ(lines(ymcore_ctl_recent_log()).size(), 3u);
}

TEST_F(LogTest, KeepsOnlyTheLatestRecordsInMemory) {
  for (int i = 0; i < 5000; ++i) writeLog(1, "a.cpp", i, "f", "x", 1);
  const auto kept = lines(ymcore_ctl_recent_log());
  ASSERT_EQ(kept.size(), 4096u);
  // Of 5000 records the last 4096 remain, so the oldest one left is number 5000 - 4096 = 904.
  EXPECT_EQ(kept.front(), "1\ta.cpp:904\tf\tx");
  EXPECT_EQ(kept.back(), "1\ta.cpp:4999\tf\tx");
}

}  // namespace
