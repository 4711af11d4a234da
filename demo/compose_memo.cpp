// compose_memo: a memo whose Body the record composers write, one of each:
// a URL link, a document link with text, a popup, a link to a note of the
// database, a file-attachment hotspot, a JavaScript button, a formula action
// hotspot, a form field (named Total2: the memo already holds Total and
// Total1), a picture with a map of four areas, a picture with a double
// blue border, a tabbed table with its labels, a positioned layer with its
// text, a picture by URL with a caption, a float and a border, and a
// picture of the image resource logo.gif, which it makes in the database
// first. The Body is saved through the engine; the note ID goes to
// standard output ("0x..."), diagnostics to standard error.
//
//   compose_memo [=NOTESINI] DATABASE FILE PICTURE
//
// DATABASE is created when missing. FILE is attached by the file hotspot,
// under its base name; PICTURE is written (a GIF) and shown with the
// border.
//
// Exit status: 0 the memo was saved; 1 it was not (the database does not
// open, PICTURE cannot be written, a construct or the save failed: the
// reason on standard error, no memo saved, a database made by this run and
// PICTURE removed again); 2 usage, or a FILE that is not there or is a
// folder (nothing written).
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/form_field.h"
#include "compose/image_map.h"
#include "compose/image_records.h"
#include "compose/import_output_list.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/table_composer.h"
#include "item/item_commit.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/link_icons.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"
#include "input_file.h"

#include "nnotes/nnotes.h"
#include "nnotes/tool_output.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitStatus = 1;
constexpr int kExitUsage = 2;

int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: compose_memo [=NOTESINI] DATABASE FILE PICTURE\n"
               "  Writes a memo whose Body holds one of each composed link, hotspot, button,\n"
               "  field and picture; FILE is attached, PICTURE is written as a GIF and shown\n"
               "  with a border. Prints the memo's note ID.\n");
  return asked ? kExitDone : kExitUsage;
}

bool Failed(const char* what, STATUS s) {
  if (s == NOERROR) return false;
  std::fprintf(stderr, "compose_memo: %s: status %u\n", what, s);
  return true;
}

void PutWord(std::vector<BYTE>* r, std::size_t at, WORD v) { std::memcpy(r->data() + at, &v, 2); }

// A new paragraph (paragraph and reference to definition 1) with a text.
void Paragraph(const char* text, const NurvoRTItem& item, RecordWriterState* w) {
  const BYTE paragraph[2] = {0x81, 2};
  WriteCDRecord(paragraph, 0x81, sizeof paragraph, w);
  const BYTE reference[4] = {0x83, 4, 1, 0};
  WriteCDRecord(reference, 0x83, sizeof reference, w);
  BYTE header[8] = {0x85, 0xFF, 8, 0};
  std::memcpy(header + 4, &item.DefaultFont, 4);
  WriteTextRecord(text, static_cast<WORD>(std::strlen(text)), header, w);
}

// The host-form field record of a text field named name.
std::vector<BYTE> TextField(const std::string& name) {
  std::vector<BYTE> r(kFieldFixedSize, 0);
  r.insert(r.end(), name.begin(), name.end());
  PutWord(&r, 0, 0xFF8A);
  PutWord(&r, 2, static_cast<WORD>(r.size()));
  PutWord(&r, 6, 1280);
  PutWord(&r, 32, static_cast<WORD>(name.size()));
  return r;
}

struct Target {
  NOTEID id = 0;
  std::string replica, note;
};

// The note the document link and the note link go to.
STATUS LinkedNote(DBHANDLE db, Target* t) {
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFNoteCreate(db, &note);
  if (s != NOERROR) return s;
  NSFItemSetText(note, "Form", "Memo", MAXWORD);
  NSFItemSetText(note, "Subject", "The linked memo", MAXWORD);
  s = NSFNoteUpdate(note, 0);
  if (s == NOERROR) {
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_ID, &t->id);
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    UNID unid{oid.File, oid.Note};
    char text[40] = {};
    UnidToText(&unid, text);
    t->note = text;
    DBREPLICAINFO info{};
    s = NSFDbReplicaInfoGet(db, &info);
    DBREPLICAID replica{};
    std::memcpy(&replica, &info.ID, sizeof replica);
    ReplicaIdToText(&replica, text);
    t->replica = text;
  }
  NSFNoteClose(note);
  return s;
}

