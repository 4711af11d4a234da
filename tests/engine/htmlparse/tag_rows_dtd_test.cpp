// The version bits of the element table against the published DTDs: 0x1
// IETF HTML 2.0 (html.dtd), 0x2 HTML 3.2 (HTML32.dtd), 0x4, 0x8 and 0x10
// the HTML 4.01 strict, loose and frameset DTDs. A helper script expands
// each DTD's parameter entities and lists the elements it declares; every
// row that differs from them is listed here with why, so any other
// difference fails.
#include "htmlparse/tag_dictionary.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/";

struct Dtd {
  std::uint32_t bit;
  const char* file;
};
constexpr Dtd kDtds[] = {
    {0x1, "IETF/html.dtd"},
    {0x2, "REC-html32-19970114/HTML32.dtd"},
    {0x4, "REC-html401-19991224/strict.dtd"},
    {0x8, "REC-html401-19991224/loose.dtd"},
    {0x10, "REC-html401-19991224/frameset.dtd"},
};

// Row index and name -> the bits where the table and the DTDs part: "+0x4"
// a bit the row carries for an element the DTD lacks, "-0x1" the reverse.
const std::map<std::string, std::string> kKnownDifferences = {
    // Deprecated lists: HTML 2.0 declares dir and menu, the table dates
    // them from HTML 3.2 with the other deprecated elements.
    {"21 dir", "-0x1"},
    {"22 menu", "-0x1"},
    {"30 isindex", "-0x1"},
    // Obsolete literal-text elements are kept in every version so old
    // documents still parse as preformatted text.
    {"24 listing", "+0x4 +0x8 +0x10"},
    {"25 xmp", "+0x4 +0x8 +0x10"},
    {"26 plaintext", "+0x4 +0x8 +0x10"},
    // iframe is transitional only in the table; the frameset DTD includes
    // the transitional one and so declares it too.
    {"66 iframe", "-0x10"},
    // Elements the table gives to versions that do not declare them.
    {"74 s", "+0x2"},
    {"82 dfn", "+0x1"},
    {"90 span", "+0x2"},
    {"102 area", "+0x1"},
    {"104 button", "+0x1 +0x2"},
    // Office markup the import reads: not HTML at all.
    {"115 v:imagedata", "+0x1 +0x2 +0x4 +0x8 +0x10"},
    {"116 w:wrap", "+0x1 +0x2 +0x4 +0x8 +0x10"},
};

// Elements a DTD declares that the table has no row for.
const std::set<std::string> kNotInTable = {"0x1 nextid"};

std::string Hex(std::uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

}  // namespace

TEST(TagRows, VersionsMatchThePublishedDtds) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 not available";
  if (!std::filesystem::exists(std::string(kDtdDir) + kDtds[2].file)) GTEST_SKIP() << "w3c-sgml-lib not installed";
  const std::string script = std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/dtd_elements.py";
  // One run for all the DTDs: starting the interpreter is the slow part.
  std::vector<std::string> argv = {"python3", script};
  for (const Dtd& dtd : kDtds) argv.push_back(std::string(kDtdDir) + dtd.file);
  // Its own folder: the program's output files are named alike for every run.
  nntest::TempDir work;
  nntest::ProgramResult r = nntest::RunProgram(argv, work.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::uint32_t, std::set<std::string>> declared;
  std::istringstream lines(r.out);
  std::size_t number = 0;
  for (std::string name; lines >> number >> name;) {
    ASSERT_TRUE(number >= 1 && number <= std::size(kDtds)) << number;
    declared[kDtds[number - 1].bit].insert(name);
  }
  for (const Dtd& dtd : kDtds) ASSERT_GT(declared[dtd.bit].size(), 40u) << dtd.file;
  std::set<std::string> tableNames;
  std::map<std::string, std::string> differences;
  const TagRow* rows = TagTableRows();
  for (int i = 0; i < kTagRowCount; ++i) {
    tableNames.insert(rows[i].name);
    std::string diff;
    for (const Dtd& dtd : kDtds) {
      bool inRow = (rows[i].versions & dtd.bit) != 0;
      bool inDtd = declared[dtd.bit].count(rows[i].name) != 0;
      if (inRow != inDtd) diff += std::string(diff.empty() ? "" : " ") + (inRow ? "+" : "-") + Hex(dtd.bit);
    }
    if (!diff.empty()) differences[std::to_string(i) + " " + rows[i].name] = diff;
  }
  EXPECT_EQ(differences, kKnownDifferences);
  std::set<std::string> missing;
  for (const auto& [bit, names] : declared)
    for (const std::string& name : names)
      if (tableNames.count(name) == 0) missing.insert(Hex(bit) + " " + name);
  EXPECT_EQ(missing, kNotInTable);
}
