// The local web view's server. Built only where Debian's cpp-httplib is
// (not on Windows): it reads and writes each connection's socket through
// that library's helpers and sets one socket option, so that no client can
// make the library wait on it, buffer for it or share the port.
#include "web_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

bool timedOut() { return errno == EAGAIN || errno == EWOULDBLOCK; }

const char* reasonPhrase(int status) {
  switch (status) {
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
  RequestStream(socket_t socket, std::string request, Clock::time_point deadline)
      : socket_(socket), request_(std::move(request)), deadline_(deadline) {}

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
      const ssize_t n = httplib::detail::send_socket(socket_, ptr + done, size - done, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0 || !timedOut()) {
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
  std::string request_;
  size_t position_ = 0;
  Clock::time_point deadline_;
  bool failed_ = false;
};

// The library's server, fed only requests that arrived whole within their
// deadline and bounds: it never reads the socket itself.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(std::shared_ptr<Connections> connections) : connections_(std::move(connections)) {}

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
    std::string received;  // never more than the bounds and one read
    for (size_t served = 0; served < kMostRequestsPerConnection; ++served) {
      connections_->waiting(&connection, true);
      const Clock::time_point deadline = Clock::now() + kRequestDeadline;
      HeadVerdict verdict = checkRequestHead(received);
      while (verdict.check == HeadCheck::incomplete) {
        if (connection.letGo) return;
        if (Clock::now() >= deadline) {
          if (!received.empty()) refuse(socket, 408, "The request did not arrive in time.");
          return;
        }
        char buffer[4096];
        const ssize_t n = httplib::detail::read_socket(socket, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && !timedOut())) return;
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
          return refuse(socket, 431, "The request's header fields are too large or too many.");
        case HeadCheck::bodyTooLarge:
          return refuse(socket, 413, "The view takes no request body of that size.");
        case HeadCheck::chunkedBody:
          return refuse(socket, 411, "A request body must state its length.");
        case HeadCheck::badLength:
          return refuse(socket, 400, "The request's Content-Length is not one number.");
      }
      connections_->waiting(&connection, false);
      RequestStream stream(socket, received.substr(0, verdict.requestBytes), Clock::now() + kAnswerDeadline);
      received.erase(0, verdict.requestBytes);
      const bool last = served + 1 == kMostRequestsPerConnection;
      bool closed = false;
      process_request(stream, last, closed, nullptr);
      if (closed || last || stream.failed()) return;
    }
  }

  // Answers a request the view does not take, then the connection closes.
  static void refuse(socket_t socket, int status, const std::string& text) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : answerHeaders()) answer += std::string(name) + ": " + value + "\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size() + 1) +
              "\r\nConnection: close\r\n\r\n" + text + "\n";
    RequestStream(socket, std::string(), Clock::now() + std::chrono::seconds(2)).write(answer.data(), answer.size());
  }

  std::shared_ptr<Connections> connections_;
};

}  // namespace

bool webViewAvailable() { return true; }

const char* viewSecurityPolicy() {
  return "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
         "base-uri 'none'";
}

void serveViews(const ServeSettings& settings, const ReportReader& read, std::ostream& out,
                const PeriodPageReader& periods) {
  if (!isLoopbackBindAddress(settings.address)) {
    throw UsageError("serve: listens on 127.0.0.1 or ::1 only, not \"" + settings.address + "\"");
  }
  auto connections = std::make_shared<Connections>();
  GuardedServer server(connections);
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
  // A page of another site that got its name pointed at this address
  // sends that name as Host.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (isLoopbackHostHeader(request.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
    answerText(response, 403, "This view answers only requests addressed to localhost, 127.0.0.1 or [::1].");
    return httplib::Server::HandlerResponse::Handled;
  });

  // One report at a time: requests are rare, and the application centre's
  // records are read one after another.
  auto readMutex = std::make_shared<std::mutex>();
  server.Get("/", [&read, readMutex, settings](const httplib::Request& request, httplib::Response& response) {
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
  if (periods) {
    server.Get("/periods", [&periods, readMutex](const httplib::Request&, httplib::Response& response) {
      try {
        std::lock_guard<std::mutex> lock(*readMutex);
        response.set_content(periods(), "text/html; charset=utf-8");
      } catch (const std::exception& e) {
        answerText(response, 500, std::string("The history could not be read: ") + e.what());
      }
    });
  }
  // Browsers ask for an icon by themselves; the view has none.
  server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(pageStylesheet(), "text/css; charset=utf-8");
  });

  const std::string where = settings.address + " port " + std::to_string(settings.port);
  int port = settings.port;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port(settings.address);
    if (port < 0) throw RunError("serve: cannot listen on " + settings.address + ": " + std::strerror(errno));
  } else if (!server.bind_to_port(settings.address, port)) {
    if (errno == EADDRINUSE) {
      throw RunError("serve: " + where + " is already in use (another serve, or another program, listens there); " +
                     "choose another --port, or --port 0 for any free one");
    }
    throw RunError("serve: cannot listen on " + where + ": " + std::strerror(errno));
  }
  const std::string host = settings.address.find(':') == std::string::npos ? settings.address : "[" + settings.address + "]";
  out << "netflow-host serve: http://" << host << ":" << port << "/" << std::endl;
  if (!server.listen_after_bind()) throw RunError("serve: the server stopped listening");
}

}  // namespace netflowhost
