// Test kit: runs tests/support/mime_probe.py (Python's email package) on a
// message and hands back what it found.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nntest {

struct MimeProbeResult {
  int status = -1;       // 0 read; 1 a line over 998 bytes; 2 unreadable; -1 no Python
  std::string error;     // the probe's standard error
  nlohmann::json data;   // its report (see mime_probe.py)

  // The decoded value of the first header of the name (any case) under
  // policy=default, or under compat32; "" when absent.
  std::string Header(const std::string& name) const;
  std::string Compat(const std::string& name) const;
  // How many headers of the name the message has.
  int Count(const std::string& name) const;
  // The addresses of a header, "display <addr>" or "addr" each.
  std::vector<std::string> Addresses(const std::string& name) const;
  // "path type" of every part, joined by ", ".
  std::string Tree() const;
  // The first leaf part of the content type under path (a prefix such as
  // "1.2"; "" any); null when none.
  const nlohmann::json* Part(const std::string& type, const std::string& path = "") const;
};

MimeProbeResult RunMimeProbe(const std::string& message);
// Several messages read by one run of the probe, one result each.
std::vector<MimeProbeResult> RunMimeProbes(const std::vector<std::string>& messages);

} // namespace nntest
