// Every rich-text item of the corpus, its pieces joined as index.tsv lists
// them, loads and saves back to the same record stream, cut where the
// piece rule puts the cuts.
#include "engine/records/record_fixture.h"

#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace nntest {
namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// The record of the stored stream that holds the first differing byte, in
// both streams.
std::string FirstDifference(const std::string& stored, const std::string& saved) {
  std::size_t at = 0;
  while (at < stored.size() && at < saved.size() && stored[at] == saved[at]) ++at;
  std::size_t start = 0;
  CdHeaderInfo h;
  while (ReadCdHeader(reinterpret_cast<const BYTE*>(stored.data()) + start, stored.size() - start,
                      &h) &&
         start + h.length + (h.length & 1) <= at && h.length >= 2) {
    start += h.length + (h.length & 1);
  }
  std::size_t n = std::min<std::size_t>(h.length, 96);
  return "streams of " + std::to_string(stored.size()) + " and " +
         std::to_string(saved.size()) + " bytes differ at " + std::to_string(at) +
         ", in the record at " + std::to_string(start) + ":\n" +
         DumpStream(std::string_view(stored).substr(start, h.length + (h.length & 1))) +
         "stored " + Hex(std::string_view(stored).substr(start, n)) + "\nsaved  " +
         Hex(std::string_view(saved).substr(start, n));
}

using CorpusRoundTripTest = RecordListTest;

TEST_F(CorpusRoundTripTest, LoadThenSaveGivesTheStoredRecordsBack) {
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  for (const std::vector<std::string>& files : items) {
    SCOPED_TRACE(files[0]);
    std::vector<std::string> values;
    std::string joined;
    for (const std::string& file : files) {
      std::string p = ReadBinaryFile(file);
      values.push_back(std::string("\x01\x00", 2) + p);
      // A stored value may end on an odd record without its pad byte, or
      // hold any byte in a pad; a save always writes a zero pad.
      joined += p;
      if (joined.size() % 2) joined.push_back('\0');
    }
    NSFItemDelete(Note(), "Source", MAXWORD);
    NSFItemDelete(Note(), "Saved", MAXWORD);
    StoreItem("Source", values);
    ItemRecords* list = Load("Source");
    ASSERT_NE(list, nullptr);
    list->ItemName = "Saved";
    ASSERT_EQ(SaveItemRecords(list, Item()), NOERROR);
    std::vector<std::string> saved = StoredValues("Saved");
    std::string savedJoined;
    for (const std::string& s : saved) savedJoined += s.substr(2);
    joined = ZeroPads(joined);
    if (savedJoined != joined) {
      ADD_FAILURE() << FirstDifference(joined, savedJoined);
      continue;
    }
    EXPECT_EQ(saved, CutStream(joined));
  }
  EXPECT_EQ(Log().find("Corrupt"), std::string::npos) << Log();
}

TEST_F(CorpusRoundTripTest, StoredControlStyleLoadsToItsHostFields) {
  // jnx-121's first control style: flags 0x4408, 5040 by 2880 twips, white.
  std::string stored;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("jnx-121-Body-1.cd") != std::string::npos) stored = ReadBinaryFile(files[0]);
  }
  if (stored.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  StoreItem("Source", {std::string("\x01\x00", 2) + stored});
  ItemRecords* list = Load("Source");
  ASSERT_NE(list, nullptr);
  const RecordNode* style = nullptr;
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr && style == nullptr; n = NextRecord(list, n)) {
    if (n->Signature == cdsig::kControlStyle) style = n;
  }
  ASSERT_NE(style, nullptr);
  ASSERT_EQ(style->Length, 64u);
  const auto word = [&](DWORD at) { return static_cast<WORD>(style->Data[at] | style->Data[at + 1] << 8); };
  EXPECT_EQ(word(cdoff::kControlStyleType), 19);
  EXPECT_EQ(word(cdoff::kControlStyleFlags), 0x4408);
  EXPECT_EQ(word(cdoff::kControlStyleWidth), 5040);
  EXPECT_EQ(word(cdoff::kControlStyleHeight), 2880);
  EXPECT_EQ(word(cdoff::kControlStyleBackground), 5);
  EXPECT_EQ(style->Data[cdoff::kControlStyleBackground + 2], 255);
  EXPECT_EQ(style->Data[cdoff::kControlStyleBackground + 4], 255);
  EXPECT_EQ(word(cdoff::kControlStyleText), 1);
}

} // namespace
} // namespace nntest
