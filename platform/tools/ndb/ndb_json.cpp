// JSON import and export of notes for the ndb tool.
//
// Import runs in two stages: every note and item is turned into stored
// bytes first (any fault is reported naming the note and item, nothing
// written yet), then the notes are stored one by one; a failure there
// deletes the notes already stored, and the database when the import made
// it.
#include "ndb_json.h"

#include "ndb_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

using nlohmann::json;

namespace ndb {
namespace {

// Everything about an attachment that can be settled without a database. The one gap is the object
// ID in the header, which AppendAttachment fills in once the object has been allocated.
struct PlannedAttachment {
  std::vector<BYTE> contents;
  FILEOBJECT object{};
  std::string storedName;
};

// An item ready to append. For an attachment the data stays empty and the nested member is used
// instead, because its stored value depends on an object that does not exist yet.
struct PlannedItem {
  std::string name;
  WORD flags = 0;
  WORD type = 0;
  std::vector<BYTE> data;  // without the type word
  bool isAttachment = false;
  PlannedAttachment attachment;
};

// The UNID means something only when hasUnid is set; otherwise Store leaves the note the identity
// that its creation gave it.
struct PlannedNote {
  WORD noteClass = NOTE_CLASS_DOCUMENT;
  bool hasUnid = false;
  UNID unid{};
  std::vector<PlannedItem> items;
};

// -- reading ---------------------------------------------------------------

class Context {
 public:
  // Takes the note's index from zero; messages count from one, so index 2 with item Subject reads
  // "note 3 item 'Subject': ...". An empty item name leaves the item part out, for faults of the
  // note itself.
  Context(std::size_t note, std::string item) : note_(note), item_(std::move(item)) {}
  [[noreturn]] void Fail(const std::string& message) const {
    throw InputError("note " + std::to_string(note_ + 1) + (item_.empty() ? "" : " item '" + item_ + "'") + ": " +
                     message);
  }

