// The engine's stock OpenSSL provider and ours side by side: files written
// by either are read by either in the states a file is left in (a log not
// yet copied back, a hot journal, a rekey, a second file attached with
// another key); a failed cipher, MAC or random call fails the write and
// puts no plaintext into any file; a FIFO at the database path is refused
// without waiting; and a connection holds no more copies of its keys than
// with the stock provider.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cipher_providers.h"
#include "db_test_env.h"
#include "sqlite/cipher_key.h"

namespace {

namespace fs = std::filesystem;
using ymtest::CipherProvider;
using ymtest::RawDb;

constexpr int kRows = 60;

std::string rowText(int i) {
  std::string text = "secret-row-" + std::to_string(1000 + i) + "-";
  text.resize(120, static_cast<char>('a' + i % 26));
  return text;
}

std::vector<std::string> rowsUpTo(int n) {
  std::vector<std::string> rows;
  for (int i = 0; i < n; ++i) rows.push_back(rowText(i));
  return rows;
}

// Fills t with rows [from, to) in one transaction.
void insertRows(RawDb& db, int from, int to) {
  std::string sql = "BEGIN;";
  for (int i = from; i < to; ++i) sql += "INSERT INTO t(v) VALUES ('" + rowText(i) + "');";
  ASSERT_EQ(db.exec(sql + "COMMIT;"), SQLITE_OK);
}

std::string newKeyText() {
  unsigned char key[32];
  RAND_bytes(key, sizeof key);
  std::string text = ymtest::rawKeyText(key);
  OPENSSL_cleanse(key, sizeof key);
  return text;
}

// Every file of the folder whose bytes contain `text`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (ymtest::readFileBytes(entry.path().string()).find(text) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

void copyInto(const std::string& file, const std::string& folder) {
  fs::copy_file(file, fs::path(folder) / fs::path(file).filename());
}

class ProviderFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    folder_ = ymtest::freshDbFolder("provider-" + name);
  }
  void TearDown() override { ymtest::removeFolder(folder_); }

  std::string folder_;
};

// ---- writer x reader x state ------------------------------------------------

enum class State { kUnflushedLog, kHotJournal, kRekeyed, kAttachedWithAnotherKey };

const char* stateName(State s) {
  switch (s) {
    case State::kUnflushedLog: return "UnflushedLog";
    case State::kHotJournal: return "HotJournal";
    case State::kRekeyed: return "Rekeyed";
    case State::kAttachedWithAnotherKey: return "AttachedWithAnotherKey";
  }
  return "?";
}

using Interop = std::tuple<CipherProvider, CipherProvider, State>;

class CipherInterop : public ProviderFolder, public ::testing::WithParamInterface<Interop> {
 protected:
  // What the writer left for the reader: the file to open, its key, the rows
  // it must show; for the attached state, the second file too.
  struct Left {
    std::string file, key;
    std::vector<std::string> rows;
    std::string second, secondKey;
    std::vector<std::string> secondRows;
    std::string wrongKey;  // a key that must not open `file`
  };

