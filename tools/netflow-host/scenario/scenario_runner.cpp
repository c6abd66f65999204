#include "scenario/scenario_runner.h"

#include <chrono>
#include <ostream>
#include <set>
#include <system_error>
#include <thread>

#include "failure.h"
#include "process/addin_module.h"
#include "process/child_process.h"
#include "process/product_home.h"
#include "process/session_control.h"
#include "query/dump_table.h"
#include "query/query_ops.h"
#include "query/query_session.h"
#include "scenario/increment_check.h"
#include "scenario/input_file.h"
#include "scenario/json_fields.h"
#include "scenario/published_list.h"
#include "scenario/scene.h"
#include "scenario/time_values.h"
#include "ym/json_nesting.h"
#include "ym/refptr.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLongestSleepMs = 600000;

// This set and the branches of runStep must hold the same names: a name without a branch would
// pass the check in run and then do nothing.
const std::set<std::string>& knownSteps() {
  static const std::set<std::string> steps{"initialize", "stop",    "updateNetflow", "publish", "notify",
                                           "addEvents",  "addApps", "signIn",        "signOut", "drain",
                                           "sleep",      "query",   "dump"};
  return steps;
}

// The error text in readScenario repeats these names and has to follow a change here.
const std::set<std::string>& knownFields() {
  static const std::set<std::string> fields{"seed", "user", "apps", "geo", "events", "files", "steps"};
  return fields;
}

json readScenario(const fs::path& file) {
  const std::string text = readInputFile(file, kMaxScenarioBytes, "the scenario");
  // A parsed value is released one call per level; real scenarios nest a
  // handful of levels.
  if (!ym::jsonNestingWithinLimit(text)) {
    throw RunError(file.u8string() + ": nests deeper than " + std::to_string(ym::kMaxJsonNesting) + " levels");
  }
  json scenario = json::parse(text, nullptr, false);
  if (scenario.is_discarded()) throw RunError(file.u8string() + ": not valid JSON");
  if (!scenario.is_object()) throw RunError(file.u8string() + ": the scenario must be a JSON object");
  for (auto it = scenario.begin(); it != scenario.end(); ++it) {
    if (!knownFields().count(it.key())) {
      throw RunError(file.u8string() + ": unknown field \"" + it.key() +
                     "\"; a scenario has seed, user, apps, geo, events, files and steps");
    }
  }
  return scenario;
}

class Session {
 public:
  Session(ProductHome where, std::string user, fs::path scenarioFolder, bool strict, std::ostream& out,
          std::ostream& notes)
      : where_(std::move(where)),
        user_(std::move(user)),
        scenarioFolder_(std::move(scenarioFolder)),
        strict_(strict),
        out_(out),
        notes_(notes) {}

  void run(const json& steps, const std::string& file) {
    // Every step names a known action before the first one runs, so a
    // misspelt step fails before it changes anything.
    for (size_t i = 0; i < steps.size(); ++i) {
      // Steps count from 0, in messages as in the output, so step 3 is the fourth.
      const std::string at = file + ": step " + std::to_string(i);
      const std::string action = requireString(steps[i], "do", at);
      if (!knownSteps().count(action)) throw RunError(at + ": field \"do\": unknown step \"" + action + "\"");
    }
    addin_ = &loadAddin();
    try {
      for (size_t i = 0; i < steps.size(); ++i) {
        const std::string action = steps[i]["do"].get<std::string>();
        const std::string at = file + ": step " + std::to_string(i) + " (" + action + ")";
        // Times in a step are resolved just before it runs, not when the file is read, so a step
        // after a sleep gets a later moment. addEvents receives the same moment.
        const Moment moment = Moment::now();
        runStep(i, action, resolveTimes(steps[i], moment, at), moment, at);
      }
    } catch (...) {
      // What the steps so far posted still runs, so that the process ends
      // with an idle queue and a consistent database.
      settle();
      throw;
    }
    if (!settle()) throw RunError(file + ": the add-in's queue did not finish after the last step");
  }

