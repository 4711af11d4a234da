// Design elements made through the session (CreateDesignElement), read back
// from the database file by Python's sqlite3 and through the engine.
#include "engine/session/note_store_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "item/image_export.h"
#include "session/database_helpers.h"
#include "session/design_notes.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "htmlimport/design_dependencies.h"
#include "support/cd_corpus.h"
#include "support/checkers.h"
#include "support/image_resource_kit.h"
#include "support/run_program.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using nntest::NoteStoreTest;

// A GIF of one pixel.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                       "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                       43);

// A 24-bit bitmap file of width x height red pixels.
std::string Bitmap(int width, int height) {
  // Bitmap rows are padded to a multiple of four bytes. Five pixels take 15 bytes, so (15 + 3) / 4
  // * 4 gives a row of 16, and a 5 x 3 picture comes to 54 + 48 = 102 bytes.
  const int row = (width * 3 + 3) / 4 * 4;
  const int size = 54 + row * height;
  std::string b(static_cast<std::size_t>(size), '\0');
  // Writes the low bytes of value first, the byte order of bitmap headers whatever the host's own
  // is: 102 in four bytes becomes 66 00 00 00. The caller must keep at + bytes within the string.
  auto put = [&](int at, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<char>(value >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<unsigned>(size), 4);
  // The pixels start at 54, behind a file header of 14 bytes and an info header of 40. Header
  // fields not written here stay zero from the string's construction, the compression field among
  // them, which means uncompressed.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<unsigned>(width), 4);
  put(22, static_cast<unsigned>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<unsigned>(row * height), 4);
  for (int y = 0; y < height; ++y) {
    // A pixel is stored as blue, green, red, so its third byte alone is set. Since the whole
    // picture has one colour, the bottom-up order of the rows makes no difference.
    for (int x = 0; x < width; ++x) b[static_cast<std::size_t>(54 + y * row + x * 3 + 2)] = '\xff';
  }
  return b;
}

// Runs the engine's session against the database at kDbPath and offers two views of the result:
// through the engine (Rendered, ShownCount, ItemsListed) and through the stored file, which
// StoredNote reads without the engine.
class DesignElementTest : public NoteStoreTest {
 protected:
  void SetUp() override {
    NoteStoreTest::SetUp();
    Session();
  }
  // Takes ownership of the item the session returns. A refused call gives a null pointer here too,
  // while an element whose picture or file failed still comes back as an item, so tests look at
  // LastStatus or IsConnected as well.
  std::unique_ptr<NurvoRTItem> Create(const char* kind, const char* name, const char* options = "") {
    NurvoRTItem* item = Session()->CreateDesignElement(kind, "", kDbPath, name, options);
    // The engine's messages show: items leave them suppressed by default.
    MessageSuppressionFlag = 0;
    return std::unique_ptr<NurvoRTItem>(item);
  }
  // The note of that title: "class N" then one line per item, "name flags
  // type hex", in order; read by Python's sqlite3 from the file. Without
  // python3 the test reports a skip and this answers "".
  std::string StoredNote(const std::string& title) {
    if (!nntest::HavePython()) {
      nntest::SkipForMissingChecker("python3");
      return "";
    }
    // The file is opened read-only beside the running session. The title must equal the whole
    // stored value, so an alias in a title such as "Home.xsp|Home" would not match "Home". The
    // count of notes is printed first, which lets a test catch a duplicate by expecting "notes 1".
    nntest::ProgramResult r = nntest::RunProgram(
        {"python3", "-c",
         "import sqlite3,sys\n"
         "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
         "ids = [n for (n,) in c.execute(\"select note from items where name = '$TITLE' and value = ?\","
         " (sys.argv[2].encode(),))]\n"
         "print('notes %d' % len(ids))\n"
         "for n in ids:\n"
         "  print('class %d' % c.execute('select class from notes where id = ?', (n,)).fetchone()[0])\n"
         "  for name, flags, typ, value in c.execute("
         "'select name, flags, type, value from items where note = ? order by ord', (n,)):\n"
         "    print(name, flags, typ, bytes(value).hex())\n",
         DataFile(kDbPath), title},
        DataDir());
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // On failure the script's error text goes into the report.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Gives the same lower-case digits as Python's hex(), so that expected values can be searched
  // for in StoredNote's output: "D" becomes 44. Reading the bytes as unsigned keeps those from
  // 0x80 up from giving a negative index.
  static std::string TextHex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  // Renders the whole item and copies the text before the buffer is freed. The buffer goes back to
  // the item's own session, which matters for items opened in a second session; a null result
  // reads as an empty string.
  std::string Rendered(NurvoRTItem* item) {
    std::unique_ptr<NurvoRTChunk> all(item->DefineChunk("Everything"));
    if (!all) return "";
    char* text = all->GenerateHTML(nullptr, "HTML", "", 0, nullptr, nullptr, nullptr);
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(item->Session, text);
    return html;
  }
  // How often a line was shown, to the host or (without one) in the log.
  int ShownCount(const std::string& text) {
    // Nothing is cleared between calls, so counts add up over a test. Callers either raise the
    // expected number step by step or take a count before the call and compare the difference.
    const std::string all = Log() + HostMessages();
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // Walks the session's own list of items, which shows whether a refused creation left one behind.
  int ItemsListed() {
    int n = 0;
    for (SessionObject* o = Session()->FirstRTITEM(); o != nullptr; o = o->NextInSessionList()) ++n;
    return n;
  }
};

// The rich-text kinds: class, title, flags, the $Info record and the
// designer version, as stored.
TEST_F(DesignElementTest, RichTextKindsAreStoredWithTheirFlagsAndInfoRecord) {
  struct Case {
    const char* kind;
    const char* name;
    int noteClass;
    const char* flags;
    const char* pattern;
  };
  // The kinds are spelled in differing case on purpose: "page" and "SUBFORM" must be recognised
  // just as "Form" is.
  const Case cases[] = {
      {"Form", "Invoice", 4, "", "-U-W"},
      {"page", "Home", 4, "C34WQ", "(+-*W"},
      {"SUBFORM", "Footer", 4, "CUA3", "+U"},
      {"Shared Field", "Total", 1024, "", "*"},
  };
  // 134, the length 24, then the words 1, 0x80, 0, 0, 0, 1 and zeros.
  const std::string info = "8618" "0100" "8000" "0000" "0000" "0000" "0100" + std::string(20, '0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto item = Create(c.kind, c.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->IsConnected, 1);
    EXPECT_EQ(item->ItemName, "$Body");
    NOTEID id = 0;
    // Searching the database by name and pattern must lead to the very note the item is bound to,
    // not merely to one with the same title.
    EXPECT_EQ(FindDesignNote(Session(), Db(), c.name, c.pattern, &id), NOERROR);
    EXPECT_EQ(id, item->NoteId);
    const std::string stored = StoredNote(c.name);
    // An empty answer means there was no stored note text to check, as when python3 is absent. The
    // engine-side checks above have run by then, and the loop goes on to the next kind.
    if (stored.empty()) continue;
    EXPECT_NE(stored.find("notes 1\nclass " + std::to_string(c.noteClass) + "\n"), std::string::npos) << stored;
    // The newline closes the hex value, so the stored flags must match in full; further letters
    // after the expected ones would fail.
    EXPECT_NE(stored.find("$Flags 4 1280 " + TextHex(c.flags) + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("$Info 0 1 " + info + "\n"), std::string::npos) << stored;
    // The value is text: 35 is the hex code of the character 5. File resources store 36, the
    // character 6.
    EXPECT_NE(stored.find("$DesignerVersion 4 1280 35\n"), std::string::npos) << stored;
  }
}

// Image resources take the picture of the source file: a GIF as it is, a
// bitmap named by SourceFile= as a GIF of its size.
TEST_F(DesignElementTest, ImageResourcesHoldTheirSourcePicture) {
  const std::string gif = DataFile("in/logo-source.gif");
  nntest::WriteTextFile(gif, kGif);
  // The path is given in quotes here, while the bitmap and the HTML page further down pass
  // SourceFile= without them; the option is used in both forms.
  auto logo = Create("Image Resource", "logo.gif", ("SourceFile=\"" + gif + "\"").c_str());
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->LastStatus, NOERROR);
  EXPECT_EQ(logo->Save(), NOERROR);
  const std::string stored = StoredNote("logo.gif");
  if (!stored.empty()) {
    EXPECT_NE(stored.find("$Flags 4 1280 " + TextHex("34CiQ") + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("$ImageNames 4 1280 " + TextHex("logo.gif") + "\n"), std::string::npos) << stored;
    // The picture takes the place of a rich-text body, so the $Info record that forms, pages,
    // subforms and shared fields carry must be absent.
    EXPECT_EQ(stored.find("$Info "), std::string::npos) << stored;
    // 000000000000f03f is the number 1.0 as an eight-byte little-endian double, the width and
    // height of the one-pixel GIF.
    EXPECT_NE(stored.find("$ImagesWide 4 768 000000000000f03f\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("$ImagesHigh 4 768 000000000000f03f\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("$ImagesColorize 4 768 0000000000000000\n"), std::string::npos) << stored;
  }
  const std::string out = DataFile("out/logo.gif");
  // The target starts out as an empty file, so the bytes compared below can only have come from
  // the export.
  nntest::WriteTextFile(out, "");
  ASSERT_EQ(ExportImageResourceToFile(Session(), "", kDbPath, "logo.gif", out.c_str()), NOERROR);
  EXPECT_EQ(nntest::ReadTextFile(out), kGif);

  // A bitmap goes through the import filter notes.ini names for it; with
  // none the element is made and the failure stays in LastStatus.
  const std::string bmp = DataFile("in/chart.bmp");
  nntest::WriteTextFile(bmp, Bitmap(5, 3));
  auto chart = Create("Image Resource", "chart.gif", ("SourceFile=" + bmp).c_str());
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->LastStatus, nnstatus::kMissingArgument);

  // A source file that is not there: the element is made, the picture's
  // failure stays in LastStatus with a log line.
  auto missing = Create("Image Resource", "gone.gif", ("SourceFile=" + DataFile("none.gif")).c_str());
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing->LastStatus, NOERROR);
  // One line comes from the bitmap that has no filter and one from the file that is not there; the
  // GIF taken first adds none.
  EXPECT_EQ(LogCount("could not take the picture"), 2);
}

// The extension decides what is stored: .css gets flags of its own, a $FlagsExt and no $MimeType,
// while .html and .txt get a MIME type, text/html and text/plain.
TEST_F(DesignElementTest, FileResourcesTakeFlagsAndTypeFromTheirExtension) {
  const std::string css = DataFile("in/style.css");
  nntest::WriteTextFile(css, "body { color: red }\n");
  // A bare path: the source file, stored whole, and overwrite on.
  auto style = Create("File Resource", "style.css", css.c_str());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->IsConnected, 1);
  const std::string html = DataFile("in/page.html");
  nntest::WriteTextFile(html, "<p>hi</p>");
  auto page = Create("file resource", "page.html", ("SourceFile=" + html).c_str());
  ASSERT_NE(page, nullptr);
  // No file to hold: the item comes back bound to nothing.
  auto empty = Create("File Resource", "notes.txt", "Overwrite=Yes");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->IsConnected, 0);
  EXPECT_EQ(empty->NoteHandle, NULLHANDLE);

  // Python is either there for all three notes or for none, so this one check also guards the
  // lookups of page.html and notes.txt below.
  const std::string a = StoredNote("style.css");
  if (!a.empty()) {
    EXPECT_NE(a.find("$Flags 4 1280 " + TextHex("D34C=Q") + "\n"), std::string::npos) << a;
    EXPECT_NE(a.find("$FlagsExt 4 1280 " + TextHex("D") + "\n"), std::string::npos) << a;
    EXPECT_NE(a.find("$FileNames 4 1280 " + TextHex("style.css") + "\n"), std::string::npos) << a;
    EXPECT_NE(a.find("$DesignerVersion 4 1280 36\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("$MimeType"), std::string::npos) << a;
    // The content is looked for anywhere in the dump, so the check does not depend on which item
    // or record holds the file's bytes.
    EXPECT_NE(a.find(TextHex("body { color: red }")), std::string::npos) << a;
    const std::string b = StoredNote("page.html");
    EXPECT_NE(b.find("$Flags 4 1280 " + TextHex("345Cg>Q") + "\n"), std::string::npos) << b;
    EXPECT_NE(b.find("$MimeType 4 1280 " + TextHex("text/html") + "\n"), std::string::npos) << b;
    // The item made for notes.txt is bound to nothing, yet its note is in the database with flags
    // and a MIME type taken from the name.
    const std::string c = StoredNote("notes.txt");
    EXPECT_NE(c.find("$Flags 4 1280 " + TextHex("345CgQ") + "\n"), std::string::npos) << c;
    EXPECT_NE(c.find("$MimeType 4 1280 " + TextHex("text/plain") + "\n"), std::string::npos) << c;
  }
}

TEST_F(DesignElementTest, NamesKindsAndSourcesTheCallIsGiven) {
  // URLEncode=Yes names the element from a copy of the caller's text.
  char name[] = "a b:c\\d";
  // The name is a writable array, so a call that encoded it in place would show in the comparison
  // below.
  auto encoded = Create("Form", name, "URLEncode=Yes");
  ASSERT_NE(encoded, nullptr);
  EXPECT_STREQ(name, "a b:c\\d");
  // Trace of the encoding: the space becomes "+", the colon "_" and the backslash "/", which turns
  // "a b:c\d" into "a+b_c/d".
  EXPECT_EQ(FindFormNote(Session(), Db(), "a+b_c/d", nullptr), 1);

  // Kinds outside the table and names the engine will not write: null,
  // no item left behind.
  for (const char* kind : {"View", "", "Form "}) {
    SCOPED_TRACE(kind);
    // Apart from case the kind must match exactly: "Form " with its trailing blank is refused like
    // the empty text and "View".
    EXPECT_EQ(Create(kind, "Orders"), nullptr);
  }
  EXPECT_EQ(Create(nullptr, "Orders"), nullptr);
  EXPECT_EQ(Create("Form", std::string(256, 'n').c_str()), nullptr);
  EXPECT_EQ(Create("Form", "tab\tname"), nullptr);
  // One line for the name of 256 characters and one for the name with a tab. The refused kinds
  // above do not log this line.
  EXPECT_EQ(LogCount("Design element name refused"), 2);
  EXPECT_EQ(Session()->CreateDesignElement("Form", "", "missing/none.nsf", "X", ""), nullptr);
  // The item still listed is the encoded form from the start of the test; none of the refused
  // calls may leave its own in the session's list.
  EXPECT_EQ(ItemsListed(), 1);
  // The items made on the way leave the engine's messages suppressed; the
  // note's own call shows them when they are not.
  MessageSuppressionFlag = 0;
  EXPECT_NE(CreateDesignElementNote(Session(), "Form", "", "missing/none.nsf", "X", "-U-W", "$Body", 0), NOERROR);
  // The session call above named the same missing database, but its message was suppressed. The
  // count of one therefore belongs to the direct call.
  EXPECT_EQ(ShownCount("LARIM: Database 'missing/none.nsf' on server '' could not be accessed."), 1);
  EXPECT_EQ(CreateDesignElementNote(Session(), "View", "", kDbPath, "Orders", "-U-W", "$Body", 0),
            nnstatus::kUnsupported);
}

// An existing element is kept (the item binds to it) unless overwrite is
// asked for, which empties only its body.
TEST_F(DesignElementTest, AnExistingElementIsKeptOrItsBodyEmptied) {
  {
    // The first item lives in a block of its own, so it is gone before the element is created
    // again. What the second item shows then has to come from the database, which is why the save
    // at the end of the block is needed.
    auto first = Create("Form", "Invoice");
    ASSERT_NE(first, nullptr);
    std::unique_ptr<NurvoRTChunk> all(first->DefineChunk("Everything"));
    ASSERT_EQ(all->AppendText("Amount due", 10, nullptr), NOERROR);
    all.reset();
    // A marker outside the body: it must survive the overwrite below, which may empty $Body and
    // nothing else.
    NSFItemSetText(first->NoteHandle, "$Comment", "kept", MAXWORD);
    ASSERT_EQ(first->Save(), NOERROR);
  }
  auto again = Create("Form", "Invoice");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ShownCount("already exists"), 0);  // suppressed by the item's default
  // Create has just cleared the suppression flag and this direct call makes no item that would set
  // it again, so the message about the existing form is shown this time.
  EXPECT_EQ(CreateDesignElementNote(Session(), "Form", "", kDbPath, "Invoice", "-U-W", "$Body", 0), NOERROR);
  EXPECT_EQ(ShownCount("LARIM: Form 'Invoice' already exists."), 1);
  EXPECT_NE(Rendered(again.get()).find("Amount due"), std::string::npos);
  again.reset();

  auto fresh = Create("Form", "Invoice", "Overwrite=Yes");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Rendered(fresh.get()).find("Amount due"), std::string::npos);
  char comment[16] = "";
  NSFItemGetText(fresh->NoteHandle, "$Comment", comment, sizeof comment);
  EXPECT_STREQ(comment, "kept");
  const std::string stored = StoredNote("Invoice");
  if (!stored.empty()) {
    // Still a single note: overwriting empties the element in place instead of adding a second one
    // with the same title.
    EXPECT_NE(stored.find("notes 1\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("$Body"), std::string::npos) << stored;
  }
}

// What a program fills and saves opens in a new session and renders.
TEST_F(DesignElementTest, FilledElementsOpenAndRenderInANewSession) {
  // Each kind is paired with the member function that opens it, so the second loop can connect all
  // three through one call.
  struct Case {
    const char* kind;
    const char* name;
    STATUS (NurvoRTItem::*connect)(const char*, const char*, const char*, const char*);
  };
  const Case cases[] = {{"Form", "Order", &NurvoRTItem::ConnectForm},
                        {"Page", "Welcome", &NurvoRTItem::ConnectPage},
                        {"Subform", "Address", &NurvoRTItem::ConnectSubform}};
  for (const Case& c : cases) {
    auto item = Create(c.kind, c.name);
    ASSERT_NE(item, nullptr);
    std::unique_ptr<NurvoRTChunk> all(item->DefineChunk("Everything"));
    const std::string text = std::string("Text of ") + c.name;
    ASSERT_EQ(all->AppendText(text.c_str(), static_cast<WORD>(text.size()), nullptr), NOERROR);
    all.reset();
    ASSERT_EQ(item->Save(), NOERROR);
  }
  // The second session has none of the first one's items, so the text it renders must have been
  // read from the saved notes.
  LSXLsiSession other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Declared after the session it points to and within the loop, so it is destroyed before that
    // session is.
    NurvoRTItem item(&other);
    ASSERT_EQ((item.*c.connect)("", kDbPath, c.name, nullptr), NOERROR);
    EXPECT_NE(Rendered(&item).find(std::string("Text of ") + c.name), std::string::npos);
  }
}

// An image resource made from a GIF binds in a new session, and a form
// whose body shows it renders its picture.
TEST_F(DesignElementTest, AFormShowsTheImageResourceItNames) {
  const std::string gif = DataFile("in/logo.gif");
  nntest::WriteTextFile(gif, kGif);
  auto logo = Create("Image Resource", "logo.gif", gif.c_str());
  ASSERT_NE(logo, nullptr);
  ASSERT_EQ(logo->Save(), NOERROR);
  logo.reset();
  // The form's body is built as raw records: a paragraph definition, a paragraph that refers to
  // it, and a picture that holds the resource's name and not its pixels.
  nntest::CdBuilder b;
  b.PabDef(1).Paragraph().PabRef(1);
  nntest::ResourcePicture(b, "logo.gif");
  const std::string body = b.Stream();
  MakeDesign(NOTE_CLASS_FORM, "Letter", "", "$Body", nntest::Bytes(body.begin(), body.end()));

  LSXLsiSession other;
  NurvoRTItem resource(&other);
  EXPECT_EQ(resource.ConnectImageResource("", kDbPath, "logo.gif", nullptr), NOERROR);
  EXPECT_EQ(resource.IsConnected, 1);
  NurvoRTItem form(&other);
  ASSERT_EQ(form.ConnectForm("", kDbPath, "Letter", nullptr), NOERROR);
  std::unique_ptr<NurvoRTChunk> all(form.DefineChunk("Everything"));
  // The picture is named by a resource, so even with DataImages=Yes it is expected as a link to
  // that resource, as the check below shows.
  char* text = all->GenerateHTML(nullptr, "HTML", "DataImages=Yes", 0, nullptr, nullptr, nullptr);
  const std::string html = text != nullptr ? text : "";
  NurvoDealloc(&other, text);
  EXPECT_NE(html.find("<img src=\"logo.gif?OpenImageResource\""), std::string::npos) << html;
}

// The source of an XPage: what it names of the database's design.
const char kOrderXsp[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xp:view xmlns:xp=\"urn:example:core\" xmlns:xc=\"urn:example:custom\">\n"
    "  <xp:this.resources>\n"
    "    <xp:script src=\"/common.jss\" clientSide=\"true\"></xp:script>\n"
    "    <xp:bundle src=\"/strings.properties\" var=\"strings\"></xp:bundle>\n"
    "  </xp:this.resources>\n"
    "  <xp:this.data>\n"
    "    <xp:dominoDocument var=\"doc\" formName=\"Invoice\"></xp:dominoDocument>\n"
    "    <xp:dominoView var=\"orders\" viewName=\"Orders\"></xp:dominoView>\n"
    "  </xp:this.data>\n"
    "  <xp:panel><xp:image url=\"/logo.gif?OpenImageResource\" id=\"image1\"/></xp:panel>\n"
    "  <xc:footer gotoPage=\"/Home\"></xc:footer>\n"
    "</xp:view>\n";

// Two databases: the source with an XPage Order, everything it names but
// the bundle, and a theme; an empty target.
class DesignCopyTest : public DesignElementTest {
 protected:
  static constexpr const char* kTarget = "target.nsf";

  // Order.xsp refers to its parts in other spellings than their titles: the tag xc:footer means
  // footer.xsp, /common.jss means the library "common", and /Home is found by the alias in
  // "Home.xsp|Home". These titles and kOrderXsp must change together.
  void SetUp() override {
    DesignElementTest::SetUp();
    ASSERT_EQ(NSFDbCreate(kTarget, DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen(kTarget, &target_), NOERROR);
    XspNote(Db(), "Order.xsp", "gK", kOrderXsp);
    XspNote(Db(), "footer.xsp", "g;", "<xp:view xmlns:xp=\"urn:example:core\"><xp:text value=\"new\"/></xp:view>");
    MakeDesign(NOTE_CLASS_FILTER, "common", "h");
    MakeDesign(NOTE_CLASS_FORM, "Invoice", "", "$Body", nntest::Bytes{0x81, 0x02});
    MakeDesign(NOTE_CLASS_VIEW, "Orders", "");
    MakeDesign(NOTE_CLASS_FORM, "Home.xsp|Home", "gK");
    nntest::MakeImageResource(Db(), "logo.gif", kGif);
  }
  void TearDown() override {
    // The target is closed first, while the base fixture that the database was opened under is
    // still up.
    NSFDbClose(target_);
    DesignElementTest::TearDown();
  }
  // Stores an element whose source lies in $FileData: a header record that carries the source's
  // length, then one segment record with the text. The flags are what the engine tells the kinds
  // of element apart by.
  static NOTEID XspNote(DBHANDLE db, const char* title, const char* flags, const std::string& xsp) {
    const nntest::Bytes records =
        nntest::Join({nntest::FileHeaderRecord(static_cast<DWORD>(xsp.size()), 1), nntest::FileSegmentRecord(xsp)});
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    const WORD form = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &form);
    NSFItemSetText(note, "$TITLE", title, MAXWORD);
    NSFItemSetText(note, "$Flags", flags, MAXWORD);
    EXPECT_EQ(NSFItemAppend(note, 0, "$FileData", MAXWORD, TYPE_COMPOSITE, records.data(),
                            static_cast<DWORD>(records.size())),
              NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    // The ID is read after the update has stored the note and before the handle is closed, when it
    // can still be asked for.
    NOTEID id = IdOf(note);
    NSFNoteClose(note);
    return id;
  }
  // The database's icon note names theme; the theme lists sheets.
  void Theme(const char* theme, const char* title, const std::vector<const char*>& sheets) {
    NOTEHANDLE icon = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(Db(), &icon), NOERROR);
    const WORD iconClass = NOTE_CLASS_ICON;
    NSFNoteSetInfo(icon, _NOTE_CLASS, &iconClass);
    NSFItemSetText(icon, "$DBTheme", theme, MAXWORD);
    ASSERT_EQ(NSFNoteUpdate(icon, 0), NOERROR);
    NSFNoteClose(icon);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(Db(), &note), NOERROR);
    const WORD form = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &form);
    NSFItemSetText(note, "$TITLE", title, MAXWORD);
    NSFItemSetText(note, "$Flags", "~Cg", MAXWORD);
    // Adds the sheets one by one to a single text list. With no sheets the item is not made at
    // all.
    for (const char* sheet : sheets) NSFItemAppendTextList(note, "$CSSFILES", sheet, MAXWORD, TRUE);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  }
  // Connects by the bare name "Order", although the stored title is "Order.xsp".
  std::unique_ptr<NurvoRTItem> XPage(const char* name = "Order") {
    auto item = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item->ConnectXPage("", kDbPath, name, nullptr), NOERROR);
    return item;
  }
  // Answers "" for a note that cannot be opened as well as for one without a title, so a deleted
  // note reads as "".
  std::string Title(DBHANDLE db, NOTEID id) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return "";
    char text[64] = "";
    NSFItemGetText(note, "$TITLE", text, sizeof text);
    NSFNoteClose(note);
    return text;
  }
  // Titles of the target's notes in note-ID order.
  std::vector<std::string> TargetTitles() {
    std::vector<std::string> out;
    // Tries the note IDs 4, 8 and so on up to 396 in turn instead of searching. A test that puts
    // more notes than that into the target would have to raise the limit.
    for (NOTEID id = 4; id < 400; id += 4) {
      std::string t = Title(target_, id);
      if (!t.empty()) out.push_back(t);
    }
    return out;
  }
  // The items of each copied note equal the source's (name, order, flags,
  // type, bytes), as do UNID and class: Python's sqlite3 on both files
  // (without python3 the test reports a skip).
  void ExpectCopiesEqual() {
    if (!nntest::HavePython()) {
      nntest::SkipForMissingChecker("python3");
      return;
    }
    // Notes are paired by UNID, starting from the target. A note a test wrote into the target
    // itself has no partner in the source and trips the assertion, so such notes must be added
    // after this check or be deleted by then. A difference ends the script with a non-zero status
    // and the UNID in its error text.
    nntest::ProgramResult r = nntest::RunProgram(
        {"python3", "-c",
         "import sqlite3,sys\n"
         "a = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
         "b = sqlite3.connect('file:' + sys.argv[2] + '?mode=ro', uri=True)\n"
         "def items(c, n): return list(c.execute('select name, flags, type, value from items where note = ?"
         " order by ord', (n,)))\n"
         "count = 0\n"
         "for nb, unid, cls in b.execute('select id, unid, class from notes'):\n"
         "  row = a.execute('select id, class from notes where unid = ?', (unid,)).fetchone()\n"
         "  assert row is not None and row[1] == cls, unid\n"
         "  assert items(a, row[0]) == items(b, nb), unid\n"
         "  count += 1\n"
         "print(count)\n",
         DataFile(kDbPath), DataFile(kTarget)},
        DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  DBHANDLE target_ = NULLHANDLE;
};

TEST_F(DesignCopyTest, ListingReportsEachDependencyOnce) {
  auto order = XPage();
  EXPECT_EQ(order->FindDependencies(""), NOERROR);
  for (const char* line : {"common exists", "strings.properties does not exist in this database",
                           "Invoice form exists", "Orders view exists", "logo.gif image resource exists",
                           "footer.xsp exists", "Home exists (xpage via gotoPage)"}) {
    EXPECT_EQ(ShownCount(line), 1) << line << "\n" << Log() << HostMessages();
  }
  // Excluded names are not listed.
  EXPECT_EQ(order->FindDependencies("Exclude='COMMON; footer'"), NOERROR);
  // The counts carry on from the first listing: the excluded names stay at 1 and Invoice rises to
  // 2. COMMON excludes "common" despite its case, and "footer" excludes footer.xsp without the
  // extension.
  EXPECT_EQ(ShownCount("common exists"), 1);
  EXPECT_EQ(ShownCount("footer.xsp exists"), 1);
  EXPECT_EQ(ShownCount("Invoice form exists"), 2);
}

// What each element names, looked up in listing mode.
TEST_F(DesignCopyTest, ScanLooksEachElementUpByItsKind) {
  // A second script library with another flag. A script with clientSide="true" finds "common", one
  // without it finds "server", and asking for common.jss without clientSide must report it as not
  // there.
  MakeDesign(NOTE_CLASS_FILTER, "server", ".");
  MakeDesign(NOTE_CLASS_FORM, "header.xsp", "g;");
  MakeDesign(NOTE_CLASS_FORM, "strings.properties", "g");
  struct Case {
    const char* xsp;
    const char* line;
  };
  const Case cases[] = {
      {"<xp:script src=\"/common.JSS\" clientSide=\"true\"/>", "common exists"},
      {"<xp:script src=\"/common.jss\"/>", "common does not exist in this database"},
      {"<xp:script src=\"/server.jss\"/>", "server exists"},
      {"<xc:header/>", "header.xsp exists"},
      {"<xp:image url=\"/logo.png?OpenImageResource\"/>", "logo.png image resource does not exist in this database"},
      {"<xp:bundle src=\"/strings.properties\"/>", "strings.properties exists"},
      {"<xp:dominoDocument formName=\"Invoice\"/>", "Invoice form exists"},
      {"<xp:dominoView viewName=\"Other\"/>", "Other view does not exist in this database"},
      {"<xp:image url=\"#{javascript:imageName}\"/>", " image resource does not exist in this database"},
      {"<xc:header gotoPage=\"/footer.xsp\"/>", "footer.xsp exists (cc via gotoPage)"},
      {"<xc:header gotoPage=\"/Nowhere\"/>", "Nowhere does not exist in this database  (via gotoPage)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xsp);
    const std::string xml = std::string("<xp:view xmlns:xp=\"urn:x\" xmlns:xc=\"urn:y\">") + c.xsp + "</xp:view>";
    // The difference is needed because some lines contain others: the computed image name leaves "
    // image resource does not exist in this database", which is also part of the line already
    // shown for logo.png.
    const int before = ShownCount(c.line);
    // No target handle and no replica IDs: this is listing mode, which reports and copies nothing.
    EXPECT_EQ(ScanDependencies(Session(), Db(), NULLHANDLE, nullptr, nullptr, nullptr, xml.c_str(), 0, ""), NOERROR);
    EXPECT_EQ(ShownCount(c.line), before + 1) << Log() << HostMessages();
  }
  // Source that is not well-formed XML: nothing scanned, 257, one line.
  EXPECT_EQ(ScanDependencies(Session(), Db(), NULLHANDLE, nullptr, nullptr, nullptr,
                             "<xp:view><xc:header></xp:view>", 0, ""),
            nnstatus::kGeneralFailure);
  EXPECT_EQ(LogCount("is not well-formed XML"), 1);
  // An empty source names nothing.
  EXPECT_EQ(ScanDependencies(Session(), Db(), NULLHANDLE, nullptr, nullptr, nullptr, "", 0, ""), NOERROR);
  // Copy mode needs both replica IDs.
  EXPECT_EQ(ScanDependencies(Session(), Db(), target_, nullptr, nullptr, nullptr, "<a/>", 0, ""),
            nnstatus::kGeneralFailure);
  // A name the scan will not look up.
  const std::string longName = "<v><xp:bundle src=\"/" + std::string(300, 'h') + "\"/></v>";
  EXPECT_EQ(ScanDependencies(Session(), Db(), NULLHANDLE, nullptr, nullptr, nullptr, longName.c_str(), 0, ""),
            NOERROR);
  // The name of 300 letters is passed over with a log line, and the scan as a whole still
  // succeeds.
  EXPECT_EQ(LogCount("dependency name of over 255 characters"), 1);
}

TEST_F(DesignCopyTest, CopyCarriesTheElementAndWhatItNames) {
  auto order = XPage();
  // With no name given, the copy goes by the title of the element the item is bound to.
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "", ""), NOERROR);
  const std::vector<std::string> titles = TargetTitles();
  for (const char* t : {"Order.xsp", "footer.xsp", "common", "logo.gif", "Invoice", "Orders"}) {
    EXPECT_NE(std::find(titles.begin(), titles.end(), t), titles.end()) << t;
  }
  // Six and no more: the page Home is named through gotoPage and is reported by a listing, but it
  // is not copied along, and the bundle is not in the source.
  EXPECT_EQ(titles.size(), 6u);
  for (const char* line : {"Successfully copied JS Script Library 'common'.", "Successfully copied form 'Invoice'.",
                           "Successfully copied view 'Orders'.", "Successfully copied image resource 'logo.gif'.",
                           "Successfully copied Custom Control 'footer.xsp'.",
                           "Dependency file resource 'strings.properties' not found in source db"}) {
    EXPECT_EQ(LogCount(line), 1) << line;
  }
  EXPECT_EQ(LogCount("CwD: Step 10 - found=False"), 1);
  ExpectCopiesEqual();

  // Again: the element is replaced, its dependencies kept unless asked.
  const NOTEID older = XspNote(target_, "footer.xsp", "g;", "<old/>");
  (void)older;
  // The target now holds two notes titled footer.xsp, the copied one and the one just added.
  // Without Overwrite=Yes neither is touched.
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "Order", "Exclude=common"), 0);
  EXPECT_EQ(LogCount("CwD: Step 10 - found=True"), 1);
  EXPECT_EQ(LogCount("Custom Control 'footer.xsp' exists - not overwritten."), 1);
  // An excluded name is passed over before the target is searched, so there is not even a line
  // about the library that is already there.
  EXPECT_EQ(LogCount("JS Script Library 'common' exists"), 0);
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "Order", "Overwrite=Yes"), NOERROR);
  EXPECT_EQ(LogCount("Successfully overwrote Custom Control 'footer.xsp'."), 1);
  EXPECT_EQ(LogCount("Successfully overwrote JS Script Library 'common'."), 1);
  EXPECT_EQ(TargetTitles().size(), 7u);  // the second footer.xsp went, the older one stays
}

