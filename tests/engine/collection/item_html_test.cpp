// The item's HTML output: the file, the caller's buffer with the cache, a
// new text-record or rich-text item, the attachment and the refusals.
#include "engine/chunk/pass_fixture.h"

#include "item/item_commit.h"
#include "session/session_globals.h"
#include "support/checkers.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Renders a stored note body to HTML by several routes and checks that they agree. A test usually
// stores a body, takes the file export as the reference text, calls another method of the item,
// then reads the result back from the note, the session cache or the disk. Rich-text results come
// back as raw records, which are cut apart and reduced to their text before the comparison. The
// item's status and the "ActOnText" cache outlive a call, so tests that call repeatedly reset the
// status, or delete the item they made, in between.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

// Read in binary so that CR and LF arrive as written. A file that cannot be opened gives an empty
// string, which then fails the caller's comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lets two renderings compare equal when they differ only in where their lines are broken; a lost
// or doubled blank still shows.
std::string WithoutLineEnds(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// Every value of the items of the name, records only (type words dropped).
std::string RecordsOf(NOTEHANDLE note, const char* name, int* items = nullptr) {
  std::string all;
  BLOCKID item{}, value{};
  DWORD length = 0;
  int count = 0;
  // The block just found is both the place to go on from and the slot for the next find. The first
  // status other than NOERROR ends the loop, so a note without the item gives an empty string and
  // a count of 0.
  for (STATUS s = NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, name, MAXWORD, &item, nullptr, &value, &length)) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    // Skips the two-byte type word. A value shorter than that adds no text but is still counted as
    // an item.
    if (p != nullptr && length >= 2) all.append(p + 2, length - 2);
    OSUnlockBlock(value);
    ++count;
  }
  if (items != nullptr) *items = count;
  return all;
}

// The signature is stored without the length that the byte form packs into the same word, so it
// can be compared directly with constants such as 0xFF85.
struct Record {
  WORD signature;
  std::string body;  // after the header
};

// Canonical records: 0xFFxx word headers, 0x00xx long headers, else byte.
std::vector<Record> Split(const std::string& s) {
  std::vector<Record> out;
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<BYTE>(s[i]); };
  while (at + 2 <= s.size()) {
    // Low byte first: the bytes 85 FF give 0xFF85. The high byte then decides which header form
    // follows.
    WORD sig = static_cast<WORD>(byte(at) | byte(at + 1) << 8);
    std::size_t length = 0, header = 0;
    if ((sig & 0xFF00) == 0xFF00) {
      length = byte(at + 2) | byte(at + 3) << 8;
      header = 4;
    } else if ((sig & 0xFF00) == 0) {
      length = byte(at + 2) | byte(at + 3) << 8 | byte(at + 4) << 16 | static_cast<std::size_t>(byte(at + 5)) << 24;
      header = 6;
    } else {
      // In the byte form the high byte is itself the length: 0x0A83 is signature 0x83 with length
      // 10, which leaves 8 bytes of body after the 2-byte header.
      length = sig >> 8;
      sig &= 0xFF;
      header = 2;
    }
    // The length counts the header too. One smaller than the header, or one running past the end,
    // stops the split and keeps the records found so far; a length of 0 would otherwise never move
    // on.
    if (length < header || at + length > s.size()) break;
    out.push_back({sig, s.substr(at + header, length - header)});
    // Records start at even offsets, so one of length 7 is followed by a filler byte and the next
    // begins 8 further on.
    at += length + (length & 1);
  }
  return out;
}

// Joins the text of the 0xFF85 records in order. Each such body begins with a four-byte font,
// which is skipped, and zero bytes at the end of a run are dropped as padding. Other records add
// nothing, so markers between the runs do not disturb a comparison with the file.
std::string TextOf(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) {
    if (r.signature != 0xFF85 || r.body.size() < 4) continue;
    std::string run = r.body.substr(4);
    while (!run.empty() && run.back() == '\0') run.pop_back();
    text += run;
  }
  return text;
}

