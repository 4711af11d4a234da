// rtedit's step table and the reading of steps (see edit_steps.h).
#include "rtedit/edit_steps.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace rtedit {
namespace {

// "step N" (and the method's name) in front of an input error.
std::string StepLabel(std::size_t stepNumber, const char* method = nullptr) {
  std::string label = "step " + std::to_string(stepNumber);
  // Steps whose name is a method's get "step 3 AppendText"; chunk steps and unknown names get
  // "step 3" alone.
  if (method != nullptr) label.append(" ").append(method);
  return label;
}

// Every printed result has the form "name: value", whichever of the helpers here builds it.
std::string Printed(const char* name, const std::string& value) { return std::string(name) + ": " + value; }
// A null result prints as an empty value, since a std::string must not be built from a null
// pointer. The explicit std::string picks the overload above; passing the bare pointer on would
// make this one call itself without end.
std::string Printed(const char* name, const char* value) { return Printed(name, std::string(value != nullptr ? value : "")); }
std::string PrintedNumber(const char* name, double value) {
  char text[64];
  // Up to 15 significant digits without trailing zeros: 3.0 prints as "3", 1.5 as "1.5", and the
  // largest DWORD, 4294967295, in full without an exponent.
  std::snprintf(text, sizeof text, "%.15g", value);
  return Printed(name, std::string(text));
}

// A walk's status: 0 and 1298 are success.
STATUS Walked(NurvoRTChunk* chunk) {
  // StatusWord is read at the moment of the call, so this has to run after the method whose result
  // it reports.
  const STATUS s = chunk->StatusWord;
  return s == 1298 ? NOERROR : s;
}

// Keeps the low 16 bits of a number that ReadNumber took with up to 32: an argument of -1 is held
// as 4294967295 and reaches the method as 65535.
WORD Word(DWORD n) { return static_cast<WORD>(n); }

// A status, or the walk's when the method itself gave none.
STATUS Either(STATUS s, NurvoRTChunk* c) { return s != NOERROR ? s : Walked(c); }

// The method's call with the source item DATABASE:NOTEID:ITEM (arguments
// first, first + 1, first + 2) bound.
STATUS WithSourceItem(NurvoRTChunk* c, const Call& a, std::size_t first,
                      const std::function<STATUS(NurvoRTItem*)>& call) {
  // Both handles start as null so that the single exit below can tell which of them were opened,
  // at whatever step a failure stops the chain.
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  // An argument the step did not give is a null text; the database path and the item name are then
  // passed on as empty strings.
  const char* path = a.texts[first] != nullptr ? a.texts[first] : "";
  STATUS s = NSFDbOpen(path, &db);
  // The row that uses this helper must declare argument first + 1 as a number, or numbers would
  // hold 0 here instead of the note ID.
  if (s == NOERROR) s = NSFNoteOpen(db, static_cast<NOTEID>(a.numbers[first + 1]), 0, &note);
  if (s == NOERROR) {
    // The source item works in the chunk's own session. It lives in this inner block so that it is
    // destroyed before the note and the database it is bound to are closed, and the callback must
    // not keep its pointer.
    NurvoRTItem source(c->Session);
    s = source.ConnectBackend(note, a.texts[first + 2] != nullptr ? a.texts[first + 2] : "", 0);
    if (s == NOERROR) s = call(&source);
  }
  // Closed in the reverse order of opening, the note before its database, on success and failure
  // alike; s still holds the first status that went wrong or the callback's own.
  if (note != NULLHANDLE) NSFNoteClose(note);
  if (db != NULLHANDLE) NSFDbClose(db);
  return s;
}

// The outcome of a method that has nothing to print: an empty text and the status.
Outcome Status(STATUS s) { return Outcome{"", s}; }

// The matching methods of six texts: their status is the step's.
using MatchingCall = WORD (NurvoRTChunk::*)(const char*, const char*, const char*, const char*, const char*,
                                            const char*);
// Builds a whole table row from a name and a member pointer, so the methods of this shape share
// one argument list and one call. The lambda captures the pointer by value because the row
// outlives this function.
Method MatchingMethod(const char* name, MatchingCall call) {
  return {name, {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText},
          [call](NurvoRTChunk* c, const Call& a) {
            return Outcome{"", (c->*call)(a.texts[0], a.texts[1], a.texts[2], a.texts[3], a.texts[4], a.texts[5])};
          }};
}

}  // namespace

