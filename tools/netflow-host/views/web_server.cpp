// The host program's HTTP server. Built only where Debian's cpp-httplib is
// (not on Windows): it reads and writes each connection's socket itself
// (connection_transport.h: plain, or TLS with the OpenSSL the library is
// built with) and sets one socket option, so that no client can make the
// library wait on it, buffer for it or share the port.
#include "web_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "connection_transport.h"
#include "failure.h"
#include "html_page.h"
#include "loopback.h"
#include "page_range.h"
#include "request_head.h"
#include "ym/clock.h"

namespace netflowhost {

namespace {

using Clock = std::chrono::steady_clock;

// Every connection has a thread of its own, so a client that is slow to
// send its request, or sends none, holds up nobody but itself. Beyond this
// many at once the one that has waited longest for its request is let go.
constexpr size_t kMostConnections = 64;
// Those let go end within a tick; until then a few more threads may run.
constexpr size_t kMostThreads = 2 * kMostConnections;
// How often a connection's reads and writes look at their deadline.
constexpr time_t kTickMicroseconds = 200 * 1000;
// The whole request, from when the server starts waiting for it (after the
// connection is made, or after the previous answer on it).
constexpr auto kRequestDeadline = std::chrono::seconds(10);
// The whole answer, once the request is read.
constexpr auto kAnswerDeadline = std::chrono::seconds(20);
// A TLS handshake, from the connection's start.
constexpr auto kHandshakeDeadline = std::chrono::seconds(10);
// A token file holds one line; anything longer is not a token.
constexpr size_t kMostTokenBytes = 4096;
constexpr size_t kMostRequestsPerConnection = 100;

const std::vector<std::pair<const char*, const char*>>& answerHeaders() {
  static const std::vector<std::pair<const char*, const char*>> headers{
      {"Content-Security-Policy", viewSecurityPolicy()},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"}};
  return headers;
}

void answerText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 401: return "Unauthorized";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Bad Request";
  }
}

// One connection as the others see it: waiting for its request (and then
// the one to let go first when too many are open) or being answered.
struct Connection {
  Clock::time_point waitingSince = Clock::now();
  bool waiting = true;
  std::atomic<bool> letGo{false};
};

class Connections {
 public:
  void add(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(c);
  }
  void remove(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(c);
  }
  void waiting(Connection* c, bool waiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    c->waiting = waiting;
    if (waiting) c->waitingSince = Clock::now();
  }
  // Lets go of the connection that has waited longest for its request.
  void letGoOfLongestWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    Connection* longest = nullptr;
    for (Connection* c : open_) {
      if (c->waiting && !c->letGo && (!longest || c->waitingSince < longest->waitingSince)) longest = c;
    }
    if (longest) longest->letGo = true;
  }
  // Lets go of every connection, for a server that stops.
  void letGoOfAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection* c : open_) c->letGo = true;
  }

 private:
  std::mutex mutex_;
  std::set<Connection*> open_;
};

// The library's task queue: a thread per connection, within kMostThreads.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::shared_ptr<Connections> connections)
      : connections_(std::move(connections)), count_(std::make_shared<Count>()) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(count_->mutex);
    if (count_->running >= kMostConnections) connections_->letGoOfLongestWaiting();
    count_->changed.wait(lock, [&] { return count_->running < kMostThreads; });
    ++count_->running;
    std::thread([count = count_, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> done(count->mutex);
      --count->running;
      count->changed.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(count_->mutex);
    count_->changed.wait(lock, [&] { return count_->running == 0; });
  }

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    size_t running = 0;
  };
  std::shared_ptr<Connections> connections_;
  std::shared_ptr<Count> count_;  // the threads' share outlives the queue
};

