// HTML held in rich text: the bytes as a stored Body item, its records
// loaded and read by the rich-text parse entry (text between "{{" and "}}"
// marked first), the tree printed.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "htmlimport/rich_text_entry.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data, size)) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, "Body");
    if (list != nullptr) {
      // Settings persist per thread across parses: each input starts afresh.
      RestoreDefaultParserSettings();
      HtmlParseTarget target{};
      target.session = session;
      // Text between the markers is marked (the records rewritten) first.
      target.optionCopy = "MarkPassthruHTML=Yes PassthruHTMLStart={{ PassthruHTMLEnd=}}";
      ParseHTMLFromRichText(list, nullptr, "", &target);
      unsigned char buffer[4096];
      ParserOutputSink sink{};
      sink.encoding = 3;
      InitMemoryOutput(&sink, buffer, sizeof buffer);
      PrintTreeAsXml(&sink, 0, 0, target.lexer, target.root);
      FlushLineIfPending(&sink, 0);
      ReleaseParseTarget(&target);
      FreeItemRecords(session, list);
      NurvoDealloc(session, list);
    }
  }
  NSFNoteClose(note);
  return 0;
}
