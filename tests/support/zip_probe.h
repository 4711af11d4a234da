// Test kit: reads a zip archive with independent tools, Python's zipfile
// module (names, methods, attributes, bytes, CRC check) and `unzip -t`.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nntest {

struct ZipProbeEntry {
  std::string name;
  int method = -1;            // 0 stored, 8 deflated
  unsigned long external = 0;  // external attributes
  std::string bytes;          // the entry's data
};

struct ZipProbeResult {
  bool ok = false;       // read, every CRC right
  std::string error;     // Python's complaint when not ok
  std::vector<ZipProbeEntry> entries;  // in archive order

  // The entry of that name, or null.
  const ZipProbeEntry* Find(const std::string& name) const;
};

// Reads the archive at path with Python's zipfile (run in workDir).
ZipProbeResult ProbeZip(const std::string& path, const std::string& workDir);

// True when `unzip -t` finds the archive sound (its complaint goes to
// standard error otherwise).
bool UnzipTestPasses(const std::string& path, const std::string& workDir);

// Writes an archive with Python's zipfile: each pair is a name and its
// bytes (deflated). Returns false when Python fails.
bool WriteZipWithPython(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::string& workDir);

} // namespace nntest