// One request, already read whole, for the library to parse; the answer
// goes to the socket within a deadline.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(socket_t socket, ConnectionTransport& transport, std::string request, Clock::time_point deadline)
      : socket_(socket), transport_(transport), request_(std::move(request)), deadline_(deadline) {}

  bool is_readable() const override { return position_ < request_.size(); }
  bool is_writable() const override { return !failed_ && Clock::now() < deadline_; }

  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - position_);
    std::memcpy(ptr, request_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (size_t done = 0; done < size;) {
      if (!is_writable()) {
        failed_ = true;
        return -1;
      }
      bool again = false;
      const ssize_t n = transport_.write(ptr + done, size - done, again);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (!again) {
        failed_ = true;
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  // Only loopback clients reach the view; their address is not used.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return socket_; }

  bool failed() const { return failed_; }

 private:
  socket_t socket_;
  ConnectionTransport& transport_;
  std::string request_;
  size_t position_ = 0;
  Clock::time_point deadline_;
  bool failed_ = false;
};

// The library's server, fed only requests that arrived whole within their
// deadline and bounds: it never reads the socket itself.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(std::shared_ptr<Connections> connections, std::unique_ptr<TlsContext> tls)
      : connections_(std::move(connections)), tls_(std::move(tls)) {}

 private:
  bool process_and_close_socket(socket_t socket) override {
    Connection connection;
    connections_->add(&connection);
    try {
      serveConnection(socket, connection);
    } catch (...) {
      // Out of memory or a handler's fault: this connection ends, the others go on.
    }
    connections_->remove(&connection);
    httplib::detail::close_socket(socket);
    return true;
  }

  void serveConnection(socket_t socket, Connection& connection) {
    std::unique_ptr<ConnectionTransport> transport =
        tls_ ? tls_->accept(socket, Clock::now() + kHandshakeDeadline, connection.letGo) : plainTransport(socket);
    if (!transport) return;  // a failed handshake: nothing was said in the clear
    std::string received;  // never more than the bounds and one read
    for (size_t served = 0; served < kMostRequestsPerConnection; ++served) {
      connections_->waiting(&connection, true);
      const Clock::time_point deadline = Clock::now() + kRequestDeadline;
      HeadVerdict verdict = checkRequestHead(received);
      while (verdict.check == HeadCheck::incomplete) {
        if (connection.letGo) return;
        if (Clock::now() >= deadline) {
          if (!received.empty()) refuse(socket, *transport, 408, "The request did not arrive in time.");
          return;
        }
        char buffer[4096];
        bool again = false;
        const ssize_t n = transport->read(buffer, sizeof buffer, again);
        if (n == 0 || (n < 0 && !again)) return;
        if (n > 0) {
          received.append(buffer, static_cast<size_t>(n));
          verdict = checkRequestHead(received);
        }
      }
      switch (verdict.check) {
        case HeadCheck::incomplete:
        case HeadCheck::whole:
          break;
        case HeadCheck::headTooLarge:
        case HeadCheck::tooManyHeaders:
          return refuse(socket, *transport, 431, "The request's header fields are too large or too many.");
        case HeadCheck::bodyTooLarge:
          return refuse(socket, *transport, 413, "The view takes no request body of that size.");
        case HeadCheck::chunkedBody:
          return refuse(socket, *transport, 411, "A request body must state its length.");
        case HeadCheck::badLength:
          return refuse(socket, *transport, 400, "The request's Content-Length is not one number.");
      }
      connections_->waiting(&connection, false);
      RequestStream stream(socket, *transport, received.substr(0, verdict.requestBytes), Clock::now() + kAnswerDeadline);
      received.erase(0, verdict.requestBytes);
      const bool last = served + 1 == kMostRequestsPerConnection;
      bool closed = false;
      process_request(stream, last, closed, nullptr);
      if (closed || last || stream.failed()) return;
    }
  }

  // Answers a request the view does not take, then the connection closes.
  static void refuse(socket_t socket, ConnectionTransport& transport, int status, const std::string& text) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : answerHeaders()) answer += std::string(name) + ": " + value + "\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size() + 1) +
              "\r\nConnection: close\r\n\r\n" + text + "\n";
    RequestStream(socket, transport, std::string(), Clock::now() + std::chrono::seconds(2))
        .write(answer.data(), answer.size());
  }

  std::shared_ptr<Connections> connections_;
  std::unique_ptr<TlsContext> tls_;
};

// The token of a token file: its first line without the line's end and
// surrounding blanks. RunError naming the file when it cannot be used.
// Whether every account may read `file`; RunError naming it when it is no
// regular file.
bool othersMayRead(const std::string& file, const std::string& command) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) throw RunError(command + ": " + file + ": " + error.message());
  if (!std::filesystem::is_regular_file(status)) throw RunError(command + ": " + file + ": not a regular file");
  return (status.permissions() & std::filesystem::perms::others_read) != std::filesystem::perms::none;
}

