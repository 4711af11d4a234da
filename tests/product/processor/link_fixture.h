// Fixture of the document-link conversion tests: a database with one open
// note, its Body and $Links written from kit-built records, the settings
// block loaded from notes.ini, and the expected records of a converted
// link built independently of the code under test.
#pragma once

#include "processor/job_context.h"
#include "processor/link_rewrite.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/cd_dump.h"
#include "support/datadir.h"

#include <cstdio>
#include <string>
#include <vector>

namespace linktest {

// Fonts of the converted runs: face 1, 10 points; link style underlined blue.
constexpr DWORD kNormalFont = 0x0A000001;
constexpr DWORD kLinkFont = 0x0A040401;

// The target used throughout: replica R, view V, note N.
constexpr LinkTargetId kDocTarget = {{0x11112222, 0x33334444}, {1, 2, 3, 4}, {5, 6, 7, 8}};
constexpr LinkTargetId kViewTarget = {{0x11112222, 0x33334444}, {1, 2, 3, 4}, {0, 0, 0, 0}};
constexpr LinkTargetId kDbTarget = {{0x11112222, 0x33334444}, {0, 0, 0, 0}, {0, 0, 0, 0}};
constexpr LinkTargetId kNoViewTarget = {{0x11112222, 0x33334444}, {0, 0, 0, 0}, {5, 6, 7, 8}};
constexpr const char* kR = "3333444411112222";
constexpr const char* kV = "00000002000000010000000400000003";
constexpr const char* kN = "00000006000000050000000800000007";
constexpr const char* kMail1Hint = "CN=Mail1/O=Acme";

inline std::string Words(const LinkTargetId& t) {
  nntest::LeBytes b;
  for (DWORD w : t.Replica) b.D(w);
  for (DWORD w : t.View) b.D(w);
  for (DWORD w : t.Note) b.D(w);
  return b.str();
}

// A CDLINK2 with its $Links index and three terminated texts.
inline nntest::CdBuilder& Link2(nntest::CdBuilder& b, WORD index, const std::string& comment = "",
                                const std::string& hint = "", const std::string& anchor = "") {
  return b.Opaque(0xFF91, nntest::LeBytes().W(index).Str(comment).B(0).Str(hint).B(0).Str(anchor).B(0).str());
}

// A CDLINKEXPORT2 with the target inline.
inline nntest::CdBuilder& LinkExport2(nntest::CdBuilder& b, const LinkTargetId& t, const std::string& comment = "",
                                      const std::string& hint = "") {
  return b.Opaque(0xFF92, Words(t) + comment + std::string(1, '\0') + hint + std::string(1, '\0') + std::string(1, '\0'));
}

// The records a converted URL hotspot is made of, without its icon.
inline nntest::CdBuilder& HotspotBeginUrl(nntest::CdBuilder& b, const std::string& url) {
  return b.Add(0xFFAD, {{"Type", 11}, {"Flags", 0x1008}, {"DataLength", url.size() + 1}}, url + std::string(3, '\0'));
}
inline nntest::CdBuilder& ConvertedHotspot(nntest::CdBuilder& b, const std::string& caption, const std::string& url) {
  b.Text(kNormalFont, "");
  HotspotBeginUrl(b, url);
  b.Text(kLinkFont, caption);
  b.HotspotEnd(0x00AE);
  return b.Text(kNormalFont, "");
}

class LinkTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    const std::string path = DataFile("links.nsf");
    ASSERT_EQ(NSFDbCreate(path.c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen(path.c_str(), &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    NSFItemSetText(note_, "Subject", "Links", MAXWORD);
  }
  void TearDown() override {
    NurvoZKDeallocate(&job_);
    if (note_ != NULLHANDLE) NSFNoteClose(note_);
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  NOTEHANDLE note() const { return note_; }
  ZelkJobContext* job() { return &job_; }

  void LoadSettings() {
    LoadZelkSettings(&settings_, false);
    job_.Settings = &settings_;
  }
  ZelkSettings& settings() { return settings_; }

  // Body items from whole values (type word first).
  void SetBodyValues(const std::vector<std::string>& values) {
    NSFItemDelete(note_, "Body", MAXWORD);
    for (const std::string& v : values) {
      const WORD type = static_cast<WORD>(static_cast<BYTE>(v[0]) | static_cast<BYTE>(v[1]) << 8);
      ASSERT_EQ(NSFItemAppend(note_, 0, "Body", MAXWORD, type, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    }
  }
  void SetBody(const nntest::CdBuilder& b) { SetBodyValues({b.ItemValue()}); }

  std::vector<std::string> BodyValues() const {
    std::vector<std::string> out;
    BLOCKID item, value;
    DWORD length = 0;
    STATUS s = NSFItemInfo(note_, "Body", MAXWORD, &item, nullptr, &value, &length);
    while (s == NOERROR) {
      const char* p = static_cast<const char*>(OSLockBlock(value));
      out.emplace_back(p, length);
      OSUnlockBlock(value);
      s = NSFItemInfoNext(note_, item, "Body", MAXWORD, &item, nullptr, &value, &length);
    }
    return out;
  }
  // The records of all values, type words removed.
  std::string BodyStream() const {
    std::string out;
    for (const std::string& v : BodyValues()) out += v.substr(2);
    return out;
  }

  // $Links: type word, count, 40-byte entries; count may differ from the
  // entries given (a damaged item).
  void SetLinks(const std::vector<LinkTargetId>& links, int count = -1) {
    nntest::LeBytes b;
    b.W(count < 0 ? links.size() : static_cast<std::size_t>(count));
    std::string value = b.str();
    for (const LinkTargetId& t : links) value += Words(t);
    NSFItemDelete(note_, "$Links", MAXWORD);
    ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", MAXWORD, 7, value.data(), static_cast<DWORD>(value.size())), NOERROR);
  }

  STATUS Run() {
    LoadSettings();
    return replace_links_in_note(&job_, note_);
  }

  // The attachment of that stored name, its bytes; "" when there is none.
  std::string Attachment(const std::string& name) {
    BLOCKID item;
    FILEOBJECT object;
    if (nn::FindAttachment(note_, name.c_str(), &item, &object) != NOERROR) return "<missing>";
    std::string bytes;
    NSFNoteExtractWithCallback(
        note_, item, nullptr, 0,
        [](const BYTE* data, DWORD length, void* context) -> STATUS {
          static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
          return NOERROR;
        },
        &bytes);
    return bytes;
  }

 private:
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
  ZelkSettings settings_{};
  ZelkJobContext job_;
};

}  // namespace linktest
