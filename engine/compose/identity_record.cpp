// BuildIdNameRecord and its writers (see identity_record.h).
#include "compose/identity_record.h"

#include "compose/record_writer.h"
#include "records/signatures.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kFields = 6;
constexpr int kOtherField = 4;
constexpr int kNameField = 5;
constexpr DWORD kLengthsAt = 4;
constexpr const char* kKeys[kFields] = {"HTMLID=", "HTMLClass=", "HTMLStyle=", "HTMLTitle=", "HTMLOther=",
                                        "HTMLName="};
// A link's own keys: no prefix, no "HTML".
constexpr const char* kLinkKeys[kFields] = {"ID=", "Class=", "Style=", "Title=", "Other=", "Name="};

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// The texts a record already holds; all empty when its lengths pass its
// size.
void ExistingTexts(const std::vector<BYTE>& record, std::string texts[kFields]) {
  if (record.size() < kIdNameFixedSize) return;
  DWORD total = 0;
  for (int i = 0; i < kFields; ++i) total += Get16(record.data() + kLengthsAt + 2 * i);
  if (total > record.size() - kIdNameFixedSize) return;
  DWORD at = kIdNameFixedSize;
  for (int i = 0; i < kFields; ++i) {
    const WORD n = Get16(record.data() + kLengthsAt + 2 * i);
    texts[i].assign(reinterpret_cast<const char*>(record.data() + at), n);
    at += n;
  }
}

// The value of prefix + key when present.
bool Lookup(const char* options, const char* prefix, const char* key, std::string* value) {
  char name[96];
  std::snprintf(name, sizeof name, "%s%s", prefix, key);
  std::vector<char> buffer(kOptionValueSize);
  if (GetOptionValue(options, name, buffer.data()) == 0) return false;
  *value = buffer.data();
  return true;
}

// Fills record from the six keys (prefix + keys[i]; the name also from
// prefix + nameFallback when given), keeping a field whose key is absent.
bool FillIdNameRecord(std::vector<BYTE>* record, const char* prefix, const char* const keys[kFields],
                      const char* nameFallback, const char* options, const char* extraOther) {
  if (record->size() < kIdNameFixedSize) record->resize(kIdNameFixedSize, 0);
  if (prefix == nullptr) prefix = "";
  std::string texts[kFields];
  ExistingTexts(*record, texts);
  bool says = false;
  for (int i = 0; i < kFields; ++i) {
    std::string value;
    bool present = Lookup(options, prefix, keys[i], &value);
    if (!present && i == kNameField && nameFallback != nullptr) present = Lookup(options, prefix, nameFallback, &value);
    if (!present) continue;
    if (!value.empty() || !texts[i].empty()) says = true;
    texts[i] = value;
  }
  if (extraOther != nullptr && extraOther[0] != '\0') {
    texts[kOtherField] += ' ';
    texts[kOtherField] += extraOther;
    says = true;
  }
  std::size_t total = kIdNameFixedSize;
  for (const std::string& t : texts) total += t.size();
  record->resize(total);
  BYTE* r = record->data();
  // Each value is at most 4095 bytes, the extra text is the caller's: a
  // length above 16 bits is kept from the writer by the total's check.
  Put16(r + 2, static_cast<WORD>(total > 0xFFFF ? 0xFFFF : total));
  std::size_t at = kIdNameFixedSize;
  for (int i = 0; i < kFields; ++i) {
    Put16(r + kLengthsAt + 2 * i, static_cast<WORD>(texts[i].size() > 0xFFFF ? 0xFFFF : texts[i].size()));
    std::memcpy(r + at, texts[i].data(), texts[i].size());
    at += texts[i].size();
  }
  return says;
}

} // namespace

std::vector<BYTE> NewIdNameRecord() {
  std::vector<BYTE> record(kIdNameFixedSize, 0);
  Put16(record.data(), cdsig::kIdName);
  Put16(record.data() + 2, kIdNameFixedSize);
  return record;
}

bool BuildIdNameRecord(std::vector<BYTE>* record, const char* prefix, const char* options,
                       const char* extraOther) {
  return FillIdNameRecord(record, prefix, kKeys, "Name=", options, extraOther);
}

bool BuildLinkIdNameRecord(std::vector<BYTE>* record, const char* options) {
  return FillIdNameRecord(record, "", kLinkKeys, nullptr, options, nullptr);
}

bool GivesLinkIdName(const char* options) {
  for (const char* key : kLinkKeys) {
    if (GetOptionValue(options, key, nullptr) != 0) return true;
  }
  return false;
}

STATUS WriteBuiltIdNameRecord(std::vector<BYTE>* record, RecordWriterState* writer) {
  // An odd record goes out one zero byte longer, its length word saying so,
  // as stored records have it.
  const std::size_t length = record->size() + (record->size() & 1);
  if (length > kMaxWriterRecord) {
    AddInLogMessageText("HTML identity: the texts need %lu bytes, more than a record holds",
                        nnstatus::kMissingArgument, static_cast<unsigned long>(length));
    return nnstatus::kMissingArgument;
  }
  record->resize(length, 0);
  Put16(record->data() + 2, static_cast<WORD>(length));
  return WriteCDRecord(record->data(), cdsig::kIdName, static_cast<DWORD>(length), writer);
}

STATUS WriteIdNameRecord(const char* prefix, const char* options, const char* extraOther,
                         RecordWriterState* writer) {
  std::vector<BYTE> record = NewIdNameRecord();
  if (!BuildIdNameRecord(&record, prefix, options, extraOther)) return NOERROR;
  return WriteBuiltIdNameRecord(&record, writer);
}
