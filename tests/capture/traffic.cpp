// The real programs of the capture tests: each moves a known number of
// bytes and ends within a few seconds whatever happens.
//   traffic tcp-serve ADDR PORT             accepts one connection, reads to the end
//   traffic tcp-send ADDR PORT BYTES CHUNKS PAUSE_MS [WAIT_MS [HOLD_MS [FROM_PORT]]]
//                                           connects (from FROM_PORT when given), waits
//                                           WAIT_MS, sends BYTES in CHUNKS, closes HOLD_MS later
//   traffic udp-serve ADDR PORT DATAGRAMS   reads that many datagrams (or times out)
//   traffic udp-send ADDR PORT DATAGRAMS SIZE PAUSE_MS [FROM_PORT]
//   traffic udp-then-exec ADDR PORT SIZE   sends one datagram, then becomes a shell
//                                           that sends 10 bytes more on the same socket
//   traffic resolve-send DNS_ADDR DNS_PORT NAME udp|tcp PORT BYTES
//                                           asks the DNS server at DNS_ADDR for NAME's A
//                                           record through the C library's resolver (over
//                                           UDP or TCP), then connects to the answer's PORT
//                                           and sends BYTES; prints "sent BYTES to ADDRESS"
//   traffic hello-send ADDR PORT NAME PIECE  connects and sends a TLS ClientHello of about
//                                           2 KiB naming NAME, PIECE bytes per segment
// Prints "ready" once listening or connected.
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <resolv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

sockaddr_storage addressOf(const char* text, int port, socklen_t& length) {
  sockaddr_storage out{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    std::fprintf(stderr, "bad address %s\n", text);
    std::exit(2);
  }
  return out;
}