  Left write(State state) {
    Left left;
    const std::string file = folder_ + "/written.db";
    const std::string key = newKeyText();
    const std::string saved = folder_ + "/left";
    fs::create_directory(saved);
    switch (state) {
      case State::kUnflushedLog: {
        // Committed rows that are only in the log: the writer is still open
        // and never copies them back; the reader rebuilds the log's index.
        RawDb db(file, key);
        EXPECT_EQ(db.text("PRAGMA journal_mode = WAL"), "wal");
        EXPECT_EQ(db.exec("PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
        insertRows(db, 0, kRows / 2);
        insertRows(db, kRows / 2, kRows);
        EXPECT_GT(fs::file_size(file + "-wal"), 10000u);
        copyInto(file, saved);
        copyInto(file + "-wal", saved);
        left.rows = rowsUpTo(kRows);
        break;
      }
      case State::kHotJournal: {
        // A transaction that spilled pages into the file, cut off there: the
        // reader must put the journal's pages back.
        {
          RawDb db(file, key);
          EXPECT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
          insertRows(db, 0, kRows);
        }
        const std::string before = ymtest::readFileBytes(file);
        RawDb db(file, key);
        EXPECT_EQ(db.exec("PRAGMA cache_size = 10; BEGIN; UPDATE t SET v = upper(v); "
                          "INSERT INTO t(v) SELECT v FROM t; INSERT INTO t(v) SELECT v FROM t"),
                  SQLITE_OK);
        EXPECT_TRUE(ymtest::fileExists(file + "-journal"));
        EXPECT_NE(ymtest::readFileBytes(file), before) << "no page reached the file before the commit";
        copyInto(file, saved);
        copyInto(file + "-journal", saved);
        EXPECT_EQ(db.exec("ROLLBACK"), SQLITE_OK);
        left.rows = rowsUpTo(kRows);
        break;
      }
      case State::kRekeyed: {
        const std::string newKey = newKeyText();
        {
          RawDb db(file, key);
          EXPECT_EQ(db.text("PRAGMA journal_mode = WAL"), "wal");
          EXPECT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
          insertRows(db, 0, kRows);
          EXPECT_EQ(db.exec("PRAGMA rekey = \"" + newKey + "\""), SQLITE_OK);
          insertRows(db, kRows, kRows + 5);
        }
        copyInto(file, saved);
        left.key = newKey;
        left.wrongKey = key;
        left.rows = rowsUpTo(kRows + 5);
        break;
      }
      case State::kAttachedWithAnotherKey: {
        const std::string second = folder_ + "/second.db";
        const std::string secondKey = newKeyText();
        {
          RawDb db(file, key);
          EXPECT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                            "ATTACH DATABASE '" + second + "' AS o KEY \"" + secondKey + "\";"
                            "CREATE TABLE o.t(id INTEGER PRIMARY KEY, v TEXT)"),
                    SQLITE_OK);
          // One transaction over both files.
          std::string sql = "BEGIN;";
          for (int i = 0; i < kRows; ++i) {
            sql += "INSERT INTO t(v) VALUES ('" + rowText(i) + "');";
            if (i % 2 == 0) sql += "INSERT INTO o.t(v) VALUES ('" + rowText(i) + "');";
          }
          EXPECT_EQ(db.exec(sql + "COMMIT;"), SQLITE_OK);
        }
        copyInto(file, saved);
        copyInto(second, saved);
        left.rows = rowsUpTo(kRows);
        for (int i = 0; i < kRows; i += 2) left.secondRows.push_back(rowText(i));
        left.second = saved + "/second.db";
        left.secondKey = secondKey;
        left.wrongKey = secondKey;
        break;
      }
    }
    left.file = saved + "/written.db";
    if (left.key.empty()) left.key = key;
    return left;
  }
};