// Writes an item of the note through a record writer: fn composes it.
template <class Fn>
STATUS WriteItem(LSXLsiSession* session, NOTEHANDLE note, const char* name, Fn fn) {
  NurvoRTItem item(session);
  STATUS s = item.CreateBackend(note, name, 1);
  if (s != NOERROR) return s;
  RecordWriterState w{};
  w.Session = session;
  w.Item = &item;
  w.Book.LastPabId = 1;
  w.Book.NoteHandle = note;
  s = WriterNewSegment(&w);
  if (s != NOERROR) return s;
  fn(&item, &w);
  WriterCloseSegment(&w);
  RTItemState* state = item.State;
  state->PendingRecords = state->OutputRecords;
  state->OutputRecords = nullptr;
  return CommitPendingRecords(&item);
}

// The image resource logo.gif: a design note whose $ImageData holds the
// attachment icon's picture.
STATUS MakeImageResource(LSXLsiSession* session, DBHANDLE db) {
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFNoteCreate(db, &note);
  if (s != NOERROR) return s;
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  NSFItemSetText(note, "$TITLE", "logo.gif", MAXWORD);
  NSFItemSetText(note, "$Flags", "34CiQP", MAXWORD);
  s = WriteItem(session, note, "$ImageData", [](NurvoRTItem*, RecordWriterState* w) {
    const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
    InsertGraphicFromBuffer(icon.Gif, icon.GifSize, 1, w, 0, 0, nullptr, nullptr, nullptr, nullptr, 0);
  });
  if (s == NOERROR) s = NSFNoteUpdate(note, 0);
  NSFNoteClose(note);
  return s;
}

// What the table, layer, graphic and image-resource composers write.
void ComposeTablesLayersPictures(const CDPABDEFEXT& def, NurvoRTItem* item, RecordWriterState* w) {
  ImportPass pass;
  InitImportPass(&pass, w->Session, w);
  pass.Item = item;
  std::memcpy(pass.ParagraphDefinition, &def, sizeof def);
  CDTEXT font{};
  font.Header.Signature = 0xFF85;
  font.Header.Length = sizeof font;
  font.FontID = item->DefaultFont;
  const FaceNameList faces = FacesOf(item);

  Paragraph("A tabbed table: ", *item, w);
  TableComposeInputs& table = w->Session->Globals->Table;
  table = TableComposeInputs{};
  for (WORD& width : table.ColumnWidths) width = 2160;
  table.ColumnStrings[0] = "Text=First TabLabel=Inbox";
  table.ColumnStrings[1] = "Text=Second CellColor=yellow";
  ComposeTable(2, 2, &pass, "RowDisplay=TABBED TabFont='sans-serif 10' BorderStyle=SOLID BorderThickness=1 "
                            "CellBorder=S TableHTMLClass=tabs",
               &font, &faces);
  table = TableComposeInputs{};

  Paragraph("A layer: ", *item, w);
  ComposeLayer(1, &pass, "top=81px left=95px width=295px height=161px background-color=#e1e1e1 "
                         "Text='A positioned layer' LayerHTMLClass=note",
               nullptr, &font, &faces, nullptr);

  Paragraph("A picture by URL: ", *item, w);
  ComposeGraphic(kGraphicSourceUrl, "http://www.example.com/chart.gif",
                 "AltText='A chart' Caption=Chart CaptionPosition=Center WrapText=WRAP_FLOAT_RIGHT "
                 "BorderStyle=SOLID BorderThickness=2",
                 w, &font, &faces);

  Paragraph("A picture of an image resource: ", *item, w);
  ImageResourcePicture picture;
  picture.Width = 23;
  picture.Height = 32;
  picture.AltText = "The logo";
  ComposeImageFromSource(3, kImageResourceClass, "logo.gif", nullptr, 0, w, &picture, &faces);
  FreeImportPass(&pass);
}

