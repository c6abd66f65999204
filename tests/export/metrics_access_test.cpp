// Who may read /metrics of `netflow-host serve --metrics`: on loopback
// anyone, or only with the bearer token when one is set; beyond loopback
// only over TLS and with the token or a client certificate. Certificates
// are made by the openssl program for each run.
#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "../support/fresh_folder.h"
#include "peer_process.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MetricsAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    home = folder.path() / "home";
    int code = 0;
    std::string errors;
    outputOf({NETFLOW_HOST_PROGRAM, "run", SCENARIO, "--home", home.string()}, code, errors);
    ASSERT_EQ(code, 0) << errors;
    token = folder.path() / "token";
    std::ofstream(token) << "a-token-of-the-test-0123456789\n";
    fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Makes a key and a certificate signed by `ca` (self-signed when empty).
  void makeCertificate(const std::string& name, const std::string& ca, const std::string& commonName) {
    const std::string key = (folder.path() / (name + ".key")).string();
    const std::string crt = (folder.path() / (name + ".crt")).string();
    int code = 0;
    std::string errors;
    if (ca.empty()) {
      outputOf({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key, "-out", crt, "-subj", "/CN=" + commonName, "-days", "2", "-addext",
                "subjectAltName=IP:127.0.0.1"},
               code, errors);
    } else {
      const std::string csr = (folder.path() / (name + ".csr")).string();
      outputOf({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                key, "-out", csr, "-subj", "/CN=" + commonName},
               code, errors);
      ASSERT_EQ(code, 0) << errors;
      const std::string caBase = (folder.path() / ca).string();
      outputOf({"openssl", "x509", "-req", "-in", csr, "-CA", caBase + ".crt", "-CAkey", caBase + ".key",
                "-CAcreateserial", "-out", crt, "-days", "2"},
               code, errors);
    }
    ASSERT_EQ(code, 0) << errors;
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Starts serve with `extra`; its port from the line it prints.
  uint16_t startServe(const std::vector<std::string>& extra) {
    std::vector<std::string> words{NETFLOW_HOST_PROGRAM, "serve", "--home", home.string(), "--port", "0", "--metrics"};
    words.insert(words.end(), extra.begin(), extra.end());
    serve = std::make_unique<PeerProcess>(words, folder.path() / "serve.log");
    uint16_t port = 0;
    waitFor([&] {
      std::smatch m;
      const std::string log = serve->log();
      if (!std::regex_search(log, m, std::regex(R"(https?://[^ ]+:(\d+)/)"))) return false;
      port = static_cast<uint16_t>(std::stoi(m[1]));
      return true;
    }, 10s);
    return port;
  }

  TemporaryFolder folder{"metrics-access"};
  fs::path home, token;
  std::unique_ptr<PeerProcess> serve;
};

TEST_F(MetricsAccess, OnLoopbackTheTokenIsAskedForWhenOneIsSet) {
  const uint16_t port = startServe({"--token-file", token.string()});
  ASSERT_NE(port, 0) << serve->log();
  httplib::Client client("127.0.0.1", port);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no token", {}, 401},
      {"a wrong token", {{"Authorization", "Bearer a-token-of-the-test-0123456788"}}, 401},
      {"a prefix of the token", {{"Authorization", "Bearer a-token-of-the-test"}}, 401},
      {"another scheme", {{"Authorization", "Basic a-token-of-the-test-0123456789"}}, 401},
      {"the token", {{"Authorization", "Bearer a-token-of-the-test-0123456789"}}, 200},
      {"the token, scheme in capitals", {{"Authorization", "BEARER a-token-of-the-test-0123456789"}}, 200},
  };
  for (const Case& c : cases) {
    const auto answer = client.Get("/metrics", c.headers);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    const bool data = answer->body.find("# TYPE netflow_") != std::string::npos;
    EXPECT_EQ(data, c.status == 200) << c.what << ": " << answer->body;
    if (c.status == 401) EXPECT_EQ(answer->get_header_value("WWW-Authenticate"), "Bearer") << c.what;
  }
  // The page is behind the token too.
  EXPECT_EQ(client.Get("/")->status, 401);
}