// Adds bodies small and large to the base fixture, and the file export that the other routes are
// measured against.
class ItemHtmlTest : public PassTest {
 protected:
  void StoreBody(const std::string& text) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, text);
    Store(b);
  }
  // A body of about size bytes of words in several paragraphs.
  void StoreLargeBody(std::size_t size) {
    CdBuilder b;
    b.PabDef(1);
    std::string words;
    // The number in the words changes with the paragraph, so a lost or swapped paragraph shows in
    // a comparison. Paragraphs are 900 to 904 bytes here, so 150 KB takes about 170 of them; the
    // last may carry the total past the size asked for.
    for (std::size_t n = 0; words.size() < size; ++n) {
      std::string paragraph;
      while (paragraph.size() < 900) paragraph += "word" + std::to_string(n) + " ";
      b.PabRef(1).Text(kPlain, paragraph).Paragraph();
      words += paragraph;
    }
    Store(b);
  }
  // The same file is written again by a later call, so the text is handed back as a copy that two
  // exports can be compared by.
  std::string FileExport(const char* options = "") {
    const std::string path = DataFile("out.htm");
    Item()->ExportToHTML(path.c_str(), "HTML", options, 0, nullptr);
    EXPECT_EQ(Item()->LastStatus, NOERROR);
    return ReadAll(path);
  }
};

TEST_F(ItemHtmlTest, ExportToHtmlWritesTheFileAndTheDefaultName) {
  StoreBody("Hello <world> & more");
  const std::string html = FileExport();
  EXPECT_NE(html.find("Hello &lt;world&gt; &amp; more"), std::string::npos) << html;
  EXPECT_NE(html.find("<html"), std::string::npos) << html;

  // No name: export.htm where the program runs.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The default name is relative, so the test moves into its data folder first and must read the
  // file before it moves back.
  ASSERT_EQ(chdir(DataDir().c_str()), 0);
  Item()->ExportToHTML("", "HTML", "", 0, nullptr);
  const std::string byDefault = ReadAll("export.htm");
  // The working directory belongs to the whole process; it is restored before the comparison so
  // that later tests start where they expect to.
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(byDefault, html);
}

TEST_F(ItemHtmlTest, AFileThatCannotBeOpenedIsReportedAndSets546) {
  StoreBody("text");
  // The parent folders do not exist, so opening the file fails whatever the rights of the user
  // running the test.
  const std::string path = DataFile("missing/folder/out.htm");
  Item()->ExportToHTML(path.c_str(), "HTML", "", 0, nullptr);
  EXPECT_EQ(Item()->ErrorNumber, 546);
  EXPECT_EQ(Item()->LastStatus, 546);
  EXPECT_NE(HostMessages().find("LARIM: Export to HTML filename '" + path + "' invalid"), std::string::npos)
      << HostMessages();
}