std::string readToken(const std::string& file, const std::string& command) {
  if (othersMayRead(file, command)) {
    throw RunError(command + ": " + file + ": every account may read this token; make it the owner's (chmod o-r)");
  }
  std::ifstream in(file, std::ios::binary);
  std::string token(kMostTokenBytes + 1, '\0');
  in.read(token.data(), static_cast<std::streamsize>(token.size()));
  if (in.bad()) throw RunError(command + ": " + file + ": cannot be read");
  token.resize(static_cast<size_t>(in.gcount()));
  token = token.substr(0, token.find('\n'));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!token.empty() && blank(token.back())) token.pop_back();
  while (!token.empty() && blank(token.front())) token.erase(0, 1);
  if (token.size() > kMostTokenBytes) throw RunError(command + ": " + file + ": the token is longer than 4096 bytes");
  if (token.size() < 16) throw RunError(command + ": " + file + ": a token needs at least 16 characters");
  for (const char c : token) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
      throw RunError(command + ": " + file + ": a token is printable ASCII without blanks");
    }
  }
  return token;
}

void refuseReadableKey(const std::string& file, const std::string& command) {
  if (othersMayRead(file, command)) {
    throw RunError(command + ": " + file + ": every account may read this private key; make it the owner's (chmod o-r)");
  }
}