TEST_P(CipherInterop, TheReaderSeesWhatTheWriterCommitted) {
  const auto [writer, reader, state] = GetParam();
  ymtest::useCipherProvider(writer);
  const Left left = write(state);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(filesHolding(folder_, "secret-row-").empty()) << "a file holds a row in the clear";

  ymtest::useCipherProvider(reader);
  {
    RawDb db(left.file, left.key);
    EXPECT_EQ(db.texts("SELECT v FROM t ORDER BY id"), left.rows);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    if (!left.second.empty()) {
      EXPECT_EQ(db.exec("ATTACH DATABASE '" + left.second + "' AS o KEY \"" + left.secondKey + "\""), SQLITE_OK);
      EXPECT_EQ(db.texts("SELECT o.t.v FROM o.t JOIN t USING (v) ORDER BY o.t.id"), left.secondRows);
      EXPECT_EQ(db.text("PRAGMA o.integrity_check"), "ok");
    }
  }
  if (!left.second.empty()) {
    RawDb db(left.second, left.secondKey);
    EXPECT_EQ(db.texts("SELECT v FROM t ORDER BY id"), left.secondRows);
  }
  if (state == State::kHotJournal) {
    EXPECT_FALSE(ymtest::fileExists(left.file + "-journal"));
  }
  if (!left.wrongKey.empty()) {
    RawDb db(left.file, left.wrongKey);
    EXPECT_NE(db.exec("SELECT count(*) FROM t"), SQLITE_OK) << "the file opens with a key it no longer has";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WriterReaderState, CipherInterop,
    ::testing::Combine(::testing::Values(CipherProvider::kStock, CipherProvider::kOurs),
                       ::testing::Values(CipherProvider::kStock, CipherProvider::kOurs),
                       ::testing::Values(State::kUnflushedLog, State::kHotJournal, State::kRekeyed,
                                         State::kAttachedWithAnotherKey)),
    [](const ::testing::TestParamInfo<Interop>& info) {
      return std::string(ymtest::providerName(std::get<0>(info.param))) + "Writes" +
             ymtest::providerName(std::get<1>(info.param)) + "Reads" + stateName(std::get<2>(info.param));
    });

// ---- failing crypto calls ----------------------------------------------------

enum class Call { kCipher, kMac, kRandom };
enum class When { kBeforeTheChange, kAtTheCommit };

const char* callName(Call c) { return c == Call::kCipher ? "Cipher" : c == Call::kMac ? "Mac" : "Random"; }

// The registered provider's real functions, and whether the chosen one fails.
sqlcipher_provider realCalls;
std::atomic<bool> failing{false};
std::atomic<int> failures{0};

// A failing encryption leaves the page's plaintext in its output, as a
// provider that fails after a partial write might.
int failingCipher(void* ctx, int mode, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in,
                  int inSize, unsigned char* out) {
  if (!failing || mode != 1) return realCalls.cipher(ctx, mode, key, keySize, iv, in, inSize, out);
  failures++;
  std::memcpy(out, in, static_cast<size_t>(inSize));
  return SQLITE_ERROR;
}

int failingMac(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2,
               int in2Size, unsigned char* out) {
  if (!failing) return realCalls.hmac(ctx, key, keySize, in, inSize, in2, in2Size, out);
  failures++;
  return SQLITE_ERROR;
}

int failingRandom(void* ctx, void* buffer, int length) {
  if (!failing) return realCalls.random(ctx, buffer, length);
  failures++;
  return SQLITE_ERROR;
}

using Failure = std::tuple<CipherProvider, Call, bool, When>;

class FailingCryptoCall : public ProviderFolder, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingCryptoCall, FailsTheWriteAndPutsNoPlaintextInAnyFile) {
  const auto [which, call, log, when] = GetParam();
  const std::string file = folder_ + "/failing.db";
  const std::string key = newKeyText();
  sqlcipher_provider* provider = ymtest::useCipherProvider(which);
  realCalls = *provider;
  if (call == Call::kCipher) provider->cipher = failingCipher;
  if (call == Call::kMac) provider->hmac = failingMac;
  if (call == Call::kRandom) provider->random = failingRandom;
  {
    RawDb db(file, key);
    ASSERT_EQ(db.text(log ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE"), log ? "wal" : "delete");
    ASSERT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    insertRows(db, 0, kRows);
  }
  {
    RawDb db(file, key);
    // Every page read once: the engine's page buffer last held a plaintext page.
    ASSERT_EQ(db.texts("SELECT v FROM t ORDER BY id"), rowsUpTo(kRows));
    ASSERT_EQ(db.exec("BEGIN"), SQLITE_OK);
    if (when == When::kBeforeTheChange) failing = true;
    const int changed = db.exec("UPDATE t SET v = 'secret-new-' || v WHERE id % 3 = 0");
    failing = true;
    const int committed = changed == SQLITE_OK ? db.exec("COMMIT") : changed;
    failing = false;
    EXPECT_NE(committed, SQLITE_OK) << "the change was committed";
    EXPECT_GT(failures.load(), 0);
    db.exec("ROLLBACK");
  }
  EXPECT_EQ(filesHolding(folder_, "secret-"), std::vector<std::string>()) << "plaintext reached a file";

  ymtest::useCipherProvider(CipherProvider::kOurs);
  RawDb db(file, key);
  EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.texts("SELECT v FROM t ORDER BY id"), rowsUpTo(kRows));
}

INSTANTIATE_TEST_SUITE_P(
    ProviderCallJournalWhen, FailingCryptoCall,
    ::testing::Combine(::testing::Values(CipherProvider::kStock, CipherProvider::kOurs),
                       ::testing::Values(Call::kCipher, Call::kMac, Call::kRandom), ::testing::Bool(),
                       ::testing::Values(When::kBeforeTheChange, When::kAtTheCommit)),
    [](const ::testing::TestParamInfo<Failure>& info) {
      return std::string(ymtest::providerName(std::get<0>(info.param))) + callName(std::get<1>(info.param)) +
             (std::get<2>(info.param) ? "Log" : "Journal") +
             (std::get<3>(info.param) == When::kBeforeTheChange ? "BeforeTheChange" : "AtTheCommit");
    });

// ---- a FIFO at the database path -------------------------------------------

class FifoAtTheDatabasePath : public ProviderFolder, public ::testing::WithParamInterface<CipherProvider> {
 protected:
  // Runs `probe` on a thread of its own; when it has not returned within a
  // few seconds, opens the FIFO's writing end, which releases an open that
  // waits for one, and fails the test.
  template <class Result>
  Result bounded(const std::string& fifo, const std::function<Result()>& probe) {
    std::packaged_task<Result()> task(probe);
    std::future<Result> result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting on the FIFO after 5 s";
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      runner.join();
      if (writer >= 0) ::close(writer);
      return result.get();
    }
    runner.join();
    return result.get();
  }
};

