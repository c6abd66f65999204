// How the web server reads and writes one connection: the socket itself,
// or a TLS session over it. Either way a read or write returns after the
// socket's time-out tick at the latest, so the server sees its deadlines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace netflowhost {

class ConnectionTransport {
 public:
  virtual ~ConnectionTransport() = default;
  // Bytes read (> 0); 0 when the peer has closed; -1 with `again` true
  // when nothing arrived within a tick, with `again` false on a failure.
  virtual std::ptrdiff_t read(char* data, size_t size, bool& again) = 0;
  // Bytes written (> 0), or -1 as read.
  virtual std::ptrdiff_t write(const char* data, size_t size, bool& again) = 0;
};

// The socket itself.
std::unique_ptr<ConnectionTransport> plainTransport(int socket);

// A server's TLS settings: its certificate and key, and the authorities a
// client's certificate must chain to (none: no client certificate asked).
class TlsContext {
 public:
  // Null with the reason (naming the file) when a file cannot be used.
  static std::unique_ptr<TlsContext> load(const std::string& certificateFile, const std::string& keyFile,
                                          const std::string& clientCaFile, std::string& whyNot);
  virtual ~TlsContext() = default;
  // Runs the server's side of the handshake until `deadline`; null when
  // it failed or did not finish in time (or `letGo` was set meanwhile).
  virtual std::unique_ptr<ConnectionTransport> accept(int socket, std::chrono::steady_clock::time_point deadline,
                                                      const std::atomic<bool>& letGo) = 0;
};

}  // namespace netflowhost
