/*
 * Keeps the table that ties each command word to its help and to the function that runs it, with
 * the lookups over it and the opening steps that commands share. The table is built at the first
 * call and lives until the program ends, so the pointers findCommand gives out stay valid. For
 * reading a history, enterUserHistory takes the folder from existingHome, lets chooseUserDatabase
 * settle user and seed, marks the home read-only and only then enters it.
 */
#include "commands.h"

#include "failure.h"
#include "query/dump_table.h"
#include "query/user_databases.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

// Shared by the commands that work on a home already there: report, publish, dump, users, archive
// and serve. The third field makes it required. demo, run and monitor spell out a --home of their
// own, because theirs is optional or may name a folder still to be made, so a change here does not
// reach them.
const OptionHelp kHome{"--home", "DIR", true, "The product home: the folder that holds the users' databases, the log "
                                        "and the settings."};
// For the commands that read one user's history: report, dump, archive and serve. It stays
// optional in the help because chooseUserDatabase takes the missing value and settles the user
// from what the home holds. monitor has its own --user, whose default is the account it runs as.
const OptionHelp kUser{"--user", "ID", false, "The user whose history is read; may be left out when the home holds "
                                       "one user."};
// Goes with kUser, and is used by monitor as well. One user can have a separate database for each
// seed, so a home with a single user may still need --seed to tell two databases apart.
const OptionHelp kSeed{"--seed", "SEED", false, "The security seed of that user's database; may be left out when the "
                                         "user has one database in the home."};
// The empty second field makes this a flag, which takes no value from the command line. demo reads
// it with line.flag, not line.value.
const OptionHelp kUtc{"--utc", "", false, "Show times in UTC instead of the local zone."};
// The choices stand here as help text; demo turns the option into a Language through
// languageOption before its session starts, so a wrong value costs no waiting. Taken by demo,
// report and serve.
const OptionHelp kLang{"--lang", "en|zh", false, "The language of zone names (default: the locale's; the stored "
                                           "Chinese text shows as a tooltip on pages)."};
// What secures an HTTP server: files only, so that no secret is on a
// command line for every account to read.
const OptionHelp kTlsCert{"--tls-cert", "FILE", false, "Serve HTTPS with this certificate chain (PEM); needs --tls-key."};
// OptionHelp can mark an option as required but cannot say that one needs another. The tie between
// certificate and key is therefore told in words, and both stay optional so that plain HTTP on
// loopback needs neither.
const OptionHelp kTlsKey{"--tls-key", "FILE", false, "The certificate's private key (PEM), readable by its owner only."};
// The value is a path, and the token is read from that file's first line. Like the other three
// options of this group it is listed by both serve and monitor, so a change of wording shows in
// the help of both.
const OptionHelp kTokenFile{"--token-file", "FILE", false, "Answer only requests with \"Authorization: Bearer "
                                                   "TOKEN\", TOKEN the file's first line (owner-only file)."};
// The other way, beside the token, to meet the condition that serve's --bind text sets for an
// address beyond loopback.
const OptionHelp kClientCa{"--client-ca", "FILE", false, "Answer only TLS clients whose certificate chains to one "
                                                 "of these authorities (PEM)."};

}  // namespace

