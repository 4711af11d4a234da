// The picture writer and image maps over items built with the CD kit,
// rendered through the chunk's entry point in HTML and XHTML: sources by
// image option, sizes, borders, alignment, alternate texts, attributes
// written once, escaping of stored names and addresses, maps and their
// areas, and damaged records.
#include "engine/chunk/pass_fixture.h"

#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"

#include "session/memory_pool.h"
#include "session/mime_pictures.h"
#include "item/image_resource.h"
#include "support/cd_builder.h"
#include "support/datadir.h"
#include "support/page_harness.h"
#include "support/run_program.h"
#include "engine/writer/page_checks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

// Bytes that read as a GIF of n bytes (no stated size).
std::string GifBytes(std::size_t n) {
  // A GIF keeps its screen width in bytes 6 and 7 and its height in bytes 8 and 9. Zeros there
  // force the writer to look elsewhere for a size, while the 0x01 filler keeps the other bytes
  // from being zero.
  std::string b = "GIF89a";
  b.resize(n, '\x01');
  b[6] = b[7] = b[8] = b[9] = '\0';
  return b;
}

// A picture: the graphic record (size in twips; 0 0: none given), an image
// header over a GIF of size bytes in one segment (0: no header).
void Gif(CdBuilder& b, WORD width = 0, WORD height = 0, std::size_t size = 100) {
  if (width != 0 || height != 0) {
    b.Graphic(width, height);
  } else {
    b.Add(0x0099, {});
  }
  // Without a header the graphic has no picture data of its own. The cases for storage links and
  // image resources use this, so that the link alone gives the source.
  if (size == 0) return;
  b.ImageHeader(1, 0, 0, static_cast<DWORD>(size), 1).ImageSegment(GifBytes(size));
}

// The returned function holds copies of the texts, so it can outlive the call. It serves either as
// a whole build step or, called at once with (b), as one record among others.
std::function<void(CdBuilder&)> Attributes(std::string other, std::string id = "", std::string name = "",
                                           std::string style = "") {
  return [=](CdBuilder& b) {
    // The record carries no separators between its texts. They must be joined in the order id,
    // style, other, name, for the reader finds each one by adding up the lengths before it.
    b.Add(0xFF7A,
          {{"IdLength", id.size()},
           {"StyleLength", style.size()},
           {"OtherLength", other.size()},
           {"NameLength", name.size()}},
          id + style + other + name);
  };
}

// Alternate texts and storage links are laid out alike in both forms.
void Alt(CdBuilder& b, const std::string& text, WORD signature = 0xFFCA) {
  // Eight bytes follow the signature and length: the text's length and six zero bytes, then the
  // text. The picture's form has signature 0xFFCA, the one for a map region 0xFFF8.
  b.Opaque(signature, LeBytes().W(text.size()).W(0).D(0).Str(text));
}

void Storage(CdBuilder& b, WORD kind, const std::string& text) {
  // The cases use kind 4 with a full address and kind 1 with the name of an attachment. The text's
  // length is the fourth word, and twelve zero bytes come before the text.
  b.Opaque(0xFFC4, LeBytes().W(kind).W(1).W(0).W(text.size()).Zeros(12).Str(text));
}

// A resource link naming an image resource (kind 3, class 19).
void Resource(CdBuilder& b, const std::string& name) {
  // Eight zero bytes stand between the fixed part and the name. DataLength counts the name alone,
  // without them.
  b.Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}}, std::string(8, '\0') + name);
}

// A map region: shape and its numbers (box or, for polygons, points).
void Area(CdBuilder& b, WORD shape, const std::vector<DWORD>& numbers, const std::string& alt = "",
          const std::string& href = "") {
  LeBytes tail;
  // Polygons alone state how many points follow, at two numbers each: the six numbers 5 to 10 give
  // a count of 3. Other shapes have a fixed layout and need no count.
  if (shape == 3) tail.W(numbers.size() / 2);
  for (DWORD n : numbers) tail.D(n);
  // The alternate text and the link are added between the region's begin and end records, which
  // ties them to this region and not to the picture or the next area. Empty texts add no record,
  // so a case can test a region without them.
  b.Begin(0xFFF5).Add(0xFFF5, {{"Shape", shape}}, tail);
  if (!alt.empty()) Alt(b, alt, 0xFFF8);
  if (!href.empty()) b.Add(0xFFF6, {{"Kind", 1}, {"DataLength", href.size()}}, href);
  b.End(0xFFF5);
}

// Base64 of bytes, written here apart from the engine's encoder.
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to BYTE matter: a plain char of 0x80 or more may be negative and would spread its
    // sign over the other bytes of the group. Three bytes make 24 bits, cut into four characters:
    // "GIF" becomes "R0lG".
    const unsigned v = unsigned(BYTE(bytes[i])) << 16 | unsigned(BYTE(bytes[i + 1])) << 8 | BYTE(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One byte left gives 8 bits, written as two characters and two "=". The byte 0x01 shifts to
  // 0x010000, whose top two groups of six are 0 and 16, so the result is "AQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = unsigned(BYTE(bytes[i])) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left give 16 bits, so three characters are written, the last with two zero bits at
    // its end, and a single "=" fills the group.
    const unsigned v = unsigned(BYTE(bytes[i])) << 16 | unsigned(BYTE(bytes[i + 1])) << 8;
    for (int k = 18; k >= 6; k -= 6) out += kAlphabet[(v >> k) & 63];
    out += '=';
  }
  return out;
}

// Bytes that read as a PNG of n bytes with its header's size.
std::string PngBytes(std::size_t n, unsigned width, unsigned height) {
  // This literal ends in a line feed and holds no zero byte, so it can be assigned as it stands.
  // The chunk length after it does hold zeros and is therefore built byte by byte.
  std::string b = "\x89PNG\r\n\x1a\n";
  // A PNG starts with its header chunk: a length of 13 in four bytes, highest first, then the type
  // "IHDR". Width and height follow as the first eight of those 13 bytes.
  b += LeBytes().B(0).B(0).B(0).B(13).Str("IHDR").str();
  // PNG numbers have their highest byte first, so a width of 32 is stored as 0, 0, 0, 32. A reader
  // that took them the other way would see a huge size.
  for (unsigned v : {width, height}) {
    b += static_cast<char>(v >> 24);
    b += static_cast<char>(v >> 16);
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v);
  }
  // The rest is filler, including the remaining header fields and the checksum. The result is good
  // for reading type and size, not for decoding a picture.
  b.resize(n, '\x02');
  return b;
}

// A picture over the bytes (header type given), in segments of 10240 or
// of the size given.
void Picture(CdBuilder& b, WORD type, const std::string& bytes, WORD segment = 10240) {
  // Neither the graphic record nor the image header gives a size here, so any size in the page
  // other than the default must have been read from the bytes.
  b.Add(0x0099, {});
  b.Image(type, 0, 0, bytes, segment);
}

// Bytes that read as a JPEG of n bytes: an application segment of
// `metadata` bytes (below 65534), then a frame header with the size.
std::string JpegBytes(std::size_t n, std::size_t metadata, unsigned width, unsigned height) {
  std::string b = "\xFF\xD8\xFF\xE1";
  // A JPEG segment's length counts its own two bytes. Metadata of 25000 bytes is stated as 25002,
  // that is 0x61 0xAA, and 65533 is the most that fits the two bytes.
  b += static_cast<char>((metadata + 2) >> 8);
  b += static_cast<char>(metadata + 2);
  b.append(metadata, '\x03');
  // The frame header's marker must follow the metadata directly, because a reader goes from
  // segment to segment by the stated lengths. With 25000 bytes of metadata it stands at offset
  // 25006.
  b += "\xFF\xC0";
  // The length is passed to the constructor because the first byte is zero; as a plain literal the
  // text would end before it began. The bytes state a segment length of 17 and 8 bits per sample.
  b += std::string("\x00\x11\x08", 3);
  // A JPEG frame states the height before the width, unlike the GIF and PNG headers above, both
  // with the high byte first.
  for (unsigned v : {height, width}) {
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v);
  }
  b.resize(n, '\x04');
  return b;
}

