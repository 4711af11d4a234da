// Long values through rtexport's JSON and CSV exports: text, text lists and
// rich text of 60 KB to 5 MB come out whole, as Python's json and csv read
// them (tests/support/long_values_check.py); the CSV export cuts rendered
// rich text at 32666 bytes unless CSVFieldSizeLimit=No, and a cut or a
// value the writer cannot deliver whole fails the run with no file left.
#include "collection_fixture.h"

#include "support/cd_builder.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include "nnotes/itemvalue.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Sizes of the values, in bytes: either side of the writer's 65406-byte
// buffer, and far beyond it.
const std::size_t kSizes[] = {60000, 70000, 1000000, 5000000};

// A piece of text that the formats escape: quotation marks, a slash, a
// letter of two bytes in UTF-8; no line end, '<', '&' or ';' (the CSV list
// separator).
std::string Unit(std::size_t i) { return "w" + std::to_string(i) + " \"q\" a/b \xC3\xA9 "; }

// size bytes (or a few more) of numbered units.
std::string Filler(std::size_t size, std::size_t* n) {
  std::string text;
  while (text.size() < size) text += Unit((*n)++);
  return text;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class ExportLongValuesTest : public CollectionTest {
 protected:
  // long.nsf: a document per size with Size, Text, List and Body; the
  // expected values in the folder expected/.
  void MakeDocuments(const std::vector<std::size_t>& sizes) {
    ASSERT_EQ(::mkdir(DataFile("expected").c_str(), 0700), 0);
    DBHANDLE db = MakeDb("long.nsf");
    for (std::size_t size : sizes) {
      std::size_t n = 0;
      const std::string text = Filler(size, &n);
      std::vector<std::string> entries;
      std::string entryLines;
      std::vector<std::string> lmbcsEntries;
      for (std::size_t done = 0; done < size; done += entries.back().size()) {
        entries.push_back(Filler(std::min<std::size_t>(size - done, 50000), &n));
        entryLines += entries.back() + "\n";
        lmbcsEntries.push_back(nn::Utf8ToLmbcs(entries.back()));
      }
      CdBuilder body;
      body.PabDef(1);
      std::string bodyText;
      while (bodyText.size() < size) {
        const std::string paragraph = "p" + std::to_string(n) + " " + Filler(2000, &n);
        body.Paragraph().PabRef(1).Text(0x0A000001, nn::Utf8ToLmbcs(paragraph));
        bodyText += paragraph;
      }
      NOTEHANDLE note = NULLHANDLE;
      ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
      NSFItemSetText(note, "Size", std::to_string(size).c_str(), MAXWORD);
      const std::string lmbcs = nn::Utf8ToLmbcs(text);
      ASSERT_EQ(NSFItemAppend(note, 0, "Text", MAXWORD, TYPE_TEXT, lmbcs.data(), lmbcs.size()), NOERROR);
      std::vector<BYTE> list;
      ASSERT_TRUE(nn::EncodeTextList(lmbcsEntries, &list));
      ASSERT_EQ(NSFItemAppend(note, 0, "List", MAXWORD, TYPE_TEXT_LIST, list.data(), list.size()), NOERROR);
      const std::string value = body.ItemValue();
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
                NOERROR);
      StoreNote(note);
      const std::string tag = std::to_string(size);
      WriteTextFile(DataFile("expected/text_" + tag + ".txt"), text);
      WriteTextFile(DataFile("expected/list_" + tag + ".txt"), entryLines);
      WriteTextFile(DataFile("expected/body_" + tag + ".txt"), bodyText);
    }
    TearDownDatabases();
  }

  ProgramResult Export(const std::string& format, const std::string& out, const std::string& options) {
    return RunProgram({NN_RTEXPORT, "long.nsf", "--formula", "SELECT @All", "--to", format, DataFile(out),
                       "--fields", "Size, Text, List, Body", "--options", options},
                      DataDir());
  }
};

TEST_F(ExportLongValuesTest, ValuesOfAnyLengthComeOutWhole) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  MakeDocuments({std::begin(kSizes), std::end(kSizes)});
  struct Row {
    const char* format;
    const char* out;
    const char* options;
  };
  const Row rows[] = {
      {"json", "long.json", "Charset=UTF-8"},
      {"csv", "uncut.csv", "Charset=UTF-8 FieldTitles=Yes CSVFieldSizeLimit=No"},
      // The spreadsheet rule: rendered rich text is cut at the limit.
      {"csv", "cut.csv", "Charset=UTF-8 FieldTitles=Yes"},
  };
  std::vector<std::string> check = {"python3", NN_LONG_VALUES_CHECK, "cells", DataFile("expected")};
  std::string expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + row.options);
    ProgramResult r = Export(row.format, row.out, row.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("do not fit"), std::string::npos) << r.err;
    check.push_back(std::string(row.format) + ":" + DataFile(row.out));
    for (std::size_t size : kSizes) {
      const std::string line = std::string(row.out) + " " + std::to_string(size);
      expected += line + " Text whole\n" + line + " List whole\n" + line + " Body " +
                  (std::string(row.out) == "cut.csv" ? "cut" : "whole") + "\n";
    }
  }
  ProgramResult verdicts = RunProgram(check, DataDir());
  EXPECT_EQ(verdicts.out, expected) << verdicts.err;
}

// A cut the caller asked to hear of, and a value the writer cannot deliver
// whole (its output buffer not drained: OutputToEvent=No), fail the run:
// one line on standard error, exit 1, and no file left.
TEST_F(ExportLongValuesTest, ACutOrAFullBufferFailsTheRunAndLeavesNoFile) {
  MakeDocuments({70000});
  struct Row {
    const char* format;
    const char* out;
    const char* options;
    const char* line;
  };
  const Row rows[] = {
      {"csv", "raise.csv", "RaiseErrorOnFieldSizeLimit=Yes", "CSV field size limit exceeded - field truncated"},
      {"json", "full.json", "OutputToEvent=No", "does not fit the writer's output buffer"},
      {"csv", "full.csv", "OutputToEvent=No CSVFieldSizeLimit=No", "does not fit the writer's output buffer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    ProgramResult r = Export(row.format, row.out, row.options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(row.line), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(DataFile(row.out)));
  }
}

}  // namespace
}  // namespace nntest