TEST_F(DesignCopyTest, ARefusedOrFailedCopyCopiesNothing) {
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(Db(), &info);
  // The new database is given the source's replica ID, which makes it a replica although its path
  // and title differ.
  ASSERT_EQ(NSFDbCreateExtended("replica.nsf", "Replica", &info.ID, FALSE), NOERROR);
  auto order = XPage();
  for (const char* target : {"replica.nsf", kDbPath}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(order->CopyWithDependencies("", target, "", ""), nnstatus::kSameDatabase);
  }
  EXPECT_EQ(LogCount("source and target databases must not be same or replicas"), 2);
  EXPECT_EQ(order->CopyWithDependencies("", "", "", ""), nnstatus::kGeneralFailure);
  EXPECT_NE(order->CopyWithDependencies("", "missing/none.nsf", "", ""), NOERROR);
  EXPECT_EQ(LogCount("unable to open destination database"), 1);

  // With the next note copy made to fail, the target must stay empty: the element itself is copied
  // before its dependencies, and its failure ends the call.
  nn::FailNextNoteCopies(1);
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "", ""), nnstatus::kGeneralFailure);
  EXPECT_TRUE(TargetTitles().empty());

  XspNote(target_, "Order.xsp", "gK", "<old/>");
  // The old element has to be deleted before the new one is put in its place. When that deletion
  // fails, the old note stays and no second one with the same title may appear.
  nn::FailNextNoteDeletes(1);
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "", ""), nnstatus::kGeneralFailure);
  EXPECT_EQ(LogCount("Attempt to delete design element 'Order.xsp' failed."), 1);
  EXPECT_EQ(TargetTitles(), std::vector<std::string>{"Order.xsp"});

  // No name given and an empty title: nothing to copy, one line.
  NSFItemSetText(order->NoteHandle, "$TITLE", "", MAXWORD);
  // The call reports no error although nothing was copied, so the log line is the sign that no
  // name was found.
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "", ""), NOERROR);
  EXPECT_EQ(LogCount("found no name for the design element"), 1);
  EXPECT_EQ(TargetTitles(), std::vector<std::string>{"Order.xsp"});

  // A body that is no design element's.
  NOTEHANDLE doc = NewNote();
  NurvoRTItem plain(Session());
  // The item is bound to the Body of an ordinary document, so even a valid target and a given name
  // do not make it copyable.
  ASSERT_EQ(plain.CreateBackend(doc, "Body", 1), NOERROR);
  EXPECT_EQ(plain.CopyWithDependencies("", kTarget, "X", ""), nnstatus::kGeneralFailure);
}