// One rendering and what must hold for it. The strings looked for in the page may have
// placeholders, which ImageWriterTest::Fill replaces once the picture has been rendered. The log
// line is compared as it stands.
struct Case {
  const char* name;
  std::function<void(CdBuilder&)> build;  // the picture's records
  std::string options;
  // Each found in the output; "{UNID}", "{OFF}", "{MAP}" and "{END}" stand
  // for the note's UNID, the picture's offset, the generated map name and
  // the element's end (">" or " />").
  std::vector<std::string> expected;
  // Texts that must not be in the output. They go through the same replacement of placeholders as
  // the expected ones.
  std::vector<std::string> absent;
  const char* log = nullptr;  // a line the log must hold
};

const char* kSrc = "src=\"/test.nsf/0/{UNID}/Body/0.{OFF}?OpenElement&amp;FieldElemFormat=gif\"";

// Puts the server address of a GIF before the attributes, so a case that uses it also checks that
// nothing comes between the source and the first of them.
std::string Img(const std::string& rest) { return std::string("<img ") + kSrc + rest; }

void Add(std::vector<Case>& cases, const char* name, std::function<void(CdBuilder&)> build, std::string options,
         std::vector<std::string> expected, std::vector<std::string> absent = {}, const char* log = nullptr) {
  cases.push_back({name, std::move(build), std::move(options), std::move(expected), std::move(absent), log});
}