// Compares in time independent of where the texts differ.
bool sameSecret(const std::string& given, const std::string& expected) {
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

class Listening final : public RunningServer {
 public:
  Listening(std::shared_ptr<Connections> connections, std::unique_ptr<GuardedServer> server, uint16_t port)
      : connections_(std::move(connections)), server_(std::move(server)), port_(port) {
    thread_ = std::thread([this] { listened_ = server_->listen_after_bind(); });
  }
  ~Listening() override {
    server_->stop();
    connections_->letGoOfAll();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const override { return port_; }
  void wait() override {
    if (thread_.joinable()) thread_.join();
    if (!listened_) throw RunError("serve: the server stopped listening");
  }

 private:
  std::shared_ptr<Connections> connections_;
  std::unique_ptr<GuardedServer> server_;
  uint16_t port_;
  std::atomic<bool> listened_{true};
  std::thread thread_;
};

}  // namespace

bool webViewAvailable() { return true; }

const char* viewSecurityPolicy() {
  return "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
         "base-uri 'none'";
}

std::string accessProblem(const ServeSettings& settings, const std::string& bindOption) {
  const AccessFiles& a = settings.access;
  const std::string& c = settings.command;
  if (a.tlsCertificate.empty() != a.tlsKey.empty()) {
    return c + ": --tls-cert and --tls-key go together (the certificate and its private key)";
  }
  const bool tls = !a.tlsCertificate.empty();
  if (!a.clientCa.empty() && !tls) return c + ": --client-ca needs TLS (--tls-cert and --tls-key)";
  if (!isLoopbackBindAddress(settings.address)) {
    if (!tls || (a.token.empty() && a.clientCa.empty())) {
      return c + ": " + bindOption + " " + settings.address +
             " listens beyond loopback, which needs TLS (--tls-cert, --tls-key) and a bearer token (--token-file) "
             "or client certificates (--client-ca)";
    }
  }
  return "";
}

std::unique_ptr<RunningServer> startServer(const ServeSettings& settings, const ReportReader& read,
                                           std::ostream& out) {
  const std::string& command = settings.command;
  if (const std::string problem = accessProblem(settings, "--bind"); !problem.empty()) throw UsageError(problem);
  const bool loopback = isLoopbackBindAddress(settings.address);
  // A client that leaves in the middle of an answer must cost its own
  // connection only: a write to its socket (ours or OpenSSL's) fails with
  // EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<TlsContext> tls;
  if (!settings.access.tlsCertificate.empty()) {
    refuseReadableKey(settings.access.tlsKey, command);
    std::string whyNot;
    tls = TlsContext::load(settings.access.tlsCertificate, settings.access.tlsKey, settings.access.clientCa, whyNot);
    if (!tls) throw RunError(command + ": " + whyNot);
  }
  const std::string token = settings.access.token.empty() ? "" : readToken(settings.access.token, command);

  auto connections = std::make_shared<Connections>();
  auto owned = std::make_unique<GuardedServer>(connections, std::move(tls));
  GuardedServer& server = *owned;
  server.new_task_queue = [connections] { return new ConnectionThreads(connections); };
  // Each blocking read or write of a connection returns after a tick, so
  // that it sees its deadline, or that it was let go.
  server.set_read_timeout(0, kTickMicroseconds);
  server.set_write_timeout(0, kTickMicroseconds);
  server.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kRequestDeadline).count());
  server.set_keep_alive_max_count(kMostRequestsPerConnection);
  server.set_payload_max_length(RequestBounds{}.bodyBytes);
  // The library's default adds SO_REUSEPORT, under which a second server on
  // the same port would quietly take a share of its connections. Only
  // SO_REUSEADDR: a restarted view may take its port back while the
  // connections of the last one linger.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  httplib::Headers headers;
  for (const auto& [name, value] : answerHeaders()) headers.emplace(name, value);
  server.set_default_headers(headers);
  server.set_pre_routing_handler([loopback, token](const httplib::Request& request, httplib::Response& response) {
    // A page of another site that got its name pointed at this address
    // sends that name as Host. Beyond loopback every client authenticates,
    // which such a page cannot.
    if (loopback && !isLoopbackHostHeader(request.get_header_value("Host"))) {
      answerText(response, 403, "This view answers only requests addressed to localhost, 127.0.0.1 or [::1].");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!token.empty()) {
      const std::string given = request.get_header_value("Authorization");
      const std::string scheme = "Bearer ";
      const bool bearer = given.size() > scheme.size() && strncasecmp(given.c_str(), scheme.c_str(), scheme.size()) == 0;
      if (!bearer || !sameSecret(given.substr(scheme.size()), token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        answerText(response, 401, "A bearer token is required.");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  if (settings.page) {
    // One report at a time: requests are rare, and the application centre's
    // records are read one after another.
    auto readMutex = std::make_shared<std::mutex>();
    server.Get("/", [read, readMutex, settings](const httplib::Request& request, httplib::Response& response) {
      std::string error;
      const auto range = pageRange(request.params, static_cast<uint64_t>(ym::nowMs()), error);
      if (!range) return answerText(response, 400, "Bad range: " + error);
      PageOptions options;
      options.language = settings.language;
      if (request.has_param("lang")) {
        const auto language = languageNamed(request.get_param_value("lang"));
        if (!language) return answerText(response, 400, "lang must be en or zh");
        options.language = *language;
      }
      options.served = true;
      options.range = range->key;
      options.endIsNow = range->endIsNow;
      try {
        std::lock_guard<std::mutex> lock(*readMutex);
        response.set_content(renderHtmlPage(read(range->start, range->end), options), "text/html; charset=utf-8");
      } catch (const std::exception& e) {
        answerText(response, 500, std::string("The history could not be read: ") + e.what());
      }
    });
    server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(pageStylesheet(), "text/css; charset=utf-8");
    });
    if (settings.periods) {
      server.Get("/periods", [periods = settings.periods, readMutex](const httplib::Request&,
                                                                     httplib::Response& response) {
        try {
          std::lock_guard<std::mutex> lock(*readMutex);
          response.set_content(periods(), "text/html; charset=utf-8");
        } catch (const std::exception& e) {
          answerText(response, 500, std::string("The history could not be read: ") + e.what());
        }
      });
    }
  }
  // Browsers ask for an icon by themselves; the view has none.
  server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  if (settings.metrics) {
    server.Get("/metrics", [metrics = settings.metrics](const httplib::Request&, httplib::Response& response) {
      try {
        response.set_content(metrics(), "text/plain; version=0.0.4; charset=utf-8");
      } catch (const std::exception& e) {
        answerText(response, 500, std::string("The metrics could not be read: ") + e.what());
      }
    });
  }

  const std::string where = settings.address + " port " + std::to_string(settings.port);
  int port = settings.port;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port(settings.address);
    if (port < 0) throw RunError(command + ": cannot listen on " + settings.address + ": " + std::strerror(errno));
  } else if (!server.bind_to_port(settings.address, port)) {
    if (errno == EADDRINUSE) {
      throw RunError(command + ": " + where + " is already in use (another " + command +
                     ", or another program, listens there); " +
                     (command == "serve" ? "choose another --port, or --port 0 for any free one"
                                         : "choose another port, or port 0 for any free one"));
    }
    throw RunError(command + ": cannot listen on " + where + ": " + std::strerror(errno));
  }
  const std::string host = settings.address.find(':') == std::string::npos ? settings.address : "[" + settings.address + "]";
  out << "netflow-host " << command << ": " << (settings.access.tlsCertificate.empty() ? "http" : "https") << "://"
      << host << ":" << port << "/" << (settings.page ? "" : "metrics") << std::endl;
  return std::make_unique<Listening>(connections, std::move(owned), static_cast<uint16_t>(port));
}

void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out) {
  startServer(settings, read, out)->wait();
}

}  // namespace netflowhost
