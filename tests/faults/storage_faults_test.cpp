// Damaged database files, a folder the add-in may not write and a full
// disk. The add-in keeps serving what it can, raises the mapping layer's
// error where a statement cannot run, rolls a failed batch back as a whole,
// and the next session works: an unreadable file is discarded at open and a
// fresh one made; nothing else destroys the file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "rel_scene.h"
#include "process_testing.h"
#include "rel_support.h"
#include "sqlite/error.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"
#include "ymusers_control.h"

namespace {

using ym::os::testing::ChildProcess;
using ymnetflowaction::NetworkActionStorage;

constexpr size_t kBatch = 20;
constexpr int kStoredBatches = 15;

class StorageFaults : public SignedInRelScene {
 protected:
  void storeBatches(int batches) {
    NetworkActionStorage storage(ymtest::kUser);
    for (int i = 0; i < batches; ++i) storage.db()->insertNetflows(ymtest::flowRows("kept", kBatch, ym::nowMs()));
  }

  // Every statement of a session runs or raises the mapping layer's error.
  static void anySession() {
    NetworkActionStorage storage(ymtest::kUser);
    auto& db = *storage.db();
    const auto tryIt = [](auto&& body) {
      try {
        body();
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().category(), sqlite::error_category()) << e.what();
      }
    };
    tryIt([&] { db.selectNetflows("kept", 0, UINT64_MAX); });
    tryIt([&] { db.selectActionAppIds(0, UINT64_MAX); });
    tryIt([&] { db.insertNetflows(ymtest::flowRows("next", kBatch, ym::nowMs())); });
  }

  // The session after the damage works in full: writes, reads, integrity.
  void expectAWorkingDatabase() {
    for (int attempt = 0; attempt < 2; ++attempt) anySession();
    NetworkActionStorage storage(ymtest::kUser);
    ASSERT_NO_THROW(storage.db()->insertNetflows(ymtest::flowRows("after", kBatch, ym::nowMs())));
    EXPECT_EQ(storage.db()->selectNetflows("after", 0, UINT64_MAX).size() % kBatch, 0u);
    EXPECT_EQ(ymtest::RawView(dbFile_).integrity(), "ok");
  }

  int64_t rowsOf(const std::string& app) const {
    return ymtest::RawView(dbFile_).count("netflow_action_note", "appid = '" + app + "'");
  }

