// The engine's crypto provider as this build sets it up: each connection's
// contexts are kept from page to page, and what they compute must be what
// OpenSSL's one-shot functions compute for the same keys, IVs and pages
// (the files stay readable by every other build of the engine).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cipher_providers.h"
#include "fresh_folder.h"
#include "process_testing.h"

#include "sqlite3.h"

extern "C" {
void sqlcipher_activate();
}

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kPageBody = 1024 - 48;  // a 1 KiB page less its reserve
constexpr int kMacOver = 1024 - 32;   // the body and its IV

Bytes randomBytes(size_t n) {
  Bytes out(n);
  RAND_bytes(out.data(), static_cast<int>(n));
  return out;
}

Bytes referenceCipher(int mode, const Bytes& key, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size() + 16);
  int part = 0, rest = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), mode);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &part, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + part, &rest);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(part + rest));
  return out;
}

Bytes referenceMac(const Bytes& key, const Bytes& in, const Bytes& in2) {
  Bytes both = in;
  both.insert(both.end(), in2.begin(), in2.end());
  Bytes out(20);
  size_t length = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(), both.data(), both.size(),
            out.data(), out.size(), &length);
  out.resize(length);
  return out;
}

// One provider context, as the engine makes one for a connection's reads
// or writes: initialised, given the engine's cipher, freed at the end.
class ProviderContext {
 public:
  ProviderContext() : provider_(provider()) {
    EXPECT_EQ(provider_->ctx_init(&ctx_), SQLITE_OK);
    EXPECT_EQ(provider_->set_cipher(ctx_, "aes-256-cbc"), SQLITE_OK);
  }
  ~ProviderContext() { provider_->ctx_free(&ctx_); }
  ProviderContext(const ProviderContext&) = delete;
  ProviderContext& operator=(const ProviderContext&) = delete;

  static sqlcipher_provider* provider() {
    sqlite3_initialize();
    static const bool activated = [] {
      sqlcipher_activate();  // held for the process, so the provider stays registered
      return true;
    }();
    (void)activated;
    return sqlcipher_get_provider();
  }

  Bytes cipher(int mode, Bytes key, Bytes iv, Bytes in) {
    Bytes out(in.size());
    EXPECT_EQ(provider_->cipher(ctx_, mode, key.data(), static_cast<int>(key.size()), iv.data(), in.data(),
                                static_cast<int>(in.size()), out.data()),
              SQLITE_OK);
    return out;
  }

  Bytes mac(Bytes key, Bytes in, Bytes in2) {
    Bytes out(20);
    EXPECT_EQ(provider_->hmac(ctx_, key.data(), static_cast<int>(key.size()), in.data(), static_cast<int>(in.size()),
                              in2.data(), static_cast<int>(in2.size()), out.data()),
              SQLITE_OK);
    return out;
  }

  Bytes random(int n) {
    Bytes out(static_cast<size_t>(n));
    EXPECT_EQ(provider_->random(ctx_, out.data(), n), SQLITE_OK);
    return out;
  }

  void*& raw() { return ctx_; }

 private:
  sqlcipher_provider* provider_;
  void* ctx_ = nullptr;
};

TEST(CipherProvider, PagesEncryptAndDecryptAsOneShotAesDoes) {
  ProviderContext ctx;
  // Pages in both directions and with new keys in between, as a connection
  // that reads and writes two files would use one context.
  for (int round = 0; round < 6; ++round) {
    const Bytes key = randomBytes(32), iv = randomBytes(16), page = randomBytes(kPageBody);
    const int mode = round % 2;  // 0 decrypt, 1 encrypt
    EXPECT_EQ(ctx.cipher(mode, key, iv, page), referenceCipher(mode, key, iv, page)) << "round " << round;
  }
  const Bytes key = randomBytes(32), iv = randomBytes(16), page = randomBytes(kPageBody);
  EXPECT_EQ(ctx.cipher(0, key, iv, ctx.cipher(1, key, iv, page)), page);
}