TEST_P(FifoAtTheDatabasePath, IsRefusedWithoutWaitingForAWriter) {
  ymtest::useCipherProvider(GetParam());
  const std::string fifo = folder_ + "/netflow.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const bool saltRead = bounded<bool>(fifo, [&] {
    sqlite_helper::cipher_salt salt{};
    return sqlite_helper::read_cipher_salt(fifo, salt);
  });
  EXPECT_FALSE(saltRead);
  // The engine's own open, keyed as the add-in keys it.
  const int opened = bounded<int>(fifo, [&] {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fifo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
      const std::string key = newKeyText();
      sqlite3_key(db, key.data(), static_cast<int>(key.size()));
      rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc;
  });
  EXPECT_NE(opened, SQLITE_OK);
  struct stat after {};
  ASSERT_EQ(::stat(fifo.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the FIFO was replaced";
}

INSTANTIATE_TEST_SUITE_P(Provider, FifoAtTheDatabasePath,
                         ::testing::Values(CipherProvider::kStock, CipherProvider::kOurs),
                         [](const ::testing::TestParamInfo<CipherProvider>& info) {
                           return std::string(ymtest::providerName(info.param));
                         });

// ---- copies of the keys in memory ----------------------------------------------

constexpr size_t kKeyBytes = 32;
constexpr unsigned char kMask = 0xa7;

// A key as the test keeps it: its bytes xor kMask, so that the test's own
// memory never holds a copy. Only scans unmask it, on the stack.
struct MaskedKey {
  std::array<unsigned char, kKeyBytes> masked{};
};

MaskedKey masked(const unsigned char (&plain)[kKeyBytes]) {
  MaskedKey key;
  for (size_t i = 0; i < kKeyBytes; ++i) key.masked[i] = plain[i] ^ kMask;
  return key;
}

// How many times each key's bytes stand in this process's writable memory:
// the heap, every anonymous mapping, the libraries' data; this thread's
// stack aside (the scan's own buffers are there). Read through
// /proc/self/mem, so that freed and poisoned memory is read as it is.
std::vector<size_t> copiesInMemory(const std::vector<MaskedKey>& keys) {
  constexpr size_t kMaxKeys = 4;
  constexpr size_t kChunk = 1 << 16;
  unsigned char plain[kMaxKeys][kKeyBytes];
  unsigned char chunk[kChunk];
  std::vector<size_t> counts(keys.size(), 0);
  if (keys.size() > kMaxKeys) return counts;
  for (size_t k = 0; k < keys.size(); ++k) {
    for (size_t i = 0; i < kKeyBytes; ++i) plain[k][i] = keys[k].masked[i] ^ kMask;
  }
  std::ifstream maps("/proc/self/maps");
  const int memory = ::open("/proc/self/mem", O_RDONLY);
  std::string line;
  while (memory >= 0 && std::getline(maps, line)) {
    unsigned long long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3) continue;
    const bool special = line.find("[stack") != std::string::npos || line.find("[v") != std::string::npos;
    // The address sanitizer's shadow memory (256 MiB and more) holds no data.
    if (perms[0] != 'r' || perms[1] != 'w' || special || end - start >= (1ull << 28)) continue;
    for (unsigned long long at = start; at + kKeyBytes <= end; at += kChunk - kKeyBytes + 1) {
      const size_t want = static_cast<size_t>(std::min<unsigned long long>(kChunk, end - at));
      const ssize_t got = ::pread(memory, chunk, want, static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(kKeyBytes)) break;
      for (size_t k = 0; k < keys.size(); ++k) {
        for (size_t i = 0; i + kKeyBytes <= static_cast<size_t>(got); ++i) {
          if (chunk[i] == plain[k][0] && std::memcmp(chunk + i, plain[k], kKeyBytes) == 0) counts[k]++;
        }
      }
    }
  }
  if (memory >= 0) ::close(memory);
  OPENSSL_cleanse(plain, sizeof plain);
  OPENSSL_cleanse(chunk, sizeof chunk);
  return counts;
}