TEST_F(ItemHtmlTest, TextRecordItemHoldsTheRenderingWithTheDefaultFont) {
  StoreBody("Plain words");
  const std::string file = FileExport();
  struct Case {
    const char* options;
    bool marks;
  } cases[] = {{"CreateRTItem=No", false}, {"CreateRTItem=No PassthruHTML=No", false},
               {"CreateRTItem=No PassthruHTML=Yes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Item()->LastStatus = NOERROR;
    Item()->ConvertToHTML("Out", "HTML", c.options, 0, nullptr);
    ASSERT_EQ(Item()->LastStatus, NOERROR);
    std::vector<Record> records = Split(RecordsOf(Item()->NoteHandle, "Out"));
    // With marks the item is begin marker, text, end marker, so the text is at index 1; without
    // them it is the only record, at index 0.
    ASSERT_EQ(records.size(), c.marks ? 3u : 1u);
    const Record& text = records[c.marks ? 1 : 0];
    EXPECT_EQ(text.signature, 0xFF85);
    // The font is put together low byte first. The casts to BYTE keep a negative char from
    // spreading its sign over the higher bytes.
    const DWORD font = static_cast<BYTE>(text.body[0]) | static_cast<BYTE>(text.body[1]) << 8 |
                       static_cast<BYTE>(text.body[2]) << 16 | static_cast<DWORD>(static_cast<BYTE>(text.body[3])) << 24;
    EXPECT_EQ(font, Item()->DefaultFont);
    EXPECT_EQ(WithoutLineEnds(TextOf(records)), WithoutLineEnds(file));
    if (c.marks) {
      EXPECT_EQ(records[0].signature, 0xFFCC);
      EXPECT_EQ(records[2].signature, 0xFFCD);
    }
    // RecordsOf joins all items of the name, so a leftover "Out" would mix into the next case. The
    // 3 is the length of the name.
    EXPECT_EQ(NSFItemDelete(Item()->NoteHandle, "Out", 3), NOERROR);
  }
}

TEST_F(ItemHtmlTest, LongRenderingBecomesSeveralTextRecords) {
  StoreLargeBody(150 * 1024);
  const std::string file = FileExport();
  ASSERT_GT(file.size(), 150u * 1024);
  Item()->ConvertToHTML("Out", "HTML", "CreateRTItem=No", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  std::vector<Record> records = Split(RecordsOf(Item()->NoteHandle, "Out"));
  // A record with a word length holds at most 65535 bytes, header included. Two give 131070, less
  // than the 153600 the file exceeds, so at least three are needed.
  EXPECT_GE(records.size(), 3u);
  EXPECT_EQ(WithoutLineEnds(TextOf(records)), WithoutLineEnds(file));
}

TEST_F(ItemHtmlTest, NewRichTextItemHoldsTheFileTextAsRuns) {
  StoreBody("Rich <b> text & runs");
  const std::string file = FileExport();
  Item()->ConvertToHTML("Html", "HTML", "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  EXPECT_EQ(WithoutLineEnds(TextOf(Split(RecordsOf(Item()->NoteHandle, "Html")))), WithoutLineEnds(file));
  // The conversion must not leave its target behind in the session's globals once it is done.
  EXPECT_EQ(Globals()->HtmlTargetChunk, nullptr);

  // Again without Overwrite=Yes: refused, the item kept.
  Item()->ConvertToHTML("Html", "HTML", "", 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, 260);
  EXPECT_EQ(Item()->ErrorNumber, 20014);
  int items = 0;
  RecordsOf(Item()->NoteHandle, "Html", &items);
  EXPECT_GE(items, 1);
  Item()->LastStatus = NOERROR;
  Item()->ConvertToHTML("Html", "HTML", "Overwrite=Yes", 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, NOERROR);
  // Equality with a single rendering also proves that the old text was replaced: had the new one
  // been added beside it, RecordsOf would return both.
  EXPECT_EQ(WithoutLineEnds(TextOf(Split(RecordsOf(Item()->NoteHandle, "Html")))), WithoutLineEnds(file));
}

// The new item's records that cannot be written (memory runs out as they
// are committed) fail the conversion: no item passed off as the rendering.
TEST_F(ItemHtmlTest, NewRichTextItemThatCannotBeWrittenFails) {
  StoreBody("Rich <b> text & runs");
  // The failure is armed only when the commit begins, so the rendering before it gets its memory
  // and the error comes from writing the records.
  CommitSeamHook = [] { nn::FailNextAllocations(1); };
  Item()->ConvertToHTML("Html", "HTML", "", 0, nullptr);
  CommitSeamHook = nullptr;
  // Hook and counter are both global and are cleared before the checks, which read the note again
  // and may need memory.
  nn::FailNextAllocations(0);
  EXPECT_EQ(Item()->LastStatus, nnstatus::kNoMemory);
  EXPECT_EQ(TextOf(Split(RecordsOf(Item()->NoteHandle, "Html"))), "");
}

TEST_F(ItemHtmlTest, LargeBodyIntoANewItemKeepsEveryWordWhole) {
  StoreLargeBody(150 * 1024);
  const std::string file = FileExport();
  Item()->ConvertToHTML("Html", "HTML", "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  // The runs of all items named "Html" are joined first, so the check holds however many items the
  // text is spread over.
  EXPECT_EQ(WithoutLineEnds(TextOf(Split(RecordsOf(Item()->NoteHandle, "Html")))), WithoutLineEnds(file));
}

TEST_F(ItemHtmlTest, BufferModeFillsTheCacheAndLeavesTheBufferHead) {
  StoreBody("first item");
  // Eight head bytes, a middle of 65394 that the rendering may use, and 64 guard bytes. The 'Z'
  // filling makes a write to the head or the guard visible.
  std::vector<char> buffer(8 + 65394 + 64, 'Z');
  DWORD length = 12345;
  WORD attachments = 9, graphics = 9;
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, buffer.data(), &length, nullptr, nullptr, &attachments,
                                &graphics);
  // The three counters started at values other than 0, so these zeros were written by the call.
  // The length stays 0 because the text is delivered through the cache.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(attachments, 0);
  EXPECT_EQ(graphics, 0);
  EXPECT_EQ(std::string(buffer.data(), 8), std::string(8, 'Z'));
  EXPECT_EQ(std::string(buffer.data() + 8 + 65394, 64), std::string(64, 'Z'));
  const DWORD first = Session()->LengthOfCachedStuff("ActOnText");
  EXPECT_GT(first, 0u);
  length = 1;
  // An id other than 0 adds to the cache instead of starting it again, so the same body rendered
  // twice takes exactly twice the length.
  Item()->GenerateHTMLForRTItem(1, "HTML", "", 0, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
  const DWORD both = Session()->LengthOfCachedStuff("ActOnText");
  EXPECT_EQ(both, 2 * first);
  std::string cached(both, '\0');
  Session()->CopyFromCachedStuff(both, "ActOnText", cached.data());
  // The first and last places found differ only if the text is there twice.
  EXPECT_NE(cached.find("first item"), cached.rfind("first item"));
  // id 0 starts the cache again.
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Session()->LengthOfCachedStuff("ActOnText"), first);

  // Without buffer or length nothing happens.
  Session()->CleanUpCachedStuff("ActOnText");
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr);
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  // The cache was emptied just before, so 0 shows that neither call put anything in it.
  EXPECT_EQ(Session()->LengthOfCachedStuff("ActOnText"), 0u);
}

TEST_F(ItemHtmlTest, BufferModeOfALargeBodyDeliversEverythingInsideTheBuffer) {
  StoreLargeBody(150 * 1024);
  const std::string file = FileExport();
  std::vector<char> buffer(8 + 65394 + 64, 'Z');
  DWORD length = 0;
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
  const DWORD cachedLength = Session()->LengthOfCachedStuff("ActOnText");
  std::string cached(cachedLength, '\0');
  Session()->CopyFromCachedStuff(cachedLength, "ActOnText", cached.data());
  // The rendering is more than twice the size of the buffer's middle, so it can be whole only if
  // the cache gathered it in several pieces.
  EXPECT_EQ(WithoutLineEnds(cached), WithoutLineEnds(file));
  EXPECT_EQ(std::string(buffer.data(), 8), std::string(8, 'Z'));
  EXPECT_EQ(std::string(buffer.data() + 8 + 65394, 64), std::string(64, 'Z'));
  EXPECT_EQ(length, 0u);
}

TEST_F(ItemHtmlTest, AttachmentOrFieldHoldsTheWholeRendering) {
  StoreLargeBody(150 * 1024);
  const std::string file = FileExport();
  Item()->ExportToHTMLAttachment("page.htm", "HTML", "IncludeAsField=Yes", 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, NOERROR);
  Bytes field = ItemValue(Item()->NoteHandle, "HTML");
  ASSERT_GT(field.size(), 2u);
  // The value starts with its type word, low byte first; the HTML follows from offset 2.
  EXPECT_EQ(field[0] | field[1] << 8, TYPE_TEXT);
  EXPECT_EQ(WithoutLineEnds(std::string(field.begin() + 2, field.end())), WithoutLineEnds(file));

  // Without IncludeAsField=Yes the same call makes a file attachment, which is extracted to disk
  // so that its content can be compared.
  Item()->ExportToHTMLAttachment("page.htm", "HTML", "", 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, NOERROR);
  const std::string extracted = DataFile("extracted.htm");
  BLOCKID item{};
  ASSERT_EQ(NSFItemInfo(Item()->NoteHandle, "$FILE", MAXWORD, &item, nullptr, nullptr, nullptr), NOERROR);
  ASSERT_EQ(NSFNoteExtractFile(Item()->NoteHandle, item, extracted.c_str(), nullptr), NOERROR);
  EXPECT_EQ(WithoutLineEnds(ReadAll(extracted)), WithoutLineEnds(file));
}

// MarkDelimitedHTML=Yes: the delimiters of embedded HTML in bold for this
// rendering only; the stored item and later renderings are as before.
TEST_F(ItemHtmlTest, MarkDelimitedHtmlHighlightsForTheRenderingOnly) {
  StoreBody("Say [<b>hi</b>] now");
  auto stored = [this] {
    BLOCKID value{};
    DWORD length = 0;
    if (NSFItemInfo(Item()->NoteHandle, "Body", 4, nullptr, nullptr, &value, &length) != NOERROR) return std::string();
    return std::string(static_cast<const char*>(OSLockBlock(value)), length);
  };
  const std::string before = stored();
  const std::string plain = FileExport();
  const std::string marked = FileExport("MarkDelimitedHTML=Yes");
  EXPECT_NE(marked, plain);
  EXPECT_EQ(plain.find("<strong>"), std::string::npos) << plain;
  // The delimiters are runs of their own in bold; the text between is not.
  EXPECT_NE(marked.find("<strong>[&lt;</strong>"), std::string::npos) << marked;
  EXPECT_NE(marked.find("<strong>&gt;]</strong>"), std::string::npos) << marked;
  // The bold runs take "[<" and ">]", which leaves "b>hi</b" between them. The outer ">" and "<"
  // in the pattern belong to the neighbouring tags, which shows that this stretch stands outside
  // the bold.
  EXPECT_NE(marked.find(">b&gt;hi&lt;/b<"), std::string::npos) << marked;
  EXPECT_EQ(stored(), before);
  // An export without the option matches the first one, so the highlighting did not stay in the
  // item's loaded state either.
  EXPECT_EQ(FileExport(), plain);
}

// PassthruHTML= on a new rich-text item: ALL puts the whole item between
// one pair of markers, Text puts each run that is not only blanks between
// its own pair; the text is the file's either way.
TEST_F(ItemHtmlTest, PassthruMarksTheNewItemOrItsRuns) {
  StoreLargeBody(40 * 1024);
  const std::string file = FileExport();
  // The second case is written in lower case, so it also shows that option names and values are
  // matched without regard to case.
  struct Case {
    const char* options;
    bool everyRun;
  } cases[] = {{"PassthruHTML=ALL", false}, {"passthruhtml=text", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Item()->LastStatus = NOERROR;
    Item()->ConvertToHTML("Html", "HTML", c.options, 0, nullptr);
    ASSERT_EQ(Item()->LastStatus, NOERROR);
    const std::vector<Record> records = Split(RecordsOf(Item()->NoteHandle, "Html"));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(WithoutLineEnds(TextOf(records)), WithoutLineEnds(file));
    std::size_t begins = 0, ends = 0, marked = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      begins += records[i].signature == 0xFFCC;
      ends += records[i].signature == 0xFFCD;
      // A body of four bytes is a font with no text.
      if (records[i].signature != 0xFF85 || records[i].body.size() <= 4) continue;
      // The search starts behind the font. Runs of blanks alone are passed over here, and the
      // later comparison of begins with marked shows that they have no markers of their own.
      if (records[i].body.find_first_not_of(" \r\n\t", 4) == std::string::npos) continue;
      if (!c.everyRun) continue;
      ++marked;
      // Both neighbours are read below, so the run must be neither the first nor the last record.
      ASSERT_GT(i, 0u);
      ASSERT_LT(i + 1, records.size());
      EXPECT_EQ(records[i - 1].signature, 0xFFCC) << i;
      EXPECT_EQ(records[i + 1].signature, 0xFFCD) << i;
    }
    EXPECT_EQ(begins, ends);
    if (c.everyRun) {
      // With a single run, marking the runs and marking the whole item would look the same.
      EXPECT_GT(marked, 1u);
      EXPECT_EQ(begins, marked);
    } else {
      EXPECT_EQ(begins, 1u);
      EXPECT_EQ(records.front().signature, 0xFFCC);
      // The writer ends every item with a text record: an empty one here.
      ASSERT_EQ(records.back().signature, 0xFF85);
      EXPECT_EQ(records.back().body.size(), 4u);
      // The empty closing text record comes last, which puts the end marker one before it.
      EXPECT_EQ(records[records.size() - 2].signature, 0xFFCD);
    }
    EXPECT_EQ(Globals()->HtmlTargetChunk, nullptr);
    EXPECT_EQ(NSFItemDelete(Item()->NoteHandle, "Html", 4), NOERROR);
  }
}

TEST_F(ItemHtmlTest, RefusalsWriteNothing) {
  StoreBody("text");
  struct Case {
    const char* options;
    STATUS status;
  } cases[] = {{"EvalHandle=12345", 257}, {"EvalHandle=abc", 257}};
  // One handle is a number that names no open note, the other is no number at all; both are
  // refused with the same status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Item()->LastStatus = NOERROR;
    Item()->ConvertToHTML("Refused", "HTML", c.options, 0, nullptr);
    EXPECT_EQ(Item()->LastStatus, c.status);
    EXPECT_FALSE(NSFItemIsPresent(Item()->NoteHandle, "Refused", 7));
  }
  // An unbound item: nothing to render.
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  unbound->ConvertToHTML("X", "HTML", "", 0, nullptr);
  EXPECT_EQ(unbound->LastStatus, 551);
}

TEST_F(ItemHtmlTest, EvalHandleNamesTheNoteThatReceivesTheItem) {
  StoreBody("elsewhere");
  NOTEHANDLE other = NewNote(false);
  // The handle travels as decimal text inside the options.
  const std::string options = "CreateRTItem=No EvalHandle=" + std::to_string(other);
  Item()->ConvertToHTML("Out", "HTML", options.c_str(), 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, NOERROR);
  EXPECT_TRUE(NSFItemIsPresent(other, "Out", 3));
  EXPECT_FALSE(NSFItemIsPresent(Item()->NoteHandle, "Out", 3));
}

TEST_F(ItemHtmlTest, RetrieveImageGivesTheNumberedPictureAsBase64Lines) {
  std::string first = "GIF89a" + std::string(40, 'a');
  std::string second = "GIF89a";
  // Steps of 7 reach all 256 byte values within the first 256 turns, so zero bytes and bytes above
  // 127 are encoded too.
  for (int i = 0; i < 300; ++i) second.push_back(static_cast<char>(i * 7));
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "two pictures");
  b.Graphic(10, 10).Image(1, 10, 10, first);
  b.Graphic(20, 20).Image(1, 20, 20, second);
  Store(b);
  DWORD length = 99;
  // Pictures count from 1. The two differ in size and content, so returning the wrong one would
  // fail the comparison below.
  EXPECT_EQ(Item()->RetrieveImageForHTML(2, &length), 1);
  const DWORD cachedLength = Session()->LengthOfCachedStuff("ActOnText");
  ASSERT_GT(cachedLength, 0u);
  EXPECT_EQ(length, cachedLength);
  std::string text(cachedLength, '\0');
  Session()->CopyFromCachedStuff(cachedLength, "ActOnText", text.data());
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // Only a line with another line end after it must be full. The 306 bytes make 408 base64
    // characters: five lines of 76 and a last one of 28.
    if (text.find('\n', end + 1) != std::string::npos) {
      EXPECT_EQ(end - start, 76u);
    }
    start = end + 1;
  }
  if (HavePython()) {
    std::ofstream(DataFile("image.b64"), std::ios::binary) << text;
    std::ofstream(DataFile("image.bin"), std::ios::binary) << second;
    // Python's decoder judges the result independently of the code under test and compares it with
    // the original bytes.
    ProgramResult r = RunProgram({"python3", "-c",
                                  "import base64,sys; a=base64.b64decode(open(sys.argv[1],'rb').read());"
                                  "b=open(sys.argv[2],'rb').read(); print('same' if a==b else 'differ')",
                                  DataFile("image.b64"), DataFile("image.bin")},
                                 DataDir());
    EXPECT_EQ(r.out, "same\n") << r.err;
  } else {
    SkipForMissingChecker("python3");
  }
  // 0 only clears; a number past the pictures finds none.
  EXPECT_EQ(Item()->RetrieveImageForHTML(0, &length), 0);
  EXPECT_EQ(Session()->LengthOfCachedStuff("ActOnText"), 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Item()->RetrieveImageForHTML(9, &length), 0);

  // The counters of a buffer rendering.
  std::vector<char> buffer(8 + 65394);
  WORD attachments = 7, graphics = 7;
  Item()->GenerateHTMLForRTItem(0, "HTML", "", 0, buffer.data(), &length, nullptr, nullptr, &attachments,
                                &graphics);
  // Both pictures of the body are counted although this call renders the text and retrieves
  // neither.
  EXPECT_EQ(graphics, 2);
  EXPECT_EQ(attachments, 0);
}

} // namespace
} // namespace nntest
