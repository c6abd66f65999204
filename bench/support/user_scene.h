// A user of the product as the add-in sees it: a fresh home folder the base
// library answers, the user signed in, and that user's database path and
// key as the add-in derives them (the stand-ins are linked into the
// program, so the add-in finds them among the loaded modules).
#pragma once

#include <filesystem>
#include <string>

namespace ymbench {

class UserScene {
 public:
  explicit UserScene(const std::string& name);
  ~UserScene();
  UserScene(const UserScene&) = delete;
  UserScene& operator=(const UserScene&) = delete;

  const std::string& userId() const { return userId_; }
  // The user's database file (its folders are created).
  std::string databasePath() const;
  std::string databaseKey() const;

 private:
  std::filesystem::path home_;
  std::string userId_;
};

// The key the storage benchmarks use with a database of their own.
inline const std::string kBenchKey = "8c1f4e2a9b7d3c5e6f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";

}  // namespace ymbench