struct KeyPair {
  MaskedKey page, mac;
  std::string text;  // the raw key text the engine is given
};

// A fresh page key, and the MAC key the engine derives from it for a file
// of `salt` (two PBKDF2-HMAC-SHA1 rounds over the salt xor 0x3a).
KeyPair freshKeys() {
  unsigned char page[kKeyBytes];
  RAND_bytes(page, sizeof page);
  KeyPair keys;
  keys.page = masked(page);
  keys.text = ymtest::rawKeyText(page);
  OPENSSL_cleanse(page, sizeof page);
  return keys;
}

void deriveMacKey(KeyPair& keys, const std::string& salt) {
  unsigned char page[kKeyBytes], mac[kKeyBytes], macSalt[16];
  for (size_t i = 0; i < kKeyBytes; ++i) page[i] = keys.page.masked[i] ^ kMask;
  for (size_t i = 0; i < sizeof macSalt; ++i) macSalt[i] = static_cast<unsigned char>(salt[i]) ^ 0x3a;
  PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(page), sizeof page, macSalt, sizeof macSalt, 2, sizeof mac, mac);
  keys.mac = masked(mac);
  OPENSSL_cleanse(page, sizeof page);
  OPENSSL_cleanse(mac, sizeof mac);
}

// Copies of a page key and its MAC key.
struct Copies {
  size_t page = 0, mac = 0;
};

std::ostream& operator<<(std::ostream& out, const Copies& c) {
  return out << c.page << " of the page key, " << c.mac << " of the MAC key";
}

// Copies of each pair's keys, in one scan.
std::vector<Copies> copiesOf(const std::vector<const KeyPair*>& pairs) {
  std::vector<MaskedKey> keys;
  for (const KeyPair* pair : pairs) {
    keys.push_back(pair->page);
    keys.push_back(pair->mac);
  }
  const std::vector<size_t> counts = copiesInMemory(keys);
  std::vector<Copies> copies;
  for (size_t i = 0; i < pairs.size(); ++i) copies.push_back(Copies{counts[2 * i], counts[2 * i + 1]});
  return copies;
}