 private:
  void runStep(size_t index, const std::string& action, const json& step, const Moment& moment,
               const std::string& at) {
    if (action == "initialize") {
      addin_->initialize();
    } else if (action == "stop") {
      addin_->stop();
    } else if (action == "updateNetflow") {
      addin_->updateNetflow();
    } else if (action == "publish") {
      publish(step, at);
    } else if (action == "notify") {
      ymconfig_ctl_notify(static_cast<int32_t>(requireInteger(step, "id", at)));
    } else if (action == "addEvents") {
      addEvents(requireField(step, "events", at), user_, moment, at + ".events");
    } else if (action == "addApps") {
      addApps(requireField(step, "apps", at), where_.home, at + ".apps");
    } else if (action == "signIn") {
      // Later addEvents and dump steps use user_, so it changes along with the sign-in. No settle
      // follows here, unlike after the sign-in in runScenario; a drain step does that.
      user_ = requireString(step, "user", at);
      ymusers_ctl_signIn(user_.c_str());
    } else if (action == "signOut") {
      user_.clear();
      ymusers_ctl_signOut();
    } else if (action == "drain") {
      if (!settle()) throw RunError(at + ": the add-in's queue did not finish within 30 s");
    } else if (action == "sleep") {
      const uint64_t ms = requireUnsigned(step, "ms", at);
      // 600000 is still accepted, 600001 is not.
      if (ms > kLongestSleepMs) throw RunError(at + ": field \"ms\" is longer than ten minutes");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (action == "query") {
      query(index, step, at);
    } else if (action == "dump") {
      dump(index, step, at);
    }
  }

  void publish(const json& step, const std::string& at) {
    std::string text;
    if (const json* flows = optionalArray(step, "flows", at)) {
      warn(checkIncrements(*flows), at + ".flows");
      text = dumpJson(*flows);
    } else if (auto raw = optionalRawString(step, "text", at)) {
      // Raw text may be broken on purpose, to see what the add-in makes of
      // it: reported, and published all the same unless strict.
      try {
        warn(checkIncrements(parseIncrementList(*raw, "text")), at + ".text");
      } catch (const RunError& e) {
        warn({e.what()}, at);
      }
      text = *raw;
    } else if (auto file = optionalString(step, "file", at)) {
      publishFromAnotherProcess(*file, at);
      return;
    } else {
      throw RunError(at + ": needs field \"flows\" (an array), \"text\" (a string) or \"file\" (a path)");
    }
    if (!publishList(text)) throw RunError(at + ": the key-value store refused the list");
  }

  // The producer's role: `netflow-host publish` in a process of its own.
  void publishFromAnotherProcess(const std::string& file, const std::string& at) {
    fs::path path = fs::u8path(file);
    // A relative path is looked up beside the scenario file, not in the current folder.
    if (path.is_relative()) path = scenarioFolder_ / path;
    std::vector<std::string> arguments{"publish", "--home", where_.home.u8string(), path.u8string()};
    if (strict_) arguments.push_back("--strict");
    const ChildResult child = runSelf(arguments, hostFolder(where_.home));
    if (!child.succeeded) throw RunError(at + ": field \"file\": " + child.err);
    // A child that succeeded may still have had something to report, so its text is passed on as a
    // note.
    if (!child.err.empty()) notes_ << child.err << "\n";
  }

  void query(size_t index, const json& step, const std::string& at) {
    const std::string op = requireString(step, "op", at);
    auto facade = openSession(*addin_, at);
    json result;
    try {
      result = runQueryOperation(*facade.get(), op, step, at);
    } catch (const std::system_error& e) {
      // Adds the step and the operation to a database error; exceptions of other types pass
      // through unchanged.
      throw RunError(at + ": " + op + " raised a database error: " + e.what());
    }
    // The index ties a result to its step, and endl flushes, so the line is out before the next
    // step starts.
    out_ << "{\"step\":" << index << ",\"op\":" << dumpJson(op) << ",\"result\":" << dumpJson(result) << "}"
         << std::endl;
  }

  void dump(size_t index, const json& step, const std::string& at) {
    const std::string table = requireString(step, "table", at);
    requireKnownTable(table, at + ": field \"table\": ");
    if (user_.empty()) throw RunError(at + ": nobody is signed in, so there is no database to dump");
    const json rows = dumpInChildProcess(where_.home, where_.seed, user_, table, at);
    out_ << "{\"step\":" << index << ",\"op\":\"dump\",\"table\":" << dumpJson(table)
         << ",\"result\":" << dumpJson(rows) << "}" << std::endl;
  }

  // One line per doubtful field; an error instead when strict.
  void warn(const std::vector<std::string>& warnings, const std::string& at) {
    if (warnings.empty()) return;
    // Strict stops at the first warning; otherwise each one gets a line of its own.
    if (strict_) throw RunError(at + ": " + warnings.front() + " (--strict)");
    for (const std::string& w : warnings) notes_ << "netflow-host: warning: " << at << ": " << w << "\n";
  }

  ProductHome where_;
  std::string user_;
  fs::path scenarioFolder_;  // relative files of steps are found here
  bool strict_;
  std::ostream& out_;
  std::ostream& notes_;
  // Set by run once the step names are checked; runStep relies on it.
  const AddinExports* addin_ = nullptr;
};

}  // namespace

void runScenario(const fs::path& scenarioFile, const ScenarioOptions& options, std::ostream& out,
                 std::ostream& notes) {
  const std::string file = scenarioFile.u8string();
  const json scenario = readScenario(scenarioFile);

  // options.home must hold a value here, as runCommand ensures, because it is dereferenced without
  // a test.
  ProductHome where;
  where.home = *options.home;
  where.seed = optionalString(scenario, "seed", file).value_or(YMCORE_DEFAULT_SEED);
  // An absent user becomes an empty name: the scenario's events are added under it and no sign-in
  // takes place.
  const std::string user = optionalString(scenario, "user", file).value_or("");
  notes << "netflow-host: home " << where.home.u8string() << std::endl;

  enterProductHome(where);
  // A list left by an earlier session would reach the first updateNetflow.
  clearPublishedList();
  if (const json* apps = optionalArray(scenario, "apps", file)) addApps(*apps, where.home, file + ": apps");
  if (const json* geo = optionalArray(scenario, "geo", file)) addGeo(*geo, file + ": geo");
  if (const json* files = optionalArray(scenario, "files", file)) createFiles(*files, where.home, file + ": files");
  if (const json* events = optionalArray(scenario, "events", file)) {
    addEvents(*events, user, Moment::now(), file + ": events");
  }
  // The sign-in comes after the applications, files and events, so these are in place when it is
  // delivered.
  if (!user.empty()) ymusers_ctl_signIn(user.c_str());
  if (!settle()) throw RunError(file + ": the user centre did not deliver the sign-in");

  const json* steps = optionalArray(scenario, "steps", file);
  // Making the path absolute first gives a bare file name such as demo.json a parent folder too.
  Session session(where, user, fs::absolute(scenarioFile).parent_path(), options.strict, out, notes);
  // Without steps the session still loads the add-in and settles its queue.
  session.run(steps ? *steps : json::array(), file);
}

}  // namespace netflowhost
