// Reading a database's salt while this process has connections open on it.
// On POSIX a process's record locks on a file go with the first descriptor
// of that file it closes, whichever it was. Once a connection's locks are
// gone, another process takes the file as the last one on it: it
// checkpoints and removes the log from under the connections still open,
// and what they write after that is lost or damages the file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "db_test_env.h"
#include "process_testing.h"
#include "sqlite/cipher_key.h"

namespace {

using ymtest::RawDb;

const std::string kKey = "salt-read-key";

TEST(CipherSalt, ReadingItLeavesTheEnginesLocksOnTheFileInPlace) {
  const std::string folder = ymtest::freshDbFolder("salt-read");
  const std::string path = folder + "/locks.dat";
  {
    RawDb db(path, kKey);
    ASSERT_EQ(db.text("PRAGMA journal_mode=WAL"), "wal");
    ASSERT_EQ(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)"), SQLITE_OK);
  }
  // The child holds a connection that has read (it keeps its shared lock
  // on the file from then on), then reads the salt beside it. This process
  // has no connection open when it forks, so the child starts with no
  // locks of the engine's in its memory.
  ym::os::testing::ChildProcess holder([&](const std::function<void()>& ready) {
    RawDb db(path, kKey);
    if (db.text("SELECT count(*) FROM t") != "1") return 2;
    sqlite_helper::cipher_salt salt{};
    if (!sqlite_helper::read_cipher_salt(path, salt)) return 3;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.waitUntilReady()) << "the child ended with " << holder.wait();
  {
    // Closing the last connection on a file checkpoints it and removes its
    // log; with the child's connection still on it, the log must stay.
    RawDb other(path, kKey);
    EXPECT_EQ(other.text("SELECT count(*) FROM t"), "1");
  }
  EXPECT_TRUE(ymtest::fileExists(path + "-wal")) << "another process's close took the file as the last one on it";
  holder.kill();
  holder.wait();
  ymtest::removeFolder(folder);
}

}  // namespace