TEST(CipherProvider, PageMacsAreOneShotHmacSha1WhateverTheOrderOfKeys) {
  ProviderContext ctx;
  const Bytes first = randomBytes(32), second = randomBytes(32);
  const Bytes pageNumber = {7, 0, 0, 0};
  // The same key again, another key, then the first again: a kept key must
  // never outlive a change.
  for (const Bytes* key : {&first, &first, &second, &first, &second}) {
    const Bytes page = randomBytes(kMacOver);
    EXPECT_EQ(ctx.mac(*key, page, pageNumber), referenceMac(*key, page, pageNumber));
  }
}

TEST(CipherProvider, ACopiedContextUsesTheSourcesCipherWithItsOwnState) {
  ProviderContext source, target;
  sqlcipher_provider* provider = ProviderContext::provider();
  const Bytes key = randomBytes(32), iv = randomBytes(16), page = randomBytes(kPageBody);
  const Bytes macKey = randomBytes(32), otherMacKey = randomBytes(32), four = {1, 0, 0, 0};
  target.mac(otherMacKey, page, four);  // target keyed with another key before the copy
  ASSERT_EQ(provider->ctx_copy(target.raw(), source.raw()), SQLITE_OK);
  EXPECT_NE(provider->ctx_cmp(target.raw(), source.raw()), 0);
  EXPECT_EQ(target.cipher(1, key, iv, page), referenceCipher(1, key, iv, page));
  EXPECT_EQ(target.mac(macKey, page, four), referenceMac(macKey, page, four));
  EXPECT_EQ(std::string(provider->get_cipher(target.raw())), "AES-256-CBC");
  EXPECT_EQ(provider->get_key_sz(target.raw()), 32);
  EXPECT_EQ(provider->get_iv_sz(target.raw()), 16);
  EXPECT_EQ(provider->get_block_sz(target.raw()), 16);
}

TEST(CipherProvider, AnUnknownCipherIsRefusedAndTheKnownOneKept) {
  ProviderContext ctx;
  EXPECT_NE(ProviderContext::provider()->set_cipher(ctx.raw(), "no-such-cipher"), SQLITE_OK);
  const Bytes key = randomBytes(32), iv = randomBytes(16), page = randomBytes(kPageBody);
  EXPECT_EQ(ctx.cipher(1, key, iv, page), referenceCipher(1, key, iv, page));
}

TEST(CipherProvider, RandomBytesAreNeverHandedOutTwice) {
  ProviderContext ctx;
  // Many page reserves, across several refills of the pool, a salt, and a
  // request larger than the pool.
  std::vector<Bytes> seen;
  for (int i = 0; i < 300; ++i) seen.push_back(ctx.random(48));
  seen.push_back(ctx.random(16));
  seen.push_back(ctx.random(8192));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_NE(seen[i], Bytes(seen[i].size(), 0)) << i;
    for (size_t j = i + 1; j < seen.size(); ++j) {
      const size_t n = std::min(seen[i].size(), seen[j].size());
      EXPECT_NE(Bytes(seen[i].begin(), seen[i].begin() + n), Bytes(seen[j].begin(), seen[j].begin() + n))
          << i << " " << j;
    }
  }
}

TEST(CipherProvider, AForkedChildDoesNotReuseItsParentsRandomBytes) {
  ProviderContext ctx;
  ctx.random(48);  // the pool is filled before the fork
  const std::filesystem::path folder = ymtest::freshFolder("cipher-fork-");
  const std::string drawn = (folder / "child.bin").string();
  ym::os::testing::ChildProcess child([&](const std::function<void()>&) {
    const Bytes mine = ctx.random(48);
    std::ofstream out(drawn, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mine.data()), static_cast<std::streamsize>(mine.size()));
    return out.good() ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.wait(), 0);
  std::ifstream in(drawn, std::ios::binary);
  const Bytes childs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove_all(folder);
  ASSERT_EQ(childs.size(), 48u);
  EXPECT_NE(ctx.random(48), childs);
}

