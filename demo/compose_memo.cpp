// make demo's composed memo: a note of DATABASE (made when missing) whose
// Body is written by the composers from property strings, as the chunk
// operations and the HTML import write it: a tabbed table with labels and
// a table nested in one of its cells, a positioned layer with its text, a
// picture by URL with a caption, a float and a border, and an image map
// area on it, a picture of an image resource the program makes first, a
// file picture with a double blue border, a URL link, a popup and a
// LotusScript button. Prints the memo's note ID on stdout.
//
//   compose_memo [=NOTESINI] DATABASE
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/image_map.h"
#include "compose/image_records.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/table_composer.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: compose_memo [=NOTESINI] DATABASE\n"
               "  writes a memo whose Body the composers make from property strings (tables, a layer,\n"
               "  pictures, an image map, links, a button) into DATABASE, made when missing, and an\n"
               "  image resource logo.gif it shows; prints the memo's note ID\n");
  return asked ? kExitDone : kExitUsage;
}

// A 2 by 2 GIF of two colours.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00,
                              0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00,
                              0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3B};

// A record writer on one rich-text item of a note, saved by Save.
class ItemWriter {
 public:
  ItemWriter(LSXLsiSession* session, NOTEHANDLE note, const char* name) : session_(session), item_(session) {
    item_.NoteHandle = note;
    item_.State->BorrowedNote = 1;  // the caller closes the note
    item_.ItemName = name;
    item_.State->DefaultText.FontID = MakeFontId(1, 0, 0, 10);
    writer_.Session = session;
    writer_.Item = &item_;
    writer_.Book.LastPabId = 1;
    writer_.Book.NoteHandle = note;
    InitImportPass(&pass_, session, &writer_);
    pass_.Item = &item_;
    ok_ = WriterNewSegment(&writer_) == NOERROR;
  }
  ~ItemWriter() {
    ClearPendingPabDefinitions(session_);
    if (ItemRecords* out = item_.State->OutputRecords) FreeItemRecords(session_, out);
    ReleaseWriterHandles(&writer_, 0);
    FreeImportPass(&pass_);
  }
  ItemWriter(const ItemWriter&) = delete;
  ItemWriter& operator=(const ItemWriter&) = delete;

  bool ok() const { return ok_; }
  RecordWriterState* writer() { return &writer_; }
  ImportPass* pass() { return &pass_; }
  NurvoRTItem* item() { return &item_; }
  CDTEXT* font() { return &item_.State->DefaultText; }
  const RecordNode* last() const {
    return item_.State->OutputRecords != nullptr ? item_.State->OutputRecords->LastNode : nullptr;
  }

  // A paragraph with the plain definition of id 1 (one-inch margins).
  STATUS Paragraph() {
    CDPABDEFEXT plain{};
    plain.Signature = kPabDefinitionSignature;
    plain.Length = kPabDefinitionBaseLength;
    plain.PABID = 1;
    plain.LeftMargin = 1440;
    plain.FirstLineLeftMargin = 1440;
    std::memcpy(pass_.ParagraphDefinition, &plain, sizeof plain);
    const BYTE paragraph[2] = {0x81, 2};
    const BYTE reference[4] = {0x83, 4, 1, 0};
    STATUS s = WriteCDRecord(paragraph, 0x81, 2, &writer_);
    if (s == NOERROR && !defined_) s = WriteCDRecord(&plain, kPabDefinitionSignature, plain.Length, &writer_);
    defined_ = true;
    if (s == NOERROR) s = WriteCDRecord(reference, 0x83, 4, &writer_);
    return s;
  }
  STATUS Text(const char* text) {
    return WriteTextRecord(text, static_cast<WORD>(std::strlen(text)), font(), &writer_);
  }

  STATUS Save() {
    ItemRecords* out = item_.State->OutputRecords;
    if (out == nullptr) return 1028;
    out->NoteHandle = item_.NoteHandle;
    out->ItemName = item_.ItemName.c_str();
    return SaveItemRecords(out, &item_);
  }

 private:
  LSXLsiSession* session_;
  NurvoRTItem item_;
  RecordWriterState writer_{};
  ImportPass pass_{};
  bool ok_ = false;
  bool defined_ = false;
};

bool Check(STATUS status, const char* what) {
  if (status == NOERROR) return true;
  std::fprintf(stderr, "compose_memo: %s failed (status %u)\n", what, static_cast<unsigned>(status));
  return false;
}

// The image resource logo.gif: a design note whose $ImageData holds the
// picture of the GIF file.
bool MakeLogo(LSXLsiSession* session, DBHANDLE db, const std::string& gif) {
  NOTEHANDLE note = NULLHANDLE;
  if (!Check(NSFNoteCreate(db, &note), "a note for the image resource")) return false;
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  NSFItemSetText(note, "$TITLE", "logo.gif", MAXWORD);
  NSFItemSetText(note, "$Flags", "34CiQP", MAXWORD);
  bool ok = false;
  {
    ItemWriter w(session, note, "$ImageData");
    ok = w.ok() && Check(InsertGraphicFromFile(gif.c_str(), 1, w.writer(), 0, 0, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr),
                         "the resource's picture") &&
         Check(w.Save(), "saving the resource");
  }
  ok = ok && Check(NSFNoteUpdate(note, 0), "storing the resource");
  NSFNoteClose(note);
  return ok;
}

