// Test kit: zip archives read and written by Python's zipfile and unzip.
#include "support/zip_probe.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace nntest {

namespace {

// Bytes are taken as unsigned, so one above 0x7F cannot give a negative index: 0xAB becomes "ab".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Undoes Hex two digits at a time, "4869" giving "Hi". An odd last digit is dropped, and a pair
// that does not start as a hex number makes stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Contents travel as hex because JSON strings cannot carry arbitrary bytes. An exception becomes
// the error text, so an unreadable archive still yields a report and exit status 0; entries read
// before the exception stay in the list.
constexpr char kReadScript[] = R"(
import json, sys, zipfile
out = {"ok": False, "error": "", "entries": []}
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        bad = z.testzip()
        if bad is not None:
            out["error"] = "bad CRC in " + bad
        for info in z.infolist():
            out["entries"].append({"name": info.filename, "method": info.compress_type,
                                   "external": info.external_attr, "hex": z.read(info).hex()})
        out["ok"] = bad is None
except Exception as e:
    out["error"] = repr(e)
print(json.dumps(out))
)";

// The compression is passed to writestr again because a ZipInfo carries its own method, stored by
// default, which would otherwise win over the archive's.
constexpr char kWriteScript[] = R"(
import json, sys, zipfile
spec = json.load(open(sys.argv[2]))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, hexdata in spec:
        z.writestr(zipfile.ZipInfo(name), bytes.fromhex(hexdata), zipfile.ZIP_DEFLATED)
)";

} // namespace

// Of several entries with one name, the first is returned. The pointer leads into entries and
// holds only while that vector is unchanged.
const ZipProbeEntry* ZipProbeResult::Find(const std::string& name) const {
  for (const ZipProbeEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

ZipProbeResult ProbeZip(const std::string& path, const std::string& workDir) {
  ZipProbeResult result;
  ProgramResult r = RunProgram({"python3", "-c", kReadScript, path}, workDir);
  if (r.status != 0) {
    result.error = "python3 failed: " + r.err;
    return result;
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // turns into an error text.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) {
    result.error = "unreadable probe output: " + r.out;
    return result;
  }
  result.ok = j["ok"].get<bool>();
  result.error = j["error"].get<std::string>();
  for (const auto& e : j["entries"]) {
    result.entries.push_back({e["name"].get<std::string>(), e["method"].get<int>(),
                              e["external"].get<unsigned long>(), Unhex(e["hex"].get<std::string>())});
  }
  return result;
}

bool UnzipTestPasses(const std::string& path, const std::string& workDir) {
  // A nonzero status of any kind counts as failure, including the -1 of an unzip that could not be
  // started.
  ProgramResult r = RunProgram({"unzip", "-t", path}, workDir);
  if (r.status != 0) std::fprintf(stderr, "unzip -t: %s%s\n", r.out.c_str(), r.err.c_str());
  return r.status == 0;
}

bool WriteZipWithPython(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::string& workDir) {
  // Starting from an explicit array makes an empty list "[]" and each pair a two-element array:
  // "a.txt" with "Hi" becomes ["a.txt","4869"]. Names are not hex-coded, so they must be valid
  // UTF-8 or dump throws.
  nlohmann::json spec = nlohmann::json::array();
  for (const auto& [name, bytes] : entries) spec.push_back({name, Hex(bytes)});
  const std::string specPath = workDir + "/zip_spec.json";
  WriteTextFile(specPath, spec.dump());
  return RunProgram({"python3", "-c", kWriteScript, path, specPath}, workDir).status == 0;
}

} // namespace nntest
