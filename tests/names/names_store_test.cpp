// The names store: what a range finds, the latest times kept, rows gone
// with the history they name, the bound, and a reader that makes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "names/names_store.h"
#include "store_scene.h"
#include "stores/host_store.h"

namespace netflowhost {
namespace {

namespace fs = std::filesystem;
using names::NameSource;
using names::Sighting;

class NamesStoreTest : public ymtest::StoreScene {};

std::vector<std::string> namesOf(const std::vector<StoredName>& rows) {
  std::vector<std::string> out;
  for (const StoredName& row : rows) out.push_back(row.name);
  return out;
}

TEST_F(NamesStoreTest, ARangeFindsTheNamesStandingInItMostRecentFirst) {
  auto store = NamesStore::openForRecording(databaseFile(), ymtest::kStoreUser);
  const int64_t t = 1'798'000'000'000;
  store->record({{"app.a", "203.0.113.7", "dns.test", NameSource::dns, t, t + 60'000},
                 {"app.a", "203.0.113.7", "tls.test", NameSource::tls, t + 5'000, t + 5'000},
                 {"app.b", "203.0.113.8", "http.test", NameSource::http, t + 90'000, t + 90'000}},
                t);
  EXPECT_EQ(namesOf(store->standingIn(t, t + 10'000)), (std::vector<std::string>{"tls.test", "dns.test"}));
  // The answer's TTL carries its name into a later range; seen after a range, a name is not in it.
  EXPECT_EQ(namesOf(store->standingIn(t + 30'000, t + 61'000)), (std::vector<std::string>{"dns.test"}));
  EXPECT_EQ(namesOf(store->standingIn(t + 61'000, t + 90'000)), std::vector<std::string>{});
  // Seen again: first sight stays, the latest times move on.
  store->record({{"app.a", "203.0.113.7", "dns.test", NameSource::dns, t + 200'000, t + 260'000}}, t + 200'000);
  const std::vector<StoredName> rows = store->standingIn(t + 250'000, t + 251'000);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].firstMs, t);
  EXPECT_EQ(rows[0].lastMs, t + 200'000);
  EXPECT_EQ(rows[0].untilMs, t + 260'000);
  EXPECT_EQ(rows[0].application, "app.a");
  EXPECT_EQ(rows[0].address, "203.0.113.7");
}

TEST_F(NamesStoreTest, NamesGoWithTheHistoryTheyNameAndTheBoundDropsTheOldest) {
  auto store = NamesStore::openForRecording(databaseFile(), ymtest::kStoreUser, 5);
  const int64_t t = 1'798'000'000'000;
  std::vector<Sighting> many;
  for (int i = 0; i < 8; ++i) {
    many.push_back({"app.a", "203.0.113.1", "n" + std::to_string(i) + ".test", NameSource::dns, t + i, t + i});
  }
  EXPECT_EQ(store->record(many, t + 10), 3u);
  EXPECT_EQ(namesOf(store->standingIn(0, t + 100)),
            (std::vector<std::string>{"n7.test", "n6.test", "n5.test", "n4.test", "n3.test"}));
  EXPECT_EQ(store->droppedForBound(), 3u);
  // A week after n6 stood last, it and those before it go; n7 stood a
  // moment later and stays.
  store->record({{"app.a", "203.0.113.2", "fresh.test", NameSource::tls, t + NamesStore::kKeepMs + 7,
                  t + NamesStore::kKeepMs + 7}},
                t + NamesStore::kKeepMs + 7);
  EXPECT_EQ(namesOf(store->standingIn(0, INT64_MAX)), (std::vector<std::string>{"fresh.test", "n7.test"}));
}

TEST_F(NamesStoreTest, TheFileIsEncryptedAndTheOwnersAlone) {
  auto store = NamesStore::openForRecording(databaseFile(), ymtest::kStoreUser);
  store->record({{"app.a", "203.0.113.7", "secret-name.example.com", NameSource::dns, 1, 2}}, 1);
  const fs::path file = store->file();
  store.reset();
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("secret-name"), std::string::npos);
  EXPECT_EQ(bytes.find("SQLite format"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto reader = NamesStore::openForReading(databaseFile(), ymtest::kStoreUser);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(namesOf(reader->standingIn(0, 10)), std::vector<std::string>{"secret-name.example.com"});
}

TEST_F(NamesStoreTest, AReaderOfAUserWithoutNamesMakesNothing) {
  EXPECT_EQ(NamesStore::openForReading(databaseFile(), ymtest::kStoreUser), nullptr);
  EXPECT_FALSE(fs::exists(hostStoreFolder(databaseFile())));
}

}  // namespace
}  // namespace netflowhost
