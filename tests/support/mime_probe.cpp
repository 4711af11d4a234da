// Test kit: the MIME probe.
#include "support/mime_probe.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <strings.h>

namespace nntest {

namespace {

// Runs a Python script over mail messages and answers questions about the JSON it prints.
// RunMimeProbe handles one message and RunMimeProbes a batch in a single script run; both write
// the messages to a temporary folder and fill MimeProbeResult, whose methods then only read its
// data. Header names are compared without regard to case, and the first match in list order wins.
std::string Find(const nlohmann::json& list, const std::string& name) {
  if (!list.is_array()) return {};
  for (const auto& pair : list) {
    if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
  }
  return {};
}

} // namespace

std::string MimeProbeResult::Header(const std::string& name) const { return Find(data["headers"], name); }

std::string MimeProbeResult::Compat(const std::string& name) const { return Find(data["compat32"], name); }

// Tells a header that is absent from one that is present but empty, which Header both answers with
// "", and shows repeated ones.
int MimeProbeResult::Count(const std::string& name) const {
  int n = 0;
  if (!data["headers"].is_array()) return 0;
  for (const auto& pair : data["headers"]) {
    if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) ++n;
  }
  return n;
}

std::string MimeProbeResult::Tree() const {
  std::string text;
  if (!data["tree"].is_array()) return text;
  for (const auto& entry : data["tree"]) {
    if (!text.empty()) text += ", ";
    text += entry[0].get<std::string>() + " " + entry[1].get<std::string>();
  }
  return text;
}

// The path is matched as a prefix: "1" also finds "1.2" or "10", and "" accepts every path, so the
// first part of that type is returned. The pointer leads into data and holds only while this
// result lives unchanged.
const nlohmann::json* MimeProbeResult::Part(const std::string& type, const std::string& path) const {
  if (!data["parts"].is_array()) return nullptr;
  for (const auto& p : data["parts"]) {
    if (p["type"] == type && p["path"].get<std::string>().rfind(path, 0) == 0) return &p;
  }
  return nullptr;
}

std::vector<std::string> MimeProbeResult::Addresses(const std::string& name) const {
  std::vector<std::string> out;
  if (!data["addresses"].is_object()) return out;
  for (const auto& [key, list] : data["addresses"].items()) {
    if (strcasecmp(key.c_str(), name.c_str()) != 0) continue;
    for (const auto& a : list) {
      std::string display = a[0].get<std::string>();
      std::string address = a[1].get<std::string>();
      // An entry with a display name becomes "Name <address>", one without it the bare address.
      out.push_back(display.empty() ? address : display + " <" + address + ">");
    }
  }
  return out;
}

MimeProbeResult RunMimeProbe(const std::string& message) {
  MimeProbeResult result;
  if (!HavePython()) return result;
  TempDir dir;
  std::string path = dir.File("message.eml");
  WriteTextFile(path, message);
  ProgramResult run = RunProgram({"python3", NN_MIME_PROBE, path}, dir.path());
  result.status = run.status;
  result.error = run.err;
  if (run.status == 0) result.data = nlohmann::json::parse(run.out, nullptr, false);
  return result;
}

std::vector<MimeProbeResult> RunMimeProbes(const std::vector<std::string>& messages) {
  // The single run keeps the script's whole output as data, while the batch below expects an array
  // with one entry per message.
  if (messages.size() == 1) return {RunMimeProbe(messages[0])};
  std::vector<MimeProbeResult> results(messages.size());
  if (messages.empty() || !HavePython()) return results;
  TempDir dir;
  std::vector<std::string> argv = {"python3", NN_MIME_PROBE};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Files are passed in message order, and the entries of the output are matched to messages by
    // that index.
    argv.push_back(dir.File("message" + std::to_string(i) + ".eml"));
    WriteTextFile(argv.back(), messages[i]);
  }
  ProgramResult run = RunProgram(argv, dir.path());
  nlohmann::json all = run.status == 0 ? nlohmann::json::parse(run.out, nullptr, false) : nlohmann::json();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    MimeProbeResult& r = results[i];
    r.error = run.err;
    if (!all.is_array() || i >= all.size()) {
      // A message without an entry gets the script's exit status, or 2 when the script exited 0,
      // so it never looks like a success.
      r.status = run.status != 0 ? run.status : 2;
      continue;
    }
    // An entry with its own status stands for that message alone; the others keep their data.
    if (all[i].contains("status")) {
      r.status = all[i]["status"].get<int>();
      continue;
    }
    r.status = 0;
    r.data = all[i];
  }
  return results;
}

} // namespace nntest