// A form carries no XPage source: the copy holds the form alone, though
// its body names a subform and a picture.
TEST_F(DesignCopyTest, AFormIsCopiedAloneAndReplacesItsNamesake) {
  const std::string body = nntest::ReadBinaryFile(nntest::CdCorpusDir() + "/blog-007-Body-1.cd");
  if (body.empty()) GTEST_SKIP() << "the corpus is not there";
  MakeDesign(NOTE_CLASS_FORM, "Blog", "", "$Body", nntest::Bytes(body.begin(), body.end()));
  NurvoRTItem form(Session());
  ASSERT_EQ(form.ConnectForm("", kDbPath, "Blog", nullptr), NOERROR);
  EXPECT_EQ(form.CopyWithDependencies("", kTarget, "", ""), NOERROR);
  EXPECT_EQ(TargetTitles(), std::vector<std::string>{"Blog"});
  // The second copy replaces the first: the list of titles still has one entry, and the check
  // below finds its UNID and items equal to the source's.
  EXPECT_EQ(form.CopyWithDependencies("", kTarget, "Blog", ""), NOERROR);
  EXPECT_EQ(TargetTitles(), std::vector<std::string>{"Blog"});
  ExpectCopiesEqual();
}

// The icon note says "blue" and the theme is titled "blue.theme". The 2 in "Theme(2)" marks a
// theme found with the extension added; a name that already has it is reported as "Theme(1)" in
// the test below.
TEST_F(DesignCopyTest, TheThemesStyleSheetsAreReportedAndCopied) {
  Theme("blue", "blue.theme", {"main.css", "print.css", "gone.css"});
  MakeDesign(NOTE_CLASS_FORM, "main.css", "=");
  MakeDesign(NOTE_CLASS_FORM, "print.css", "=");
  const NOTEID old = XspNote(target_, "print.css", "=", "old");
  auto order = XPage();
  EXPECT_EQ(order->FindDependencies(""), NOERROR);
  for (const char* line : {"Theme(2) for database ='blue.theme' exists", "main.css stylesheet exists",
                           "gone.css stylesheet does not exist"}) {
    EXPECT_EQ(ShownCount(line), 1) << line;
  }
  // No Overwrite=Yes here, and print.css is still replaced: the theme's style sheets are
  // overwritten in any case, unlike the dependencies named in the XPage's source.
  EXPECT_EQ(order->CopyWithDependencies("", kTarget, "", ""), NOERROR);
  EXPECT_GE(ShownCount("Successfully copied style sheet 'main.css'."), 1);
  EXPECT_GE(ShownCount("Successfully overwrote style sheet 'print.css'."), 1);
  // Once from the listing and once from the copy.
  EXPECT_EQ(ShownCount("gone.css stylesheet does not exist"), 2);
  // The sheet that was in the target before must be gone, which the equality check below also
  // relies on, since that note has no partner in the source.
  EXPECT_EQ(Title(target_, old), "");
  ExpectCopiesEqual();
}