// The table behind CasesInHtmlAndXhtml, where each case is rendered in both languages. Render sets
// the picture between the texts "before" and "after", so a case that expects "after" checks that
// the document goes on behind the picture.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  Add(cases, "server reference, no size: 100 by 100 in CSS",
                   [](CdBuilder& b) { Gif(b); },
                   "",
                   {Img(" alt=\"Inline GIF image\" style=\"height:100px;width:100px;border:none;\"{END}")});
  Add(cases, "no size with StandardFontTags: attributes",
                   [](CdBuilder& b) { Gif(b); },
                   "StandardFontTags=Yes",
                   {Img(" height=\"100\" width=\"100\" border=\"0\" alt=\"Inline GIF image\"{END}")});
  // 1440 twips are one inch and count as 96 pixels here. The width of 1440 gives 96 and 1.0in, the
  // height of 720 gives 48 and 0.5in. Attributes take the pixels and the style takes the inches.
  Add(cases, "1440 by 720 twips: 96 by 48 pixels, inches in CSS",
                   [](CdBuilder& b) { Gif(b, 1440, 720); },
                   "",
                   {Img(" height=\"48\" width=\"96\" alt=\"Inline GIF image\" "
                        "style=\"height:0.5in;width:1.0in;border:none;\"{END}")});
  // With DataImages=Yes these 9000 bytes are too many, while the 8000 bytes of a later case are
  // still embedded. The two cases hold the limit between them.
  Add(cases, "a GIF over the DataImages limit is a server reference",
                   [](CdBuilder& b) { Gif(b, 0, 0, 9000); },
                   "DataImages=Yes",
                   {Img(" alt=\"Inline GIF image\"")});
  Add(cases, "header size when the graphic gives none",
                   [](CdBuilder& b) {
                     b.Add(0x0099, {});
                     // The header's arguments are type, width, height, data size and number of
                     // segments. The GIF's own size bytes are zero, so 39 by 31 can have come from
                     // the header only.
                     b.ImageHeader(1, 39, 31, 10, 1).ImageSegment(GifBytes(10));
                   },
                   "",
                   {Img(" height=\"31\" width=\"39\" alt=\"Inline GIF image\" "
                        "style=\"height:31px;width:39px;border:none;\"{END}")});
  // The source starts with the UNID, without the database's path and the "0/" before it. The open
  // string replaces the standard one up to the format's name, and its "&" is escaped.
  Add(cases, "relative to the page, with the open string given",
                   [](CdBuilder& b) { Gif(b, 1440, 720); },
                   "ImageRelativeToPage=Yes OpenElementString=?Open&Format=",
                   {"<img src=\"{UNID}/Body/0.{OFF}?Open&amp;Format=gif\""});
  // The directory takes the place of the database's path "/test.nsf"; the rest of the address is
  // unchanged.
  Add(cases, "in-place URL directory",
                   [](CdBuilder& b) { Gif(b); },
                   "InPlaceImageURLDirectory=/web/db",
                   {"<img src=\"/web/db/0/{UNID}/Body/0.{OFF}?OpenElement&amp;FieldElemFormat=gif\""});
  Add(cases, "alternate text escaped, not generated",
                   [](CdBuilder& b) {
                     Gif(b);
                     Alt(b, "a <b> & \"c\"");
                   },
                   "",
                   {" alt=\"a &lt;b&gt; &amp; &quot;c&quot;\""},
                   {"Inline GIF image"});
  // BlankAltString names the text that stands for no text. It is not shown, and the generated text
  // does not come in its place either.
  Add(cases, "the blank alternate text gives an empty alt",
                   [](CdBuilder& b) {
                     Gif(b);
                     Alt(b, "none");
                   },
                   "BlankAltString=none",
                   {Img(" alt=\"\" style=")});
  Add(cases, "without WAICompliant the alt is empty",
                   [](CdBuilder& b) { Gif(b); },
                   "WAICompliant=No",
                   {Img(" alt=\"\" style=")});
  Add(cases, "border, spacing, float and vertical alignment",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     // The left width of 2 becomes border="2". Of the outer distances, vspace
                     // shows the top's 3 and not the bottom's 1, and hspace shows the left's 5 and
                     // not the right's 2.
                     b.Add(0xFFFC, {{"BorderStyle", 1},
                                    {"Left", 2},
                                    {"OuterTop", 3},
                                    {"OuterBottom", 1},
                                    {"OuterLeft", 5},
                                    {"OuterRight", 2}});
                     b.Add(0x00E0, {{"Value", 1}});
                     // The float has already taken the align attribute, so the vertical alignment
                     // goes into the style. An element may not have the same attribute twice.
                     b.Add(0x00DF, {{"Value", 2}});
                   },
                   "",
                   {Img(" height=\"48\" width=\"96\" border=\"2\" vspace=\"3\" hspace=\"5\" align='left' "
                        "alt=\"Inline GIF image\" style=\"height:0.5in;width:1.0in;"),
                    "vertical-align:top;\"{END}"},
                   {"border:none", "align='top'"});
  Add(cases, "vertical alignment alone",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     // With no float the align attribute is free, and the vertical alignment is
                     // written there.
                     b.Add(0x00DF, {{"Value", 1}});
                   },
                   "",
                   {" width=\"96\" align='middle' alt="});
  Add(cases, "attributes: sizes from the free text, each attribute once",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     // The free text's sizes win over the 48 by 96 of the graphic, and width=50%
                     // gains quotes. Its alt and src are dropped because the writer gives its own.
                     // The author's style comes after the writer's declarations, so it prevails
                     // where both set the same property.
                     Attributes("height=\"20\" width=50% onclick=\"go()\" alt=\"dup\" src=\"x.gif\"", "p1",
                                "pic1", "margin:0")(b);
                   },
                   "",
                   {Img(" height=\"20\" width=\"50%\" alt=\"Inline GIF image\" id=\"p1\" name=\"pic1\" "
                        "onclick=\"go()\" style=\"border:none;margin:0;\"{END}")},
                   {"dup", "x.gif"});
  Add(cases, "a size in the free text that is no number is not used",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     // Each dimension is judged by itself: "20" replaces the graphic's height,
                     // while "5em" is passed over and the width stays at the 96 pixels of 1440
                     // twips.
                     Attributes("height=\"20\" onmouseover=x width=\"5em\"")(b);
                   },
                   "",
                   {Img(" height=\"20\" width=\"96\" alt=")});
  Add(cases, "an address with a quote and a blank",
                   [](CdBuilder& b) {
                     Gif(b, 0, 0, 0);
                     // Two kinds of escaping meet here: the blank becomes %20 as part of an
                     // address, while the quote and the "&" become character references so that
                     // they cannot end the attribute or start a reference.
                     Storage(b, 4, "http://h/a b\".gif?x=1&y=2");
                   },
                   "",
                   {"<img src=\"http://h/a%20b&quot;.gif?x=1&amp;y=2\" alt=\"\" "
                    "style=\"height:100px;width:100px;border:none;\"{END}"});
  Add(cases, "an attachment picture relative to the page",
                   [](CdBuilder& b) {
                     Gif(b, 0, 0, 0);
                     // The attachment's name appears twice in the address, as the folder below
                     // $File and again with ".gif" added, and its blank is encoded in both places.
                     Storage(b, 1, "pic one");
                   },
                   "ImageRelativeToPage=Yes",
                   {"<img src=\"{UNID}/$File/pic%20one/pic%20one.gif?OpenElement\" alt=\"\""});
  Add(cases, "an image resource by name",
                   [](CdBuilder& b) {
                     Gif(b, 0, 0, 0);
                     Resource(b, "MacAppletImage");
                   },
                   "",
                   {"<img src=\"MacAppletImage?OpenImageResource\" alt=\"\" "
                    "style=\"height:100px;width:100px;border:none;\"{END}"});
  Add(cases, "an image resource under DBResource",
                   [](CdBuilder& b) {
                     Gif(b, 0, 0, 0);
                     // The alias from "|" on is cut off, the database path's backslash becomes a
                     // slash, and the "&" in the name is escaped.
                     Resource(b, "icons/a&b.gif|alias");
                   },
                   "DBResource=res\\pics.nsf OpenImageResourceString=?Open",
                   {"<img src=\"res/pics.nsf/icons/a&amp;b.gif?Open\" alt=\"\""},
                   {"alias"});
  Add(cases, "DataImages=Yes: a GIF of 8000 bytes as a data: address",
      [](CdBuilder& b) { Gif(b, 0, 0, 8000); },
      "DataImages=Yes",
      {"<img src=\"data:image/gif;base64," + Base64(GifBytes(8000)) +
       "\" alt=\"Inline gif data image\" style=\"height:100px;width:100px;border:none;\"{END}"});
  // At 10240 bytes a segment, 40000 bytes take four segments. As 10240 leaves a remainder of 1
  // when divided by 3, Base64 groups run across the segment ends. The header says type 2, but the
  // address, the alternate text and the size all follow the PNG bytes.
  Add(cases, "DataImages=Max: 40000 bytes in segments, PNG bytes under a JPEG header, the bytes' own size",
      [](CdBuilder& b) { Picture(b, 2, PngBytes(40000, 32, 24)); },
      "DataImages=Max",
      {"<img src=\"data:image/png;base64," + Base64(PngBytes(40000, 32, 24)) +
       "\" height=\"24\" width=\"32\" alt=\"Inline png data image\" "
       "style=\"height:24px;width:32px;border:none;\"{END}"});
  // The bytes' own size where neither the graphic nor the header gives one.
  Add(cases, "a JPEG's frame header after 25000 bytes of metadata (third segment)",
      [](CdBuilder& b) { Picture(b, 2, JpegBytes(30000, 25000, 33, 44)); },
      "",
      {" height=\"44\" width=\"33\" alt=", "style=\"height:44px;width:33px;"});
  // The 50 bytes of metadata put the frame marker at offset 56, and the height starts at offset
  // 61. With segments of 5 bytes the two lie in different segments, so the scan must keep its
  // state from one to the next.
  Add(cases, "a JPEG in segments of 5 bytes: its signature spans two",
      [](CdBuilder& b) { Picture(b, 2, JpegBytes(200, 50, 7, 9), 5); },
      "",
      {" height=\"9\" width=\"7\" alt="});
  Add(cases, "a GIF's screen size in segments of 5 bytes",
      [](CdBuilder& b) {
        std::string gif = GifBytes(40);
        // These are the low bytes of width and height, as GIF numbers have the low byte first; the
        // high bytes stay zero. The six bytes of the signature also reach into the second segment,
        // which starts at offset 5.
        gif[6] = 12, gif[8] = 21;
        Picture(b, 1, gif, 5);
      },
      "",
      {" height=\"21\" width=\"12\" alt="});
  // 3000 bytes are over the limit of 2000, so no data: address is made. The bytes are still looked
  // at: the server is asked for PNG although the header's type is 2.
  Add(cases, "a number as the limit: the type the bytes show names the server form",
      [](CdBuilder& b) { Picture(b, 2, PngBytes(3000, 9, 15)); },
      "DataImages=2000",
      {"FieldElemFormat=png\" height=\"15\" width=\"9\" alt=\"Inline PNG image\""},
      {"data:"});
  Add(cases, "IGNORE writes nothing", [](CdBuilder& b) { Gif(b); }, "ImageHandling=IGNORE", {"after"}, {"<img"});
  Add(cases,
"SuppressImages writes nothing", [](CdBuilder& b) { Gif(b); }, "SuppressImages=Yes", {"after"}, {"<img"});
  // A size alone is not enough. With no image data, storage link or resource there is no source to
  // write, so the element is left out altogether.
  Add(cases, "a graphic without anything to show writes nothing",
                   [](CdBuilder& b) { Gif(b, 1440, 720, 0); },
                   "",
                   {"before", "after"},
                   {"<img"});
  Add(cases, "an unnamed map: circle, rectangle, polygon, default",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     b.Begin(0xFFF4).Add(0xFFF4, {});
                     // A circle is stored as the box around it. From 10,10 to 30,30 the centre is
                     // (10+30)/2 = 20 both ways and the radius (30-10)/2 = 10, which gives
                     // coords="20,20,10".
                     Area(b, 2, {10, 10, 30, 30}, "round & round", "http://h/a b");
                     Area(b, 1, {1, 2, 3, 4});
                     Area(b, 3, {5, 6, 7, 8, 9, 10});
                     // The default area has no numbers, and its element then has no coords
                     // attribute at all.
                     Area(b, 4, {});
                     b.End(0xFFF4);
                   },
                   "",
                   {"<map name=\"{MAP}\" id=\"{MAP}\">"
                    "<area shape=\"circle\" coords=\"20,20,10\" alt=\"round &amp; round\" href=\"http://h/a%20b\" "
                    "style=\"cursor:pointer;\"{AEND}"
                    "<area shape=\"rect\" coords=\"1,2,3,4\" alt=\"\" style=\"cursor:pointer;\"{AEND}"
                    "<area shape=\"poly\" coords=\"5,6,7,8,9,10\" alt=\"\" style=\"cursor:pointer;\"{AEND}"
                    "<area shape=\"default\" alt=\"\" style=\"cursor:pointer;\"{AEND}</map><img",
                    "border:none;\" usemap=\"#{MAP}\"{END}"});
  Add(cases, "a named map and region attributes",
                   [](CdBuilder& b) {
                     Gif(b, 1440, 720);
                     // A map with a name of its own keeps it in name, id and the picture's usemap,
                     // and no name is generated.
                     b.Add(0xFFF4, {{"NameLength", 3}}, "nav");
                     b.Begin(0xFFF5).Add(0xFFF5, {{"Shape", 1}}, LeBytes().D(0).D(0).D(9).D(9).str());
                     // The shape from the free text must not appear, since the area already has
                     // its own. The author's colour follows the pointer cursor in one style
                     // attribute.
                     Attributes("onclick=\"a()\" shape=\"x\"", "r1", "", "color:red")(b);
                     b.Add(0xFFF2, {{"Length", 6}}, "_blank");
                     b.End(0xFFF5);
                   },
                   "",
                   {"<map name=\"nav\" id=\"nav\"><area shape=\"rect\" coords=\"0,0,9,9\" id=\"r1\" onclick=\"a()\" "
                    "target=\"_blank\" alt=\"\" style=\"cursor:pointer;color:red;\"{AEND}</map>",
                    "usemap=\"#nav\"{END}"},
                   {"shape=\"x\""});
  Add(cases, "damaged records: the picture and the document go on",
                   [](CdBuilder& b) {
                     // The damaged text record is 16 bytes long, 4 of them text, but claims 50, so
                     // the generated alternate text is used. The polygon claims 40 points and
                     // holds one, so coords has that one pair. Neither keeps the text after the
                     // picture from being written.
                     Gif(b, 1440, 720);
                     // An alternate text whose length passes its record.
                     b.Raw(LeBytes().W(0xFFCA).W(16).W(50).W(0).D(0).Str("abcd").str());
                     b.Add(0xFFF4, {});
                     // A polygon claiming more points than it holds.
                     b.Add(0xFFF5, {{"Shape", 3}}, LeBytes().W(40).D(1).D(2).str());
                   },
                   "",
                   {"<area shape=\"poly\" coords=\"1,2\" alt=\"\"", "alt=\"Inline GIF image\"", "after"},
                   {},
                   "passes the record's end");
  return cases;
}