  void overwrite(uint64_t offset, const std::string& bytes) {
    std::fstream file(dbFile_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

std::string noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

TEST_F(StorageFaults, ATruncatedFileLeavesTheNextSessionWorking) {
  for (const double keep : {0.0, 0.05, 0.5, 0.9}) {
    storeBatches(kStoredBatches);
    const auto size = std::filesystem::file_size(dbFile_);
    std::filesystem::resize_file(dbFile_, static_cast<uintmax_t>(static_cast<double>(size) * keep));
    anySession();
    expectAWorkingDatabase();
    std::filesystem::remove_all(dbFile_.parent_path());
  }
}

TEST_F(StorageFaults, NoiseOnTheFirstPageDiscardsTheFileAndAFreshOneServes) {
  storeBatches(kStoredBatches);
  overwrite(0, noise(1024));
  anySession();
  EXPECT_EQ(rowsOf("kept"), 0);
  expectAWorkingDatabase();
}

// A damaged page further in is found by the statements that read it; the
// open keeps the file (it reads), and what does not touch the page serves.
TEST_F(StorageFaults, NoiseOnALaterPageIsRaisedWhereItIsRead) {
  storeBatches(kStoredBatches);
  {
    NetworkActionStorage storage(ymtest::kUser);
    ymnetflowaction::AppFileModel row;
    row.app_id = "kept.file";
    row.timestamp = ym::nowMs();
    row.app_size = 77;
    storage.db()->insertAppFileRecord(row);
  }
  const auto size = std::filesystem::file_size(dbFile_);
  overwrite(size / 2 / 1024 * 1024, noise(1024));  // a page of the detail rows
  NetworkActionStorage storage(ymtest::kUser);
  int raised = 0;
  try {
    storage.db()->selectNetflows("kept", 0, UINT64_MAX);
  } catch (const std::system_error& e) {
    EXPECT_TRUE(sqlite::is_error(e, SQLITE_CORRUPT) || sqlite::is_error(e, SQLITE_NOTADB)) << e.what();
    ++raised;
  }
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(std::filesystem::exists(dbFile_));  // nothing was discarded
  int64_t appInc = 0, dataInc = 0;
  uint64_t fileCount = 0;
  EXPECT_NO_THROW(storage.db()->queryAppFileDataInc("kept.file", 0, UINT64_MAX, appInc, dataInc, fileCount));
  EXPECT_EQ(appInc, 77);
}

// A writer dies with its log not yet folded into the file, and the log's
// last frame is cut: every batch but the cut one survives, none in part.
TEST_F(StorageFaults, AWriteAheadLogCutMidFrameLosesOnlyTheLastBatch) {
  ChildProcess writer([](const std::function<void()>&) {
    // Never closed: the process ends with the log as it is.
    auto* storage = new NetworkActionStorage(ymtest::kUser);
    for (int i = 0; i < kStoredBatches; ++i) storage->db()->insertNetflows(ymtest::flowRows("kept", kBatch, ym::nowMs()));
    return 0;
  });
  ASSERT_EQ(writer.wait(), 0);
  const std::filesystem::path wal = dbFile_.string() + "-wal";
  ASSERT_TRUE(std::filesystem::exists(wal));
  const auto walSize = std::filesystem::file_size(wal);
  ASSERT_GT(walSize, 2000u);
  std::filesystem::resize_file(wal, walSize - 300);

  anySession();
  const int64_t kept = rowsOf("kept");
  EXPECT_EQ(kept % static_cast<int64_t>(kBatch), 0);
  EXPECT_GE(kept, static_cast<int64_t>((kStoredBatches - 1) * kBatch));
  EXPECT_EQ(ymtest::RawView(dbFile_).integrity(), "ok");
  expectAWorkingDatabase();
}

// A folder the add-in's account may not write (another account runs the
// session; root would write anywhere): the open fails, and the failure is
// raised, never taken for a damaged file.
TEST_F(StorageFaults, AFolderThatCannotBeWrittenKeepsItsDatabase) {
  storeBatches(3);
  std::filesystem::permissions(dbFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  // Others may reach the folders (made the owner's alone) and read the file.
  std::filesystem::permissions(home_, std::filesystem::perms::all);
  for (auto folder = dbFile_.parent_path(); folder != home_; folder = folder.parent_path()) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  }
  ChildProcess other([](const std::function<void()>&) {
    if (!ym::os::testing::becomeAnotherAccount()) return 77;
    int raised = 0;
    try {
      NetworkActionStorage storage(ymtest::kUser);
      storage.db()->insertNetflows(ymtest::flowRows("other", kBatch, ym::nowMs()));
    } catch (const std::system_error&) {
      ++raised;
    }
    return raised == 1 ? 0 : 1;
  });
  const int code = other.wait();
  if (code == 77) GTEST_SKIP() << "no other account to run as";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rowsOf("kept"), static_cast<int64_t>(3 * kBatch));
  EXPECT_EQ(rowsOf("other"), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dbFile_.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".discard-"), std::string::npos);
  }
  expectAWorkingDatabase();
}

// The disk fills (a file-size limit in a child process): the batch that no
// longer fits is rolled back whole, the committed ones stay, and reads go on.
TEST_F(StorageFaults, AFullDiskLosesNoCommittedRow) {
  storeBatches(1);
  const auto limitFile = home_ / "committed";
  const auto dbFile = dbFile_;
  ChildProcess writer([&](const std::function<void()>&) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    NetworkActionStorage storage(ymtest::kUser);
    storage.db()->selectNetflows("kept", 0, 1);  // opened before the limit
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::filesystem::file_size(dbFile) + 256 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    int committed = 0;
    bool full = false;
    for (int i = 0; i < 5000 && !full; ++i) {
      try {
        storage.db()->insertNetflows(ymtest::flowRows("filling", kBatch, ym::nowMs()));
        ++committed;
      } catch (const std::system_error&) {
        full = true;
      }
    }
    if (!full) return 4;
    std::ofstream(limitFile) << committed;
    // Still serving: the committed rows read back, none of the failed batch.
    const auto rows = storage.db()->selectNetflows("filling", 0, UINT64_MAX);
    return rows.size() == static_cast<size_t>(committed) * kBatch ? 0 : 5;
  });
  ASSERT_EQ(writer.wait(), 0);
  int committed = -1;
  std::ifstream(limitFile) >> committed;
  ASSERT_GT(committed, 0);
  EXPECT_EQ(rowsOf("filling"), static_cast<int64_t>(committed) * static_cast<int64_t>(kBatch));
  EXPECT_EQ(rowsOf("kept"), static_cast<int64_t>(kBatch));
  EXPECT_EQ(ymtest::RawView(dbFile_).integrity(), "ok");
  RecordProperty("committed_batches_before_full", std::to_string(committed));
  expectAWorkingDatabase();
}

}  // namespace