// The Body's records, one construct per paragraph; the first failing
// status of the file hotspot and the bordered picture (the constructs
// made of the inputs), the others written as far as they go.
STATUS ComposeBody(DBHANDLE db, const Target& target, const char* file, const char* picture, NurvoRTItem* item,
                 RecordWriterState* w) {
  const CDPABDEFEXT def = DefaultPabDefinition(1);
  WriteCDRecord(&def, kPabDefinitionSignature, def.Length, w);
  Paragraph("Composed records, one of each.", *item, w);

  ComposeInputs in;
  in.Item = item;
  Paragraph("A URL link: ", *item, w);
  LinkFields url;
  url.Kind = kLinkKindUrl;
  url.Target = "http://x.example/a b";
  in.Link = &url;
  ComposeLinkHotspot("Site", 4, in, w);

  Paragraph("A document link: ", *item, w);
  const std::string view = "0123456789ABCDEF0123456789ABCDEF";
  LinkFields doc;
  doc.Kind = kLinkKindWithText;
  doc.Target = target.replica.c_str();
  doc.ViewUnid = view.c_str();
  doc.NoteUnid = target.note.c_str();
  doc.Comment = "The linked memo";
  doc.Anchor = "anchor";
  in.Link = &doc;
  ComposeLinkHotspot("Linked memo", 11, in, w);
  in.Link = nullptr;

  Paragraph("A popup: ", *item, w);
  ComposePopupHotspot("Point here", "The popup text", "Hotspot=mouseover Style=highlight", in, w);

  Paragraph("A link to a note: ", *item, w);
  ComposeInputs match = in;
  match.MatchDb = db;
  TextToReplicaId(target.replica.c_str(), &match.MatchReplica);
  TextToUnid(view.c_str(), &match.MatchView);
  ComposeNoteLinkHotspot("Linked", nullptr, target.id, nullptr, match, w);

  Paragraph("A file: ", *item, w);
  // Stored and shown by its name: the folder it came from is the writer's own.
  const std::string name = std::filesystem::path(file).filename().string();
  STATUS first = ComposeFileHotspot(file, name.c_str(), name.c_str(), nullptr, in, w);
  if (first != NOERROR) std::fprintf(stderr, "compose_memo: %s cannot be attached: status %u\n", file, first);

  Paragraph("A JavaScript button: ", *item, w);
  const std::string script = "alert('pressed')";
  ComposeInputs js = in;
  js.ActionData = reinterpret_cast<const BYTE*>(script.data());
  js.ActionLength = static_cast<WORD>(script.size());
  ComposeActionHotspot(kHotspotButton, kActionJavaScript, "Press", 5, "TextFont='10'", js, w);

  Paragraph("A formula action: ", *item, w);
  FORMULAHANDLE formula = NULLHANDLE;
  WORD formulaLength = 0;
  STATUS error = NOERROR;
  const char* source = "\"Hello\"";
  if (NSFFormulaCompile(nullptr, 0, source, static_cast<WORD>(std::strlen(source)), &formula, &formulaLength, &error,
                        nullptr, nullptr, nullptr, nullptr) == NOERROR) {
    ComposeInputs action = in;
    action.ActionData = static_cast<const BYTE*>(OSLockObject(formula));
    action.ActionLength = formulaLength;
    ComposeActionHotspot(kHotspotAction, kActionFormula, "Run it", 6, "Sign=Yes", action, w);
    OSUnlockObject(formula);
    OSMemFree(formula);
  }

  Paragraph("A field: ", *item, w);
  const std::vector<BYTE> field = TextField("Total");
  FieldTemplate t;
  t.Field = field.data();
  t.FieldLength = static_cast<DWORD>(field.size());
  ComposeInputs fieldIn = in;
  fieldIn.Field = &t;
  ComposeFormField("Total", nullptr, 1, "Add", fieldIn, w);

  Paragraph("A picture with a map: ", *item, w);
  // The picture and its areas are collected as an HTML import collects
  // them (the areas stand on the records before them), then written.
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
  ImportOutputList collected{};
  collected.Session = w->Session;
  w->Book.ImportList = &collected;
  InsertGraphicFromBuffer(icon.Gif, icon.GifSize, 1, w, 0, 0, "a file icon", nullptr, nullptr, nullptr, 0);
  const struct {
    const char* shape;
    const char* coords;
    const char* url;
  } shapes[] = {{"rect", "10,20,110,70", "http://x.example/rect"},
                {"circle", "50,50,10", "http://x.example/circle"},
                {"poly", "0,0,10,0,10,10,0,0", "http://x.example/poly"},
                {"default", nullptr, "http://x.example/"}};
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    ComposeImageMap(shapes[i].shape, shapes[i].coords, shapes[i].url, nullptr, nullptr, i == 0,
                    i + 1 == std::size(shapes), nullptr, in, w);
  }
  w->Book.ImportList = nullptr;
  for (const RecordNode* n = collected.First; n != nullptr; n = n->Next) {
    WriteCDRecord(n->Data, n->Signature, n->Length, w);
  }
  FreeImportOutputList(&collected);

  Paragraph("A bordered picture: ", *item, w);
  const STATUS shown = InsertGraphicFromFile(picture, 1, w, 0, 0, nullptr, nullptr, nullptr, nullptr, "3",
                                             "BorderStyle=DOUBLE BorderColor=blue");
  if (shown != NOERROR) std::fprintf(stderr, "compose_memo: %s cannot be shown: status %u\n", picture, shown);
  if (first == NOERROR) first = shown;
  ComposeTablesLayersPictures(def, item, w);
  Paragraph("The end.", *item, w);
  return first;
}

