// The conversion-option parser: option strings and targets into a context,
// the owned texts and their release, and directory options as URLs.
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session_fixture.h"
#include "session/path_to_file_url.h"

#include "nnotes/nsfdb.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using nntest::SessionTest;

namespace {

// Drives the session's option parser through a fixture and checks the options it fills in. A test
// hands an option string and a target to Parse, which runs the parser on the one context the
// fixture owns and returns a reference into it. The context lives on between parses, so a test
// either asks Fresh for a new one or relies on the carry-over on purpose. Texts and the image
// database held by a context are given back by CleanupXMLProperties, which Fresh and TearDown call
// before the context goes away; one test counts pool blocks to prove the release.
struct Target {
  int mime = 0;
  int toFile = 0;
  const char* file = "";
  const char* language = "HTML";
};

class ConversionOptionsTest : public SessionTest {
 protected:
  // Cleanup has to come before the base teardown: it needs the session, and the context may still
  // hold an open image database.
  void TearDown() override {
    Session()->CleanupXMLProperties(ctx_.get());
    SessionTest::TearDown();
  }
  // The reference points into the context, so it also shows the results of later Parse calls, but
  // it dangles after Fresh, and tests bind a new one then.
  ConversionOptions& Parse(const char* options, Target t = {}) {
    // The option length is narrowed to a WORD, so an option string has to stay below 65536
    // characters.
    Session()->PreprocessXMLProperties(ctx_.get(), 0, t.mime, t.language, options,
                                       WORD(std::strlen(options)), t.toFile, t.file);
    return ctx_->Options;
  }
  void Fresh() {
    // The release goes through the session while the old context still exists; replacing the
    // pointer first would lose the texts it owns.
    Session()->CleanupXMLProperties(ctx_.get());
    ctx_ = std::make_unique<ConversionContext>();
  }
  std::string Text(int index) const {
    const char* t = ctx_->Options.Texts[index];
    // A null text becomes "(none)", so that a test can tell a text that was never made from one
    // that is empty.
    return t != nullptr ? t : "(none)";
  }
  // Pool blocks handed out and not yet returned.
  int BlocksInUse() {
    int n = 0;
    // Only a block with a non-empty CallerFile counts as handed out; the comparison adds 1 or 0,
    // so other blocks in the list leave the sum alone.
    for (PoolBlock* b = Globals()->BlockList; b != nullptr; b = b->Next) n += b->CallerFile[0] != 0;
    return n;
  }
  std::unique_ptr<ConversionContext> ctx_ = std::make_unique<ConversionContext>();
};

TEST_F(ConversionOptionsTest, LanguageFromItsName) {
  // Case is ignored, and a name that is not recognised ends as 2, the same as HTML: "Text" is not
  // taken for "Plain Text", and "XHTML 1.1" is not taken for the XHTML that "XHTML 1.0 Strict"
  // gives.
  const struct { const char* name; WORD language; } cases[] = {
      {"HTML", 2}, {"html 4.01 Transitional", 2}, {"xhtml", 4}, {"XHTML 1.0 Strict", 4},
      {"Plain Text", 0}, {"passthrough", 0}, {"Text", 2}, {"XHTML 1.1", 2},
  };
  // No Fresh between the cases: the language is set anew by each parse, so the 4 of the XHTML
  // cases does not leak into the 0 of "Plain Text".
  for (const auto& c : cases) {
    EXPECT_EQ(Parse("", {.language = c.name}).OutputLanguage, c.language) << c.name;
  }
  EXPECT_EQ(ctx_->Session, Session());
}

TEST_F(ConversionOptionsTest, EventChunkSizeAndEventFlag) {
  // A requested size is held within bounds: 40 is raised to 80 and 100000 lowered to 64382. CSV
  // lowers the upper bound, so 40000 becomes 32667 unless CSVFieldSizeLimit=No lifts it. JSON
  // ignores the requested 500 and uses 16351, and Plain Text ignores OutputToEvent altogether.
  const struct {
    const char* options;
    Target target;
    DWORD size;
    bool toEvent;
  } cases[] = {
      {"OutputToEvent=40", {}, 80, true},
      {"OutputToEvent=100000", {}, 64382, true},
      {"CSV=Yes OutputToEvent=40000", {}, 32667, true},
      {"CSV=Yes CSVFieldSizeLimit=No OutputToEvent=40000", {}, 40000, true},
      {"JSON=Yes OutputToEvent=500", {}, 16351, true},
      {"OutputToEvent=Yes", {}, 8192, true},
      {"OutputToEvent=No", {}, 0, false},
      {"", {.mime = 1}, 8192, false},
      {"", {}, 16351, false},
      {"CSV=Yes", {}, 32667, false},
      {"JSON=Yes", {.mime = 1}, 16351, false},
      {"OutputToEvent=40", {.language = "Plain Text"}, 64894, false},
      {"CSV=Yes", {.language = "Plain Text"}, 32667, false},
      {"", {.mime = 1, .language = "Plain Text"}, 8192, false},
  };
  for (const auto& c : cases) {
    // A new context for each case, since a switch that a parse does not set would keep the value
    // of the case before.
    Fresh();
    const ConversionOptions& o = Parse(c.options, c.target);
    EXPECT_EQ(o.EventChunkSize, c.size) << c.options;
    // The flag is checked apart from the size because a size alone does not mean event output: a
    // MIME target gets 8192 with the flag off.
    EXPECT_EQ((o.MainFlags & kMainToEvent) != 0, c.toEvent) << c.options;
  }
  Fresh();
  EXPECT_EQ(Parse("OutputToEvent=Yes OutputAllToEvent=Yes").EventFlags & kEventAllToEvent, 1u);
}

TEST_F(ConversionOptionsTest, EncodingLineLengthAndLineEnds) {
  // A transfer encoding brings a line length of 72 and a newline on each paragraph; without one
  // the values are 256 and 0. AddNewlines=No then sets the length to 0 but keeps the paragraph
  // newline. With CSV=Yes the base64 request has no effect, so length and newline stay at 256 and
  // 0.
  const struct {
    const char* options;
    DWORD encoding;
    WORD lineLength;
    DWORD lineEnds;
    LONG newlineOnParagraph;
  } cases[] = {
      {"ContentTransferEncoding=base64", kEncodeBase64, 72, 0, 1},
      {"ContentTransferEncoding=quoted-printable", kEncodeQuotedPrintable, 72, 0, 1},
      {"", 0, 256, 0, 0},
      {"NewlineOnParagraph=Yes", 0, 256, 0, 1},
      {"AddNewlines=CRLF", 0, 256, kMainCrLfLineEnds, 0},
      {"AddNewlines=NL", 0, 256, kMainLfLineEnds, 0},
      {"ContentTransferEncoding=base64 AddNewlines=No", kEncodeBase64, 0, 0, 1},
      {"CSV=Yes ContentTransferEncoding=base64", kEncodeCsv | kEncodeCsvCap, 256, 0, 0},
      {"JSON=Yes", kEncodeJson, 256, 0, 0},
  };
  for (const auto& c : cases) {
    Fresh();
    const ConversionOptions& o = Parse(c.options);
    EXPECT_EQ(o.EncodingFlags, c.encoding) << c.options;
    EXPECT_EQ(o.LineLength, c.lineLength) << c.options;
    // Masked to the two line-end bits, as MainFlags carries other bits too.
    EXPECT_EQ(o.MainFlags & (kMainCrLfLineEnds | kMainLfLineEnds), c.lineEnds) << c.options;
    EXPECT_EQ(o.NewlineOnParagraph, c.newlineOnParagraph) << c.options;
    // The expected value is derived from the encoding column: 1 for the CSV and JSON cases, 0 for
    // the rest.
    EXPECT_EQ(o.FieldOpen, (c.encoding & (kEncodeCsv | kEncodeJson)) != 0 ? 1u : 0u) << c.options;
  }
  // A later rendering switches quoted-printable off when it asks for base64.
  Fresh();
  Parse("ContentTransferEncoding=quoted-printable");
  // Compared for equality and not by a bit test, so a quoted-printable bit left over from the
  // parse before would fail here.
  EXPECT_EQ(Parse("ContentTransferEncoding=base64").EncodingFlags, kEncodeBase64);
}

TEST_F(ConversionOptionsTest, TargetDefaultsAndCharset) {
  ConversionOptions& o = Parse("", {.mime = 1, .toFile = 1, .file = "/out/msg.eml"});
  EXPECT_EQ(o.AttachmentHandling, kAttachmentName);
  EXPECT_EQ(o.ImageHandling, kImageDefault);
  EXPECT_NE(o.MainFlags & kMainTranslate, 0u);
  EXPECT_TRUE(o.MimeRendering);
  EXPECT_EQ(o.Charset, 32);
  EXPECT_EQ(Text(kTextLinkURLDirectory), "notes://");
  EXPECT_FALSE(o.RelativeDocLinks);
  Fresh();
  // The file name supplies the directories: "/out/page.v2.html" gives the base path "/out/", the
  // image directory "/out" without its slash, and the subdirectory "page", cut at the first dot
  // and not at the last.
  ConversionOptions& f = Parse("CharsetNum=171", {.toFile = 1, .file = "/out/page.v2.html"});
  EXPECT_EQ(f.Charset, 171);
  EXPECT_EQ(f.ImageHandling, kImageDisk);
  EXPECT_TRUE(f.ImageResourceToDisk);
  EXPECT_EQ(f.AttachmentHandling, kAttachmentReference);
  EXPECT_EQ(f.LocalSymbols, 1);
  EXPECT_STREQ(f.BasePath, "/out/");
  EXPECT_EQ(Text(kTextDefaultSubdirectory), "page");
  EXPECT_EQ(Text(kTextImageDirectory), "/out");
  EXPECT_EQ(Text(kTextLinkURLDirectory), "");
  EXPECT_TRUE(f.RelativeDocLinks);
  // The context still holds 171 from the parse above, so this shows that 0 falls back to 32
  // instead of keeping the old number. An unknown charset name falls back the same way.
  EXPECT_EQ(Parse("CharsetNum=0").Charset, 32);
  EXPECT_EQ(Parse("Charset=utf-8").Charset, 171);
  EXPECT_EQ(Parse("Charset=windows-1252").Charset, 82);
  EXPECT_EQ(Parse("Charset=no-such-set").Charset, 32);
  EXPECT_EQ(Parse("CharsetNum=82 Charset=utf-8").Charset, 82) << "the number wins";
}

TEST_F(ConversionOptionsTest, StartValuesAndSwitchesThatKeepTheirValue) {
  // The reference stays valid for the whole first part, because the context is not replaced; the
  // later Parse calls drop their result and are read through it.
  ConversionOptions& o = Parse("");
  EXPECT_TRUE(o.Fragment && o.ForceParagraphs && o.PreserveSpaces && o.WAICompliant);
  EXPECT_TRUE(o.CSSBorders && o.MoveStylesInline && o.RespectHiddenFormulas && o.AllowEmptyDivs);
  EXPECT_TRUE(o.FillEmptyTableCells && o.PlenthornSections && o.PlenthornTabs && o.AlwaysTitleAlt);
  EXPECT_EQ(o.Css3Mask, kCss3All);
  EXPECT_EQ(o.TabWidth, 3);
  EXPECT_EQ(o.ForceFontSize, 1);
  EXPECT_EQ(o.ForceFontColor, 0);
  EXPECT_EQ(o.FontSizeSteps[5], 24);
  EXPECT_STREQ(o.Extension, ".html");
  EXPECT_EQ(o.IncludeToc, 1);
  EXPECT_EQ(o.AttachmentTextInLink, 1);
  EXPECT_EQ(o.AttachmentImageOmitted, 1);
  // Switches the parse does not set keep their value in a reused context.
  Parse("UsePTags=Yes PreserveTabs=200 ForceFontColor=Yes CSS3=no Extension=");
  EXPECT_TRUE(o.UsePTags);
  // 200 is cut to the upper bound of 80.
  EXPECT_EQ(o.TabWidth, 80);
  EXPECT_EQ(o.Css3Mask, 0);
  EXPECT_STREQ(o.Extension, "none");
  Parse("PreserveTabs=No");
  // This parse names neither UsePTags nor ForceFontColor, so both still hold what the parse before
  // it set, while the CSS3 mask and the tab width have changed.
  EXPECT_TRUE(o.UsePTags);
  EXPECT_EQ(o.ForceFontColor, 1);
  EXPECT_EQ(o.Css3Mask, kCss3All) << "every parse starts the mask at 31";
  EXPECT_EQ(o.TabWidth, 0);
  EXPECT_EQ(Parse("CSS3=rgba").Css3Mask, 31) << "start value 31 with the rgba bit in it";
  // Plain output reads nothing after AddNewlines=.
  Fresh();
  // "After" means the parser's own reading order, not the order in the string: UseXMLEntities
  // stands first here and is still not read. The same key does set its flag in the HTML parse
  // below.
  EXPECT_EQ(Parse("UseXMLEntities=Yes AddNewlines=CRLF", {.language = "Plain Text"}).EventFlags, 0u);
  EXPECT_NE(ctx_->Options.MainFlags & kMainCrLfLineEnds, 0u);
  EXPECT_EQ(Parse("UseXMLEntities=Yes").EventFlags, kEventXmlEntities);
}

TEST_F(ConversionOptionsTest, WordAndContainsKeys) {
  // One value can switch several fields. AutoClass=All covers table, row and column but not
  // section, and "colour,size" sets the two font switches whose words it contains and leaves face
  // and attributes alone.
  ConversionOptions& o = Parse("AutoClass=All AutoTag=All RaiseLinkEvent=URLs RaiseNamesEvent=Images "
                               "SuppressFonts=colour,size SparseTable=Width RelativePtSize=Percent "
                               "Generation=Full SupportOutlook=Yes");
  EXPECT_TRUE(o.AutoClassTable && o.AutoClassRow && o.AutoClassColumn);
  EXPECT_FALSE(o.AutoClassSection);
  EXPECT_TRUE(o.AutoTagTable && o.AutoTagRow && o.AutoTagCell);
  EXPECT_TRUE(o.URLLinkEvent);
  EXPECT_FALSE(o.DocLinkEvent);
  EXPECT_TRUE(o.ImageNamesEvent);
  EXPECT_FALSE(o.AttachmentNamesEvent);
  EXPECT_TRUE(o.SuppressFontColor && o.SuppressFontSize);
  EXPECT_FALSE(o.SuppressFontFace || o.SuppressFontAttr);
  EXPECT_TRUE(o.SparseTable && o.SparseWidth);
  EXPECT_EQ(o.PointSizes, kPointSizePercent);
  EXPECT_FALSE(o.Fragment);
  EXPECT_TRUE(o.LogImprovements);
  Fresh();
  // The number in the key counts from 1 and the array from 0, so Font6 is FontSizeSteps[5]. The
  // accepted sizes differ by slot: 72 is taken for Font6, while Font1=72 ends as 8. Font2=0 is not
  // taken either and ends as 10.
  ConversionOptions& f = Parse("StandardFontTags=Yes Font6=72 Font1=72 Font2=0 Font3=13 CSSBorders=No");
  EXPECT_EQ(f.FontSizeSteps[5], 72);
  EXPECT_EQ(f.FontSizeSteps[0], 8);
  EXPECT_EQ(f.FontSizeSteps[1], 10);
  EXPECT_EQ(f.FontSizeSteps[2], 13);
  EXPECT_TRUE(f.CSSBorders) << "read only without StandardFontTags";
  // The slot held 72 from the parse before, yet 71 yields the start value 24: the steps are reset
  // at each parse before the keys are read.
  EXPECT_EQ(Parse("StandardFontTags=Yes Font6=71").FontSizeSteps[5], 24);
}

TEST_F(ConversionOptionsTest, FontSlotsAndIconFont) {
  // StaticFont1 feeds slot 0, and only the part before the bar is used, followed by the slot's
  // generic family: "Helvetica Neue,sans-serif". The numbers in InitialFont3 and SubstituteFont4
  // count from 1 and reach slots 2 and 3.
  SetIni("StaticFont1", "Helvetica Neue|Arial");
  SetIni("ZELKIconFont", "Icons");
  SetIni("ZELKIconPtSize", "9");
  ConversionOptions& o = Parse("InitialFont3=Courier SubstituteFont4=\"Noto Sans,sans-serif\"");
  EXPECT_STREQ(o.FontFaces[0], "Default Sans Serif");
  EXPECT_STREQ(o.FontFamilies[0], "Helvetica Neue,sans-serif");
  EXPECT_STREQ(o.FontFamilies[1], "serif");
  EXPECT_STREQ(o.FontFaces[2], "Courier");
  EXPECT_STREQ(o.FontFamilies[3], "Noto Sans,sans-serif");
  EXPECT_STREQ(o.FontFamilies[4], "sans-serif");
  EXPECT_STREQ(o.IconFont, "Icons");
  EXPECT_EQ(o.IconPtSize, 9);
  // The option wins over the 9 set in notes.ini. Sizes are held between 8 and 72, but 0 is not
  // raised to 8: it gives 12.
  const struct { const char* options; LONG size; } sizes[] = {
      {"IconPtSize=3", 8}, {"IconPtSize=0", 12}, {"IconPtSize=100", 72}, {"IconPtSize=20", 20}};
  for (const auto& c : sizes) EXPECT_EQ(Parse(c.options).IconPtSize, c.size) << c.options;
}

// The notes.ini settings are read at every parse: a change between two
// parses (here in place, within the clock tick of the last write) is seen
// by the next one.
TEST_F(ConversionOptionsTest, NotesIniChangesBetweenParsesAreSeen) {
  // The stream is closed when the lambda returns, so the text is in the file before the next Parse
  // reads it.
  auto rewrite = [&](const char* text) {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
  };
  rewrite("StaticFont1=Aaa\nZELKIconFont=Xx\nZELKIconPtSize=10\n");
  ConversionOptions& o = Parse("");
  EXPECT_STREQ(o.FontFamilies[0], "Aaa,sans-serif");
  EXPECT_STREQ(o.IconFont, "Xx");
  EXPECT_EQ(o.IconPtSize, 10);
  // The same length as the first text, so neither the file size nor, within one clock tick, its
  // time would give the change away to a cache.
  rewrite("StaticFont1=Bbb\nZELKIconFont=Yy\nZELKIconPtSize=20\n");
  Parse("");
  EXPECT_STREQ(o.FontFamilies[0], "Bbb,sans-serif");
  EXPECT_STREQ(o.IconFont, "Yy");
  EXPECT_EQ(o.IconPtSize, 20);
  // Keys that are gone fall back: slot 0 to its bare generic family and the icon size to 12.
  // StaticFont0 feeds slot 1, the serif one.
  rewrite("StaticFont0=Ccc\n");
  Parse("");
  EXPECT_STREQ(o.FontFamilies[0], "sans-serif");
  EXPECT_STREQ(o.FontFamilies[1], "Ccc,serif");
  EXPECT_EQ(o.IconPtSize, 12);
}

TEST_F(ConversionOptionsTest, DirectoriesAndUrls) {
  // DefaultURLDirectory fills in for the URL directories that have no key of their own, here the
  // two attachment ones and the link one. *NONE* gives an empty text instead of that default.
  Parse("DefaultURLDirectory=c:\\web\\ ImageURLDirectory=/img/ InPlaceImageURLDirectory=*NONE* "
        "DBResource=res\\img\\ AttachmentHandling=Disk AttachmentDirectory=/att/ "
        "DefaultSubdirectory=sub/ DoclinksRelative=Yes",
        {.toFile = 1, .file = "/out/x.html"});
  EXPECT_EQ(Text(kTextImageURLDirectory), "/img");
  EXPECT_EQ(Text(kTextInPlaceImageURLDirectory), "");
  EXPECT_EQ(Text(kTextDBResource), "res/img");
  EXPECT_EQ(Text(kTextAttachmentDirectory), "/att");
  EXPECT_EQ(Text(kTextAttachmentURLDirectory), "file:///c:/web");
  EXPECT_EQ(Text(kTextInPlaceAttachmentURLDirectory), "file:///c:/web");
  EXPECT_EQ(Text(kTextLinkURLDirectory), "file:///c:/web");
  EXPECT_TRUE(ctx_->Options.RelativeDocLinks);
  EXPECT_EQ(Text(kTextDefaultSubdirectory), "sub");
  // The next parse without those keys releases the texts it no longer owns.
  Parse("");
  EXPECT_EQ(Text(kTextDBResource), "(none)");
  EXPECT_EQ(Text(kTextInPlaceImageURLDirectory), "(none)");
  EXPECT_EQ(Text(kTextImageURLDirectory), "");

  const struct { const char* in; const char* out; } urls[] = {
      {"", ""}, {"c:\\web\\img\\", "file:///c:/web/img"}, {"/srv/img/", "/srv/img"},
      {"http://host/a\\b/", "http://host/a/b"}, {"D:", "file:///D:"}};
  for (const auto& u : urls) {
    char text[64];
    std::strcpy(text, u.in);
    PathToFileURL(text, sizeof text);
    EXPECT_STREQ(text, u.out) << u.in;
  }
  char tight[12] = "c:\\abcdefg";
  PathToFileURL(tight, sizeof tight);
  EXPECT_STREQ(tight, "file:///c:");
}

TEST_F(ConversionOptionsTest, NamingOfSavedFiles) {
  // For images and attachments alike at most one scheme is on: MD5 names win over a UNID folder,
  // and a folder wins over a prefix. The Image and Attachment forms of a key act on their own kind
  // only.
  const struct {
    const char* options;
    bool imageMd5, attMd5, imageFolder, attFolder, imagePrefix, attPrefix;
  } cases[] = {
      {"ImageHandling=Disk MD5AsName=Yes UNIDAsFolder=Yes", true, true, false, false, false, false},
      {"UNIDAsFolder=Yes UNIDAsPrefix=Yes", false, false, true, true, false, false},
      {"UNIDAsPrefix=Yes", false, false, false, false, true, true},
      {"ImageUNIDAsFolder=Yes AttachmentMD5AsName=Yes AttachmentUNIDAsPrefix=Yes", false, true,
       true, false, false, false},
      {"MD5AsName=Yes", false, false, false, false, false, false},  // nothing goes to disk
  };
  for (const auto& c : cases) {
    Fresh();
    const ConversionOptions& o = Parse(c.options);
    EXPECT_EQ(o.ImageMD5Name, c.imageMd5) << c.options;
    EXPECT_EQ(o.AttachmentMD5Name, c.attMd5) << c.options;
    EXPECT_EQ(o.ImageUNIDFolder, c.imageFolder) << c.options;
    EXPECT_EQ(o.AttachmentUNIDFolder, c.attFolder) << c.options;
    EXPECT_EQ(o.ImageUNIDPrefix, c.imagePrefix) << c.options;
    EXPECT_EQ(o.AttachmentUNIDPrefix, c.attPrefix) << c.options;
  }
  Fresh();
  // Yes and No both leave the limit at 8192, Maximum gives -1, and a number below 256 is raised to
  // it, so 100 becomes 256 while 5000 is kept.
  const struct { const char* options; LONG limit; } images[] = {
      {"DataImages=Yes", 8192}, {"DataImages=No", 8192}, {"DataImages=Maximum", -1},
      {"DataImages=100", 256}, {"DataImages=5000", 5000}};
  for (const auto& c : images) EXPECT_EQ(Parse(c.options).DataImageLimit, c.limit) << c.options;
}

TEST_F(ConversionOptionsTest, ImageDatabaseOfResourceMode) {
  // Resource mode without a file path is not an error: the parse only notes that there is no image
  // database.
  Parse("ImageHandling=Resource");
  EXPECT_TRUE(ctx_->Options.NoImageDatabase);
  EXPECT_EQ(Session()->StatusWord, 0);
  Parse("ImageHandling=Resource ImageFilePath=missing.nsf");
  EXPECT_EQ(Session()->StatusWord, 20017);
  EXPECT_EQ(ctx_->Options.ImageDb, NULLHANDLE);
  // Cleared by hand, so that the 0 checked below does not depend on a parse resetting an earlier
  // failure.
  Session()->StatusWord = 0;
  ASSERT_EQ(NSFDbCreate("images.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  Parse("ImageHandling=Resource ImageFilePath=images.nsf");
  EXPECT_EQ(Session()->StatusWord, 0);
  EXPECT_NE(ctx_->Options.ImageDb, NULLHANDLE);
  // Cleanup closes it (the fixture's teardown would report a leaked handle).
  Session()->CleanupXMLProperties(ctx_.get());
  // The handle is nulled as well as closed, which matters because TearDown runs the cleanup on
  // this same context again.
  EXPECT_EQ(ctx_->Options.ImageDb, NULLHANDLE);
}

TEST_F(ConversionOptionsTest, CleanupReleasesEveryOwnedText) {
  int before = BlocksInUse();
  // The context itself comes from the pool because the cleanup with a null argument releases the
  // cached context along with its texts.
  auto* cached = static_cast<ConversionContext*>(
      Session()->NurvoAllocPtr(__LINE__, "test", sizeof(ConversionContext), 1));
  ASSERT_NE(cached, nullptr);
  Globals()->CachedContext = cached;
  // Has to cause every one of the kContextTextCount texts to be made; a newly added text needs its
  // key in here, or the loop below fails.
  const char* everything =
      "TabbedTablesInCSS=Yes CSSTabNoSelBackgroundColor=red CSSTabNoSelTextColor=blue "
      "CSSTabSelBackgroundColor=green CSSTabSelTextColor=black ExportStylesheet=s.css "
      "SeeAttachedMsg=See CollectionPrefix=p ImageHandling=Disk ImageDirectory=/i/ "
      "DefaultSubdirectory=d ImageURLDirectory=/u DBResource=r InPlaceImageURLDirectory=/ip "
      "AttachmentHandling=Disk AttachmentDirectory=/a/ AttachmentURLDirectory=/au InPlaceAttachmentURLDirectory=/ia "
      "LinkURLDirectory=/l AttachmentGraphic=a.gif CSSBulletGraphic=b CSSCircleBulletGraphic=c "
      "CSSSquareBulletGraphic=s CSSCheckBulletGraphic=k OpenDatabaseString=o1 "
      "OpenViewString=o2 OpenDocumentString=o3 OpenImageResourceString=o4 "
      "OpenElementString=o5 BlankAltString=x FileNamesFld=f SectionOpenTag=o SectionCloseTag=c "
      "SectionIncludeTitle=YES";
  // The length is given as 0, and the string is still read: the loop below finds all the texts.
  Session()->PreprocessXMLProperties(cached, 0, 0, "HTML", everything, 0, 0, "");
  for (int i = 0; i < kContextTextCount; ++i) {
    EXPECT_NE(cached->Options.Texts[i], nullptr) << i;
  }
  // Parsing again makes the texts anew without keeping the old copies.
  Session()->PreprocessXMLProperties(cached, 0, 0, "HTML", everything, 0, 0, "");
  Session()->ResetXMLProperties(cached);
  // One block for the context and one for each text. Two parses have run, so copies kept from the
  // first would show up here, and the reset in between has released none of the texts.
  EXPECT_EQ(BlocksInUse(), before + 1 + kContextTextCount);
  Session()->CleanupXMLProperties(nullptr);
  EXPECT_EQ(Globals()->CachedContext, nullptr);
  EXPECT_EQ(BlocksInUse(), before);
  Session()->CleanupXMLProperties(nullptr);  // nothing cached: nothing happens
}

TEST_F(ConversionOptionsTest, BadValuesGetALogLineOrAreIgnored) {
  std::string options = "BasePathname=" + std::string(300, 'a');
  // The 300 characters are over the limit of 255, so the value is dropped, not cut, and the base
  // path comes from the file as if the key were missing.
  EXPECT_STREQ(Parse(options.c_str(), {.file = "/out/x.html"}).BasePath, "/out/");
  EXPECT_NE(Log().find("BasePathname= is longer than 255"), std::string::npos);
  // A null context has nothing to check afterwards; the test is that the call returns. Null
  // language, options and file in the next call leave the HTML default.
  Session()->PreprocessXMLProperties(nullptr, 0, 0, "HTML", "CSV=Yes", 7, 0, "");
  Session()->PreprocessXMLProperties(ctx_.get(), 0, 0, nullptr, nullptr, 0, 0, nullptr);
  EXPECT_EQ(ctx_->Options.OutputLanguage, kLanguageHtml);
}

} // namespace
