// The corpus database the collection exports are checked over: a note per
// Body item of the corpus (its pieces as Body, a Subject, Categories cycled
// over three values) beside a default form "Memo" whose body is the field
// Body, and kit notes (category "Kit") with document links to each other,
// an attachment, a JPEG and a PNG. Made as dataDir/corpus.nsf, closed.
#pragma once

#include "collection_kit.h"

#include "collection/epub_pictures.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/directory_fixture.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nntest {

// Categories for the built notes, cycled.
constexpr char kCorpusCategories[] = R"PY(
import json, sys
doc = json.load(open(sys.argv[1]))
for i, n in enumerate(doc['notes']):
    n['items'].append({'name': 'Categories', 'type': 'text', 'value': ['Zeta', 'alpha', 'Mid'][i % 3]})
json.dump(doc, open(sys.argv[2], 'w'))
print(len(doc['notes']))
)PY";

// A kit note with a Subject, Categories and the Body records.
inline UNID CorpusKitNote(DBHANDLE db, const std::string& subject, const CdBuilder& body,
                          const std::vector<std::pair<std::string, std::string>>& files = {}) {
  NOTEHANDLE note = NULLHANDLE;
  EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
  NSFItemSetText(note, "Form", "Memo", MAXWORD);
  NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
  NSFItemSetText(note, "Categories", "Kit", MAXWORD);
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(NSFNoteAttachMemory(note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
  }
  const std::string v = body.ItemValue();
  EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
            NOERROR);
  return StoreAndClose(note);
}

// Builds dataDir/corpus.nsf (fatal failures stop the caller's test).
inline void BuildCorpusCollection(const std::string& dataDir) {
  constexpr DWORD kPlain = 0x0A000001;
  const auto file = [&](const std::string& name) { return dataDir + "/" + name; };
  ::setenv("NN_NDB", NN_NDB, 1);
  ProgramResult built = RunProgram({"python3", NN_EXPORT_CHECK, "build", CdCorpusDir(), file("corpus.json")}, dataDir);
  ASSERT_EQ(built.status, 0) << built.err;
  std::ofstream(file("categories.py")) << kCorpusCategories;
  ASSERT_EQ(RunProgram({"python3", file("categories.py"), file("corpus.json"), file("book.json")}, dataDir).status, 0);
  ASSERT_EQ(RunNdb({"import", "corpus.nsf", file("book.json")}, dataDir).status, 0);

  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("corpus.nsf", &db), NOERROR);
  // The form every note renders through: its body is the field Body.
  CdBuilder form;
  form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", kPlain));
  MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
  // Kit notes: links to each other, an attachment, a JPEG and a PNG.
  CdBuilder first;
  first.PabDef(1).PabRef(1).Text(kPlain, "Kit one with a picture");
  first.Paragraph().Graphic(20, 10).Image(2, 20, 10, SolidGreyJpeg(20, 10, 90));
  const UNID one = CorpusKitNote(db, "Kit one", first);
  std::ofstream(file("png.py"))
      << "import struct, sys, zlib\n"
         "def c(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
         "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + c(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 0, 0, 0, 0))"
         " + c(b'IDAT', zlib.compress(b'\\x00\\x80\\x80\\x00\\x80\\x80')) + c(b'IEND', b''))\n";
  EXPECT_EQ(RunProgram({"python3", file("png.py"), file("p.png")}, dataDir).status, 0);
  using namespace std::string_literals;
  CdBuilder second;
  second.PabDef(1).PabRef(1).Text(kPlain, "Kit two links back ");
  LinkTo(second, db, one);
  second.Paragraph().Graphic(2, 2).Image(3, 2, 2, ReadBinaryFile(file("p.png")));
  second.Paragraph().HotspotBegin(4, 0, "notes.txt\0notes.txt\0"s).Text(kPlain, "notes").HotspotEnd();
  const UNID two = CorpusKitNote(db, "Kit two", second, {{"notes.txt", "attached notes"}});
  CdBuilder third;
  third.PabDef(1).PabRef(1).Text(kPlain, "Kit three links to two ");
  LinkTo(third, db, two);
  CorpusKitNote(db, "Kit three", third);
  NSFDbClose(db);
}

// The longest text record of a stored Body (canonical records after the
// type word), as UTF-8; fields tells whether the Body holds field records.
inline std::string LongestText(const std::vector<std::string>& values, bool* fields) {
  std::string longest;
  *fields = false;
  for (const std::string& v : values) {
    for (std::size_t at = 2; at + 2 <= v.size();) {
      const auto b = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
      const WORD sig = static_cast<WORD>(b(at) | b(at + 1) << 8);
      std::size_t header = 2, length = sig >> 8;
      if ((sig & 0xFF00) == 0xFF00) {
        if (at + 4 > v.size()) break;
        header = 4;
        length = b(at + 2) | b(at + 3) << 8;
      } else if ((sig & 0xFF00) == 0) {
        if (at + 6 > v.size()) break;
        header = 6;
        length = b(at + 2) | b(at + 3) << 8 | static_cast<std::size_t>(b(at + 4)) << 16 |
                 static_cast<std::size_t>(b(at + 5)) << 24;
      }
      if (length < header || at + length > v.size()) break;
      if (sig == 0xFF85 && length > 8 && length - 8 > longest.size()) longest = v.substr(at + 8, length - 8);
      if (sig == 0xFF8A) *fields = true;
      at += length + (length & 1);
    }
  }
  return nn::LmbcsToUtf8(longest);
}

// A run of at least 12 letters, digits and blanks from the text (up to 24
// of them, blanks collapsed), "" when it has none.
inline std::string Probe(const std::string& text) {
  std::string best, run;
  for (char c : text + '\x01') {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ') {
      if (!(c == ' ' && (run.empty() || run.back() == ' '))) run += c;
    } else {
      while (!run.empty() && run.back() == ' ') run.pop_back();
      if (run.size() > best.size()) best = run;
      run.clear();
    }
  }
  if (best.size() < 12) return "";
  best.resize(std::min<std::size_t>(best.size(), 24));
  while (!best.empty() && best.back() == ' ') best.pop_back();
  return best;
}

// The hrefs of a file that name document files (prefix, "_", 32 digits).
inline std::vector<std::string> DocumentLinks(const std::string& text, const std::string& prefix) {
  std::vector<std::string> unids;
  const std::string start = "href=\"" + prefix + "_";
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    const std::string unid = text.substr(at + start.size(), 32);
    if (unid.find_first_not_of("0123456789ABCDEF") == std::string::npos && unid.size() == 32) unids.push_back(unid);
  }
  return unids;
}

// The documents of corpus.nsf in the collection's order under options (as
// rtexport "--to list" walks them), each as its category and title
// (documents of equal titles may stand in either order, so they are
// compared by these), and that key by UNID.
inline void ReadCollectionOrder(const std::string& dataDir, const std::string& options,
                                std::vector<std::string>* order, std::map<std::string, std::string>* keyOf) {
  ProgramResult list =
      RunProgram({NN_RTEXPORT, "corpus.nsf", "--formula", "SELECT @All", "--to", "list", "-", "--options", options},
                 dataDir);
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream rows(list.out);
  for (std::string row; std::getline(rows, row);) {
    if (std::count(row.begin(), row.end(), '\t') != 5) continue;  // a log line
    const std::size_t tab = row.find('\t', row.find('\t') + 1);
    const std::string key = row.substr(tab + 34);
    order->push_back(key);
    (*keyOf)[row.substr(tab + 1, 32)] = key;
  }
}

}  // namespace nntest
