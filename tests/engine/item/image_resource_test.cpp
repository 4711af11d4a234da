// Image resources read for their image: found by name in the database or
// the mail template database, and their digest against md5sum.
#include "item/image_resource.h"

#include "codec/md5.h"
#include "session/messages.h"
#include "item_fixture.h"
#include "support/cd_builder.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

// Gives repeatable test bytes: each is the low byte of i * 89 + seed * 7 + i / 3. With seed 1 they
// begin 7, 96, 185, 19 (275 cut to a byte). The i / 3 term keeps the pattern from repeating every
// 256 bytes, so a block read twice or out of order changes the digest.
std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 89 + seed * 7 + i / 3) & 0xFF);
  return s;
}

// The return type is qualified because plain Bytes names the function above in this scope.
nntest::Bytes Records(const CdBuilder& b) {
  std::string s = b.Stream();
  return nntest::Bytes(s.begin(), s.end());
}

class ImageResourceTest : public NoteStoreTest {
 protected:
  // Lets an outside program compute the expected digest. md5sum prints the digest first and the
  // file name after it, so the first 32 characters are kept. Each call overwrites the same file.
  std::string Md5sum(const std::string& bytes) {
    const std::string path = DataFile("expected.bin");
    WriteTextFile(path, bytes);
    ProgramResult r = RunProgram({"md5sum", path}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, 32);
  }
};

TEST_F(ImageResourceTest, DigestOfAResourceEqualsMd5sumOfItsBytes) {
  const std::string gif = "GIF89a" + Bytes(30000, 1);
  CdBuilder b;
  b.Graphic(0, 0).Image(1, 39, 31, gif);
  MakeDesign(NOTE_CLASS_FORM, "pic.gif", "34CiQP", "$ImageData", Records(b));
  // A graphic record with no image behind it: the note is found, but there is nothing to digest.
  MakeDesign(NOTE_CLASS_FORM, "empty.gif", "34CiQP", "$ImageData", Records(CdBuilder().Graphic(0, 0)));
  // The records are those of pic.gif; only the empty flags make the lookup pass it over.
  MakeDesign(NOTE_CLASS_FORM, "form", "", "$ImageData", Records(b));  // not an image resource

  char digest[kMd5HexSize] = "";
  // The name is stored in lower case, so this also shows that the lookup ignores case.
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "PIC.GIF", digest), NOERROR);
  EXPECT_EQ(std::string(digest), Md5sum(gif));
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "empty.gif", digest), 546);
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "form", digest), 546);
  // An empty or null name has its own status, 257, apart from the 546 of an image that is not
  // found.
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "", digest), 257);
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), nullptr, digest), 257);
}

TEST_F(ImageResourceTest, MissingResourceIsLookedForInTheMailTemplate) {
  const std::string png = Bytes(20481, 2);
  CdBuilder b;
  // 20481 is 2 * 10240 + 1, so the loop below writes segments of 10240, 10240 and 1 bytes, which
  // agrees with the count of 3 given here. The last one checks that a single leftover byte still
  // reaches the digest.
  b.Graphic(0, 0).ImageHeader(3, 9, 15, 0, 0).ImageSize(20481, 3);
  for (std::size_t at = 0; at < png.size(); at += 10240) b.ImageSegment(png.substr(at, 10240));
  DBHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFDbCreate("mailtpl.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  ASSERT_EQ(NSFDbOpen("mailtpl.nsf", &other), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(other, &note), NOERROR);
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  NSFItemSetText(note, "$TITLE", "logo.png", MAXWORD);
  NSFItemSetText(note, "$Flags", "34CiQP", MAXWORD);
  AppendComposite(note, "$ImageData", Records(b));
  // The note must be stored before the handles are closed, since the lookup opens the template
  // database anew by its file name.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  NSFDbClose(other);

  char digest[kMd5HexSize] = "";
  // The template file already exists here, so the 546 shows that only the setting makes it
  // searched.
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "logo.png", digest), 546);  // no template set
  SetIni("ZELKMailTemplate", "mailtpl.nsf");
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "logo.png", digest), NOERROR);
  EXPECT_EQ(std::string(digest), Md5sum(png));
  SetIni("ZELKMailTemplate", "absent.nsf");
  // A template that cannot be opened must fail, but the test leaves open with which status.
  EXPECT_NE(ImageResourceMd5(Session(), Db(), "logo.png", digest), NOERROR);
}

TEST_F(ImageResourceTest, DebugStepsAreLoggedAboveLevelTwo) {
  // The level is a global, so it is put back right after the call, before any check, and later
  // tests run at their usual level.
  long saved = JournalDebugLevel;
  JournalDebugLevel = 3;
  char digest[kMd5HexSize] = "";
  // The status is ignored: the resource is missing, and even this failing path must log its entry,
  // steps and exit once each.
  ImageResourceMd5(Session(), Db(), "none.gif", digest);
  JournalDebugLevel = saved;
  for (const char* step : {"SIAR - IN", "SIAR - Step 1", "SIAR - Step 4", "SIAR - OUT"})
    EXPECT_EQ(LogCount(step), 1) << step;
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(ImageResourceTest, FindImageResourceNoteLooksUpTheNameWithoutItsQuery) {
  CdBuilder b;
  b.Graphic(0, 0).Image(1, 39, 31, "GIF89a" + Bytes(100, 3));
  MakeDesign(NOTE_CLASS_FORM, "logo.gif", "34CiQP", "$ImageData", Records(b));
  MakeDesign(NOTE_CLASS_FORM, "x", "34CiQP", "$ImageData", Records(b));

  // A writable array, so that cutting the query off in place would show in the comparison after
  // the call.
  char name[] = "logo.gif?OpenImageResource";
  NOTEID id = 0;
  WORD width = 0;
  WORD height = 0;
  // The text from the question mark on is dropped before the lookup. Width and height come in as
  // 0, which asks for the image's own size.
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), name, &id, &width, &height), 1);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(width, 39);
  EXPECT_EQ(height, 31);
  EXPECT_STREQ(name, "logo.gif?OpenImageResource");

  width = 5;
  height = 0;
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), "logo.gif", nullptr, &width, &height), 1);
  EXPECT_EQ(width, 5) << "a size given stays";
  EXPECT_EQ(height, 31);

  // Without a query the name ends at the exclamation mark, so x is found. With one, only the query
  // is cut: x!y?z becomes x!y, which no note has.
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), "x!y", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), "x!y?z", nullptr, nullptr, nullptr), 0) << "looks up x!y";
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), "none.gif", &id, nullptr, nullptr), 0);
  // Cutting the query leaves an empty name, which finds nothing.
  EXPECT_EQ(FindImageResourceNote(Session(), Db(), "?x", nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace nntest