// What one provider's connection leaves in memory: while it is open and has
// read and written pages, after a rekey (of the old key and of the new),
// and after its close.
struct Footprint {
  Copies open, oldAfterRekey, newAfterRekey, oldAfterClose, newAfterClose;
};

class KeyCopies : public ProviderFolder {
 protected:
  Footprint footprint(CipherProvider which) {
    ymtest::useCipherProvider(which);
    const std::string file = folder_ + "/" + ymtest::providerName(which) + ".db";
    KeyPair first = freshKeys(), second = freshKeys();
    {
      RawDb db(file, first.text);
      EXPECT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
      insertRows(db, 0, kRows);
    }
    const std::string salt = ymtest::readFileBytes(file).substr(0, 16);
    deriveMacKey(first, salt);
    deriveMacKey(second, salt);  // a rekey keeps the salt
    Footprint seen;
    {
      RawDb db(file, first.text);
      EXPECT_EQ(db.texts("SELECT v FROM t ORDER BY id"), rowsUpTo(kRows));  // pages read
      insertRows(db, kRows, kRows + 10);                                     // and written
      seen.open = copiesOf({&first})[0];
      EXPECT_EQ(db.exec("PRAGMA rekey = \"" + second.text + "\""), SQLITE_OK);
      const std::vector<Copies> rekeyed = copiesOf({&first, &second});
      seen.oldAfterRekey = rekeyed[0];
      seen.newAfterRekey = rekeyed[1];
    }
    const std::vector<Copies> closed = copiesOf({&first, &second});
    seen.oldAfterClose = closed[0];
    seen.newAfterClose = closed[1];
    RawDb db(file, second.text);
    EXPECT_EQ(db.texts("SELECT v FROM t ORDER BY id"), rowsUpTo(kRows + 10));
    return seen;
  }
};

TEST_F(KeyCopies, AConnectionHoldsNoMoreThanWithTheStockProviderAndNoneOfAnOldKey) {
  {
    // The scan finds a copy that the test itself puts on the heap.
    KeyPair planted = freshKeys();
    const size_t before = copiesInMemory({planted.page})[0];
    auto* copy = new unsigned char[kKeyBytes];
    for (size_t i = 0; i < kKeyBytes; ++i) copy[i] = planted.page.masked[i] ^ kMask;
    EXPECT_EQ(copiesInMemory({planted.page})[0], before + 1);
    OPENSSL_cleanse(copy, kKeyBytes);
    delete[] copy;
    EXPECT_EQ(before, 0u);
  }
  const Footprint stock = footprint(CipherProvider::kStock);
  const Footprint ours = footprint(CipherProvider::kOurs);
  // The engine keeps each key in its reading and its writing context.
  EXPECT_GT(stock.open.page, 0u) << stock.open;
  EXPECT_GT(stock.open.mac, 0u) << stock.open;
  EXPECT_LE(ours.open.page, stock.open.page) << "ours: " << ours.open << "; stock: " << stock.open;
  EXPECT_LE(ours.open.mac, stock.open.mac) << "ours: " << ours.open << "; stock: " << stock.open;
  EXPECT_LE(ours.newAfterRekey.page, stock.newAfterRekey.page) << ours.newAfterRekey;
  EXPECT_LE(ours.newAfterRekey.mac, stock.newAfterRekey.mac) << ours.newAfterRekey;
  for (const Footprint* f : {&stock, &ours}) {
    const char* name = f == &stock ? "stock" : "ours";
    EXPECT_EQ(f->oldAfterRekey.page + f->oldAfterRekey.mac, 0u) << name << ": " << f->oldAfterRekey;
    EXPECT_EQ(f->oldAfterClose.page + f->oldAfterClose.mac, 0u) << name << ": " << f->oldAfterClose;
    EXPECT_EQ(f->newAfterClose.page + f->newAfterClose.mac, 0u) << name << ": " << f->newAfterClose;
  }
}

}  // namespace
