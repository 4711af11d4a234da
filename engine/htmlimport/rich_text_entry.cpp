// Reading record text as the parser's input: text records give their
// characters, a paragraph break gives one space, other records nothing.
#include "htmlimport/rich_text_entry.h"

#include "htmlimport/delimited_html.h"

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

// Marks the text between the option string's pass-through markers (keys
// "PassthruHTMLStart=" and "PassthruHTMLEnd=") before the parse; the copies
// of the markers live only for the marking. A missing or empty marker, or
// no memory for the copies, is 263.
std::uint16_t MarkPassThroughRegions(ItemRecords* records, HtmlParseTarget* target) {
  char start[kOptionValueSize];
  char stop[kOptionValueSize];
  if (!GetOptionValue(target->optionCopy, "PassthruHTMLStart=", start) ||
      !GetOptionValue(target->optionCopy, "PassthruHTMLEnd=", stop) || start[0] == '\0' || stop[0] == '\0') {
    AddInLogMessageText("%s: MarkPassthruHTML=Yes needs both PassthruHTMLStart= and PassthruHTMLEnd=", 0,
                        target->session != nullptr ? target->session->ProductLabel : "HTML parser");
    return kNoMemory;
  }
  target->passthruStart = ParserStrDup(start);
  target->passthruEnd = ParserStrDup(stop);
  std::uint16_t status = kNoMemory;
  if (target->passthruStart != nullptr && target->passthruEnd != nullptr)
    status = MarkDelimitedHtml(records, target);
  ParserFree(target->passthruStart);
  ParserFree(target->passthruEnd);
  target->passthruStart = target->passthruEnd = nullptr;
  return status;
}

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
    status = MarkPassThroughRegions(records, target);
    if (status != 0) return status;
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