// The table drives both the reading and the running of steps. A row holds the step's name, the
// kinds of its arguments in order, and the function that makes the call. Position i in the kinds
// is also the index into the call's texts, numbers and reals, so a lambda has to read texts[i] for
// a text or path, numbers[i] for a number or length and reals[i] for a real. Change a row's kinds
// and its indexes together: a mismatch compiles and passes null or 0.
const std::vector<Method>& Methods() {
  // Built on the first call and never changed after, so the pointers FindMethod gives out, which
  // steps keep, stay valid until the program ends.
  static const std::vector<Method> methods = {
      {"AppendText", {Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // The step "AppendText:Hello" arrives with texts[0] "Hello", numbers[1] 5 (the length
         // measured from the text before it) and texts[2] null.
         return Outcome{"", c->AppendText(a.texts[0], Word(a.numbers[1]), a.texts[2])};
       }},
      {"AppendNewLines", {Kind::kNumber, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         // The cast to int brings negative arguments back: "-1" is stored as 4294967295 and
         // becomes -1 again here.
         return Outcome{"", c->AppendNewLines(Word(a.numbers[0]), static_cast<int>(a.numbers[1]))};
       }},
      {"AppendLink",
       {Kind::kText, Kind::kLength, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kLength, Kind::kText,
        Kind::kLength, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         // Each of the four lengths belongs to the text directly before it: 1 to 0, 6 to 5, 8 to 7
         // and 10 to 9. Left out or empty, it is measured from that text.
         STATUS s = c->AppendLink(a.texts[0], Word(a.numbers[1]), a.texts[2], a.texts[3], a.texts[4], a.texts[5],
                                  Word(a.numbers[6]), a.texts[7], Word(a.numbers[8]), a.texts[9], Word(a.numbers[10]));
         // The method's own failure comes first; only when it gave none does the status left on
         // the chunk count.
         return Outcome{"", s != NOERROR ? s : Walked(c)};
       }},
      {"ReplaceTextQuick", {Kind::kText, Kind::kLength, Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{"", c->ReplaceTextQuick(a.texts[0], Word(a.numbers[1]), a.texts[2], Word(a.numbers[3]),
                                                a.texts[4])};
       }},
      {"ChangeFont", {Kind::kText, Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{"", c->ChangeFont(a.texts[0], a.texts[1], static_cast<int>(a.numbers[2]))};
       }},
      {"GetPropertyText", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // One byte longer than the limit passed below and filled with zeros, so the text still
         // ends when the method uses all 0xFFFF bytes, and prints as empty when it writes nothing.
         std::vector<char> buffer(0x10000, '\0');
         c->GetPropertyText(a.texts[0], buffer.data(), 0xFFFF);
         return Outcome{Printed("GetPropertyText", buffer.data())};
       }},
      {"GetPropertyNumber", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{PrintedNumber("GetPropertyNumber", c->GetPropertyNumber(a.texts[0]))};
       }},
      {"SetPropertyText", {Kind::kText, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         // The number the method returns becomes the printed text of the step, not its status.
         return Outcome{PrintedNumber("SetPropertyText", c->SetPropertyText(a.texts[0], a.texts[1], Word(a.numbers[2])))};
       }},
      {"SetPropertyNumber", {Kind::kText, Kind::kReal},
       [](NurvoRTChunk* c, const Call& a) {
         // A real argument is read into reals, not numbers, so a fraction such as 1.5 reaches the
         // method uncut.
         return Outcome{PrintedNumber("SetPropertyNumber", c->SetPropertyNumber(a.texts[0], a.reals[1]))};
       }},
      {"GetRichTextStat", {Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{PrintedNumber("GetRichTextStat", c->GetRichTextStat(Word(a.numbers[0])))};
       }},
      {"GetHTMLValue", {Kind::kText, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{Printed("GetHTMLValue", c->GetHTMLValue(a.texts[0], a.texts[1]))};
       }},
      {"GetTargetProperties", {Kind::kText, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{Printed("GetTargetProperties", c->GetTargetProperties(a.texts[0], a.texts[1]))};
       }},
      {"GetTableProperties", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{Printed("GetTableProperties", c->GetTableProperties(a.texts[0]))};
       }},
      {"GetEncodedValue", {Kind::kNumber, Kind::kNumber, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{Printed("GetEncodedValue",
                                c->GetEncodedValue(Word(a.numbers[0]), Word(a.numbers[1]), Word(a.numbers[2])))};
       }},
      {"GetCellBorder", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Outcome{Printed("GetCellBorder", c->GetCellBorder(a.texts[0]))}; }},
      {"FontInUse", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Outcome{PrintedNumber("FontInUse", c->FontInUse(a.texts[0]))}; }},
      {"LinkMatching",
       {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Outcome{"", c->LinkMatching(a.texts[0], a.texts[1], a.texts[2], a.texts[3], a.texts[4], a.texts[5],
                                            Word(a.numbers[6]))};
       }},
      {"ItemLinkMatching",
       {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         // Goes to the item that holds the chunk, not to the chunk. The row has a name of its own
         // because LinkMatching already names the chunk's method and the lookup stops at the first
         // match.
         return Outcome{"", c->Item->LinkMatching(a.texts[0], a.texts[1], a.texts[2], a.texts[3], a.texts[4],
                                                  a.texts[5], Word(a.numbers[6]))};
       }},
      MatchingMethod("AppendMatching", &NurvoRTChunk::AppendMatching),
      MatchingMethod("HighlightMatching", &NurvoRTChunk::HighlightMatching),
      MatchingMethod("InsertMatching", &NurvoRTChunk::InsertMatching),
      MatchingMethod("PopupMatching", &NurvoRTChunk::PopupMatching),
      MatchingMethod("ReplaceMatching", &NurvoRTChunk::ReplaceMatching),
      MatchingMethod("WikiMatching", &NurvoRTChunk::WikiMatching),
      {"KeywordMatching", {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // Takes six texts like the rows above but is written out, because its result is left in
         // the session's ResultBuffer and has to be printed as well.
         const WORD s = c->KeywordMatching(a.texts[0], a.texts[1], a.texts[2], a.texts[3], a.texts[4], a.texts[5]);
         // The buffer is read only after success and copied into the outcome's text at once, so a
         // later step that uses the session cannot change what is printed.
         return Outcome{s == NOERROR ? Printed("KeywordMatching", c->Session->ResultBuffer) : "", s};
       }},
      {"Highlight", {Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) { return Outcome{"", c->Highlight(static_cast<int>(a.numbers[0]))}; }},
      {"HighlightText", {Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) { return Outcome{"", c->HighlightText(a.texts[0], Word(a.numbers[1]))}; }},
      {"GetText", {Kind::kText, Kind::kNumber, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // A limit of 0, or none given, means 65536, and larger ones are cut to that: 100 stays
         // 100, while 70000 and -1 (held as 4294967295) both become 65536. This bounds the buffer,
         // whose extra zero byte ends the text.
         const DWORD max = a.numbers[1] == 0 ? 0x10000 : std::min<DWORD>(a.numbers[1], 0x10000);
         std::vector<char> buffer(max + 1, '\0');
         c->GetText(a.texts[0], buffer.data(), max, static_cast<int>(a.numbers[2]), a.texts[3]);
         return Outcome{Printed("GetText", buffer.data())};
       }},
      {"FindTextChunk", {Kind::kNumber, Kind::kText, Kind::kLength, Kind::kText, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         const DWORD at = c->FindTextChunk(static_cast<int>(a.numbers[0]), a.texts[1], Word(a.numbers[2]), a.texts[3],
                                           a.texts[4]);
         // Only status 20017 is passed on as the step's. Any other value the search leaves on the
         // chunk counts as success here, and the printed number alone tells the result.
         return Outcome{PrintedNumber("FindTextChunk", at), c->StatusWord == 20017 ? c->StatusWord : NOERROR};
       }},
      {"FindNamedChunk", {Kind::kNumber, Kind::kText, Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         const DWORD at = c->FindNamedChunk(static_cast<int>(a.numbers[0]), a.texts[1], a.texts[2], Word(a.numbers[3]),
                                            a.texts[4], nullptr);
         return Outcome{PrintedNumber("FindNamedChunk", at), c->StatusWord == 20017 ? c->StatusWord : NOERROR};
       }},
      {"AlterRichText",
       {Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kText, Kind::kText,
        Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // The first two numbers are narrowed to 16 bits, the next three go through with all 32;
         // the AlterMIME row narrows all five.
         c->AlterRichText(Word(a.numbers[0]), Word(a.numbers[1]), a.numbers[2], a.numbers[3], a.numbers[4], a.texts[5],
                          a.texts[6], a.texts[7], nullptr);
         return Outcome{"", Walked(c)};
       }},
      {"SetText", {Kind::kText, Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->SetText(a.texts[0], a.texts[1], Word(a.numbers[2]), a.texts[3]));
       }},
      {"InsertText", {Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->InsertText(a.texts[0], Word(a.numbers[1]), a.texts[2]));
       }},
      {"AppendTabs", {Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendTabs(Word(a.numbers[0]))); }},
      {"AppendPageBreak", {}, [](NurvoRTChunk* c, const Call&) { return Status(c->AppendPageBreak()); }},
      {"AppendAnchor", {Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendAnchor(a.texts[0], Word(a.numbers[1]))); }},
      {"InsertParagraph", {Kind::kText, Kind::kText, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->InsertParagraph(a.texts[0], a.texts[1], a.texts[2], Word(a.numbers[3])));
       }},
      {"AppendParagraph", {Kind::kText, Kind::kText, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->AppendParagraph(a.texts[0], a.texts[1], a.texts[2], Word(a.numbers[3])));
       }},
      {"AppendRTChunk", {Kind::kText, Kind::kPath, Kind::kNumber, Kind::kText, Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->AppendRTChunk(a.texts[0], a.texts[1], static_cast<NOTEID>(a.numbers[2]), a.texts[3],
                                        a.texts[4], static_cast<int>(a.numbers[5])));
       }},
      {"InsertRTItem", {Kind::kPath, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // The source item takes arguments 0 to 2, so first is 0. The item exists only while the
         // lambda runs.
         return Status(WithSourceItem(c, a, 0, [c](NurvoRTItem* source) { return c->InsertRTItem(source); }));
       }},
      {"AppendRTItem", {Kind::kPath, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(WithSourceItem(c, a, 0, [c](NurvoRTItem* source) { return c->AppendRTItem(source); }));
       }},
      {"AppendServerRTItem", {Kind::kText, Kind::kPath, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // This is the overload of AppendRTItem that takes four values and opens nothing here. It
         // needs a different step name because the lookup goes by name alone and would never reach
         // a second row called AppendRTItem.
         return Status(c->AppendRTItem(a.texts[0], a.texts[1], static_cast<NOTEID>(a.numbers[2]), a.texts[3]));
       }},
      {"AppendSubformBody", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendSubformBody(a.texts[0])); }},
      {"AppendPageBody", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendPageBody(a.texts[0])); }},
      {"AppendFormBody", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendFormBody(a.texts[0])); }},
      {"AppendTable", {Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kText, Kind::kArray},
       [](NurvoRTChunk* c, const Call& a) {
         // Either gets the chunk itself and reads its status inside, after AppendTable has
         // returned. Passing Walked(c) as an argument instead could read the status before the
         // call, since the order in which arguments are evaluated is not fixed. The array passed
         // has kArrayEntries pointers, null where the step gave none.
         return Status(Either(c->AppendTable(Word(a.numbers[0]), Word(a.numbers[1]), static_cast<int>(a.numbers[2]),
                                             a.texts[3], a.array.data()),
                              c));
       }},
      {"AppendRow", {Kind::kNumber, Kind::kNumber, Kind::kArray},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->AppendRow(static_cast<int>(a.numbers[0]), Word(a.numbers[1]), a.array.data()));
       }},
      {"AppendLayer",
       {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kNumber, Kind::kText, Kind::kText, Kind::kText,
        Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(Either(c->AppendLayer(a.texts[0], a.texts[1], a.texts[2], a.texts[3], Word(a.numbers[4]),
                                             a.texts[5], a.texts[6], a.texts[7], Word(a.numbers[8])),
                              c));
       }},
      {"AppendImportFile", {Kind::kPath, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendImportFile(a.texts[0], a.texts[1])); }},
      {"AppendGraphic", {Kind::kText, Kind::kPath, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->AppendGraphic(a.texts[0], a.texts[1], a.texts[2])); }},
      {"AppendFileAttachment", {Kind::kPath, Kind::kText, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->AppendFileAttachment(a.texts[0], a.texts[1], static_cast<int>(a.numbers[2]), a.texts[3]));
       }},
      {"RenameAttachment", {Kind::kText, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->RenameAttachment(a.texts[0], static_cast<int>(a.numbers[1]), a.texts[2]));
       }},
      {"Remove", {}, [](NurvoRTChunk* c, const Call&) { return Status(c->Remove()); }},
      {"RemoveSections", {}, [](NurvoRTChunk* c, const Call&) { return Status(c->RemoveSections()); }},
      {"RemoveLinks", {Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->RemoveLinks(static_cast<int>(a.numbers[0]))); }},
      {"RemoveHotspots", {}, [](NurvoRTChunk* c, const Call&) { return Status(c->RemoveHotspots()); }},
      {"RemoveFields", {Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->RemoveFields(a.texts[0], Word(a.numbers[1]))); }},
      {"ChangeTable", {Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         // The method cuts its text in place: it gets a copy of its own.
         std::string text = a.texts[0] != nullptr ? a.texts[0] : "";
         // A text that was not given stays null instead of turning into an empty one, so the
         // method can still tell the two apart.
         return Status(c->ChangeTable(a.texts[0] != nullptr ? text.data() : nullptr, Word(a.numbers[1])));
       }},
      {"ChangeParagraph", {Kind::kText, Kind::kText, Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->ChangeParagraph(a.texts[0], a.texts[1], static_cast<int>(a.numbers[2])));
       }},
      {"ReplaceText", {Kind::kText, Kind::kLength, Kind::kText, Kind::kLength, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // The same call as the ReplaceTextQuick row with the same arguments; a step may use
         // either name, so keep the two rows alike.
         return Status(c->ReplaceTextQuick(a.texts[0], Word(a.numbers[1]), a.texts[2], Word(a.numbers[3]), a.texts[4]));
       }},
      {"SortByRow", {Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->SortByRow(Word(a.numbers[0]), static_cast<int>(a.numbers[1]), static_cast<int>(a.numbers[2]),
                                    static_cast<int>(a.numbers[3]), a.texts[4]));
       }},
      {"AppendHotspot", {Kind::kText, Kind::kText, Kind::kLength, Kind::kText, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->AppendHotspot(a.texts[0], a.texts[1], Word(a.numbers[2]), a.texts[3], a.texts[4],
                                        Word(a.numbers[5])));
       }},
      {"SetImageHotspot", {Kind::kText, Kind::kText, Kind::kLength, Kind::kText, Kind::kText, Kind::kLength},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->SetImageHotspot(a.texts[0], a.texts[1], Word(a.numbers[2]), a.texts[3], a.texts[4],
                                          Word(a.numbers[5])));
       }},
      {"VerifyGraphics", {Kind::kNumber},
       [](NurvoRTChunk* c, const Call& a) {
         // The returned number is printed, while success or failure comes from the status on the
         // chunk once the call is done.
         const WORD n = c->VerifyGraphics(Word(a.numbers[0]));
         return Outcome{PrintedNumber("VerifyGraphics", n), Walked(c)};
       }},
      {"FixupGraphics", {Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         const WORD n = c->FixupGraphics(Word(a.numbers[0]), a.texts[1]);
         return Outcome{PrintedNumber("FixupGraphics", n), Walked(c)};
       }},
      {"ExtractOLEFile", {Kind::kPath, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->ExtractOLEFile(a.texts[0], a.texts[1])); }},
      {"ExportGraphic", {Kind::kPath, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->ExportGraphic(a.texts[0], a.texts[1])); }},
      {"ConvertBitmaps", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         c->ConvertBitmaps(a.texts[0]);
         return Status(Walked(c));
       }},
      {"ExpandPabDefs", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         c->ExpandPabDefs(a.texts[0]);
         return Status(Walked(c));
       }},
      {"SwitchRTFieldToNotSaveAsMIME", {Kind::kText},
       [](NurvoRTChunk* c, const Call& a) { return Status(c->SwitchRTFieldToNotSaveAsMIME(a.texts[0])); }},
      {"SwitchRTFieldsToHTMLEditor", {Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // Filled with zeros so that it prints as an empty value when the method writes no name.
         std::vector<char> name(LSXLsiSession::kScratchBufferSize + 1, '\0');
         // Called before the outcome is put together, so that the buffer already holds what the
         // method wrote when it is printed.
         const STATUS s = c->SwitchRTFieldsToHTMLEditor(static_cast<int>(a.numbers[0]), a.texts[1], name.data());
         return Outcome{Printed("SwitchRTFieldsToHTMLEditor", name.data()), s};
       }},
      {"ResetGraphicDimensions", {Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->ResetGraphicDimensions(static_cast<int>(a.numbers[0]), a.texts[1]));
       }},
      {"RefreshAttachmentIcon", {Kind::kNumber, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         return Status(c->RefreshAttachmentIcon(static_cast<int>(a.numbers[0]), a.texts[1]));
       }},
      {"AlterMIME",
       {Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kNumber, Kind::kText, Kind::kText,
        Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         c->AlterMIME(Word(a.numbers[0]), Word(a.numbers[1]), Word(a.numbers[2]), Word(a.numbers[3]),
                      Word(a.numbers[4]), a.texts[5], a.texts[6], a.texts[7], nullptr);
         return Status(Walked(c));
       }},
      {"AppendField",
       {Kind::kText, Kind::kText, Kind::kText, Kind::kText, Kind::kNumber, Kind::kText, Kind::kNumber, Kind::kText,
        Kind::kNumber, Kind::kText, Kind::kText, Kind::kNumber, Kind::kText, Kind::kText},
       [](NurvoRTChunk* c, const Call& a) {
         // None of the fourteen arguments is a length, so nothing is measured: trailing ones left
         // out arrive as null texts and zero numbers.
         return Status(c->AppendField(a.texts[0], a.texts[1], a.texts[2], a.texts[3], Word(a.numbers[4]), a.texts[5],
                                      Word(a.numbers[6]), a.texts[7], Word(a.numbers[8]), a.texts[9], a.texts[10],
                                      Word(a.numbers[11]), a.texts[12], a.texts[13]));
       }},
  };
  return methods;
}