// PICTURE written as a GIF (the attachment icon's picture), once the
// database is open; false with the reason on standard error.
bool WritePicture(const char* picture) {
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
  std::ofstream out(picture, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(icon.Gif), icon.GifSize);
  out.close();
  if (out) return true;
  std::fprintf(stderr, "compose_memo: cannot write the picture %s\n", picture);
  std::error_code error;
  if (!std::filesystem::is_directory(picture, error)) std::filesystem::remove(picture, error);
  return false;
}

// The memo, made in db; kExitDone, or kExitStatus with the reason said.
int ComposeIn(DBHANDLE db, const char* file, const char* picture, bool* pictureWritten) {
  Target target;
  NOTEHANDLE note = NULLHANDLE;
  LSXLsiSession session;
  int exit = kExitStatus;
  *pictureWritten = WritePicture(picture);
  if (*pictureWritten && !Failed("the image resource cannot be made", MakeImageResource(&session, db)) &&
      !Failed("the linked note cannot be made", LinkedNote(db, &target)) &&
      !Failed("the memo cannot be made", NSFNoteCreate(db, &note))) {
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    NSFItemSetText(note, "Subject", "Composed records", MAXWORD);
    NSFItemSetText(note, "Total", "1", MAXWORD);
    NSFItemSetText(note, "Total1", "2", MAXWORD);
    NurvoRTItem item(&session);
    if (!Failed("the Body cannot be made", item.CreateBackend(note, "Body", 1))) {
      RecordWriterState w{};
      w.Session = &session;
      w.Item = &item;
      w.Book.LastPabId = 1;
      w.Book.NoteHandle = note;
      if (!Failed("the writer cannot start", WriterNewSegment(&w))) {
        const STATUS composed = ComposeBody(db, target, file, picture, &item, &w);
        WriterCloseSegment(&w);
        RTItemState* state = item.State;
        state->PendingRecords = state->OutputRecords;
        state->OutputRecords = nullptr;
        if (composed == NOERROR && !Failed("the Body cannot be saved", CommitPendingRecords(&item)) &&
            !Failed("the memo cannot be stored", NSFNoteUpdate(note, 0))) {
          NOTEID id = 0;
          NSFNoteGetInfo(note, _NOTE_ID, &id);
          std::printf("0x%X\n", static_cast<unsigned>(id));
          exit = kExitDone;
        }
      }
    }
  }
  if (note != NULLHANDLE) NSFNoteClose(note);
  return exit;
}

int Compose(const char* database, const char* file, const char* picture) {
  if (const char* reason = tools::UnreadableReason(file)) {
    std::fprintf(stderr, "compose_memo: cannot read the file to attach %s: %s\n", file, reason);
    return kExitUsage;
  }
  DBHANDLE db = NULLHANDLE;
  bool created = false;
  bool pictureWritten = false;
  int exit = kExitStatus;
  // Memory that runs out midway takes away what this run made, as any
  // other failure does.
  try {
    if (NSFDbOpen(database, &db) != NOERROR) {
      if (Failed("the database cannot be created", NSFDbCreate(database, 0, FALSE))) return kExitStatus;
      created = true;
      if (!Failed("the database cannot be opened", NSFDbOpen(database, &db))) {
        exit = ComposeIn(db, file, picture, &pictureWritten);
      }
    } else {
      exit = ComposeIn(db, file, picture, &pictureWritten);
    }
  } catch (const std::bad_alloc&) {
    nn::ReportNoMemory("compose_memo");
    exit = kExitStatus;
  }
  if (db != NULLHANDLE) NSFDbClose(db);
  if (exit != kExitDone) {
    if (created) NSFDbDelete(database);
    if (pictureWritten) std::remove(picture);
    std::fprintf(stderr, "compose_memo: no memo saved\n");
  }
  return exit;
}

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(true);
  }
  const int first = argc > 1 && argv[1][0] == '=' ? 2 : 1;
  if (argc - first != 3) {
    if (argc - first != 0) std::fprintf(stderr, "compose_memo: give DATABASE FILE PICTURE, %d given\n", argc - first);
    return Usage(false);
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  const int exit = Compose(argv[first], argv[first + 1], argv[first + 2]);
  NotesTerm();
  return exit;
}

}  // namespace

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("compose_memo");
  return nn::RunCatchingNoMemory("compose_memo", [&] { return Main(argc, argv); });
}