// The order of the entries is the order commandHelps passes on, so moving one moves it in whatever
// is made from that list. Names must differ: findCommand stops at the first match, and a second
// entry of the same name would never be reached.
const std::vector<Command>& commandTable() {
  // Built inside the function, not at namespace level, so that it is filled at the first call. It
  // copies the option constants above, which must be constructed by then: do not call this from
  // the initializer of a global in another source file. The fields are filled by position: name,
  // summary, operands, options, description, then the function. A command without operands still
  // needs its empty braces, or its options would stand in the operands' place. tableNames() is
  // asked once, while the entry for dump is built.
  static const std::vector<Command> table{
      {{"demo",
        "Play a short session of five applications and print its report.",
        {},
        {{"--home", "DIR", false, "Keep the session's files in DIR (default: a new folder under the temporary folder, "
                                  "which is kept and named)."},
         {"--seconds", "N", false, "How long increments are published, 1 to 60 (default 4)."},
         {"--json", "", false, "Print the report as one JSON object (see 'report --help')."},
         kUtc, kLang},
        "The demo signs in a user, starts the add-in, publishes increments twice a second, adds privacy events "
        "and grows some application folders, merges, restarts the add-in and reads everything back through a "
        "query session."},
       demoCommand},
      {{"run",
        "Play a scripted session from a scenario file.",
        {{"SCENARIO.json", "The scenario: seed, user, apps, geo, events, files and steps (see the README)."}},
        {{"--home", "DIR", false, "The product home to use (default: a temporary one, removed at the end)."},
         {"--keep", "", false, "Keep the temporary home and say where it is."},
         {"--strict", "", false, "Make a doubtful increment field an error instead of a warning."}},
        "Every query and dump step prints one JSON object on a line of its own."},
       runCommand},
      {{"report",
        "Print a user's network history as the product's interface shows it.",
        {},
        {kHome, kUser, kSeed,
         {"--app", "ID", false, "Only this application."},
         {"--from", "TIME", false, "Start of the range (default: seven days before --to). TIME is milliseconds since "
                                   "1970, a local month (2026-01), a local date or time (2026-12-22, 2026-12-22T10:00, with Z or +01:00 for "
                                   "another zone), now, today, yesterday, or a time back from now (-90s, -30m, -1h, "
                                   "-7d, -2w)."},
         {"--to", "TIME", false, "End of the range, exclusive (default: now). A date means the end of that day."},
         kUtc,
         {"--json", "", false, "One JSON object: user, start, end (milliseconds) and apps, each with id, name, "
                               "summary (bytes, milliseconds, counts), unmerged (the part of the summary not merged "
                               "yet), sizesFromZero (app_inc and data_inc are sizes, not growth), domains (domain, "
                               "names, zones, summary, unmerged) and trend (time, flow: the bytes of each bucket). "
                               "With --by-host: hosts, each with host, named, addresses, summary and apps."},
         {"--csv", "", false, "One row per application and remote name, with a header row, the columns and units of "
                              "--json."},
         {"--html", "FILE", false, "Also write the report as one self-contained page (inline SVG and CSS, nothing "
                                   "fetched)."},
         {"--svg", "FILE", false, "Also write the report's charts alone as one SVG document."},
         {"--hours", "", false, "One line per local hour (default: the last 48), from the archive: sent, received, "
                                "total and a bar; the running hour with an estimate for its end."},
         {"--days", "", false, "The same per local day (default: the last 31)."},
         {"--months", "", false, "The same per local month (default: the last 12)."},
         {"--years", "", false, "The same per year (default: every year the archive holds)."},
         {"--top", "N", false, "The N heaviest days (of every day the archive holds, or of --from/--to)."},
         {"--host", "PATTERN", false, "Only the remote peers whose address or host name matches PATTERN (whole, any "
                                      "case; * matches any text, ? one character)."},
         {"--by-host", "", false, "Group the peers by host across applications: which applications talked to each "
                               "host and how much each. A peer's host is the name most recently seen for its "
                               "address, or the address."},
         kLang},
        "The report only reads the add-in's database: it opens an existing one or says which databases the home "
        "holds, and names a database it cannot read with the reason (wrong key or seed, newer version, damaged, too "
        "large); it never changes one. Its totals include the detail not merged into aggregates yet. With --html or "
        "--svg and neither --json nor --csv, nothing is printed. The views by period (--hours, --days, --months, "
        "--years, --top) read the user's archive, which keeps the aggregates past the add-in's seven days: they "
        "first copy into it the hours it lacks (as the home's owner only; otherwise the database alone is shown), "
        "and say for each period whether it comes from the archive or the database. --from and --to reach as far "
        "back as the archive does (-90d, 2026-01); --html then writes one page with a chart per period kind. Host "
        "names beside an address are those the monitor learnt from the application's own traffic (its DNS answers, "
        "TLS server names, HTTP Host headers), most recent first, +N for more; the add-in stores the address alone."},
       reportCommand},
      {{"publish",
        "Publish an increment list as the producer does.",
        {{"FILE.json", "A JSON array of increments."}},
        {kHome, {"--strict", "", false, "Refuse a list with a doubtful field instead of warning."}},
        "A field of the wrong type or out of range is published as given (the add-in's rules apply) with one "
        "warning per field."},
       publishCommand},
      {{"dump",
        "Print every row of one table of a user's database.",
        {{"TABLE", "One of: " + tableNames() + "."}},
        {kHome, kUser, kSeed, {"--csv", "", false, "CSV with a header row instead of JSON."}},
        "The dump only reads, with the add-in's own storage code."},
       dumpCommand},
      {{"users",
        "List the users and security seeds with a database in a home.",
        {},
        {kHome},
        "The security seed is the text the product's base library gives each installation; the database's "
        "folder and key are derived from it, so the same user has a separate database per seed."},
       usersCommand},
      {{"archive",
        "Fill and show a user's archive of the history past the seven days.",
        {},
        {kHome, kUser, kSeed,
         {"--keep-hours", "DAYS", false, "Keep hourly rows this many days (default 90, at least 8)."},
         {"--keep-days", "DAYS", false, "Keep daily rows this many days (default 730, at least as long as hours)."},
         {"--keep-months", "N", false, "Keep monthly rows this many months (default 0: without end)."}},
        "The archive is the host program's own encrypted file beside the user's database (netflow-host/archive.dat), "
        "the owner's alone: only the home's owner fills or changes it. The add-in's database is only read. The "
        "report's views by period (--hours, --days, --months, --years, --top) and serve's /periods read it."},
       archiveCommand},
      {{"serve",
        "Show a user's history as a web page; beyond loopback only with TLS.",
        {},
        {kHome,
         kUser, kSeed,
         {"--port", "P", false, "The port to listen on, 0 to 65535 (default 8470; 0 picks a free one)."},
         {"--bind", "127.0.0.1|::1", false, "127.0.0.1 (the default) or ::1; another address only with TLS and a "
                                            "token or client certificates."},
         kLang,
         {"--metrics", "", false, "Also answer /metrics: the history's counters in the Prometheus text format."},
         {"--metrics-apps", "N", false, "Applications with series of their own (default 1000); later ones are "
                                        "summed as \"other\"."},
         kTlsCert, kTlsKey, kTokenFile, kClientCa},
        "The view only reads the add-in's database: it finds it as the report does; /periods shows the history by "
        "hour, day, month and year from the user's archive, which it fills as the report's views by period do. "
        "Every request opens a query session of its own, so a reload shows what a monitor or session beside it "
        "stored since. On loopback, requests whose Host is not a loopback name are refused; beyond it every "
        "request needs the token or a client certificate (401 without)."},
       serveCommand},
      {{"monitor",
        "Record this machine's real traffic (Linux): capture, publish, store.",
        {},
        {{"--home", "DIR", true, "The product home to record into (made when missing)."},
         {"--user", "ID", false, "The user whose history it is (default: the account the monitor runs as)."},
         kSeed,
         {"--seconds", "N", false, "Stop after N seconds (default: run until SIGINT or SIGTERM)."},
         {"--interval-ms", "MS", false, "Capture and publish every MS milliseconds, 10 to 3600000 (default 1000)."},
         {"--merge-every", "S", false, "Also merge every S seconds, for a demonstration (the add-in merges hourly)."},
         {"--cgroup", "DIR", false, "Watch only the processes of this cgroup v2 folder (default: the cgroup root)."},
         {"--source", "ebpf|sockdiag", false, "Force a capture source (default: eBPF, else socket polling)."},
         {"--geo-db", "FILE", false, "The country database (.mmdb) for zones (default: the one setup installs)."},
         {"--metrics", "ADDR:PORT", false, "Answer /metrics there (Prometheus text format): traffic per application "
                                           "and zone, the capture's rates, the recording's health."},
         {"--metrics-apps", "N", false, "Applications with series of their own (default 1000); later ones are "
                                        "summed as \"other\"."},
         kTlsCert, kTlsKey, kTokenFile, kClientCa,
         {"--ipfix", "HOST:PORT", false, "Send one IPFIX record per connection and interval to that collector."},
         {"--ipfix-protocol", "udp|tcp", false, "How to reach the collector (default udp)."},
         {"--ipfix-template-refresh", "S", false, "Over UDP, send the templates again every S seconds (default 600)."}},
        "Needs CAP_BPF and CAP_NET_ADMIN for eBPF (CAP_PERFMON for command names), CAP_SYS_PTRACE to attribute "
        "other accounts' sockets; without them it says what is missing and falls back. SIGINT and SIGTERM end it "
        "after a last capture and publish. With eBPF it also learns names for the addresses from the watched "
        "programs' own DNS answers, TLS server names and HTTP Host headers (never asking a resolver) and keeps "
        "them beside the history, encrypted, for the views to show."},
       monitorCommand},
  };
  // Handing out a reference is sound because the static table outlives its callers and is const,
  // so no entry moves or changes.
  return table;
}