TEST_F(DesignCopyTest, ThemeNamesThatFindNothing) {
  struct Case {
    const char* theme;
    const char* line;
  };
  const Case cases[] = {{"red", "Theme for database ='red' does not exist"},
                        {"red.theme", "Theme for database ='red.theme' does not exist"},
                        {"blue.theme", "Theme(1) for database ='blue.theme' exists"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    NOTEHANDLE icon = NULLHANDLE;
    // The icon note is opened by its special ID. The first round finds none and creates it; later
    // rounds change the theme name in the same note.
    if (NSFNoteOpen(Db(), NOTE_ID_SPECIAL | NOTE_CLASS_ICON, 0, &icon) != NOERROR) {
      ASSERT_EQ(NSFNoteCreate(Db(), &icon), NOERROR);
    }
    const WORD iconClass = NOTE_CLASS_ICON;
    NSFNoteSetInfo(icon, _NOTE_CLASS, &iconClass);
    NSFItemSetText(icon, "$DBTheme", c.theme, MAXWORD);
    ASSERT_EQ(NSFNoteUpdate(icon, 0), NOERROR);
    NSFNoteClose(icon);
    // The theme is added only for the last case, so the two before it find nothing. It is made
    // without $CSSFILES, which brings about the log line checked at the end.
    if (std::strcmp(c.theme, "blue.theme") == 0) MakeDesign(NOTE_CLASS_FORM, "blue.theme", "~Cg");
    auto order = XPage();
    EXPECT_EQ(order->FindDependencies(""), NOERROR);
    // The closing quote in each line keeps the cases apart: 'red' is not found within the line for
    // 'red.theme'.
    EXPECT_EQ(ShownCount(c.line), 1) << Log() << HostMessages();
  }
  // The theme without a list of style sheets: one log line.
  EXPECT_EQ(LogCount("$CSSFILES is no text list"), 1);
}

} // namespace
