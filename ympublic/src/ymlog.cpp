#include "ymcore/ymlog.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "ymcore/siblings.h"

namespace Ym::log {
namespace {

constexpr size_t kShortestSecret = 4;
constexpr size_t kMostSecrets = 16;  // a few seeds over a process's life

struct Secrets {
  std::mutex mutex;
  std::vector<std::string> texts;
};

Secrets& secrets() {
  static Secrets* registry = new Secrets;  // outlives every static that logs
  return *registry;
}

void maskAll(std::string& message, const std::string& secret) {
  for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3)) {
    message.replace(at, secret.size(), "***");
  }
}

}  // namespace

WriteFn resolveWriteLog() { return coreFunction<WriteFn>("writeLog"); }

void addSecret(std::string_view secret) {
  if (secret.size() < kShortestSecret) return;
  std::string lower(secret);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Secrets& all = secrets();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (const std::string& text : {std::string(secret), lower}) {
    if (std::find(all.texts.begin(), all.texts.end(), text) != all.texts.end()) continue;
    if (all.texts.size() == kMostSecrets) all.texts.erase(all.texts.begin());
    all.texts.push_back(text);
  }
}

std::string maskSecrets(std::string message) {
  Secrets& all = secrets();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (const std::string& secret : all.texts) maskAll(message, secret);
  return message;
}

}  // namespace Ym::log
