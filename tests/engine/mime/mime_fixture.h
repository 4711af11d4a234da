// Fixture of the MIME writer tests: a memo in the test database, an item
// bound to its Body, and the writer run into a string through each target.
#pragma once

#include "engine/item/item_fixture.h"
#include "support/directory_fixture.h"
#include "support/mime_probe.h"

#include "NurvoRTItem.h"
#include "support/md5_hex.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nntest {

// What a writer put into a temporary stream, from its start; the stream is
// closed.
inline std::string StreamText(FILE* f) {
  std::string text;
  std::rewind(f);
  char piece[4096];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) text.append(piece, n);
  std::fclose(f);
  return text;
}

// The directory of the MIME tests: people with and without an Internet
// address, groups with and without one, a group holding itself, two groups
// holding each other, and the mail server.
inline const char* const kMimeDirectory = R"({
  "title": "Acme directory",
  "people": [
    {"FullName": ["Ann Lee/Acme"], "ShortName": "alee", "InternetAddress": "ann.lee@acme.example"},
    {"FullName": ["Bob Ray/Acme"], "ShortName": "bray", "InternetAddress": "bob.ray@acme.example"},
    {"FullName": ["Dora Nomail/Acme"], "ShortName": "dnomail"},
    {"FullName": ["René Roe/Acme"], "ShortName": "rroe", "InternetAddress": "rene@acme.example"}
  ],
  "groups": [
    {"ListName": "Sales", "Members": ["CN=Ann Lee/O=Acme", "partner@other.example"],
     "InternetAddress": "sales@acme.example"},
    {"ListName": "Team No Mail!", "Members": ["CN=Bob Ray/O=Acme", "x@other.example"]},
    {"ListName": "Loop", "Members": ["Loop", "CN=Ann Lee/O=Acme"]},
    {"ListName": "CycleA", "Members": ["CycleB", "a@other.example"]},
    {"ListName": "CycleB", "Members": ["CycleA", "b@other.example"]}
  ],
  "servers": [
    {"ServerName": "Mail1/Acme", "SMTPFullHostDomain": "mail1.acme.example"}
  ]
})";

// A GIF of one pixel.
inline const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                              "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                              43);

class MimeTest : public ItemTest {
 protected:
  // names.nsf in the data directory, made from kMimeDirectory (or json).
  void MakeDirectory(const char* json = kMimeDirectory) {
    WriteTextFile(DataFile("directory.json"), json);
    ProgramResult r = RunNdb({"directory", "names.nsf", DataFile("directory.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void TearDown() override {
    item_.reset();
    ItemTest::TearDown();
  }

  // A stored memo with a blank rich-text Body.
  NOTEHANDLE NewMemo() {
    NOTEHANDLE note = NewNote(false);
    AppendComposite(note, "Body", BlankRecords());
    return note;
  }
  // Text items are given in UTF-8 and stored in the platform's set.
  static void SetText(NOTEHANDLE note, const char* name, const std::string& utf8) {
    std::string lmbcs = nn::Utf8ToLmbcs(utf8);
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, name, MAXWORD, TYPE_TEXT, lmbcs.data(),
                            static_cast<DWORD>(lmbcs.size())),
              NOERROR);
  }
  static void SetList(NOTEHANDLE note, const char* name, const std::vector<std::string>& utf8) {
    std::vector<std::string> entries;
    for (const std::string& e : utf8) entries.push_back(nn::Utf8ToLmbcs(e));
    std::vector<BYTE> value;
    ASSERT_TRUE(nn::EncodeTextList(entries, &value));
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, name, MAXWORD, TYPE_TEXT_LIST, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
  }
  static void SetTime(NOTEHANDLE note, const char* name, long long unixSeconds) {
    TIMEDATE t = nn::TimeDateFromUnix(unixSeconds, 0);
    std::vector<BYTE> value = nn::EncodeTime(t);
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, name, MAXWORD, TYPE_TIME, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
  }

  NurvoRTItem* Bind(NOTEHANDLE note) {
    item_ = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item_->ConnectBackend(note, "Body", 0), NOERROR);
    return item_.get();
  }

  // The writer into a caller's stream; the text it wrote.
  std::string ToStream(NurvoRTItem* item, const std::string& options = "", const std::string& htmlOptions = "") {
    FILE* f = std::tmpfile();
    item->ConvertToMIME("Body", nullptr, nullptr, "HTML", options.c_str(), 0, htmlOptions.c_str(), 0, nullptr, 0,
                        f);
    return StreamText(f);
  }
  // The writer into a caller's buffer without a host: the text it holds.
  std::string ToBuffer(NurvoRTItem* item, const std::string& options = "", DWORD capacity = 65000) {
    std::vector<char> buffer(capacity + 1, '\0');
    DWORD length = capacity;
    item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", options.c_str(), 0, "", 0, buffer.data(), &length, 1,
                             0, nullptr, nullptr, nullptr, nullptr, 0);
    return std::string(buffer.data(), length);
  }

  std::unique_ptr<NurvoRTItem> item_;
};

} // namespace nntest