// The step's parts split at each colon not written "\:".
std::vector<std::string> SplitStep(const std::string& step) {
  // Starts with one empty part, so even an empty step has a parts[0], which ReadSteps looks at
  // without checking.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < step.size(); ++i) {
    // "AppendText:a\:b" gives "AppendText" and "a:b". A backslash before any other character is
    // kept as it is, so only the colons in a path need the escape.
    if (step[i] == '\\' && i + 1 < step.size() && step[i + 1] == ':') {
      parts.back() += ':';
      // Steps over the escaped colon, which would otherwise start a new part on the next round.
      ++i;
    } else if (step[i] == ':') {
      // Two colons in a row leave an empty part between them, which is how a step skips a length
      // and still gives the argument after it: "AppendText:Hello::x".
      parts.emplace_back();
    } else {
      parts.back() += step[i];
    }
  }
  return parts;
}

namespace {

bool ReadNumber(const std::string& text, DWORD* out) {
  // strtoll finds no digits in an empty text but leaves end at its terminator, so the test below
  // would take it as 0.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads the prefix: "16" and "0x10" are both 16, while "010" is octal and gives 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // The range joins the signed and the unsigned 32-bit ones, since rows use the value as either:
  // -1 and 4294967295 are both accepted and store the same bits. The end test refuses trailing
  // characters, as in "12x".
  if (errno != 0 || *end != '\0' || v < -2147483648LL || v > 4294967295LL) return false;
  *out = static_cast<DWORD>(v);
  return true;
}

bool ReadReal(const std::string& text, double* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan", which the last test refuses; a value too large, such as
  // 1e999, is caught by errno.
  return errno == 0 && *end == '\0' && std::isfinite(*out);
}

}  // namespace