TEST_F(MetricsAccess, BeyondLoopbackOnlyTlsWithATokenOrClientCertificates) {
  makeCertificate("server", "", "localhost");
  makeCertificate("ca", "", "the test's authority");
  makeCertificate("client", "ca", "a scraper");
  makeCertificate("stranger", "", "a stranger");
  const std::string crt = (folder.path() / "server.crt").string(), key = (folder.path() / "server.key").string();
  // What is refused before anything listens, with the option at fault.
  struct Refused {
    std::vector<std::string> extra;
    const char* says;
  };
  const Refused refused[] = {
      {{"--bind", "0.0.0.0"}, "--bind must be 127.0.0.1 or ::1"},
      {{"--bind", "0.0.0.0", "--token-file", token.string()}, "needs TLS (--tls-cert, --tls-key)"},
      {{"--bind", "0.0.0.0", "--tls-cert", crt, "--tls-key", key}, "a bearer token (--token-file) or client"},
      {{"--tls-cert", crt}, "--tls-cert and --tls-key go together"},
      {{"--client-ca", crt}, "--client-ca needs TLS"},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> words{NETFLOW_HOST_PROGRAM, "serve", "--home", home.string(), "--port", "0", "--metrics"};
    words.insert(words.end(), r.extra.begin(), r.extra.end());
    int code = 0;
    std::string errors;
    outputOf(words, code, errors, 10s);
    EXPECT_EQ(code, 2) << r.says << ": " << errors;
    EXPECT_NE(errors.find(r.says), std::string::npos) << errors;
  }
  // A token others may read is refused, naming the file.
  fs::permissions(token, fs::perms::others_read, fs::perm_options::add);
  int code = 0;
  std::string errors;
  outputOf({NETFLOW_HOST_PROGRAM, "serve", "--home", home.string(), "--port", "0", "--metrics", "--token-file",
            token.string()},
           code, errors, 10s);
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find(token.string() + ": every account may read this token"), std::string::npos) << errors;
  fs::permissions(token, fs::perms::others_read, fs::perm_options::remove);

  // TLS with client certificates (on loopback here: the test's traffic
  // stays on the machine; the checks are those of any address).
  const uint16_t port = startServe({"--tls-cert", crt, "--tls-key", key, "--client-ca",
                                    (folder.path() / "ca.crt").string()});
  ASSERT_NE(port, 0) << serve->log();
  const auto scrape = [&](const std::string& who) {
    httplib::SSLClient client("127.0.0.1", port, (folder.path() / (who + ".crt")).string(),
                              (folder.path() / (who + ".key")).string());
    client.set_ca_cert_path((folder.path() / "server.crt").string().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    return client.Get("/metrics");
  };
  const auto trusted = scrape("client");
  ASSERT_TRUE(trusted) << httplib::to_string(trusted.error()) << serve->log();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_NE(trusted->body.find("# TYPE netflow_application_sent_bytes_total counter"), std::string::npos);
  EXPECT_FALSE(scrape("stranger")) << "a certificate of another authority ends the handshake";
  httplib::SSLClient anonymous("127.0.0.1", port);
  anonymous.enable_server_certificate_verification(false);
  EXPECT_FALSE(anonymous.Get("/metrics")) << "no certificate ends the handshake";
  // Plain HTTP to the TLS port gets no answer in the clear.
  httplib::Client plain("127.0.0.1", port);
  plain.set_read_timeout(3);
  const auto inClear = plain.Get("/metrics");
  EXPECT_TRUE(!inClear || inClear->body.find("netflow_") == std::string::npos);
}

// The monitor's export options, refused before anything is captured, each
// naming what is wrong.
TEST(MonitorExportOptions, MalformedOptionsAreNamed) {
  TemporaryFolder folder("monitor-options");
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--metrics", "127.0.0.1"}, "--metrics 127.0.0.1: the port is missing (HOST:PORT)"},
      {{"--metrics", ":9100"}, "--metrics :9100: the host is missing"},
      {{"--metrics", "127.0.0.1:70000"}, "the port must be a number from 0 to 65535, not \"70000\""},
      {{"--metrics", "::1:9100"}, "an IPv6 address is written [ADDRESS]:PORT"},
      {{"--metrics", "0.0.0.0:9100"}, "listens beyond loopback, which needs TLS"},
      {{"--token-file", "/nowhere"}, "secure --metrics, which is not given"},
      {{"--metrics", "127.0.0.1:9100", "--metrics-apps", "0"}, "--metrics-apps must be 1 to 100000"},
      {{"--ipfix", "collector.example"}, "--ipfix collector.example: the port is missing"},
      {{"--ipfix", "192.0.2.1:0"}, "a collector's port cannot be 0"},
      {{"--ipfix", "192.0.2.1:4739", "--ipfix-protocol", "sctp"}, "--ipfix-protocol must be udp or tcp, not \"sctp\""},
      {{"--ipfix-protocol", "tcp"}, "go with --ipfix, which is not given"},
      {{"--ipfix", "192.0.2.1:4739", "--ipfix-protocol", "tcp", "--ipfix-template-refresh", "5"},
       "--ipfix-template-refresh is for UDP"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{NETFLOW_HOST_PROGRAM, "monitor", "--home", (folder.path() / "home").string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    int code = 0;
    std::string errors;
    outputOf(words, code, errors, 10s);
    EXPECT_EQ(code, 2) << c.says << ": " << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder.path() / "home")) << "nothing is made before the options are checked";
  }
}

}  // namespace
}  // namespace ymtest