 private:
  std::size_t note_;
  std::string item_;
};

// Callers pass a null JSON value for a missing key, so absence is reported here in the same words
// as a wrong type.
std::string Text(const Context& c, const json& v, const char* what) {
  if (!v.is_string()) c.Fail(std::string(what) + " must be a string");
  return v.get<std::string>();
}

std::vector<BYTE> Bytes(const Context& c, const json& v, const char* what) {
  std::vector<BYTE> out;
  if (!v.is_string() || !Base64Decode(v.get<std::string>(), &out)) c.Fail(std::string(what) + " must be base64");
  return out;
}

// Text or "<key>Base64" for the bytes of a field.
std::vector<BYTE> TextOrBase64(const Context& c, const json& obj, const std::string& key) {
  // The Base64 key wins when both are present, and its absence together with the plain key means
  // an empty field, not an error. PutBytes writes the same pair of keys on export.
  if (obj.contains(key + "Base64")) return Bytes(c, obj[key + "Base64"], (key + "Base64").c_str());
  if (!obj.contains(key)) return {};
  std::string s = Text(c, obj[key], key.c_str());
  return std::vector<BYTE>(s.begin(), s.end());
}

TIMEDATE Time(const Context& c, const json& v) {
  TIMEDATE t;
  if (!v.is_string() || !TimeFromJson(v.get<std::string>(), &t)) c.Fail("not a time: " + v.dump());
  return t;
}

WORD WordField(const Context& c, const json& obj, const char* key, WORD fallback) {
  if (!obj.contains(key)) return fallback;
  const json& v = obj[key];
  // Negative numbers, fractions and strings are all refused, as is 65536; 65535 is the last value
  // accepted. A WORD placed in the JSON by this program counts as unsigned too, so exported fields
  // pass.
  if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFF) c.Fail(std::string(key) + " must be 0..65535");
  return static_cast<WORD>(v.get<unsigned long long>());
}

// Takes the records from a file or from base64 in the value, with the file preferred when both are
// given. A relative path is resolved against baseDir, and a read error is raised again with the
// note and item in front.
std::vector<BYTE> RichText(const Context& c, const json& item, const std::string& baseDir) {
  std::vector<BYTE> records;
  if (item.contains("file")) {
    std::string path = Text(c, item["file"], "file");
    if (!path.empty() && path[0] != '/') path = baseDir + "/" + path;
    try {
      records = ReadFileBytes(path);
    } catch (const InputError& e) {
      c.Fail(e.what());
    }
    // A .cd file written with its type word (as an item's export writes
    // it) holds the same records after that word.
    const DWORD start = nn::CdFileRecordsStart(records.data(), static_cast<DWORD>(records.size()));
    // Only the file form may carry the leading type word. An inline value must start directly at
    // its first record, which is how ExportItem writes it.
    records.erase(records.begin(), records.begin() + start);
  } else {
    records = Bytes(c, item.value("value", json()), "value");
  }
  if (records.size() > 0xFFFFFFF0u) c.Fail("rich text too long");
  // The callback does nothing: the walk is made only for its status, so broken records stop the
  // import here, while nothing has been stored.
  if (nn::EnumCompositeRecords(records.data(), static_cast<DWORD>(records.size()),
                               [](char*, WORD, DWORD, void*) -> STATUS { return NOERROR; }, nullptr) != NOERROR) {
    c.Fail("malformed rich-text records");
  }
  return records;
}

// Builds the stored value as the fixed header in its on-disk form, followed by boundary, headers
// and body without separators. The reader splits them again by the two lengths in the header, and
// the body is whatever remains.
std::vector<BYTE> MimePart(const Context& c, const json& v) {
  if (!v.is_object()) c.Fail("a mime value is an object");
  std::vector<BYTE> boundary = TextOrBase64(c, v, "boundary");
  std::vector<BYTE> headers = TextOrBase64(c, v, "headers");
  std::vector<BYTE> body = TextOrBase64(c, v, "body");
  std::size_t total = boundary.size() + headers.size() + body.size();
  // The sum has to fit the WORD that holds the byte count; as both part lengths are no larger than
  // the sum, this one test covers their casts as well.
  if (total > 0xFFFF) c.Fail("mime part longer than 65535 bytes");
  MIME_PART part{};
  part.wVersion = WordField(c, v, "version", 2);
  part.dwFlags = (boundary.empty() ? 0 : MIME_PART_HAS_BOUNDARY) | (headers.empty() ? 0 : MIME_PART_HAS_HEADERS);
  // Explicit flags replace the derived ones entirely. Export writes them out, so a part whose
  // flags disagree with its contents still comes back unchanged.
  if (v.contains("flags")) {
    if (!v["flags"].is_number_unsigned()) c.Fail("flags must be a number");
    part.dwFlags = v["flags"].get<DWORD>();
  }
  WORD partType = WordField(c, v, "partType", MIME_PART_BODY);
  if (partType > 0xFF) c.Fail("partType must be 0..255");
  part.cPartType = static_cast<BYTE>(partType);
  // Counts the bytes after the header only. With a boundary of 10, headers of 200 and a body of
  // 1000 it is 1210, and MimeValue insists on the same relation when it reads.
  part.wByteCount = static_cast<WORD>(total);
  part.wBoundaryLen = static_cast<WORD>(boundary.size());
  part.wHeadersLen = static_cast<WORD>(headers.size());
  std::vector<BYTE> out(ODS_MIME_PART_SIZE);
  void* dst = out.data();
  ODSWriteMemory(&dst, _MIME_PART, &part, 1);
  out.insert(out.end(), boundary.begin(), boundary.end());
  out.insert(out.end(), headers.begin(), headers.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Reads the contents and fills the file header while still planning, so a missing file is found
// before the database is opened. Contents come from "file" when that key is present, otherwise
// from "base64".
PlannedAttachment Attachment(const Context& c, const json& v, const std::string& baseDir) {
  if (!v.is_object()) c.Fail("an attachment value is an object");
  PlannedAttachment a;
  a.storedName = nn::Utf8ToLmbcs(Text(c, v.value("name", json()), "name"));
  // The length is measured after conversion to LMBCS, because that is the text stored behind the
  // header and counted in FileNameLength.
  if (a.storedName.empty() || a.storedName.size() > 0xFFFF) c.Fail("attachment name must not be empty");
  if (v.contains("file")) {
    std::string path = Text(c, v["file"], "file");
    if (!path.empty() && path[0] != '/') path = baseDir + "/" + path;
    try {
      a.contents = ReadFileBytes(path);
    } catch (const InputError& e) {
      c.Fail(e.what());
    }
  } else {
    a.contents = Bytes(c, v.value("base64", json()), "base64");
  }
  if (a.contents.size() > 0x7FFFFFFF) c.Fail("attachment too large");
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  a.object.Header.ObjectType = OBJECT_FILE;
  a.object.FileNameLength = static_cast<WORD>(a.storedName.size());
  a.object.HostType = WordField(c, v, "hostType", HOST_MSDOS);
  a.object.CompressionType = WordField(c, v, "compression", 0);
  a.object.FileAttributes = WordField(c, v, "attributes", 0);
  a.object.Flags = WordField(c, v, "fileFlags", 0);
  a.object.FileSize = static_cast<DWORD>(a.contents.size());
  // Without times in the JSON both stamps get the same moment, read once above, so creation and
  // modification agree.
  a.object.FileCreated = v.contains("created") ? Time(c, v["created"]) : now;
  a.object.FileModified = v.contains("modified") ? Time(c, v["modified"]) : now;
  return a;
}

// Formula source (UTF-8) compiled into the stored form, padded to even.
std::vector<BYTE> CompiledFormula(const Context& c, const std::string& source) {
  std::string text = nn::Utf8ToLmbcs(source);
  // This bound comes before the cast of the length to WORD in the compile call.
  if (text.size() > MAXFORMULATEXT) c.Fail("formula too long");
  FORMULAHANDLE h = NULLHANDLE;
  WORD length = 0, line = 0, column = 0;
  STATUS err = NOERROR;
  STATUS s = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &h, &length, &err, &line,
                               &column, nullptr, nullptr);
  if (s != NOERROR) {
    char why[128];
    OSLoadString(NULLHANDLE, s, why, sizeof why);
    c.Fail("formula does not compile at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": " + why);
  }
  // The compiled bytes live in a platform handle; they are copied out while it is locked, and the
  // handle is freed before returning, so the caller owns plain memory.
  const auto* p = static_cast<const BYTE*>(OSLockObject(h));
  std::vector<BYTE> out(p, p + length);
  OSUnlockObject(h);
  OSMemFree(h);
  // The pad byte becomes part of the stored value. On export, a formula stored with an odd length
  // therefore fails the byte comparison in ExportItem and goes out as raw.
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

// Decides the default flags only: these kinds become summary items unless the item gives its own
// "flags". Formula, rich text, mime, noteref and raw items start with no flags.
bool IsSummaryKind(const std::string& kind) {
  return kind == "text" || kind == "textlist" || kind == "number" || kind == "numberlist" || kind == "time" ||
         kind == "timelist";
}

// Turns one JSON item into stored bytes or throws an InputError. It needs no database, and
// ExportItem relies on that by calling it to test whether a readable form gives back the original
// bytes.
PlannedItem PlanItem(std::size_t noteIndex, const json& item, const std::string& baseDir) {
  // Two contexts are needed because the item's name is not known until the item has proved to be
  // an object; later faults can then name it.
  Context c0(noteIndex, "");
  if (!item.is_object()) c0.Fail("an item is an object");
  std::string name = item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : "";
  Context c(noteIndex, name);
  if (name.empty() || name.size() > 255) c.Fail("item name must be 1 to 255 characters");
  std::string kind = Text(c, item.value("type", json()), "type");
  PlannedItem p;
  p.name = nn::Utf8ToLmbcs(name);
  // With a missing value this holds a null JSON value, which the branches refuse by their own type
  // checks. The result of the conditional is a temporary, kept alive by the reference to the end
  // of the function.
  const json& v = item.contains("value") ? item["value"] : json();
  if (kind == "text") {
    p.type = TYPE_TEXT;
    std::string s = nn::Utf8ToLmbcs(Text(c, v, "value"));
    p.data.assign(s.begin(), s.end());
  } else if (kind == "textlist") {
    if (!v.is_array()) c.Fail("a textlist value is an array of strings");
    std::vector<std::string> entries;
    for (const json& e : v) entries.push_back(nn::Utf8ToLmbcs(Text(c, e, "entry")));
    p.type = TYPE_TEXT_LIST;
    if (!nn::EncodeTextList(entries, &p.data)) c.Fail("text list too long");
  } else if (kind == "number") {
    if (!v.is_number()) c.Fail("value must be a number");
    p.type = TYPE_NUMBER;
    p.data = nn::EncodeNumber(v.get<double>());
  } else if (kind == "numberlist") {
    if (!v.is_array() || v.size() > 0xFFFF) c.Fail("a numberlist value is an array of numbers");
    std::vector<NUMBER> numbers;
    for (const json& e : v) {
      if (!e.is_number()) c.Fail("entry " + e.dump() + " is not a number");
      numbers.push_back(e.get<double>());
    }
    p.type = TYPE_NUMBER_RANGE;
    p.data = nn::EncodeNumbers(numbers);
  } else if (kind == "time") {
    p.type = TYPE_TIME;
    p.data = nn::EncodeTime(Time(c, v));
  } else if (kind == "timelist") {
    if (!v.is_array() || v.size() > 0xFFFF) c.Fail("a timelist value is an array of times");
    std::vector<TIMEDATE> times;
    for (const json& e : v) times.push_back(Time(c, e));
    p.type = TYPE_TIME_RANGE;
    p.data = nn::EncodeTimes(times);
  } else if (kind == "noteref") {
    // A response's parent: one UNID text, or a list of them.
    json list = v.is_string() ? json::array({v}) : v;
    // An empty list is refused, and the upper limit is what the two-byte count in front of the
    // UNIDs can express.
    if (!list.is_array() || list.empty() || list.size() > 0xFFFF) c.Fail("a noteref value is a UNID or an array of UNIDs");
    p.type = TYPE_NOTEREF_LIST;
    p.data.assign(2, 0);
    // The count is written low byte first: 300 entries give the bytes 44 and 1, since 300 = 1 *
    // 256 + 44. The UNIDs follow directly, as the export branch expects.
    p.data[0] = static_cast<BYTE>(list.size() & 0xFF);
    p.data[1] = static_cast<BYTE>(list.size() >> 8);
    for (const json& e : list) {
      std::string text = Text(c, e, "noteref entry");
      UNID unid;
      if (text.size() != 32 || !TextToUnid(text.c_str(), &unid)) c.Fail("noteref entry must be 32 hex digits");
      const auto* b = reinterpret_cast<const BYTE*>(&unid);
      p.data.insert(p.data.end(), b, b + sizeof unid);
    }
  } else if (kind == "richtext") {
    p.type = TYPE_COMPOSITE;
    p.data = RichText(c, item, baseDir);
  } else if (kind == "mime") {
    p.type = TYPE_MIME_PART;
    p.data = MimePart(c, v);
  } else if (kind == "attachment") {
    p.type = TYPE_OBJECT;
    p.isAttachment = true;
    p.attachment = Attachment(c, v, baseDir);
  } else if (kind == "formula") {
    p.type = TYPE_FORMULA;
    p.data = CompiledFormula(c, Text(c, v, "value"));
  } else if (kind == "raw") {
    p.type = WordField(c, item, "typeWord", 0);
    // WordField has already replaced a missing key by 0, which could also be written on purpose,
    // so presence is tested separately.
    if (!item.contains("typeWord")) c.Fail("a raw item needs typeWord");
    p.data = Bytes(c, v, "value");
  } else {
    c.Fail("unknown type '" + kind + "'");
  }
  // This default applies only when the item has no "flags" key. Exported items carry theirs, so an
  // import of an export does not depend on it.
  WORD fallback = IsSummaryKind(kind) ? ITEM_SUMMARY : p.isAttachment ? ATTACHMENT_ITEM_FLAGS : 0;
  p.flags = WordField(c, item, "flags", fallback);
  return p;
}

// The first stage for the whole document: it returns every note ready to store or throws at the
// first fault. A document without "notes" gives an empty plan, and a note without "items" is
// allowed.
std::vector<PlannedNote> Plan(const json& doc, const std::string& baseDir) {
  if (!doc.is_object()) throw InputError("the document must be a JSON object");
  const json& notes = doc.contains("notes") ? doc["notes"] : json::array();
  if (!notes.is_array()) throw InputError("notes must be an array");
  std::vector<PlannedNote> out;
  std::set<std::string> unids;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const json& n = notes[i];
    Context c(i, "");
    if (!n.is_object()) c.Fail("a note is an object");
    PlannedNote p;
    p.noteClass = WordField(c, n, "class", NOTE_CLASS_DOCUMENT);
    // A class of 0, or one with bits only outside the mask of note classes, is refused; a note
    // without the key is a document.
    if ((p.noteClass & NOTE_CLASS_ALL) == 0) c.Fail("class must name a note class");
    if (n.contains("unid")) {
      std::string text = Text(c, n["unid"], "unid");
      if (text.size() != 32 || !TextToUnid(text.c_str(), &p.unid)) c.Fail("unid must be 32 hex digits");
      char canonical[UNID_TEXT_SIZE];
      UnidToText(&p.unid, canonical);
      // Duplicates are compared in the text that UnidToText makes, so two spellings that decode to
      // the same UNID are caught although the input strings differ.
      if (!unids.insert(canonical).second) c.Fail("unid " + text + " appears twice");
      p.hasUnid = true;
    }
    if (n.contains("form")) {
      std::string form = Text(c, n["form"], "form");
      // The "form" key is a short way to write a Form text item, and it is placed ahead of the
      // note's other items.
      p.items.push_back({"Form", ITEM_SUMMARY, TYPE_TEXT, std::vector<BYTE>(form.begin(), form.end()), false, {}});
    }
    const json& items = n.contains("items") ? n["items"] : json::array();
    if (!items.is_array()) c.Fail("items must be an array");
    for (const json& item : items) p.items.push_back(PlanItem(i, item, baseDir));
    out.push_back(std::move(p));
  }
  return out;
}

// -- writing -----------------------------------------------------------------

// Appends an attachment item; the object made for it lands in *objects so
// that a note that fails to store can free it.
void AppendAttachment(DBHANDLE db, NOTEHANDLE note, const PlannedItem& item, std::vector<DWORD>* objects) {
  const PlannedAttachment& a = item.attachment;
  DWORD objectId = 0;
  Check(NSFDbAllocObject(db, static_cast<DWORD>(a.contents.size()), NOTE_CLASS_DOCUMENT, 0, &objectId),
        "attachment " + a.storedName);
  // The ID is recorded straight after the allocation, before any step that can fail, so Store can
  // free the object whichever later step goes wrong.
  objects->push_back(objectId);
  DHANDLE buffer;
  STATUS s = OSMemAlloc(0, static_cast<DWORD>(a.contents.size()), &buffer);
  if (s == NOERROR) {
    if (!a.contents.empty()) std::memcpy(OSLockObject(buffer), a.contents.data(), a.contents.size());
    OSUnlockObject(buffer);
    s = NSFDbWriteObject(db, objectId, buffer, 0, static_cast<DWORD>(a.contents.size()));
    OSMemFree(buffer);
  }
  FILEOBJECT fo = a.object;
  // This links the item to its contents: the object holds the file's bytes, while the item holds
  // only the header with the object's ID and the name.
  fo.Header.RRV = objectId;
  std::vector<BYTE> data(ODS_FILEOBJECT_SIZE);
  void* dst = data.data();
  ODSWriteMemory(&dst, _FILEOBJECT, &fo, 1);
  // The name follows the header without a closing zero; its length is known from FileNameLength.
  data.insert(data.end(), a.storedName.begin(), a.storedName.end());
  if (s == NOERROR) {
    s = NSFItemAppend(note, item.flags, item.name.c_str(), static_cast<WORD>(item.name.size()), TYPE_OBJECT,
                      data.data(), static_cast<DWORD>(data.size()));
  }
  // Failures of the memory allocation, the write and the append all arrive here in one status,
  // after the buffer has been released, so throwing does not leak it.
  Check(s, "attachment " + a.storedName);
}

// Builds one note in memory and stores it with the final update. Until that update succeeds, the
// attachment objects belong to no stored note, which is why this function keeps their IDs.
NOTEID Store(DBHANDLE db, const PlannedNote& p) {
  NOTEHANDLE note;
  Check(NSFNoteCreate(db, &note), "note create");
  std::vector<DWORD> objects;
  try {
    NSFNoteSetInfo(note, _NOTE_CLASS, &p.noteClass);
    if (p.hasUnid) {
      // Only the two UNID parts of the originator ID are taken from the document; its other fields
      // are passed as zero.
      ORIGINATORID oid{};
      oid.File = p.unid.File;
      oid.Note = p.unid.Note;
      NSFNoteSetInfo(note, _NOTE_OID, &oid);
    }
    for (const PlannedItem& item : p.items) {
      if (item.isAttachment) {
        AppendAttachment(db, note, item, &objects);
        continue;
      }
      Check(NSFItemAppend(note, item.flags, item.name.c_str(), static_cast<WORD>(item.name.size()), item.type,
                          item.data.data(), static_cast<DWORD>(item.data.size())),
            "item " + item.name);
    }
    Check(NSFNoteUpdate(note, 0), "note update");
  } catch (...) {
    // The note is closed first, then the objects allocated for it are freed, and the error goes on
    // to ImportDocument, which undoes the notes stored earlier.
    NSFNoteClose(note);
    for (DWORD id : objects) NSFDbFreeObject(db, id);
    throw;
  }
  NOTEID id = 0;
  // Read after the update, because a new note gets its ID when it is stored.
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return id;
}

// -- export --------------------------------------------------------------------

std::string AsString(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

// Text stays legible in the JSON, and only bytes that are not valid UTF-8 go out as base64 under
// the longer key. Empty bytes are valid text and are written as an empty string.
void PutBytes(json* obj, const std::string& key, const std::vector<BYTE>& bytes) {
  std::string s = AsString(bytes);
  if (IsValidUtf8(s)) {
    (*obj)[key] = s;
  } else {
    (*obj)[key + "Base64"] = Base64Encode(bytes);
  }
}

// The fallback that can carry any item: the type word and the exact bytes, which PlanItem takes
// back without interpreting them.
json Raw(WORD type, const std::vector<BYTE>& data) {
  return json{{"type", "raw"}, {"typeWord", type}, {"value", Base64Encode(data)}};
}

json MimeValue(const std::vector<BYTE>& data, bool* ok) {
  *ok = false;
  // A value shorter than the fixed header cannot be decoded; with *ok still false, the caller
  // exports the item as raw.
  if (data.size() < ODS_MIME_PART_SIZE) return {};
  MIME_PART part;
  void* src = const_cast<BYTE*>(data.data());
  ODSReadMemory(&src, _MIME_PART, &part, 1);
  std::size_t rest = data.size() - ODS_MIME_PART_SIZE;
  std::size_t declared = static_cast<std::size_t>(part.wBoundaryLen) + part.wHeadersLen;
  // The lengths must account for the data exactly, or the pointer arithmetic below would leave the
  // buffer. Spare fields must be zero because the JSON has no key for them and MimePart writes
  // them as zero.
  if (declared > rest || part.wByteCount != rest || part.cSpare || part.wSpare || part.dwSpare) return {};
  const BYTE* p = data.data() + ODS_MIME_PART_SIZE;
  json v{{"version", part.wVersion}, {"flags", part.dwFlags}, {"partType", part.cPartType}};
  PutBytes(&v, "boundary", std::vector<BYTE>(p, p + part.wBoundaryLen));
  PutBytes(&v, "headers", std::vector<BYTE>(p + part.wBoundaryLen, p + declared));
  PutBytes(&v, "body", std::vector<BYTE>(p + declared, p + rest));
  *ok = true;
  return v;
}

json AttachmentValue(NOTEHANDLE note, BLOCKID item, bool* ok) {
  *ok = false;
  FILEOBJECT fo;
  std::string name;
  if (nn::ReadAttachmentInfo(note, item, &fo, &name) != NOERROR) return {};
  std::vector<BYTE> contents;
  // The contents arrive in pieces; the callback appends each to the vector handed over as context,
  // so the file ends up whole in memory.
  STATUS s = NSFNoteExtractWithCallback(
      note, item, nullptr, 0,
      [](const BYTE* b, DWORD n, void* ctx) -> STATUS {
        static_cast<std::vector<BYTE>*>(ctx)->insert(static_cast<std::vector<BYTE>*>(ctx)->end(), b, b + n);
        return NOERROR;
      },
      &contents);
  // The name is tested for a lossless trip through UTF-8 here because attachments are exempt from
  // the byte comparison in ExportItem. If it would change, the item goes out raw.
  if (s != NOERROR || nn::Utf8ToLmbcs(nn::LmbcsToUtf8(name)) != name) return {};
  *ok = true;
  return json{{"name", nn::LmbcsToUtf8(name)},
              {"base64", Base64Encode(contents)},
              {"hostType", fo.HostType},
              {"compression", fo.CompressionType},
              {"attributes", fo.FileAttributes},
              {"fileFlags", fo.Flags},
              {"created", TimeToJson(fo.FileCreated)},
              {"modified", TimeToJson(fo.FileModified)}};
}

// The item in its readable form when that imports back to the same bytes,
// else raw.
json ExportItem(NOTEHANDLE note, BLOCKID item, WORD type, const std::vector<BYTE>& data) {
  json out;
  std::vector<std::string> texts;
  std::vector<NUMBER> numbers;
  std::vector<NUMBER_PAIR> numberPairs;
  std::vector<TIMEDATE> times;
  std::vector<TIMEDATE_PAIR> timePairs;
  NUMBER n;
  TIMEDATE t;
  bool ok = true;
  switch (type) {
    case TYPE_TEXT:
      out = json{{"type", "text"}, {"value", nn::LmbcsToUtf8(AsString(data))}};
      break;
    case TYPE_TEXT_LIST:
      ok = nn::DecodeTextList(data.data(), data.size(), &texts);
      for (std::string& e : texts) e = nn::LmbcsToUtf8(e);
      if (ok) out = json{{"type", "textlist"}, {"value", texts}};
      break;
    case TYPE_NUMBER:
      // JSON has no notation for infinity or NaN, so such numbers are left to the raw form. The
      // same test guards each entry of a number list.
      ok = nn::DecodeNumber(data.data(), data.size(), &n) && std::isfinite(n);
      if (ok) out = json{{"type", "number"}, {"value", n}};
      break;
    case TYPE_NUMBER_RANGE:
      // A number list in the JSON has no way to write ranges, so a value containing pairs is
      // exported raw instead of losing them. Time lists are treated alike.
      ok = nn::DecodeNumbers(data.data(), data.size(), &numbers, &numberPairs) && numberPairs.empty() &&
           std::all_of(numbers.begin(), numbers.end(), [](NUMBER x) { return std::isfinite(x); });
      if (ok) out = json{{"type", "numberlist"}, {"value", numbers}};
      break;
    case TYPE_TIME:
      ok = nn::DecodeTime(data.data(), data.size(), &t);
      if (ok) out = json{{"type", "time"}, {"value", TimeToJson(t)}};
      break;
    case TYPE_TIME_RANGE: {
      ok = nn::DecodeTimes(data.data(), data.size(), &times, &timePairs) && timePairs.empty();
      json list = json::array();
      for (const TIMEDATE& x : times) list.push_back(TimeToJson(x));
      if (ok) out = json{{"type", "timelist"}, {"value", list}};
      break;
    }
    case TYPE_FORMULA: {
      DHANDLE text = NULLHANDLE;
      WORD length = 0;
      // Only a whole formula of our own form is decompiled; others go raw.
      ok = data.size() >= FORMULA_HEADER_SIZE && std::memcmp(data.data(), "NNF1", 4) == 0 &&
           FORMULA_HEADER_SIZE + static_cast<std::size_t>(data[4] | data[5] << 8) <= data.size() &&
           NSFFormulaDecompile(data.data(), FALSE, &text, &length) == NOERROR;
      if (ok) {
        std::string source(static_cast<const char*>(OSLockObject(text)), length);
        OSUnlockObject(text);
        OSMemFree(text);
        out = json{{"type", "formula"}, {"value", nn::LmbcsToUtf8(source)}};
      }
      break;
    }
    case TYPE_NOTEREF_LIST: {
      std::size_t count = data.size() >= 2 ? static_cast<std::size_t>(data[0] | data[1] << 8) : 0;
      // The size must fit the count exactly: three UNIDs of 16 bytes need 2 + 3 * 16 = 50 bytes.
      // The test also keeps the loop below inside the data, as it runs only while ok is set.
      ok = count > 0 && data.size() == 2 + count * sizeof(UNID);
      json list = json::array();
      for (std::size_t i = 0; ok && i < count; ++i) {
        UNID unid;
        std::memcpy(&unid, data.data() + 2 + i * sizeof(UNID), sizeof unid);
        char text[UNID_TEXT_SIZE];
        UnidToText(&unid, text);
        list.push_back(text);
      }
      if (ok) out = json{{"type", "noteref"}, {"value", list}};
      break;
    }
    case TYPE_COMPOSITE: out = json{{"type", "richtext"}, {"value", Base64Encode(data)}}; break;
    case TYPE_MIME_PART: out = json{{"type", "mime"}, {"value", MimeValue(data, &ok)}}; break;
    case TYPE_OBJECT: out = json{{"type", "attachment"}, {"value", AttachmentValue(note, item, &ok)}}; break;
    default: ok = false; break;
  }
  // Attachments are left out because PlanItem gives them no data to compare: their bytes contain
  // the ID of an object in this database, and an import allocates a new one.
  if (ok && type != TYPE_OBJECT) {
    // Readable forms must read back byte for byte.
    json probe = out;
    // PlanItem refuses an item without a name, and the real one is added only later by ExportNote;
    // the name has no influence on the bytes compared.
    probe["name"] = "x";
    try {
      PlannedItem back = PlanItem(0, probe, ".");
      ok = back.type == type && back.data == data;
    } catch (const InputError&) {
      ok = false;
    }
  }
  // Every doubt ends in the raw form, whether decoding failed, the readable form was refused by
  // PlanItem or it gave other bytes. A new readable kind therefore needs its branch in PlanItem as
  // well, or it will not be used.
  return ok ? out : Raw(type, data);
}

json ExportNote(NOTEHANDLE note) {
  ORIGINATORID oid;
  WORD noteClass = 0;
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
  UNID unid{oid.File, oid.Note};
  char unidText[UNID_TEXT_SIZE];
  UnidToText(&unid, unidText);
  json items = json::array();
  ForEachItem(note, [&](const ItemView& v) {
    const BYTE* p = static_cast<const BYTE*>(OSLockBlock(v.value));
    // The stored value begins with its two-byte type word, which is skipped because the type is
    // passed separately and planned items are kept without it. The copy lets the block be unlocked
    // before the item is converted.
    std::vector<BYTE> data(p + 2, p + v.length);
    OSUnlockBlock(v.value);
    json j = ExportItem(note, v.item, v.type, data);
    j["name"] = nn::LmbcsToUtf8(v.name);
    // Name and flags are added here for readable and raw items alike, so that an import restores
    // the flags instead of falling back on the defaults for the kind.
    j["flags"] = v.flags;
    items.push_back(std::move(j));
  });
  return json{{"unid", unidText}, {"class", noteClass}, {"items", std::move(items)}};
}

} // namespace

// Writes the document that ImportDocument reads, under the same keys. A nonzero note ID limits it
// to that note; zero takes notes of all classes, not only documents.
json ExportDatabase(DBHANDLE db, NOTEID only) {
  char info[NSF_INFO_SIZE], title[NSF_INFO_SIZE];
  Check(NSFDbInfoGet(db, info), "database information");
  NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title);
  DBREPLICAINFO replica;
  Check(NSFDbReplicaInfoGet(db, &replica), "replica information");
  DBREPLICAID rid{{replica.ID.Innards[0], replica.ID.Innards[1]}};
  char replicaText[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&rid, replicaText);
  json notes = json::array();
  std::vector<NOTEID> ids;
  if (only != 0) {
    ids.push_back(only);
  } else {
    DHANDLE table;
    // No starting time is given, so the table covers the database as a whole and not just recent
    // changes.
    Check(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, nullptr, nullptr, &table), "note table");
    NOTEID id;
    // The IDs are copied out and the table destroyed before any note is opened, so a note that
    // fails to open does not leave the table allocated.
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
    IDDestroyTable(table);
  }
  for (NOTEID id : ids) {
    NOTEHANDLE note;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", id);
    // A single note that cannot be opened ends the export with an error that names it, rather than
    // giving a document with a gap.
    Check(NSFNoteOpen(db, id, 0, &note), std::string("note ") + hex);
    json j = ExportNote(note);
    NSFNoteClose(note);
    notes.push_back(std::move(j));
  }
  return json{{"title", nn::LmbcsToUtf8(title)}, {"replicaId", replicaText}, {"notes", std::move(notes)}};
}

std::size_t ImportDocument(const std::string& dbPath, const json& doc, const std::string& baseDir) {
  // Planning comes before the database is opened or created, so a faulty document changes nothing
  // on disk. Relative file names in it are resolved against baseDir.
  std::vector<PlannedNote> plan = Plan(doc, baseDir);
  DBHANDLE db = NULLHANDLE;
  bool created = false;
  // Title and replicaId are used only when the database has to be made; for one that opens they
  // are neither applied nor checked.
  if (NSFDbOpen(dbPath.c_str(), &db) != NOERROR) {
    std::string title = doc.contains("title") && doc["title"].is_string() ? doc["title"].get<std::string>() : "";
    DBID replica;
    const DBID* wanted = nullptr;
    // Without the key a null pointer goes to the create call, and no replica ID is asked for. With
    // it, the new database takes the ID from the document, as when an export is restored.
    if (doc.contains("replicaId")) {
      DBREPLICAID rid;
      if (!doc["replicaId"].is_string() || !TextToReplicaId(doc["replicaId"].get<std::string>().c_str(), &rid)) {
        throw InputError("replicaId must be 16 hex digits");
      }
      replica = {{rid.Innards[0], rid.Innards[1]}};
      wanted = &replica;
    }
    title = nn::Utf8ToLmbcs(title);
    Check(NSFDbCreateExtended(dbPath.c_str(), title.c_str(), wanted, FALSE), "create " + dbPath);
    created = true;
    Check(NSFDbOpen(dbPath.c_str(), &db), "open " + dbPath);
  }
  // All UNIDs are looked up before the first note is stored, so a clash found at the last note
  // costs no undoing. Duplicates within the document itself were already refused by Plan.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    NOTEID existing = 0;
    if (plan[i].hasUnid &&
        NSFDbGetNoteInfoByUNID(db, &plan[i].unid, &existing, nullptr, nullptr, nullptr) == NOERROR) {
      // This exit lies outside the try block below, so it has to close the database, and remove it
      // if new, before Fail throws.
      NSFDbClose(db);
      if (created) NSFDbDelete(dbPath.c_str());
      Context(i, "").Fail("a note with this unid is already in " + dbPath);
    }
  }
  // One transaction: deleting the notes stored so far after a failure
  // needs room of its own, which a full disk does not give, so a failed
  // import left notes behind that a rerun then doubled.
  std::size_t stored = 0;
  try {
    Check(NSFTransactionBegin(db, 0), "begin transaction on " + dbPath);
    for (const PlannedNote& p : plan) {
      Store(db, p);
      ++stored;
    }
    Check(NSFTransactionCommit(db, 0), "commit on " + dbPath);
  } catch (...) {
    // Rolling back removes the notes of this run from a database that existed before; one made by
    // this import is deleted altogether, after it has been closed.
    NSFTransactionRollback(db);
    NSFDbClose(db);
    if (created) NSFDbDelete(dbPath.c_str());
    throw;
  }
  NSFDbClose(db);
  // The count covers every note of the plan, views included, because any failure leaves by the
  // exception instead.
  return stored;
}

} // namespace ndb