// The call of a method with the step's arguments; an input error on
// standard error (false) when they do not read.
bool ReadCall(const Method& m, const std::vector<std::string>& parts, std::size_t stepNumber, Call* call,
              std::string* error) {
  // An array takes all the arguments that are left, so it can only be the last kind of a row, and
  // only the last one is looked at.
  const bool array = !m.kinds.empty() && m.kinds.back() == Kind::kArray;
  // parts[0] is the method's name, hence the minus one. Too many arguments are an error, too few
  // are not: "AppendTabs:1:2" is refused with 2 given and at most 1 taken.
  if (!array && parts.size() - 1 > m.kinds.size()) {
    *error = StepLabel(stepNumber, m.name) + ": " + std::to_string(parts.size() - 1) + " arguments given, at most " +
             std::to_string(m.kinds.size()) + " taken";
    return false;
  }
  // The call gets its own copy of the arguments before any pointer is taken, because texts and
  // array point into these strings. They must not change afterwards, and a copied Call would still
  // point into the strings of the first.
  call->args.values.assign(parts.begin() + 1, parts.end());
  const std::size_t n = m.kinds.size();
  // Each list gets one entry for each kind, whichever list the kind uses, so a row's index is in
  // range in all of them. Arguments not given keep these values: null, 0 and 0.0.
  call->texts.assign(n, nullptr);
  call->numbers.assign(n, 0);
  call->reals.assign(n, 0);
  call->array.assign(kArrayEntries, nullptr);
  // n - 1 plain arguments come before the array; for AppendRow, with three kinds, the limit is 2 +
  // kArrayEntries. This test keeps the copying loop below inside the array.
  if (array && parts.size() - 1 > n - 1 + kArrayEntries) {
    *error = StepLabel(stepNumber, m.name) + ": at most " + std::to_string(kArrayEntries) + " array entries taken";
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string* given = call->args.At(i);
    switch (m.kinds[i]) {
      case Kind::kText:
      case Kind::kPath:
        if (given != nullptr) call->texts[i] = given->c_str();
        break;
      case Kind::kLength:
        // A length left out or empty is taken from the text before it. That works because the
        // arguments are read in order, so texts[i - 1] is already set.
        if (given == nullptr || given->empty()) {
          // When the argument before is missing, or is no text or path, the length is 0.
          const char* before = i > 0 ? call->texts[i - 1] : nullptr;
          call->numbers[i] = before != nullptr ? static_cast<DWORD>(std::strlen(before)) : 0;
          break;
        }
        // A length that is written out is read like any number, so "AppendText:Hello:3" passes 3
        // and not 5.
        [[fallthrough]];
      case Kind::kNumber:
        if (given != nullptr && !ReadNumber(*given, &call->numbers[i])) {
          *error = StepLabel(stepNumber, m.name) + ": argument " + std::to_string(i + 1) + " \"" + *given +
                   "\" is no number";
          return false;
        }
        break;
      case Kind::kArray:
        // For "AppendRow:1:2:a:b" the array is kind 2, so values 2 and 3 become array[0] "a" and
        // array[1] "b", with null in the entries after them. An empty argument is an empty string,
        // not null.
        for (std::size_t k = i; k < call->args.values.size(); ++k) call->array[k - i] = call->args.values[k].c_str();
        break;
      case Kind::kReal:
        if (given != nullptr && !ReadReal(*given, &call->reals[i])) {
          *error = StepLabel(stepNumber, m.name) + ": argument " + std::to_string(i + 1) + " \"" + *given +
                   "\" is no number";
          return false;
        }
        break;
    }
  }
  return true;
}