// The whole word must match, in the same case: "report" is found, "Report" and "rep" are not. The
// pointer leads into the table, so the caller must not delete it.
const Command* findCommand(const std::string& name) {
  // The loop variable has to be a reference. With a copy, the address returned below would point
  // to an object that is gone once the function returns.
  for (const Command& c : commandTable()) {
    if (c.help.name == name) return &c;
  }
  // Also the answer for "help", which has no entry in the table, so a caller must test for null
  // before it uses `help` or `run`.
  return nullptr;
}

// Copies the help of each entry in table order, demo first and monitor last, and leaves the
// function pointers behind. overviewText, manualPage and bashCompletion take such a list, so they
// depend on no command's code.
std::vector<CommandHelp> commandHelps() {
  std::vector<CommandHelp> helps;
  for (const Command& c : commandTable()) helps.push_back(c.help);
  return helps;
}

// Splits the two failures by kind: an option left out is a UsageError, while a path that was given
// but leads to no folder is a RunError. Nothing is created on the way, so a mistyped path does not
// leave an empty home behind.
fs::path existingHome(const CommandLine& line) {
  const auto text = line.value("--home");
  // Tested here although kHome is marked as required: the dereference below then never meets an
  // empty optional, whatever the calling command's own entry says about --home.
  if (!text) throw UsageError(line.command + ": --home DIR is required");
  // The check, the message and the returned path all use this result and not the typed text, so
  // they speak of the same folder.
  const fs::path home = absoluteFolder(*text);
  // False for a missing path and also for a plain file, so both end in the same message. A
  // symbolic link to a folder passes, as the check follows links.
  if (!fs::is_directory(home)) {
    throw RunError(line.command + ": " + home.u8string() + ": no such home folder (a session makes one: " +
                   "'netflow-host demo --home DIR' or 'netflow-host run SCENARIO.json --home DIR')");
  }
  return home;
}

// Each step needs the one before: the home must exist before its databases can be looked through,
// and the seed is known only once a database is chosen. An exception from any step leaves before a
// history is returned, so a caller never holds a half-filled one.
UserHistory enterUserHistory(const CommandLine& line) {
  const fs::path home = existingHome(line);
  // The two options are passed on as they are, possibly empty. The command word goes along as the
  // last argument.
  const UserDatabase chosen = chooseUserDatabase(home, line.value("--user"), line.value("--seed"), line.command);
  UserHistory history;
  history.where.home = home;
  // Taken from the chosen database and not from the command line, where --seed may be missing. The
  // same holds for the user below.
  history.where.seed = chosen.seed;
  // Has to be set before enterProductHome is called, since that call is given this description of
  // the home. The commands that enter through here are meant to read, so keep it true for them.
  history.where.readOnly = true;
  history.user = chosen.user;
  history.file = chosen.file;
  // Comes last, when home, seed and the read-only mark are all in place. A caller can go on to
  // read with the history it gets back and need not enter the home itself.
  enterProductHome(history.where);
  return history;
}

}  // namespace netflowhost
