// The JSON and CSV exports over a small database: the input gives the field
// list, the options and the item values of one document (beside a fixed
// document with the corpus Body). Input: a mode byte (bits 0-1: Charset=
// unset, UTF-8, ISO-8859-1, or none of them and CSV), then field list,
// options and values separated by 0xFF; values are Subject, Tags (entries
// split at ';'), Amount (eight bytes as a number) and Body (stored rich
// text), separated by 0xFE.
//
// With Charset= unset or UTF-8 a finished JSON output must be valid UTF-8
// that a strict JSON parser accepts; with another set (its bytes are that
// set's) or in CSV only crashes and overruns count.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoCollection.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, char separator, std::size_t most) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (parts.size() + 1 < most) {
    const std::size_t cut = text.find(separator, at);
    if (cut == std::string::npos) break;
    parts.push_back(text.substr(at, cut - at));
    at = cut + 1;
  }
  parts.push_back(text.substr(at));
  return parts;
}

bool ValidUtf8(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n || (len == 2 && c < 0xC2) || c > 0xF4) return false;
    for (int k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

UNID Store(NOTEHANDLE note) {
  UNID unid{};
  if (NSFNoteUpdate(note, 0) != NOERROR) return unid;
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  unid.File = oid.File;
  unid.Note = oid.Note;
  return unid;
}

void Append(NurvoCollection* c, DBHANDLE db, const UNID& unid) {
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(db, &info);
  auto* entry = new nurvo_collection{};
  entry->Flags = kEntryDocument;
  std::memcpy(&entry->ReplicaId, &info.ID, sizeof entry->ReplicaId);
  entry->NoteUnid = unid;
  entry->Count = 1;
  c->AppendEntry(entry);
}

// The fixed document with the corpus Body, stored once.
UNID FixedDocument() {
  static const UNID unid = [] {
    NOTEHANDLE note = nnfuzz::NewNote();
    UNID u{};
    if (note == NULLHANDLE) return u;
    NSFItemSetText(note, "Subject", "fixed \"one\" <&>", MAXWORD);
    const std::string& body = nnfuzz::CorpusBody();
    nnfuzz::AppendRichText(note, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size());
    u = Store(note);
    NSFNoteClose(note);
    return u;
  }();
  return unid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1 || size > 20000) return 0;
  const int mode = data[0] & 3;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> parts = Split(input, '\xFF', 3);
  parts.resize(3);
  const std::string fields = parts[0].c_str();
  std::string options = parts[1].c_str();
  std::vector<std::string> values = Split(parts[2], '\xFE', 4);
  values.resize(4);

  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  NSFItemAppend(note, ITEM_SUMMARY, "Subject", MAXWORD, TYPE_TEXT, values[0].data(),
                static_cast<DWORD>(values[0].size() < 0xFFFF ? values[0].size() : 0xFFFF));
  std::vector<std::string> tags = Split(values[1], ';', 20);
  for (const std::string& tag : tags) {
    NSFItemAppendTextList(note, "Tags", tag.data(), static_cast<WORD>(tag.size() < 1000 ? tag.size() : 1000), TRUE);
  }
  if (values[2].size() >= sizeof(double)) {
    NSFItemAppend(note, ITEM_SUMMARY, "Amount", MAXWORD, TYPE_NUMBER, values[2].data(), sizeof(double));
  }
  nnfuzz::AppendRichText(note, "Body", reinterpret_cast<const uint8_t*>(values[3].data()), values[3].size());
  const UNID unid = Store(note);
  NSFNoteClose(note);

  DBHANDLE db = NULLHANDLE;
  {
    NOTEHANDLE probe = nnfuzz::NewNote();
    if (probe != NULLHANDLE) {
      NSFNoteGetInfo(probe, _NOTE_DB, &db);
      NSFNoteClose(probe);
    }
  }
  const char* charsets[] = {"", " Charset=UTF-8", " Charset=ISO-8859-1", " Charset=UTF-8"};
  options += charsets[mode];
  const bool json = mode != 3;
  {
    std::unique_ptr<NurvoCollection> c(new NurvoCollection(nnfuzz::Session()));
    if (db != NULLHANDLE && c->RegisterDatabase(db) != 0) {
      Append(c.get(), db, unid);
      Append(c.get(), db, FixedDocument());
      std::vector<char> buffer(NurvoCollection::kExportBufferSize + 64, '\x5A');
      if (json) {
        c->GenerateJSON(nullptr, fields.c_str(), options.c_str(), 0, buffer.data(), nullptr, nullptr);
      } else {
        c->GenerateCSV(nullptr, fields.c_str(), options.c_str(), 0, buffer.data(), nullptr, nullptr);
      }
      // Never a byte past the buffer.
      for (std::size_t i = NurvoCollection::kExportBufferSize; i < buffer.size(); ++i) {
        if (buffer[i] != '\x5A') std::abort();
      }
      const std::size_t n = strnlen(buffer.data(), NurvoCollection::kExportBufferSize);
      // A finished run (status 0) of UTF-8 output parses.
      if (json && mode != 2 && c->StatusWord == NOERROR && n > 0) {
        if (!ValidUtf8(buffer.data(), n)) std::abort();
        if (!nlohmann::json::accept(std::string(buffer.data(), n))) {
          std::fprintf(stderr, "not JSON: %.*s\n", static_cast<int>(n), buffer.data());
          std::abort();
        }
      }
    }
  }
  if (unid.Note.Innards[0] != 0 || unid.Note.Innards[1] != 0) {
    NOTEID id = 0;
    NOTEHANDLE stored = NULLHANDLE;
    UNID copy = unid;
    if (db != NULLHANDLE && NSFNoteOpenByUNID(db, &copy, 0, &stored) == NOERROR) {
      NSFNoteGetInfo(stored, _NOTE_ID, &id);
      NSFNoteClose(stored);
      NSFNoteDelete(db, id, 0);
    }
  }
  return 0;
}