const Method* FindMethod(const std::string& name) {
  for (const Method& m : Methods()) {
    // Case does not matter, so "appendtext" finds AppendText. The first match wins, so two rows
    // must differ by more than case.
    if (strcasecmp(m.name, name.c_str()) == 0) return &m;
  }
  return nullptr;
}


// Every step read before anything runs: input errors leave the note alone.
bool ReadSteps(const std::vector<std::string>& texts, std::vector<Step>* steps, std::string* error) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Step step;
    step.parts = SplitStep(texts[i]);
    // "chunk" is no row of the table: such a step carries only its parts and gets no method, which
    // is why RunMethod refuses it.
    if (strcasecmp(step.parts[0].c_str(), "chunk") == 0) {
      // The word and its definition make two parts, so a colon within the definition has to be
      // written "\:".
      if (step.parts.size() != 2) {
        *error = StepLabel(i + 1) + ": chunk takes one definition";
        return false;
      }
    } else {
      step.method = FindMethod(step.parts[0]);
      if (step.method == nullptr) {
        *error = StepLabel(i + 1) + ": unknown method \"" + step.parts[0] + "\"";
        return false;
      }
      // Read only to find errors and then dropped; the step keeps its parts, and RunMethod reads
      // them again when the step's turn comes.
      Call call;
      if (!ReadCall(*step.method, step.parts, i + 1, &call, error)) return false;
    }
    // Steps read before a bad one stay in the list, so the caller must not run it after a false
    // return.
    steps->push_back(std::move(step));
  }
  return true;
}

Outcome RunMethod(const Step& step, std::size_t stepNumber, NurvoRTChunk* chunk) {
  Call call;
  std::string error;
  // For a step that ReadSteps accepted this second reading gives the same result, as the parts and
  // the table have not changed. The error text is dropped here; a caller sees only the
  // bad-argument status.
  if (step.method == nullptr || !ReadCall(*step.method, step.parts, stepNumber, &call, &error)) {
    return Outcome{"", nnstatus::kBadArgument};
  }
  // The call stays on this stack frame while the method runs, which keeps the pointers in its
  // texts and array valid for that time and no longer.
  return step.method->run(chunk, call);
}

}  // namespace rtedit