bool ComposeBody(ItemWriter& w, const std::string& gif) {
  const FaceNameList faces = FacesOf(w.item());
  TableComposeInputs& table = w.writer()->Session->Globals->Table;
  bool ok = Check(w.Paragraph(), "the first paragraph") && Check(w.Text("Composed from property strings"), "a text");

  // A tabbed table: two rows, each a tab with its label.
  table = TableComposeInputs{};
  for (WORD& width : table.ColumnWidths) width = 2160;
  table.ColumnStrings[0] = "Text=First TabLabel=Inbox";
  table.ColumnStrings[1] = "Text=Second CellColor=yellow";
  ok = ok && Check(ComposeTable(2, 2, w.pass(), "RowDisplay=TABBED TabFont='sans-serif 10' BorderStyle=SOLID "
                                                "BorderThickness=1 CellBorder=S TableHTMLClass=tabs",
                                w.font(), &faces),
                   "the tabbed table");
  ok = ok && Check(w.Paragraph(), "a paragraph") && Check(w.Text("A layer, and pictures:"), "a text");
  table = TableComposeInputs{};
  ok = ok && Check(ComposeLayer(1, w.pass(), "top=81px left=95px width=295px height=161px background-color=#e1e1e1 "
                                             "Text='A positioned layer' LayerHTMLClass=note",
                                nullptr, w.font(), &faces, nullptr),
                   "the layer");
  ok = ok && Check(ComposeGraphic(kGraphicSourceUrl, "http://www.example.com/chart.gif",
                                  "AltText='A chart' Caption=Chart CaptionPosition=Center "
                                  "WrapText=WRAP_FLOAT_RIGHT BorderStyle=SOLID BorderThickness=2",
                                  w.writer(), w.font(), &faces),
                   "the URL picture");
  ComposeInputs in;
  in.Item = w.item();
  in.SourceRecord = w.last();
  ok = ok && Check(ComposeImageMap("rect", "0,0,50,50", "http://www.example.com/", nullptr, nullptr, true, true,
                                   "HotspotHTMLID=corner", in, w.writer()),
                   "the image map");
  ImageResourcePicture picture;
  picture.Width = 32;
  picture.Height = 32;
  picture.AltText = "The logo";
  ok = ok && Check(ComposeImageFromSource(3, kImageResourceClass, "logo.gif", nullptr, 0, w.writer(), &picture,
                                          &faces),
                   "the resource picture");
  ok = ok && Check(InsertGraphicFromFile(gif.c_str(), 1, w.writer(), 0, 0, "a framed file picture", nullptr,
                                         nullptr, nullptr, "3", "BorderStyle=DOUBLE BorderColor=blue"),
                   "the file picture");
  ok = ok && Check(w.Paragraph(), "a paragraph");
  ok = ok && Check(ComposeUrlHotspotClosed("Site", 0, "http://x.example/a b", 0, in, w.writer()), "the URL link");
  ok = ok && Check(w.Text(", "), "a text");
  ok = ok && Check(ComposePopupHotspot("a word", "What the word means", "Hotspot=mouseover Style=highlight", in,
                                       w.writer()),
                   "the popup");
  ok = ok && Check(w.Text(" and "), "a text");
  static const char kScript[] = "Sub Click(Source As Button)\n  Print \"Evaluate\"\nEnd Sub";
  in.ActionData = reinterpret_cast<const BYTE*>(kScript);
  in.ActionLength = static_cast<WORD>(sizeof kScript - 1);
  ok = ok && Check(ComposeActionHotspot(kHotspotButton, kActionLotusScript, "Evaluate", 8,
                                        "ButtonWidth=2 TextFont='sans-serif 10'", in, w.writer()),
                   "the button");
  return ok;
}

int Run(const char* database) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(database, &db) != NOERROR) {
    if (!Check(NSFDbCreate(database, DBCLASS_NOTEFILE, FALSE), "creating the database") ||
        !Check(NSFDbOpen(database, &db), "opening the database")) {
      return kExitFailed;
    }
  }
  const std::string gif = (std::filesystem::temp_directory_path() / "compose_memo_logo.gif").string();
  std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof kGif);
  int exit = kExitFailed;
  {
    LSXLsiSession session;
    NOTEHANDLE memo = NULLHANDLE;
    if (MakeLogo(&session, db, gif) && Check(NSFNoteCreate(db, &memo), "a note for the memo")) {
      NSFItemSetText(memo, "Form", "Memo", MAXWORD);
      NSFItemSetText(memo, "Subject", "Composed from property strings", MAXWORD);
      bool ok = false;
      {
        ItemWriter w(&session, memo, "Body");
        ok = w.ok() && ComposeBody(w, gif) && Check(w.Save(), "saving the Body");
        session.Globals->Table = TableComposeInputs{};
      }
      if (ok && Check(NSFNoteUpdate(memo, 0), "storing the memo")) {
        NOTEID id = 0;
        NSFNoteGetInfo(memo, _NOTE_ID, &id);
        std::printf("0x%X\n", static_cast<unsigned>(id));
        exit = kExitDone;
      }
      NSFNoteClose(memo);
    }
  }
  std::remove(gif.c_str());
  NSFDbClose(db);
  return exit;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(true);
  }
  const int first = argc > 1 && argv[1][0] == '=' ? 2 : 1;
  if (argc != first + 1) return Usage(false);
  if (NotesInitExtended(argc, argv) != NOERROR) {
    std::fprintf(stderr, "compose_memo: the platform could not start (notes.ini?)\n");
    return kExitUsage;
  }
  const int exit = Run(argv[first]);
  NotesTerm();
  return exit;
}
