// A user of a fresh home with the stand-ins linked in (the key's digest
// service, the seed), and the folder of that user's database made as the
// add-in makes it: where the host's stores go.
#pragma once

#include <filesystem>
#include <string>

#include "stand_in_home_scene.h"

namespace ymtest {

inline const std::string kStoreUser = "user-1001";

class StoreScene : public StandInHomeScene {
 protected:
  StoreScene() : StandInHomeScene("ym-host-store-") {}
  void SetUp() override;
  void TearDown() override;

  // The user's database file (its folder exists; the file need not).
  const std::filesystem::path& databaseFile() const { return databaseFile_; }
  // Makes the digest service unavailable, so that no key can be derived.
  void hideDigestService();

 private:
  std::filesystem::path databaseFile_;
};

}  // namespace ymtest
