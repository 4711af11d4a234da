// WriteHtmlAttributes (see html_attributes.h).
#include "writer/html_attributes.h"

#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/option_string.h"
#include "records/record_header.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "writer/output_buffer.h"
#include "writer/text_escape.h"

#include "nnotes/status.h"

#include <cctype>
#include <cstring>

namespace {

// A record shorter than this is rejected before any length word is read; the last of those words
// ends at byte 16.
constexpr DWORD kTextsOffset = 26;
// Values index both kLengthOffset and Texts, so a new part needs an entry in kLengthOffset and in
// the order lists.
enum Part { kId, kClass, kStyle, kTitle, kOther, kName, kPartCount };
constexpr DWORD kLengthOffset[kPartCount] = {4, 6, 8, 10, 12, 14};

// The engine's directives kept in the free text of tables; never written.
constexpr const char* kDirectives[] = {"Caption=",   "LarimDataTable=", "LarimTH=", "LarimTHEAD=",
                                       "LarimTBODY=", "LarimTFOOT=",    "src="};

// The pointers lead into the record's own data, unterminated, and hold only as long as that data
// does.
struct Texts {
  const char* at[kPartCount];
  WORD length[kPartCount];
};

// The six texts of the record, checked against its length.
bool ReadTexts(const RecordNode* record, Texts* texts) {
  if (record->Data == nullptr || record->Length < kTextsOffset) return false;
  DWORD offset = kTextsOffset;
  const Part order[kPartCount] = {kId, kClass, kStyle, kTitle, kOther, kName};
  for (Part p : order) {
    WORD n = recfield::Word(record, kLengthOffset[p]);
    // offset never passes Length, so the unsigned subtraction cannot wrap. With Length 40 and an
    // identifier of 10, offset becomes 36; a class length of 5 exceeds the 4 bytes left and the
    // record is refused.
    if (n > record->Length - offset) return false;
    texts->at[p] = reinterpret_cast<const char*>(record->Data) + offset;
    texts->length[p] = n;
    offset += n;
  }
  return true;
}

STATUS Attribute(ConversionContext* context, const char* name, const char* text, WORD length) {
  if (length == 0) return NOERROR;
  OutPrintf(context, kSelectOutput, " %s=\"", name);
  STATUS s = AppendEscapedHTMLText(context, text, length, nullptr, 0, 1, 0, 0, 0);
  // The closing quote is written even when escaping failed, so the tag's quoting stays balanced;
  // the failure is returned afterwards.
  OutAppend(context, kSelectOutput, "\"");
  return s;
}

// The free text with every unquoted value put in double quotes.
void WriteAutoQuoted(ConversionContext* context, const char* text, WORD length) {
  // A value runs from "=" to the next blank: width=50 height="3" comes out as width="50"
  // height="3". The second "=" is followed by a quote, so nothing is added there.
  OutAppend(context, kSelectOutput, " ");
  bool open = false;
  for (WORD i = 0; i < length; ++i) {
    char c = text[i];
    char next = i + 1 < length ? text[i + 1] : '\0';
    if (c == '<') {
      OutAppend(context, kSelectOutput, "&lt;");
    } else if (c == '>') {
      OutAppend(context, kSelectOutput, "&gt;");
    } else if (c == '=' && !open && next != '"' && next != '\'') {
      OutAppend(context, kSelectOutput, "=\"");
      open = true;
    } else if (open && (c == '"' || c == '\'')) {
      // A bare quote here would end the value opened above too early.
      OutAppend(context, kSelectOutput, "&quot;");
    } else if (open && c == ' ') {
      OutAppend(context, kSelectOutput, "\" ");
      open = false;
    } else {
      OutWrite(context, kSelectOutput, &c, 1);
    }
  }
  // The last value has no blank after it to close it; a trailing "=" likewise ends up as an empty
  // quoted value.
  if (open) OutAppend(context, kSelectOutput, "\"");
}

void RemoveDirectives(char* text) {
  for (const char* key : kDirectives) {
    // Repeats per key so that duplicates go too; the text is edited in place and must be writable
    // and terminated.
    while (*text != '\0' && PropRemoveKey(text, key)) {
    }
  }
}

} // namespace

