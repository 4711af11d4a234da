// Reading record text as the parser's input: text records give their
// characters, a paragraph break gives one space, other records nothing.
#include "htmlimport/rich_text_entry.h"

#include "htmlparse/input_stream.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "nnotes/log.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/option_string.h"

#include "LSXLsiSession.h"

namespace {

// Header and font bytes before a text record's characters, and the fixed
// part before the text of an HTML-segment record.
constexpr DWORD kTextRecordHead = 8;
constexpr DWORD kSegmentRecordHead = 20;
constexpr WORD kHtmlSegment = 0x0060;

struct RecordTextPosition {
  RecordNode* node;
  const unsigned char* text;  // null: the node gives no (more) text
  const unsigned char* end;
};

// Points position at the node's text, if it has any; records too short for
// their fixed part give none.
bool TakeRecordText(RecordNode* node, RecordTextPosition* position) {
  position->text = position->end = nullptr;
  if (node->Data == nullptr) return false;
  if (node->Signature == cdsig::kText || node->Signature == cdsig::kBidiText) {
    if (node->Length <= kTextRecordHead) return false;
    if (node->Signature == cdsig::kText && node->SideData != nullptr) {
      const auto* side = static_cast<const EntityTextSide*>(node->SideData);
      if (side->Text == nullptr) return false;
      position->text = reinterpret_cast<const unsigned char*>(side->Text);
      position->end = position->text + side->Length;
      return true;
    }
    position->text = node->Data + kTextRecordHead;
    position->end = node->Data + node->Length;
    return true;
  }
  if (node->Signature == kHtmlSegment) {
    if (node->Length <= kSegmentRecordHead) return false;
    position->text = node->Data + kSegmentRecordHead;
    position->end = node->Data + node->Length;
    return true;
  }
  return false;
}

int ReadRecordByte(HtmlInputStream* stream) {
  auto* position = static_cast<RecordTextPosition*>(stream->recordPosition);
  for (;;) {
    if (position->text != nullptr && position->text < position->end) return *position->text++;
    position->node = position->node != nullptr ? NextRecord(stream->records, position->node) : nullptr;
    if (position->node == nullptr) return -1;
    if (position->node->Signature == cdsig::kParagraph) {
      position->text = nullptr;
      return ' ';
    }
    TakeRecordText(position->node, position);
  }
}

constexpr std::uint16_t kNoInput = 259;
constexpr std::uint16_t kNoMemory = 263;

}  // namespace

std::uint16_t ParseHTMLFromRichText(ItemRecords* records, ItemRecords* secondRecords, const char* options,
                                    HtmlParseTarget* target) {
  if (target == nullptr) return kNoInput;
  target->lexer = nullptr;
  target->root = nullptr;
  std::uint16_t status = PrepareParseEntry(ParseEntryKind::RichText, options, target);
  if (status != 0) return status;
  char value[kOptionWordSize];
  if (PropGetValue(target->optionCopy, "MarkPassthruHTML=", value, sizeof value) &&
      ParserStrCaseCmp(value, "Yes") == 0) {
    char marker[kOptionValueSize];
    if (!GetOptionValue(target->optionCopy, "PassthruHTMLStart=", marker) ||
        !GetOptionValue(target->optionCopy, "PassthruHTMLEnd=", marker))
      return kNoMemory;
    // Marking the delimited HTML belongs to the section writer of the HTML
    // import, which is not built yet.
    AddInLogMessageText("%s: marking pass-through HTML (MarkPassthruHTML=Yes) is not available", 0,
                        target->session != nullptr ? target->session->ProductLabel : "HTML parser");
    return kNoInput;
  }
  if (records == nullptr) return kNoInput;
  HtmlInputStream stream;
  InitMemoryStream(&stream, nullptr, 0, static_cast<std::int32_t>(ParserOption(OptCharEncoding)));
  RecordTextPosition position{};
  // Reading starts at the first record that gives text; a paragraph break
  // met first is passed over without a space.
  for (RecordNode* node = records->FirstNode; node != nullptr; node = NextRecord(records, node)) {
    position.node = node;
    if (node->Signature == cdsig::kParagraph || TakeRecordText(node, &position)) break;
  }
  stream.records = records;
  stream.secondRecords = secondRecords;
  stream.recordReader = ReadRecordByte;
  stream.recordPosition = &position;
  return ParseIntoTarget(ParseEntryKind::RichText, &stream, target);
}
