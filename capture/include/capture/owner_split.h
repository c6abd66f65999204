// A monitor with privileges in two processes. This one keeps what the
// capture needs (root or capabilities) and never touches the home; a child
// takes the uid, gid and groups of the account the home belongs to, drops
// every capability, and does everything that reads or writes the home. The
// capture reaches it over a socket pair (capture/capture_channel.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace capture {

struct Account {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // supplementary groups
  std::string name;              // empty when the uid has no account entry
};

// The account the home's files are made as. A process that may take any
// identity (root) takes the owner of the folder that holds the home: the
// home itself or, where it does not exist yet, the nearest existing folder
// above it, links followed; when that folder is root's but another account
// owns a folder or link on the way to it, the last such account, as it
// decides where the path leads. Any other process keeps its own account.
// Null with the reason when the path cannot be examined.
std::optional<Account> homeAccount(const std::filesystem::path& home, std::string& whyNot);

// This process's side after splitAs.
struct Split {
  bool inChild = false;
  int channel = -1;  // this side's end of the socket pair
  int child = -1;    // the child's pid (in the parent)
};

// Forks. The child takes `account`, drops every capability and may gain
// none again (no new privileges) before it returns; when any of that fails
// it ends at once (exit 1, the reason on standard error), so it never runs
// on with more than the account's rights. Call it before any thread starts
// and before anything privileged is opened: the child keeps nothing of it.
// Null with the reason when no child could be made.
std::optional<Split> splitAs(const Account& account, std::string& whyNot);

// Waits for the child's end: its exit code, 1 when a signal ended it.
int waitForChild(int pid);

// Closes one end of the channel.
void closeChannel(int channel);

}  // namespace capture