std::string WithoutAttributeKeys(std::string text, const char* const* keys, std::size_t count) {
  text.resize(std::strlen(text.c_str()));
  for (std::size_t i = 0; i < count; ++i) {
    while (!text.empty() && PropRemoveKey(text.data(), keys[i])) text.resize(std::strlen(text.c_str()));
  }
  // A removed quoted value leaves blanks behind.
  std::string tidy;
  for (char ch : text) {
    if (ch == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += ch;
  }
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

bool ReadHtmlAttributeTexts(const RecordNode* record, HtmlAttributeTexts* texts) {
  Texts t{};
  if (record == nullptr || texts == nullptr || !ReadTexts(record, &t)) return false;
  // Position k must match HtmlAttributeKind, whose order is that of the texts in the record.
  const Part order[kAttrKinds] = {kId, kClass, kStyle, kTitle, kOther, kName};
  for (int k = 0; k < kAttrKinds; ++k) {
    texts->Text[k] = t.at[order[k]];
    texts->Length[k] = t.length[order[k]];
  }
  return true;
}

bool HtmlAttributeClass(const RecordNode* record, const char** text, WORD* length) {
  Texts texts{};
  if (record == nullptr || !ReadTexts(record, &texts)) return false;
  *text = texts.at[kClass];
  *length = texts.length[kClass];
  return true;
}

// "color:red;" scans back to ":" and gives true; "font:&quot;" scans back to "&" and gives false.
bool EndsStyleDeclaration(const char* text, std::size_t length) {
  if (length == 0 || text[length - 1] != ';') return false;
  // Escaped text holds "&" only where a reference begins: a final ";" after
  // "&" and a run of letters, digits or "#" closes that reference.
  std::size_t at = length - 1;
  while (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '#')) --at;
  // The middle test demands at least one character between "&" and ";", so "&;" is not taken for a
  // reference.
  return !(at > 0 && at < length - 1 && text[at - 1] == '&');
}

STATUS WriteHtmlAttributes(const RecordNode* record, ConversionContext* context, char* replacement,
                           char* styleDestination, DWORD styleCapacity) {
  if (record == nullptr || context == nullptr) return nnstatus::kGeneralFailure;
  Texts t{};
  if (!ReadTexts(record, &t)) {
    return NN_CORRUPT_RECORD(record->Signature, 0, "HTML attribute lengths pass the record's end");
  }
  STATUS s = NOERROR;
  // Keeps the first failure while the later attributes are still written.
  auto keep = [&s](STATUS next) {
    if (s == NOERROR) s = next;
  };
  keep(Attribute(context, "id", t.at[kId], t.length[kId]));
  keep(Attribute(context, "name", t.at[kName], t.length[kName]));
  keep(Attribute(context, "class", t.at[kClass], t.length[kClass]));
  // An empty style leaves styleDestination untouched, so the caller must have set it to a valid
  // text beforehand.
  if (t.length[kStyle] != 0 && styleDestination != nullptr) {
    keep(AppendEscapedHTMLText(context, t.at[kStyle], t.length[kStyle], styleDestination, styleCapacity, 1, 0, 0,
                               0));
  } else {
    keep(Attribute(context, "style", t.at[kStyle], t.length[kStyle]));
  }
  keep(Attribute(context, "title", t.at[kTitle], t.length[kTitle]));

  // A replacement is handled even when the record has no other text, and it is never auto-quoted.
  if (replacement == nullptr && t.length[kOther] == 0) return s;
  if (replacement == nullptr && (context->Options.EventFlags & kEventAutoQuoteParams)) {
    WriteAutoQuoted(context, t.at[kOther], t.length[kOther]);
    return s != NOERROR ? s : context->Writer.OverflowStatus;
  }
  char* text = replacement;
  if (text == nullptr) {
    // The record's text is unterminated and must not change, while RemoveDirectives edits in
    // place, so it works on a copy one byte longer.
    text = static_cast<char*>(NurvoAlloc(context->Session, __LINE__, "rtproc5", DWORD{t.length[kOther]} + 1, 1));
    if (text == nullptr) return nnstatus::kNoMemory;
    std::memcpy(text, t.at[kOther], t.length[kOther]);
  }
  RemoveDirectives(text);
  if (text[0] == '\0') {
    // Nothing left to write: no stray blank in the tag.
  } else if (text[0] == ' ') {
    // The text's own leading blank already separates it from the previous attribute.
    OutAppend(context, kSelectOutput, text);
  } else {
    OutPrintf(context, kSelectOutput, " %s", text);
  }
  // A replacement stays the caller's; only the block allocated here is released.
  if (replacement == nullptr) NurvoDealloc(context->Session, text);
  // The results of the output calls are not checked one by one; an overflow is picked up from the
  // writer's state, after any earlier failure.
  return s != NOERROR ? s : context->Writer.OverflowStatus;
}
