// HTML held as the text of another item of the note becomes this item's
// rich text: both items' records are handed to the HTML import of an
// item's text through the default chunk (operation 2448, "BodyContext").
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/record_list.h"
#include "session/memory_pool.h"
#include "session/messages.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char kDelimiters[] = "'\"|~";

// The import's option text: the caller's (its first optionLength
// characters, or all of it when that is 0) and, with a prefix, the prefix
// clause quoted with a delimiter the prefix does not hold. False when it
// holds all four.
bool ImportOptions(const char* options, WORD optionLength, const char* prefix, WORD prefixLength,
                   std::string* out) {
  const std::string given = options == nullptr ? std::string()
                            : optionLength > 0 ? std::string(options, strnlen(options, optionLength))
                                               : std::string(options);
  if (prefix == nullptr || prefixLength == 0) {
    *out = given;
    return true;
  }
  const std::string text(prefix, strnlen(prefix, prefixLength));
  const char* d = kDelimiters;
  while (*d != '\0' && text.find(*d) != std::string::npos) ++d;
  if (*d == '\0') return false;
  *out = (given.empty() ? std::string() : given + " ") + "LocalResourcePrefix=" + *d + text + *d;
  return true;
}

}  // namespace

STATUS NurvoRTItem::ConvertFromHTMLBackend(NOTEHANDLE, const char* sourceItem, const char* options,
                                           WORD optionLength, const char* prefix, WORD prefixLength) {
  if (State == nullptr || sourceItem == nullptr || IsConnected == 0) return nnstatus::kGeneralFailure;
  const long debug = GetJournalDebugLevel();
  std::string optionText;
  if (!ImportOptions(options, optionLength, prefix, prefixLength, &optionText)) {
    AddInLogMessageText("%s: the resource prefix holds every quote character; it cannot be passed on",
                        nnstatus::kMissingArgument, Session != nullptr ? Session->ProductLabel : "Larim");
    return nnstatus::kMissingArgument;
  }
  // The style sheet UseStyleSheet= names travels in the options: the
  // import reads it from the file resource itself.
  DestroyDefaultChunk();

  // A MIME or text source becomes rich text in the note as it binds.
  const std::string source(sourceItem);
  auto from = std::make_unique<NurvoRTItem>(Session);
  auto self = std::make_unique<NurvoRTItem>(Session);
  from->ConnectBackendInternal(this, source.c_str());
  self->ConnectBackendInternal(this, ItemName.c_str());
  if (from->IsConnected == 0 || self->IsConnected == 0) return nnstatus::kGeneralFailure;
  ItemRecords* first = LoadItemRecords(from.get(), 1, nullptr, NoteHandle, source.c_str());
  ItemRecords* second = LoadItemRecords(self.get(), 0, nullptr, NoteHandle, ItemName.c_str());
  auto release = [&]() {
    for (ItemRecords* list : {first, second}) {
      if (list != nullptr) {
        FreeItemRecords(Session, list);
        NurvoDealloc(Session, list);
      }
    }
    State->ConversionLists[0] = State->ConversionLists[1] = nullptr;
  };
  if (first == nullptr || second == nullptr) {
    release();
    return nnstatus::kGeneralFailure;
  }
  State->ConversionLists[0] = first;
  State->ConversionLists[1] = second;

  if (debug > 2) AddInLogMessageText("Debug CvtFromHtmlBckEnd: #4 Before CreateBlankRichTextItem", NOERROR);
  CreateBlankRichTextItem();
  if (debug > 2) AddInLogMessageText("Debug CvtFromHtmlBckEnd: #5 After CreateBlankRichTextItem", NOERROR);
  EnsureDefaultChunk();
  STATUS result = nnstatus::kGeneralFailure;
  if (DefaultChunk != nullptr) {
    DefaultChunk->ExtraStatus = NOERROR;
    if (debug > 2) AddInLogMessageText("Debug CvtFromHtmlBckEnd: #6 Before AppendHTML(BodyContext)", NOERROR);
    DefaultChunk->AppendHTML("BodyContext", nullptr, optionText.c_str());
    result = DefaultChunk->ExtraStatus;
  }
  if (debug > 2) AddInLogMessageText("Debug CvtFromHtmlBckEnd: #7 Before ReleaseItems", NOERROR);
  release();
  return result;
}