// Render builds and stores the item, renders it, and keeps the picture's offset; Fill then puts
// that offset and the names of the stored note into expected texts. Fill must therefore be called
// after Render, and before the next one.
class ImageWriterTest : public PassTest {
 protected:
  // With actOnText the rendering's pieces go to it; with a stream, there.
  std::string Render(const Case& c, const char* language, std::size_t* graphicAt, std::size_t* mapAt,
                     void* actOnText = nullptr, FILE* stream = nullptr) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    const std::size_t first = b.size();
    c.build(b);
    b.Paragraph().PabRef(1).Text(kPlain, "after");
    *graphicAt = *mapAt = 0;
    // The search starts at the picture's own records and takes the first graphic and the first
    // map. An index of 0 can mean "not found", because the records for the paragraph and "before"
    // come ahead of them.
    for (std::size_t i = first; i < b.size(); ++i) {
      if (b.Signature(i) == 0x0099 && *graphicAt == 0) *graphicAt = i;
      if (b.Signature(i) == 0xFFF4 && *mapAt == 0) *mapAt = i;
    }
    // The stored offset of the record after the graphic: the type word and
    // every record through it, each padded to even.
    offset_ = 2;
    // An odd length is rounded up, so a record of 15 bytes takes 16. The graphic's own record is
    // included, because the address names the place just behind it.
    for (std::size_t i = 0; i <= *graphicAt; ++i) offset_ += (b.Record(i).size() + 1) / 2 * 2;
    Store(b);
    auto chunk = Define("Everything");
    if (!chunk) return "(no chunk)";
    // The line options come first, then the case's own. A test that wants lines to be cut changes
    // lineOptions_ before it calls this.
    const std::string all = lineOptions_ + c.options;
    // With a stream or a routine for the pieces, the text returned is only what was not delivered.
    // It may be null, which is turned into an empty string.
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, stream, actOnText, nullptr);
    std::string html = text != nullptr ? text : "";
    // The text belongs to the session's memory and is freed here, after its copy into html.
    NurvoDealloc(Session(), text);
    // The chunk ends with this function, so its status is kept for tests that look at it later.
    lastStatus_ = chunk->StatusWord;
    return html;
  }

  STATUS lastStatus_ = 0;  // of the last rendering
  std::string lineOptions_ = "AddNewlines=No ";  // lines are not cut unless a test asks

  std::string Fill(std::string text, bool xhtml, std::size_t mapAt) {
    ORIGINATORID oid{};
    NSFNoteGetInfo(Item()->NoteHandle, _NOTE_OID, &oid);
    char unid[40];
    // The UNID has 32 capital hexadecimal digits: file part before note part, and in each the
    // higher word, Innards[1], first.
    std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0],
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    DBREPLICAINFO replica{};
    NSFDbReplicaInfoGet(Db(), &replica);
    char map[128];
    // A generated map name is made of the replica ID in small hexadecimal digits, the item's name
    // and the map record's number counted from 1, hence mapAt + 1.
    std::snprintf(map, sizeof map, "m%.8x%.8x-Body-%zu", replica.ID.Innards[1], replica.ID.Innards[0], mapAt + 1);
    char offset[16];
    // Only the low 16 bits of the offset are written, in hexadecimal without leading zeros:
    // 0x1002A would appear as "2a".
    std::snprintf(offset, sizeof offset, "%zx", offset_ & 0xFFFF);
    // In XHTML the picture ends with " />" but an area with "/>", with no blank before it, so the
    // two need separate placeholders.
    const std::pair<std::string, std::string> keys[] = {
        {"{UNID}", unid}, {"{OFF}", offset}, {"{MAP}", map}, {"{END}", xhtml ? " />" : ">"},
        {"{AEND}", xhtml ? "/>" : ">"}};
    for (const auto& [key, value] : keys) {
      // The search goes on behind the inserted value, so a key is replaced wherever it stands and
      // a value is never searched again.
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
      }
    }
    return text;
  }

 private:
  std::size_t offset_ = 0;
};

