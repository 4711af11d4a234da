// Chunk properties and operations on stored rich text: the first byte
// picks a chunk definition, the second a property read or set, a change or
// a search, the third the length of two short texts (at most 15 bytes
// each, split at the first NUL) that follow; the rest is the Body item.
// An item that read back cleanly before must read back cleanly after
// whatever the operation rewrote.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/record_searches.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Picked by a byte modulo the count, here and for the target in Operate. Adding, removing or
// moving an entry changes what an input already in a corpus does.
const char* const kDefinitions[] = {
    "Everything", "Text 1",  "Paragraph 2", "Table 1", "Table 1; Row 1; Column 1", "Inside Table 1",
    "Button 1",   "Section 1", "Hotspot 1", "Text *",  "Table 1; Row 2",           "URLLink 1",
};
constexpr std::size_t kDefinitionCount = sizeof kDefinitions / sizeof kDefinitions[0];

const char* const kProperties[] = {
    "Font",        "Text",         "RowLabel",   "ButtonText", "SectionTitle", "TargetRow",  "TargetColumn",
    "CellIsMerged", "CellColor",   "HideFormula", "PopupText", "LinkURL",      "TextAttributes", "PassthruHTML",
    "TargetFrame", "ParagraphStyle", "LanguageTag", "RecordType", "InsideHotspot", "Definition",
};
constexpr std::size_t kPropertyCount = sizeof kProperties / sizeof kProperties[0];