// A socket of the address's family, bound to `fromPort` when it is not 0.
int socketFrom(const sockaddr_storage& to, int type, int fromPort) {
  const int s = socket(to.ss_family, type, 0);
  if (s < 0 || fromPort == 0) return s;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage local{};
  socklen_t length = 0;
  local.ss_family = to.ss_family;
  if (to.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&local)->sin_port = htons(static_cast<uint16_t>(fromPort));
    length = sizeof(sockaddr_in);
  } else {
    reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = htons(static_cast<uint16_t>(fromPort));
    length = sizeof(sockaddr_in6);
  }
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  return s;
}

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  alarm(20);  // bounded in time, whatever the peer does
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  socklen_t length = 0;
  const sockaddr_storage address = addressOf(argv[2], std::atoi(argv[3]), length);
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  if (mode == "tcp-serve") {
    const int s = socket(address.ss_family, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, where, length) != 0 || listen(s, 4) != 0) fail("listen");
    ready();
    const int c = accept(s, nullptr, nullptr);
    if (c < 0) fail("accept");
    char buffer[65536];
    long long total = 0;
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;) total += n;
    std::printf("received %lld\n", total);
    return 0;
  }
  if (mode == "tcp-send" && argc >= 7) {
    const long long bytes = std::atoll(argv[4]);
    const int chunks = std::atoi(argv[5]);
    const int pauseMs = std::atoi(argv[6]);
    const int waitMs = argc >= 8 ? std::atoi(argv[7]) : 0;
    const int holdMs = argc >= 9 ? std::atoi(argv[8]) : 0;
    const int s = socketFrom(address, SOCK_STREAM, argc >= 10 ? std::atoi(argv[9]) : 0);
    if (connect(s, where, length) != 0) fail("connect");
    ready();
    usleep(static_cast<useconds_t>(waitMs) * 1000);
    std::vector<char> chunk(static_cast<size_t>(bytes / chunks), 'x');
    for (int i = 0; i < chunks; ++i) {
      size_t size = chunk.size() + (i == chunks - 1 ? static_cast<size_t>(bytes % chunks) : 0);
      if (i == chunks - 1) chunk.resize(size, 'x');
      for (size_t sent = 0; sent < size;) {
        const ssize_t n = write(s, chunk.data() + sent, size - sent);
        if (n <= 0) fail("write");
        sent += static_cast<size_t>(n);
      }
      if (i + 1 < chunks) usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    close(s);
    return 0;
  }
  if (mode == "udp-serve" && argc >= 5) {
    const int datagrams = std::atoi(argv[4]);
    const int s = socket(address.ss_family, SOCK_DGRAM, 0);
    if (bind(s, where, length) != 0) fail("bind");
    timeval wait{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ready();
    char buffer[65536];
    long long total = 0;
    for (int i = 0; i < datagrams; ++i) {
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      total += n;
    }
    std::printf("received %lld\n", total);
    return 0;
  }
  if (mode == "udp-send" && argc >= 7) {
    const int datagrams = std::atoi(argv[4]);
    const size_t size = static_cast<size_t>(std::atoi(argv[5]));
    const int pauseMs = std::atoi(argv[6]);
    const int s = socketFrom(address, SOCK_DGRAM, argc >= 8 ? std::atoi(argv[7]) : 0);
    if (connect(s, where, length) != 0) fail("connect");
    ready();
    std::vector<char> datagram(size, 'u');
    for (int i = 0; i < datagrams; ++i) {
      if (send(s, datagram.data(), size, 0) != static_cast<ssize_t>(size)) fail("send");
      if (pauseMs) usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    return 0;
  }
  if (mode == "resolve-send" && argc >= 8) {
    if (address.ss_family != AF_INET || res_init() != 0) fail("res_init");
    _res.nscount = 1;
    std::memcpy(&_res.nsaddr_list[0], &address, sizeof(sockaddr_in));
    _res.retry = 2;
    if (std::string(argv[5]) == "tcp") _res.options |= RES_USEVC;
    ready();
    unsigned char answer[4096];
    const int size = res_query(argv[4], ns_c_in, ns_t_a, answer, sizeof answer);
    ns_msg message;
    if (size < 0 || ns_initparse(answer, size, &message) != 0) fail("res_query");
    in_addr found{};
    bool any = false;
    for (int i = 0; i < ns_msg_count(message, ns_s_an) && !any; ++i) {
      ns_rr record;
      if (ns_parserr(&message, ns_s_an, i, &record) != 0) fail("ns_parserr");
      if (ns_rr_type(record) != ns_t_a || ns_rr_rdlen(record) != 4) continue;
      std::memcpy(&found, ns_rr_rdata(record), 4);
      any = true;
    }
    if (!any) fail("no A record");
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &found, text, sizeof text);
    socklen_t targetLength = 0;
    const sockaddr_storage target = addressOf(text, std::atoi(argv[6]), targetLength);
    const long long bytes = std::atoll(argv[7]);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), targetLength) != 0) fail("connect");
    std::vector<char> chunk(65536, 'r');
    for (long long sent = 0; sent < bytes;) {
      const ssize_t n = write(s, chunk.data(), static_cast<size_t>(std::min<long long>(bytes - sent, 65536)));
      if (n <= 0) fail("write");
      sent += n;
    }
    close(s);
    std::printf("sent %lld to %s\n", bytes, text);
    return 0;
  }
  if (mode == "hello-send" && argc >= 6) {
    const std::string name = argv[4];
    const size_t piece = static_cast<size_t>(std::atoi(argv[5]));
    auto u16 = [](std::string& out, size_t v) {
      out += static_cast<char>(v >> 8 & 0xFF);
      out += static_cast<char>(v & 0xFF);
    };
    // Version, random, session id, two suites, no compression; then a
    // padding extension of 1,600 bytes before the server name.
    std::string body;
    u16(body, 0x0303);
    body += std::string(32, '\x11');
    body += static_cast<char>(0);
    u16(body, 2);
    u16(body, 0x1301);
    body += '\x01';
    body += '\x00';
    std::string extensions;
    u16(extensions, 21);
    u16(extensions, 1600);
    extensions += std::string(1600, '\0');
    u16(extensions, 0);
    u16(extensions, name.size() + 5);
    u16(extensions, name.size() + 3);
    extensions += '\0';
    u16(extensions, name.size());
    extensions += name;
    u16(body, extensions.size());
    body += extensions;
    std::string hello = "\x16\x03\x01";
    u16(hello, body.size() + 4);
    hello += '\x01';
    hello += '\0';
    u16(hello, body.size());
    hello += body;
    const int s = socket(address.ss_family, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(s, where, length) != 0) fail("connect");
    ready();
    for (size_t at = 0; at < hello.size(); at += piece) {
      const size_t size = std::min(piece, hello.size() - at);
      if (write(s, hello.data() + at, size) != static_cast<ssize_t>(size)) fail("write");
      usleep(20000);
    }
    close(s);
    std::printf("sent %zu\n", hello.size());
    return 0;
  }
  if (mode == "udp-then-exec" && argc >= 5) {
    const size_t size = static_cast<size_t>(std::atoi(argv[4]));
    const int s = socket(address.ss_family, SOCK_DGRAM, 0);
    if (connect(s, where, length) != 0 || dup2(s, 3) != 3) fail("connect");
    ready();
    std::vector<char> datagram(size, 'e');
    if (send(3, datagram.data(), size, 0) != static_cast<ssize_t>(size)) fail("send");
    // The same pid, another program, the same socket.
    execl("/bin/sh", "sh", "-c", "printf 0123456789 >&3; sleep 0.3", static_cast<char*>(nullptr));
    fail("exec");
  }
  return 2;
}
