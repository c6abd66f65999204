// Shared helpers of the platform tests: unique object names, a scratch
// folder, removal of the named objects a test made, and the check of a
// mutex that its owner left behind.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "fresh_folder.h"
#include "ym/platform/env.h"

namespace ym::os::test {

// The test module that sits beside the test program, by its Windows name.
constexpr wchar kProbeModule[] = YM_W("ym_platform_probe.dll");

inline wstring wide(const std::filesystem::path& p) { return fromUtf8(p.u8string()); }
inline wstring wide(const std::string& utf8) { return fromUtf8(utf8); }

// A name no other run or test uses, in the machine-wide namespace.
inline wstring uniqueName(const char* what) {
  static const unsigned run = std::random_device{}();
  static std::atomic<unsigned> counter{0};
  return wide("Global\\ym-platform-test-" + std::string(what) + "-" + std::to_string(run) + "-" +
              std::to_string(counter++));
}

// Removes what a named object leaves behind on OSes where it outlives its
// handles; nothing to do elsewhere.
void forgetNamedMutex(wstring_view name);
void forgetSharedRegion(wstring_view name);

// A fresh folder under the temporary folder, removed with everything in it.
using ScratchFolder = ymtest::TemporaryFolder;

// `mutex` (named `name`) was left held by an owner that ended: the next
// lock reports it abandoned and makes this thread the owner, which only
// this thread can release; after that it locks as usual.
inline void expectAbandonedThenOwned(NamedMutex& mutex, wstring_view name) {
  EXPECT_EQ(mutex.lock(), WaitResult::abandoned);
  bool otherThreadReleased = true;
  std::thread([&] {
    otherThreadReleased = env().openNamedMutex(name, MutexRights::waitAndRelease)->unlock();
  }).join();
  EXPECT_FALSE(otherThreadReleased) << "the abandoned mutex now belongs to this thread";
  EXPECT_TRUE(mutex.unlock());
  EXPECT_EQ(mutex.lock(), WaitResult::signalled);
  EXPECT_TRUE(mutex.unlock());
}

}  // namespace ym::os::test