// In a MIME message: content IDs of the writer's one routine, link icons
// by their alternate text, image resources by name.
TEST_F(ImageWriterTest, MimePicturesReferTheirParts) {
  // What a picture must look like in a message. The case with listed set has the same records as
  // the one before it and differs only in whether the chunk is given a picture list.
  struct MimeCase {
    const char* name;
    std::function<void(CdBuilder&)> build;
    std::string expected;  // "{CID}" for the picture's content ID
    int icon;              // link icon flag set, or -1
    bool listed = false;   // the MIME writer listed the picture's part
  } cases[] = {
      {"a PNG by content ID", [](CdBuilder& b) { Picture(b, 2, PngBytes(500, 3, 4)); },
       "<img src=\"cid:{CID}\" height=\"4\" width=\"3\" alt=\"Inline PNG image\"", -1},
      {"a PNG whose part the MIME writer listed", [](CdBuilder& b) { Picture(b, 2, PngBytes(500, 3, 4)); },
       "<img src=\"cid:listed&amp;part\" height=\"4\" width=\"3\" alt=\"Inline PNG image\"", -1, true},
      {"a doclink icon", [](CdBuilder& b) {
         Gif(b);
         Alt(b, "Notes doclink");
       },
       "<img src=\"cid:_a_doclink\" alt=\"Notes doclink\"", 0},
      {"an image resource, slashes as underscores", [](CdBuilder& b) {
         Gif(b, 0, 0, 0);
         Resource(b, "icons/ok\\b.gif");
       },
       "<img src=\"cid:icons_ok_b.gif\" alt=\"icons_ok_b.gif\"", -1},
  };
  for (const MimeCase& m : cases) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    // Each build step here starts with its graphic record, so the number of records before it is
    // the graphic's index. Both the content ID's offset and the list entries depend on that.
    const std::size_t graphic = b.size();
    m.build(b);
    std::size_t offset = 2;
    for (std::size_t i = 0; i <= graphic; ++i) offset += (b.Record(i).size() + 1) / 2 * 2;
    Store(b);
    auto chunk = Define("Everything");
    ASSERT_NE(chunk, nullptr);
    std::vector<char> text(65536);
    DWORD capacity = static_cast<DWORD>(text.size());
    char name[256] = "";
    DWORD icons[4] = {0, 0, 0, 0};
    DWORD extra = 0;
    // Built-in names first, then the pictures by their graphic records
    // (numbered from 1); another record's entry is not this picture's.
    MimePictureList list;
    // Entries count records from 1, so the picture at index graphic is number graphic + 1. The
    // entry "cid:before" has the number of the record ahead of it and would show an index that is
    // off by one. The "&" checks that a listed address is escaped too.
    list.Entries = {{"_a_checked", 0, "cid:_a_checked", false},
                    {"", static_cast<DWORD>(graphic), "cid:before", false},
                    {"", static_cast<DWORD>(graphic + 1), "cid:listed&part", false}};
    chunk->State->MimePictures = m.listed ? &list : nullptr;
    chunk->GenerateHTMLToMime(0, 1, "HTML", "AddNewlines=No", 0, text.data(), &capacity, 0, name, nullptr, nullptr,
                              nullptr, nullptr, nullptr, icons, &extra, nullptr, nullptr, 0);
    // The list is a local of this loop, so the pointer is taken out of the chunk's state before
    // the list ends.
    chunk->State->MimePictures = nullptr;
    // The call may change the capacity, so the length is held to the buffer's size before it is
    // used to read from it.
    const std::string html(text.data(), std::min<std::size_t>(capacity, text.size()));
    ORIGINATORID oid{};
    NSFNoteGetInfo(Item()->NoteHandle, _NOTE_OID, &oid);
    char cid[64];
    // The content ID is "_3_", six decimal digits of 0, the low 16 bits of the offset as six
    // hexadecimal digits, and the note part of the UNID. An offset of 0x5C gives "_3_00000000005C"
    // before the note's 16 digits.
    std::snprintf(cid, sizeof cid, "_3_%.6d%.6X%.8X%.8X", 0, static_cast<unsigned>(offset & 0xFFFF),
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    std::string want = m.expected;
    // Cases that expect a fixed name have no placeholder, and their text is used as it is.
    if (const std::size_t at = want.find("{CID}"); at != std::string::npos) want.replace(at, 5, cid);
    EXPECT_NE(html.find(want), std::string::npos) << m.name << ": no " << want << "\n" << html;
    // The flag at the case's index must be set and the others clear. With -1 no index matches, so
    // none of the three may be set.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(icons[k] != 0, k == m.icon) << m.name << " icon " << k;
  }
}

// The MD5 of bytes as md5sum prints it.
std::string Md5Sum(const std::string& bytes, const std::string& workDir) {
  // An outside program makes the digest, so the engine's own MD5 is not compared with itself.
  const std::string path = workDir + "/md5-input";
  std::ofstream(path, std::ios::binary) << bytes;
  const ProgramResult r = RunProgram({"md5sum", path}, workDir);
  std::remove(path.c_str());
  // md5sum prints 32 digits and then the file's name. If it could not run, the text is shorter,
  // which the caller's check for 32 characters catches.
  return r.out.substr(0, 32);
}

