// Fixture of the tests of message bodies: memos built from CD records, their
// attachments, the file export, and the part tree Python's email package
// reads.
#pragma once

#include "engine/mime/mime_fixture.h"

#include "mime/stored_mime.h"
#include "session/attachment_services.h"
#include "support/cd_builder.h"

#include "nnotes/nsfnote.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace nntest {

inline constexpr DWORD kPlain = 0x0A000001;

// n bytes of a seeded generator.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The MIME parts an item of the note stores, written out as text.
inline std::string StoredAsText(LSXLsiSession* session, NOTEHANDLE note, const char* name = "Body") {
  FILE* f = std::tmpfile();
  EXPECT_EQ(WriteMimePartsToFile(session, note, name, f), NOERROR);
  return StreamText(f);
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MimeBodyTest : public MimeTest {
 protected:
  static CdBuilder& Start(CdBuilder& b) { return b.PabDef(1).PabRef(1); }
  static CdBuilder& Para(CdBuilder& b, const std::string& utf8) {
    return b.Paragraph().Text(kPlain, nn::Utf8ToLmbcs(utf8));
  }
  // A file hotspot: stored name, then the display name when it differs.
  static CdBuilder& FileHotspot(CdBuilder& b, const std::string& stored, const std::string& display = "") {
    std::string data = nn::Utf8ToLmbcs(stored) + std::string(1, '\0');
    if (!display.empty()) data += nn::Utf8ToLmbcs(display) + std::string(1, '\0');
    return b.HotspotBegin(4, 0, data).Text(kPlain, "icon").HotspotEnd();
  }

  // A collapsible section: its hotspot (type 13), a bar of style 1 with
  // the title, and a paragraph of body text.
  static CdBuilder& Section(CdBuilder& b, const std::string& title, const std::string& body) {
    LeBytes bar;
    bar.D(0x10000000).D(kPlain).Str(title).B(0);
    b.HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, bar.str());
    return Para(b, body).HotspotEnd(0x00AE);
  }

  // A memo whose Body holds the records.
  NOTEHANDLE Memo(const CdBuilder& b) {
    NOTEHANDLE note = NewNote(false);
    SetText(note, "From", "ann@acme.example");
    SetText(note, "INetFrom", "ann@acme.example");
    SetText(note, "INetSendTo", "bob@acme.example");
    SetText(note, "Subject", "Body test");
    SetTime(note, "PostedDate", 1704445503);
    std::string value = b.Stream();
    AppendComposite(note, "Body", Bytes(value.begin(), value.end()));
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    return note;
  }
  void Attach(NOTEHANDLE note, const std::string& utf8Name, const std::string& bytes) {
    std::string name = nn::Utf8ToLmbcs(utf8Name);
    ASSERT_EQ(AttachBuffer(Db(), note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  }

  // The file export of the item's note into the data folder.
  std::string Export(NurvoRTItem* item, const std::string& options = "", const char* plainHeader = nullptr,
                     const std::string& file = "m.eml", const std::string& htmlOptions = "") {
    const std::string path = DataFile(file);
    item->ExportToMIME(path.c_str(), nullptr, plainHeader, "HTML", options.c_str(), 0, htmlOptions.c_str(), 0,
                       nullptr);
    return FileText(path);
  }
  // GenerateMIMEForRTItem into a stream of the test's own.
  std::string ToOwnStream(NurvoRTItem* item, const std::string& options = "", WORD* count = nullptr) {
    FILE* f = std::tmpfile();
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", options.c_str(), 0, "", 0, nullptr, nullptr, nullptr,
                                nullptr, f, count, nullptr);
    return StreamText(f);
  }

  // "path type" of every part, joined by ", ".
  static std::string Tree(const MimeProbeResult& r) { return r.Tree(); }
  static const nlohmann::json* Part(const MimeProbeResult& r, const std::string& type) { return r.Part(type); }
};

} // namespace nntest