TEST(CipherProvider, AFailedCipherOrMacCallWipesWhatItWasToWrite) {
  ProviderContext ctx;
  sqlcipher_provider* provider = ProviderContext::provider();
  Bytes key = randomBytes(32), iv = randomBytes(16), page = randomBytes(kPageBody);
  // Not a whole number of blocks, and a key of another length than the
  // cipher's: the cipher refuses both.
  for (const auto& [keySize, size] : {std::pair<int, int>{32, 100}, std::pair<int, int>{16, kPageBody}}) {
    Bytes out(page.size(), 0xee);
    EXPECT_NE(provider->cipher(ctx.raw(), 1, key.data(), keySize, iv.data(), page.data(), size, out.data()), SQLITE_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), Bytes(static_cast<size_t>(size), 0)) << keySize << " " << size;
  }
  // A MAC key longer than the digest's block, or none.
  const Bytes four = {1, 0, 0, 0};
  for (int keySize : {0, 65}) {
    Bytes macKey = randomBytes(80), out(20, 0xee);
    EXPECT_NE(provider->hmac(ctx.raw(), macKey.data(), keySize, page.data(), static_cast<int>(page.size()),
                             const_cast<unsigned char*>(four.data()), 4, out.data()),
              SQLITE_OK);
    EXPECT_EQ(out, Bytes(20, 0)) << keySize;
  }
  // The context still works after its failures.
  EXPECT_EQ(ctx.cipher(1, key, iv, page), referenceCipher(1, key, iv, page));
}

// Runs `body` in a child made by the fork system call itself, which runs
// none of the C library's atfork handlers, and returns what it gave back.
Bytes inRawForkChild(const std::function<Bytes()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
#ifdef SYS_fork
  const long pid = ::syscall(SYS_fork);
#else
  const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
#endif
  if (pid == 0) {
    ::close(channel[0]);
    const Bytes mine = body();
    size_t sent = 0;
    while (sent < mine.size()) {
      const ssize_t n = ::write(channel[1], mine.data() + sent, mine.size() - sent);
      if (n <= 0) ::_exit(1);
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  Bytes got;
  unsigned char buffer[4096];
  for (ssize_t n; pid > 0 && (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
  ::close(channel[0]);
  int status = 0;
  if (pid > 0) ::waitpid(static_cast<pid_t>(pid), &status, 0);
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

class RawFork : public ::testing::TestWithParam<ymtest::CipherProvider> {};

TEST_P(RawFork, ParentAndChildNeverDrawTheSameIv) {
  ymtest::useCipherProvider(GetParam());
  ProviderContext ctx;
  constexpr int kIvs = 200;
  constexpr int kReserve = 48;  // what the engine draws for each page written
  std::set<Bytes> parents;
  parents.insert(ctx.random(kReserve));  // the pool is filled before the fork
  const Bytes childs = inRawForkChild([&] {
    Bytes drawn;
    for (int i = 0; i < kIvs; ++i) {
      const Bytes one = ctx.random(kReserve);
      drawn.insert(drawn.end(), one.begin(), one.end());
    }
    return drawn;
  });
  ASSERT_EQ(childs.size(), static_cast<size_t>(kIvs * kReserve));
  for (int i = 0; i < kIvs; ++i) parents.insert(ctx.random(kReserve));
  int repeated = 0;
  for (int i = 0; i < kIvs; ++i) {
    repeated += parents.count(Bytes(childs.begin() + i * kReserve, childs.begin() + (i + 1) * kReserve)) ? 1 : 0;
  }
  EXPECT_EQ(parents.size(), static_cast<size_t>(kIvs + 1));
  EXPECT_EQ(repeated, 0) << "of the child's " << kIvs << " reserves were also drawn by the parent";
}

INSTANTIATE_TEST_SUITE_P(Provider, RawFork,
                         ::testing::Values(ymtest::CipherProvider::kStock, ymtest::CipherProvider::kOurs),
                         [](const ::testing::TestParamInfo<ymtest::CipherProvider>& info) {
                           return std::string(ymtest::providerName(info.param));
                         });

}  // namespace
