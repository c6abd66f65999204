// Built where the web server is (Linux, with Debian's cpp-httplib and the
// OpenSSL it is built with): sockets are read and written through that
// library's helpers, or by OpenSSL over them.
#include "connection_transport.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>

namespace netflowhost {

namespace {

using Clock = std::chrono::steady_clock;

// True when errno says that nothing was ready within the tick, or that a signal cut the call
// short. errno holds only until the next call that sets it, so ask right after the one that
// failed.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

class PlainTransport final : public ConnectionTransport {
 public:
  explicit PlainTransport(int socket) : socket_(socket) {}
  std::ptrdiff_t read(char* data, size_t size, bool& again) override {
    const std::ptrdiff_t n = httplib::detail::read_socket(socket_, data, size, 0);
    again = n < 0 && wouldBlock();
    return n;
  }
  std::ptrdiff_t write(const char* data, size_t size, bool& again) override {
    const std::ptrdiff_t n = httplib::detail::send_socket(socket_, data, size, 0);
    again = n < 0 && wouldBlock();
    // A send of 0 bytes becomes -1 with `again` false, a failure: a caller that looped on 0 would
    // make no progress.
    return n == 0 ? -1 : n;
  }

 private:
  int socket_;
};

// The library's error queue is per thread: each connection clears what
// its own calls left.
class TlsTransport final : public ConnectionTransport {
 public:
  // Owns `ssl` from here on. The socket stays the caller's, since SSL_set_fd does not make the
  // session close it.
  explicit TlsTransport(SSL* ssl) : ssl_(ssl) {}
  ~TlsTransport() override {
    // One call sends the close alert and does not wait for the peer's answer.
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
  }
  std::ptrdiff_t read(char* data, size_t size, bool& again) override {
    // OpenSSL counts in int, so a request is capped at 1 << 30: one for 3 GiB asks for 1 GiB and
    // comes back as a short read.
    const int n = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    return result(n, again);
  }
  std::ptrdiff_t write(const char* data, size_t size, bool& again) override {
    // After `again`, OpenSSL wants the same bytes from the same buffer once more, as its
    // moving-buffer mode is not set on the context.
    const int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    return result(n, again);
  }

 private:
  std::ptrdiff_t result(int n, bool& again) {
    again = false;
    if (n > 0) return n;
    // SSL_get_error looks at the error queue, so it has to run before the queue is cleared.
    const int error = SSL_get_error(ssl_, n);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    // Either direction can be wanted by either call, since TLS may have records of its own to send
    // during a read, or to receive during a write.
    again = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
            (error == SSL_ERROR_SYSCALL && wouldBlock());
    return -1;
  }
  SSL* ssl_;
};

class OpenSslContext final : public TlsContext {
 public:
  explicit OpenSslContext(SSL_CTX* context) : context_(context) {}
  ~OpenSslContext() override { SSL_CTX_free(context_); }

  // Each SSL_accept goes on where the last one stopped. The deadline and `letGo` are looked at
  // only after a try that would block, so a handshake gets at least one try and can overrun the
  // deadline by about a tick. On failure the session is freed here; on success the transport owns
  // it.
  std::unique_ptr<ConnectionTransport> accept(int socket, Clock::time_point deadline,
                                              const std::atomic<bool>& letGo) override {
    SSL* ssl = SSL_new(context_);
    if (!ssl || SSL_set_fd(ssl, socket) != 1) {
      if (ssl) SSL_free(ssl);
      ERR_clear_error();
      return nullptr;
    }
    for (;;) {
      const int r = SSL_accept(ssl);
      if (r == 1) return std::make_unique<TlsTransport>(ssl);
      const int error = SSL_get_error(ssl, r);
      ERR_clear_error();
      const bool again = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
                         (error == SSL_ERROR_SYSCALL && wouldBlock());
      if (!again || letGo || Clock::now() >= deadline) {
        SSL_free(ssl);
        return nullptr;
      }
    }
  }

 private:
  SSL_CTX* context_;
};

// Gives the oldest error in the queue, the one nearest the cause, and drops those that followed
// from it.
std::string openSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

std::unique_ptr<ConnectionTransport> plainTransport(int socket) { return std::make_unique<PlainTransport>(socket); }

std::unique_ptr<TlsContext> TlsContext::load(const std::string& certificateFile, const std::string& keyFile,
                                             const std::string& clientCaFile, std::string& whyNot) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) {
    whyNot = "cannot set up TLS: " + openSslError();
    return nullptr;
  }
  // Owned before the first check, so that every early return below frees the context.
  auto owned = std::make_unique<OpenSslContext>(context);
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
    whyNot = certificateFile + ": not a usable certificate chain (PEM): " + openSslError();
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    whyNot = keyFile + ": not a usable private key (PEM): " + openSslError();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(context) != 1) {
    whyNot = keyFile + ": the key does not belong to the certificate in " + certificateFile;
    return nullptr;
  }
  if (!clientCaFile.empty()) {
    // The file is read twice for two uses: the names are sent to the client as a hint which
    // certificate to offer, the loaded authorities are what its chain is checked against.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(clientCaFile.c_str());
    if (!names || SSL_CTX_load_verify_locations(context, clientCaFile.c_str(), nullptr) != 1) {
      if (names) sk_X509_NAME_pop_free(names, X509_NAME_free);
      whyNot = clientCaFile + ": no usable certificate authority (PEM): " + openSslError();
      return nullptr;
    }
    // The context takes over `names` here, so only the failing path above frees them.
    SSL_CTX_set_client_CA_list(context, names);
    // On a server SSL_VERIFY_PEER alone would still let in a client that sends no certificate; the
    // second flag ends that handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return owned;
}

}  // namespace netflowhost