// The entries of a folder (not "." and "..").
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  // A folder that cannot be opened gives the same empty set as one without entries.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// DISK: each naming rule gives its file below the image directory, holding
// the picture's bytes, and the source that refers to it.
TEST_F(ImageWriterTest, DiskSavesEachPictureUnderItsNamingRule) {
  const std::string gif = GifBytes(100);
  const std::string png = PngBytes(300, 3, 4);
  const std::string md5 = Md5Sum(gif, DataDir());
  ASSERT_EQ(md5.size(), 32u);
  // File and source are given apart because they differ: the URL directory and the encoding of
  // blanks change the source only, while the subdirectory, the UNID and the digest change both.
  struct DiskCase {
    const char* name;
    std::function<void(CdBuilder&)> build;
    std::string options;
    std::string file;    // below the image directory
    std::string source;  // found in the page
    std::string bytes;
  } cases[] = {
      {"the picture's place in the item", [](CdBuilder& b) { Gif(b); }, "", "Body_0_{OFF}.gif",
       "<img src=\"Body_0_{OFF}.gif\" alt=\"Inline GIF image\"", gif},
      {"below the default subdirectory, under the URL directory", [](CdBuilder& b) { Gif(b); },
       "DefaultSubdirectory=pics ImageURLDirectory=http://h/img", "pics/Body_0_{OFF}.gif",
       "<img src=\"http://h/img/pics/Body_0_{OFF}.gif\"", gif},
      {"a URL directory with a drive letter", [](CdBuilder& b) { Gif(b); }, "ImageURLDirectory=C:\\web\\img",
       "Body_0_{OFF}.gif", "<img src=\"file:///C:/web/img/Body_0_{OFF}.gif\"", gif},
      {"a folder per document", [](CdBuilder& b) { Gif(b); }, "ImageUNIDAsFolder=Yes", "{UNID}/Body_0_{OFF}.gif",
       "<img src=\"{UNID}/Body_0_{OFF}.gif\"", gif},
      {"the document as prefix", [](CdBuilder& b) { Gif(b); }, "ImageUNIDAsPrefix=Yes", "{UNID}_Body_0_{OFF}.gif",
       "<img src=\"{UNID}_Body_0_{OFF}.gif\"", gif},
      {"named by the digest of the bytes", [](CdBuilder& b) { Gif(b); }, "ImageMD5AsName=Yes", md5 + ".gif",
       "<img src=\"" + md5 + ".gif\"", gif},
      {"PNG bytes under a JPEG header", [png](CdBuilder& b) { Picture(b, 2, png); }, "", "Body_0_{OFF}.png",
       "<img src=\"Body_0_{OFF}.png\" height=\"4\" width=\"3\" alt=\"Inline PNG image\"", png},
      {"the name of the HTML attributes", [](CdBuilder& b) {
         Gif(b);
         Attributes("", "", "logo one.gif")(b);
       },
       "ImageUseName=Yes", "logo one.gif", "<img src=\"logo%20one.gif\"", gif},
      {"referred to by content ID", [](CdBuilder& b) { Gif(b); }, "UseImageResourceRef=Yes", "Body_0_{OFF}.gif",
       "<img src=\"cid:Body_0_{OFF}.gif\"", gif},
  };
  for (const DiskCase& d : cases) {
    // Each case has a fresh directory. Several of them make the same file name, and a file left
    // from an earlier case could otherwise pass for this one's.
    TempDir images;
    const Case c{d.name, d.build, "ImageHandling=DISK ImageDirectory=" + images.path() + " " + d.options, {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "XHTML", &graphicAt, &mapAt);
    // The name can be filled in only now, since Render has just set the offset it contains.
    const std::string file = images.path() + "/" + Fill(d.file, true, mapAt);
    EXPECT_EQ(ReadTextFile(file), d.bytes) << d.name << ": " << file;
    EXPECT_NE(html.find(Fill(d.source, true, mapAt)), std::string::npos) << d.name << "\n" << html;
  }
}

// Stored names are data: whatever they say, the file is made inside the
// image directory, and a planted link is never written through.
TEST_F(ImageWriterTest, DiskFilesStayInsideTheImageDirectory) {
  TempDir root;
  // The image directory lies two levels below the root, so a name such as "../../x.gif" taken
  // literally would make its file in the root, where the listing at the end would show it.
  const std::string images = root.File("deep/images");
  const std::string sentinel = root.File("sentinel");
  WriteTextFile(sentinel, "untouched");
  WriteTextFile(images + "/keep", "");
  // The link has the name one of the pictures asks for and points to a file outside the directory.
  // Writing through it would change the sentinel's text.
  ASSERT_EQ(symlink(sentinel.c_str(), (images + "/link.gif").c_str()), 0);
  const struct {
    const char* stored;
    const char* file;    // made in the image directory; null: none
    const char* source;
  } names[] = {
      {"../../x.gif", "x.gif", "src=\"x.gif\""},
      {"a/b.gif", "b.gif", "src=\"b.gif\""},
      {"C:\\c.gif", "c.gif", "src=\"c.gif\""},
      {"..", "Body_0_{OFF}.gif", "src=\"Body_0_{OFF}.gif\""},
      {"link.gif", nullptr, "src=\"link.gif\""},
  };
  for (const auto& n : names) {
    const std::string stored = n.stored;
    const Case c{n.stored, [stored](CdBuilder& b) {
                   Gif(b);
                   Attributes("", "", stored)(b);
                 },
                 "ImageHandling=DISK ImageUseName=Yes ImageDirectory=" + images, {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "HTML", &graphicAt, &mapAt);
    EXPECT_NE(html.find(Fill(n.source, false, mapAt)), std::string::npos) << n.stored << "\n" << html;
    // For the planted link no file is made, yet the page must still refer to the name. The name
    // ".." leaves nothing to use as a file name, so the picture falls back to its place in the
    // item.
    if (n.file != nullptr) {
      EXPECT_EQ(ReadTextFile(images + "/" + Fill(n.file, false, mapAt)), GifBytes(100)) << n.stored;
    }
  }
  EXPECT_EQ(ReadTextFile(sentinel), "untouched");
  EXPECT_NE(Log().find("is not a regular file"), std::string::npos) << Log();
  // The exact contents of each level are compared, so a file made anywhere on the way down to the
  // image directory fails the test.
  EXPECT_EQ(Entries(root.path()), (std::set<std::string>{"deep", "sentinel"}));
  EXPECT_EQ(Entries(root.File("deep")), (std::set<std::string>{"images"}));
  EXPECT_EQ(Entries(images).size(), 6u);  // keep, link.gif, x.gif, b.gif, c.gif and the place name
}

// ImageOverwrite=No keeps a file that is there; otherwise it is replaced.
TEST_F(ImageWriterTest, ImageOverwriteNoKeepsAnExistingFile) {
  // The same picture is rendered over an existing file with both settings. The page must refer to
  // the file either way, and only the file's contents tell them apart.
  for (const bool keep : {true, false}) {
    TempDir images;
    WriteTextFile(images.File("pic.gif"), "old");
    const Case c{"overwrite", [](CdBuilder& b) {
                   Gif(b);
                   Attributes("", "", "pic.gif")(b);
                 },
                 std::string("ImageHandling=DISK ImageUseName=Yes ImageDirectory=") + images.path() +
                     (keep ? " ImageOverwrite=No" : " ImageOverwrite=Yes"),
                 {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "HTML", &graphicAt, &mapAt);
    EXPECT_NE(html.find("<img src=\"pic.gif\""), std::string::npos) << html;
    EXPECT_EQ(ReadTextFile(images.File("pic.gif")), keep ? "old" : GifBytes(100)) << keep;
  }
}

// A directory that cannot be made leaves the picture unsaved; the page
// still refers to it.
TEST_F(ImageWriterTest, AnImageDirectoryThatCannotBeMadeKeepsTheSource) {
  TempDir root;
  // A regular file stands where a folder is needed, so making "file/images" fails for any user,
  // whatever the permissions are.
  WriteTextFile(root.File("file"), "a file, not a folder");
  const Case c{"no directory", [](CdBuilder& b) { Gif(b); },
               "ImageHandling=DISK ImageDirectory=" + root.File("file") + "/images", {}, {}};
  std::size_t graphicAt = 0, mapAt = 0;
  const std::string html = Render(c, "HTML", &graphicAt, &mapAt);
  EXPECT_NE(html.find(Fill("<img src=\"Body_0_{OFF}.gif\"", false, mapAt)), std::string::npos) << html;
  EXPECT_NE(html.find("after"), std::string::npos);
  EXPECT_NE(Log().find("cannot be made"), std::string::npos) << Log();
}

// RESOURCE: the picture becomes an image resource of the document's
// database under its place name, or the attributes' name; ImageOverwrite=No
// keeps a resource that exists.
TEST_F(ImageWriterTest, ResourceHandlingStoresThePictureAsAnImageResource) {
  std::size_t graphicAt = 0, mapAt = 0;
  const Case placed{"place", [](CdBuilder& b) { Gif(b); }, "ImageHandling=RESOURCE ImageURLDirectory=/res", {}, {}};
  const std::string html = Render(placed, "HTML", &graphicAt, &mapAt);
  // Unlike a file on disk, the resource's name starts with the UNID by default, as it shares one
  // database with the pictures of other documents.
  const std::string name = Fill("{UNID}_Body_0_{OFF}.gif", false, mapAt);
  EXPECT_NE(html.find("<img src=\"/res/" + name + "?OpenImageResource\" alt=\"Image resource " + name + "\""),
            std::string::npos)
      << html;
  char digest[40] = "";
  // The resource is looked up in the database by the name the page uses, and the digest of its
  // picture is compared with that of the bytes rendered.
  ASSERT_EQ(ImageResourceMd5(Session(), Db(), name.c_str(), digest), NOERROR) << Log();
  EXPECT_EQ(std::string(digest), Md5Sum(GifBytes(100), DataDir()));

  // The steps build on each other through one resource and must stay in this order. The first
  // stores 120 bytes, the second may not replace them with its 140, and the third does replace
  // them with 160. The sizes make the three pictures tell apart by digest.
  const struct {
    std::size_t size;
    const char* options;
    std::size_t stored;  // size of the GIF the resource holds afterwards
  } steps[] = {{120, "", 120}, {140, "ImageOverwrite=No", 120}, {160, "ImageOverwrite=Yes", 160}};
  for (const auto& step : steps) {
    const std::size_t size = step.size;
    const Case named{"named", [size](CdBuilder& b) {
                       Gif(b, 0, 0, size);
                       Attributes("", "", "shared.gif")(b);
                     },
                     std::string("ImageHandling=RESOURCE ImageUseName=Yes ") + step.options, {}, {}};
    // The source is the same in each step, also when the existing resource is kept and the new
    // picture is not stored.
    EXPECT_NE(Render(named, "HTML", &graphicAt, &mapAt).find("<img src=\"shared.gif?OpenImageResource\""),
              std::string::npos);
    ASSERT_EQ(ImageResourceMd5(Session(), Db(), "shared.gif", digest), NOERROR);
    EXPECT_EQ(std::string(digest), Md5Sum(GifBytes(step.stored), DataDir())) << step.size << " " << step.options;
  }
}

// DISK with ImageResourceToDisk: a named image resource is saved into the
// image directory under its plain name and referred to there.
TEST_F(ImageWriterTest, ImageResourcesAreSavedIntoTheImageDirectory) {
  CdBuilder image;
  image.Graphic(0, 0).Image(1, 2, 2, GifBytes(64));
  const std::string records = image.Stream();
  // Two design notes are made to hold the picture, one with a path in its name. "missing.gif" is
  // left out on purpose, for the case where no resource is found.
  for (const char* name : {"MacAppletImage", "../up.gif"}) {
    MakeDesign(NOTE_CLASS_FORM, name, "34CiQP", "$ImageData", nntest::Bytes(records.begin(), records.end()));
  }
  const struct {
    const char* resource;
    const char* options;
    const char* file;  // null: none saved
    const char* source;
  } cases[] = {
      {"MacAppletImage", "", "MacAppletImage", "<img src=\"MacAppletImage\" alt=\"\""},
      {"../up.gif", "ImageURLDirectory=http://h/i", "up.gif", "<img src=\"http://h/i/up.gif\""},
      {"missing.gif", "", nullptr, "<img src=\"missing.gif\""},
  };
  for (const auto& k : cases) {
    TempDir images;
    const std::string resource = k.resource;
    // The graphic has no image data, so the bytes found on disk must come from the resource and
    // not from the picture.
    const Case c{k.resource, [resource](CdBuilder& b) {
                   Gif(b, 0, 0, 0);
                   Resource(b, resource);
                 },
                 std::string("ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=") + images.path() + " " +
                     k.options,
                 {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "HTML", &graphicAt, &mapAt);
    EXPECT_NE(html.find(k.source), std::string::npos) << k.resource << "\n" << html;
    if (k.file != nullptr) {
      EXPECT_EQ(ReadTextFile(images.File(k.file)), GifBytes(64)) << k.resource;
      // One entry means that "../up.gif" became "up.gif" inside the directory and that no second
      // or temporary file was left there.
      EXPECT_EQ(Entries(images.path()).size(), 1u) << k.resource;
    } else {
      EXPECT_TRUE(Entries(images.path()).empty());
      // A resource that is not found leaves no file behind but is named in the log, and the page
      // still has its source.
      EXPECT_NE(Log().find("image resource 'missing.gif' was not saved"), std::string::npos) << Log();
    }
  }
}

// Bytes that read as a GIF of n bytes, each byte unlike its neighbours, so
// that a group encoded from the wrong place shows.
std::string VariedGifBytes(std::size_t n) {
  std::string b = GifBytes(n);
  // The loop starts at byte 10 to keep the signature and the zero size. Multiples of 7 alone would
  // repeat every 256 bytes; adding i / 251 shifts the pattern, so bytes taken from the wrong block
  // differ.
  for (std::size_t i = 10; i < n; ++i) b[i] = static_cast<char>(i * 7 + i / 251);
  return b;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping finds are counted too. The texts looked
  // for in the log do not overlap themselves.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The callback is a plain function pointer and cannot capture anything, so it collects the pieces
// here. Tests must clear this before each rendering that uses it.
std::vector<std::string> eventPieces;

// A data: address leaves the buffer only after whole slices of 1024
// characters: each partial delivery comes at the first slice check that
// finds the text past three quarters of the chunk size, never later.
TEST_F(ImageWriterTest, DataAddressesAreDeliveredAfterWholeSlices) {
  ActOnTextRoutine act = [](NurvoRTChunk*, const char* text, DWORD length) { eventPieces.emplace_back(text, length); };
  // Three bytes give four characters, so 768 bytes make one slice of 1024, and 768 * 20 bytes end
  // exactly on a slice. Segments of 10240, 5 or 2 bytes do not divide by 3, so groups must be put
  // together across them.
  const struct {
    DWORD chunkSize;
    std::size_t bytes;
    std::size_t segment;
  } cases[] = {
      {2000, 20000, 10240},  // segments that end inside a group
      {80, 3000, 5},         // a delivery after every slice; tiny segments
      {5000, 768 * 20, 10240},  // whole slices only: the last check has no text after it
      {64382, 60000, 10240},    // the largest chunks
      {16351, 2, 10240},        // one group with its padding
      {300, 3001, 2},           // padding after a group across runs
  };
  for (const auto& k : cases) {
    const std::string bytes = VariedGifBytes(k.bytes);
    const std::string name = "chunk " + std::to_string(k.chunkSize) + ", " + std::to_string(k.bytes) + " bytes";
    const Case c{"", [&](CdBuilder& b) {
                   b.Add(0x0099, {});
                   b.Image(1, 0, 0, bytes, k.segment);
                 },
                 "DataImages=Max OutputToEvent=" + std::to_string(k.chunkSize), {}, {}};
    eventPieces.clear();
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string rest = Render(c, "XHTML", &graphicAt, &mapAt, reinterpret_cast<void*>(act));
    std::string all;
    for (const std::string& piece : eventPieces) all += piece;
    // The page is the delivered pieces in order, followed by what was still in the buffer at the
    // end.
    all += rest;
    const std::string head = "<img src=\"data:image/gif;base64,";
    const std::size_t at = all.find(head);
    ASSERT_NE(at, std::string::npos) << name << "\n" << all.substr(0, 300);
    const std::size_t start = at + head.size();
    const std::string text = Base64(bytes);
    // Comparing one character more than the address, its closing quote, shows that nothing was
    // added behind it.
    EXPECT_EQ(all.substr(start, text.size() + 1), text + "\"") << name;
    // This repeats the writer's limit as the test expects it. A chunk size of 2000 gives 2004 / 4
    // * 3 = 1503, and 80, the smallest size counted, gives 63.
    const DWORD limit = (std::max<DWORD>(k.chunkSize, 80) + 4) / 4 * 3;
    std::size_t end = 0, inside = 0;
    for (const std::string& piece : eventPieces) {
      end += piece.size();
      // Pieces that end before the address starts or after it is complete follow other rules and
      // are not measured.
      if (end <= start || end >= start + text.size()) continue;
      ++inside;
      EXPECT_EQ((end - start) % 1024, 0u) << name << ": a delivery cuts a slice at " << end - start;
      EXPECT_GT(piece.size(), limit) << name << ": delivered before the text passed the limit";
      // At the check before, the text was still within the limit, and one slice adds 1024
      // characters at most. With a chunk size of 2000, pieces are therefore between 1504 and 2527
      // characters long.
      EXPECT_LE(piece.size(), limit + 1024) << name << ": a slice check did not deliver";
    }
    // A delivery inside the address is sure only when the address is long enough. 20000 bytes give
    // 26668 characters, far over 2 * 2527, while the 80000 characters at the largest chunk size
    // are below the bound of 98624.
    if (text.size() > 2 * (limit + 1024)) {
      EXPECT_GT(inside, 0u) << name;
    }
  }
  // Without a chunk size the buffer is delivered only when a slice no
  // longer fits it: the address still reaches the stream whole.
  const std::string bytes = VariedGifBytes(60000);
  const Case c{"", [&](CdBuilder& b) {
                 b.Add(0x0099, {});
                 b.Image(1, 0, 0, bytes);
               },
               "DataImages=Max OutputToEvent=No", {}, {}};
  const std::string path = DataFile("page.html");
  FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  std::size_t graphicAt = 0, mapAt = 0;
  Render(c, "XHTML", &graphicAt, &mapAt, nullptr, stream);
  // The stream is closed before the page is read, so that text still in its buffer is in the file.
  std::fclose(stream);
  const std::string page = ReadTextFile(path);
  EXPECT_NE(page.find("<img src=\"data:image/gif;base64," + Base64(bytes) + "\""), std::string::npos)
      << page.substr(0, 300);
  EXPECT_EQ(lastStatus_, 0);
}

// Failures take the element back whole: a buffer without any target that
// cannot hold the address, and a stream that refuses the text at a slice
// check. The chain is read as far as the encoding got when it failed: the
// damaged last segment is reported by the length count alone.
TEST_F(ImageWriterTest, DataAddressesThatCannotBeDeliveredAreTakenBack) {
  const std::string bytes = VariedGifBytes(20000);
  auto picture = [&](CdBuilder& b) {
    b.Add(0x0099, {});
    // The header declares 20050 bytes in three segments. The first two hold 10240 and 9000, which
    // leaves 760 for the last, so 20000 are really there.
    b.ImageHeader(1, 0, 0, 20050, 3).ImageSegment(bytes.substr(0, 10240)).ImageSegment(bytes.substr(10240, 9000));
    // The last segment claims 50 bytes more than its record holds.
    b.Add(0x007C, {{"DataSize", 810}, {"SegSize", 760}}, bytes.substr(19240));
  };
  const std::string damaged = "image segment data past its record";
  const std::string left = "the data: address of a picture did not fit the output; the picture is left out";
  {
    SCOPED_TRACE("a buffer without a target");
    const std::string big = VariedGifBytes(60000);
    // 60000 bytes become 80000 characters. With neither a stream nor a callback the buffer cannot
    // be emptied on the way, so the address has nowhere to go.
    const Case c{"", [&](CdBuilder& b) {
                   b.Add(0x0099, {});
                   b.Image(1, 0, 0, big);
                 },
                 "DataImages=Max OutputToEvent=No", {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "XHTML", &graphicAt, &mapAt);
    EXPECT_NE(html.find("before"), std::string::npos) << html.substr(0, 300);
    EXPECT_EQ(html.find("data:"), std::string::npos);
    // The start of the element was already written when the address failed, so it has to be
    // removed as well, while the text before the picture stays.
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(Count(Log(), left), 1u) << Log();
    EXPECT_EQ(Count(Log(), "bytes of output do not fit the writer's buffer"), 1u) << Log();
  }
  {
    SCOPED_TRACE("events: the encoding and the size scan each read the whole chain");
    ActOnTextRoutine act = [](NurvoRTChunk*, const char* text, DWORD length) { eventPieces.emplace_back(text, length); };
    eventPieces.clear();
    // The log keeps growing over the test. Remembering what it holds now lets the counts below
    // cover this rendering alone.
    const std::string before = Log();
    const Case c{"", picture, "DataImages=Max OutputToEvent=2000", {}, {}};
    std::size_t graphicAt = 0, mapAt = 0;
    Render(c, "XHTML", &graphicAt, &mapAt, reinterpret_cast<void*>(act));
    EXPECT_GT(eventPieces.size(), 1u);
    const std::string log = Log().substr(before.size());
    // Each reading of the chain counts the lengths first and then goes through the segments, and
    // each of these reports the damaged one. Two whole readings make four reports, but only two
    // lines about the declared size.
    EXPECT_EQ(Count(log, damaged), 4u) << log;
    EXPECT_EQ(Count(log, "declares 20050 bytes, its segments hold 20000"), 2u) << log;
    EXPECT_EQ(Count(log, left), 0u) << log;
  }
  {
    SCOPED_TRACE("a stream that refuses the text");
    const std::string before = Log();
    const Case c{"", picture, "DataImages=Max", {}, {}};
    // On Linux /dev/full can be opened for writing but refuses the data as if the disk were full,
    // so the failure comes when the text is delivered.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "XHTML", &graphicAt, &mapAt, nullptr, full);
    std::fclose(full);
    const std::string log = Log().substr(before.size());
    EXPECT_EQ(html.find("data:"), std::string::npos) << html.substr(0, 300);
    // Encoding stopped before the last segment, so only the count of lengths met the damage. A
    // second report would mean that the chain was read on after the failure.
    EXPECT_EQ(Count(log, damaged), 1u) << log;
    EXPECT_EQ(Count(log, "declares 20050 bytes, its segments hold 20000"), 1u) << log;
    EXPECT_EQ(Count(log, left), 1u) << log;
    EXPECT_NE(log.find("unable to write"), std::string::npos) << log;
    EXPECT_EQ(lastStatus_, 263) << log;
  }
}

// Under line cutting (256 columns by default, 72 with AddNewlines=Yes) a
// data: address stays one value, with no line end after its ";" or
// anywhere in it: the HTML checker takes the page.
TEST_F(ImageWriterTest, DataAddressesAreNotCutIntoLines) {
  // 3000 bytes give 4000 characters, many times longer than a line under either setting, so a cut
  // inside the address could not be missed.
  const std::string bytes = VariedGifBytes(3000);
  const Case c{"", [&](CdBuilder& b) {
                 b.Add(0x0099, {});
                 b.Image(1, 0, 0, bytes);
               },
               "DataImages=Max", {}, {}};
  std::vector<std::string> pages;
  for (const char* lines : {"", "AddNewlines=Yes "}) {
    lineOptions_ = lines;
    std::size_t graphicAt = 0, mapAt = 0;
    const std::string html = Render(c, "HTML", &graphicAt, &mapAt);
    EXPECT_NE(html.find("<img src=\"data:image/gif;base64," + Base64(bytes) + "\""), std::string::npos)
        << lines << "\n" << html.substr(0, 400);
    // Without a line end somewhere in the page, the check before it would pass even if line
    // cutting were off.
    EXPECT_NE(html.find('\n'), std::string::npos) << lines << ": the page is cut into lines elsewhere";
    pages.push_back(HtmlPage(html));
  }
  const std::string jar = VnuJar();
  // The checks on the address have run by now, so a machine without the checker skips only the
  // outside validation.
  if (jar.empty() || RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  std::vector<std::string> argv = {"java", "-jar", jar, "--errors-only"};
  for (std::size_t k = 0; k < pages.size(); ++k) {
    argv.push_back(DataFile("page" + std::to_string(k) + ".html"));
    // The temporary stream is closed at the end of this statement, so each page is completely
    // written before the checker starts. One run then checks both pages.
    std::ofstream(argv.back(), std::ios::binary) << pages[k];
  }
  const ProgramResult r = RunProgram(argv, DataDir());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(ImageWriterTest, CasesInHtmlAndXhtml) {
  for (const Case& c : Cases()) {
    for (const char* language : {"HTML", "XHTML"}) {
      std::size_t graphicAt = 0, mapAt = 0;
      const std::string html = Render(c, language, &graphicAt, &mapAt);
      const bool xhtml = std::string(language) == "XHTML";
      for (const std::string& e : c.expected) {
        // The expected texts depend on the language as well as on the stored note, because
        // elements end differently in XHTML, so they are filled in again for each rendering.
        const std::string want = Fill(e, xhtml, mapAt);
        EXPECT_NE(html.find(want), std::string::npos) << c.name << " " << language << ": no " << want << "\n" << html;
      }
      for (const std::string& a : c.absent) {
        EXPECT_EQ(html.find(Fill(a, xhtml, mapAt)), std::string::npos)
            << c.name << " " << language << ": has " << a << "\n" << html;
      }
      if (c.log != nullptr) {
        EXPECT_NE(Log().find(c.log), std::string::npos) << c.name << "\n" << Log();
      }
    }
  }
}

} // namespace
} // namespace nntest