// One byte picks both the operation (modulo 16) and the property (modulo 20), so the two are tied:
// operation 0 meets only the properties at 0, 4, 8, 12 and 16. Single bits of the same byte then
// select variants within an operation.
void Operate(NurvoRTChunk* chunk, BYTE choice, const std::string& a, const std::string& b) {
  char buffer[1024];
  const char* property = kProperties[choice % kPropertyCount];
  switch (choice % 16) {
    case 0:
      // The size passed is one less than the buffer, which leaves room for a terminator written
      // after that many bytes.
      chunk->GetPropertyText(property, buffer, sizeof buffer - 1);
      break;
    case 1:
      chunk->SetPropertyText(property, a.c_str(), 0);
      break;
    case 2:
      chunk->GetPropertyNumber(property);
      chunk->SetPropertyNumber(property, static_cast<double>(choice));
      break;
    case 3:
      chunk->ChangeFont(a.c_str(), b.empty() ? nullptr : b.c_str(), choice & 1);
      break;
    case 4:
      chunk->AlterRichText(2373, 0, static_cast<DWORD>(a.size()), 0, 0, nullptr, a.c_str(), nullptr, nullptr);
      break;
    case 5:
      // Bit 0x40 is tested first and wins: 0x45 and 0x65 both pass "EVERYTHING", 0x25 passes
      // "NONTEXT FORMULA", and 0x05 passes null.
      chunk->ReplaceTextQuick(a.c_str(), 0, b.c_str(), 0,
                              (choice & 0x40) != 0 ? "EVERYTHING" : (choice & 0x20) != 0 ? "NONTEXT FORMULA" : nullptr);
      break;
    case 6:
      chunk->AlterRichText(2399, 0, 0, 31, 0, b.c_str(), a.c_str(), nullptr, nullptr);
      break;
    case 7:
      chunk->AlterRichText(2398, 0, 0, 0, 0, nullptr, a.c_str(), nullptr, nullptr);
      break;
    case 8: {
      std::string target = "http://example.org/" + b;
      // The link target travels in the chunk's first event string, not as an argument, so it must
      // be in place before the call. The chunk owns the copy, and the extra byte holds the
      // terminator.
      chunk->EventRetStrings[0].reset(new char[target.size() + 1]);
      std::memcpy(chunk->EventRetStrings[0].get(), target.c_str(), target.size() + 1);
      chunk->AlterRichText(2385, 0, 0, 0, 0, nullptr, a.c_str(), nullptr, nullptr);
      break;
    }
    case 9:
      chunk->GetTableProperties(nullptr);
      chunk->GetCellBorder(a.c_str());
      chunk->GetHTMLValue("CLASS", (choice & 0x20) != 0 ? "Cell" : nullptr);
      break;
    case 10:
      // The target's definition is chosen apart from the one the chunk was made with: 26 gives
      // index 2, "Paragraph 2", whatever the first byte picked.
      chunk->GetTargetProperties(kDefinitions[choice % kDefinitionCount], a.empty() ? nullptr : a.c_str());
      break;
    case 11:
      chunk->GetRichTextStat(static_cast<WORD>(choice % 5));
      chunk->FontInUse(a.c_str());
      break;
    case 12:
      FindTextInRecords(chunk, choice & 1, 1, 0xFFFF, a.c_str(), 0, (choice >> 1) % 10, nullptr);
      FindNamedElement(chunk, choice & 1, 1, 0xFFFF, a.c_str(), 0, (choice >> 1) % 6, (choice & 0x20) ? 3 : 1);
      break;
    case 13:
      chunk->SetPropertyText(nullptr, a.c_str(), 0);  // "Name=value"
      break;
    case 14:
      chunk->SetPropertyText("HideFormula", (choice & 0x20) != 0 ? "" : a.c_str(), 0);
      break;
    default: {
      // Runs before the second chunk is defined, so that chunk is looked up in the item as the
      // font change left it.
      chunk->SetPropertyText("Font", "Bold Red 14pt", 0);
      // The upper bits: a target's properties set from a key and the texts
      // (op 2437 on the target's own chunk), or, from 8 up, a field
      // rewritten with the first text's length as its name's (op 2416).
      static constexpr struct {
        const char* definition;
        WORD type;
        const char* key;
      } kTargets[] = {
          {"Graphic 1", 15, "Caption="},       {"Graphic 1", 15, "GraphicHTMLClass="},
          {"Layer 1", 29, "BackgroundImage="}, {"Layer 1", 29, "LayerHTMLTitle="},
          {"URLLink 1", 31, "Class="},         {"URLLink 1", 31, "Target="},
          {"HR 1", 27, "Color="},              {"Paragraph 1", 21, "BorderStyle="},
      };
      // The low four bits are all set in this case, so the upper four are free to choose: 0x2F
      // gives 2, the first "Layer 1" entry. Values 0 to 7 index the table's eight entries, which
      // is why the test below stops at 8.
      const int pick = choice >> 4;
      if (chunk->Item == nullptr) break;
      if (pick < 8) {
        std::unique_ptr<NurvoRTChunk> target(chunk->Item->DefineChunk(kTargets[pick].definition));
        // With the texts "Red" and "x" the first entry gives "Caption=Red x". The blank stays even
        // when both texts are empty.
        const std::string text = std::string(kTargets[pick].key) + a + " " + b;
        if (target) target->AlterRichText(2437, kTargets[pick].type, 0, 0, 0, text.c_str(), nullptr, nullptr, nullptr);
      } else {
        std::unique_ptr<NurvoRTChunk> field(chunk->Item->DefineChunk("Field 1"));
        const std::string text = a + b;
        if (field) {
          // The texts "ab" and "cd" are passed as "abcd" with a name length of 2. Pick 8 passes
          // length 0 instead, and picks 13 to 15 add "Bold".
          field->AlterRichText(2416, static_cast<DWORD>(pick == 8 ? 0 : a.size()), 0, 0, 0, text.c_str(),
                               pick > 12 ? "Bold" : nullptr, nullptr, nullptr);
        }
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  nnfuzz::Setup();
  const BYTE definition = data[0];
  const BYTE choice = data[1];
  // The remainder keeps the length between 0 and 30: a byte of 40 gives 9.
  const std::size_t textLength = data[2] % 31;
  // The texts must be there in full; otherwise the read below would pass the input's end and the
  // body size, size - at, would wrap around. An empty body is let through.
  if (size < 3 + textLength) return 0;
  const std::string texts(reinterpret_cast<const char*>(data + 3), textLength);
  const std::size_t nul = texts.find('\0');
  // Without a NUL, find gives npos and the minimum is 15, so the first text is the first 15 bytes
  // and the second is empty. "Bold", NUL, "Red" gives "Bold" and "Red".
  const std::string a = texts.substr(0, std::min<std::size_t>(nul, 15));
  const std::string b = nul == std::string::npos ? std::string() : texts.substr(nul + 1, 15);
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  const std::size_t at = 3 + textLength;
  if (nnfuzz::AppendRichText(note, "Body", data + at, size - at)) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    // Body bytes come straight from the input and may be corrupt from the start. This result is
    // the baseline, so only damage that appears after the operation counts.
    const bool cleanBefore = nnfuzz::ReadsCleanly(session, item.get(), note);
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk(kDefinitions[definition % kDefinitionCount]));
      if (chunk) Operate(chunk.get(), choice, a, b);
    }
    // The second reading gets a new item object, so it does not lean on what the first one held
    // from the operation. The chunk made from the old item is already gone, as its scope has
    // ended.
    item.reset(new NurvoRTItem(session));
    // Aborting is how a broken rule is reported to the fuzzer; an ordinary return would count as a
    // pass.
    if (cleanBefore && !nnfuzz::ReadsCleanly(session, item.get(), note)) std::abort();
  }
  // The item's scope ends above, so it is destroyed while the note is still open.
  NSFNoteClose(note);
  return 0;
}
