// The link-icon table: names, sources and sizes of each icon, over the GIF
// bytes of link_icon_data.cpp.
#include "session/link_icons.h"

namespace linkicondata {
// Gathers the icons' GIF bytes, names and pixel sizes into one constant table that GetLinkIcon
// indexes by kind. The pictures are defined elsewhere, so their lengths are repeated here, and
// each must agree in the declaration, the size field and the base64 length. The extern is needed
// because a namespace-scope const is otherwise local to its source file.
extern const BYTE kDatabaseGif[204];
extern const BYTE kViewGif[210];
extern const BYTE kDocumentGif[926];
extern const BYTE kAnchorGif[222];
extern const BYTE kBrokenGif[627];
extern const BYTE kTwistyGif[120];
extern const BYTE kCheckedGif[100];
extern const BYTE kUncheckedGif[100];
extern const BYTE kAttachmentGif[180];
}  // namespace linkicondata

namespace {

// Base64 characters of n bytes: four for every started group of three.
constexpr DWORD Base64Chars(DWORD n) { return (n + 2) / 3 * 4; }

// Rows must stand in the order of LinkIconKind: the lookup uses the position and never reads the
// Kind field. Raising kLinkIconKinds without adding a row still compiles and leaves a zeroed entry
// with null pointers. The broken-link and attachment rows have no content ID, so callers must
// expect null there.
constexpr LinkIcon kIcons[kLinkIconKinds] = {
    {LinkIconKind::kDatabase, "dblink.gif", "/icons/dblink.gif", "_a_dblink", "cid:_a_dblink",
     12, 14, linkicondata::kDatabaseGif, 204, Base64Chars(204)},
    {LinkIconKind::kView, "viewlink.gif", "/icons/viewlink.gif", "_a_viewlink",
     "cid:_a_viewlink", 12, 14, linkicondata::kViewGif, 210, Base64Chars(210)},
    {LinkIconKind::kDocument, "doclink.gif", "/icons/doclink.gif", "_a_doclink",
     "cid:_a_doclink", 12, 14, linkicondata::kDocumentGif, 926, Base64Chars(926)},
    {LinkIconKind::kAnchor, "textlink.gif", "/icons/textlink.gif", "_a_anchorlink",
     "cid:_a_anchorlink", 12, 14, linkicondata::kAnchorGif, 222, Base64Chars(222)},
    {LinkIconKind::kBroken, "brokenlink.gif", "/icons/actn116.gif", nullptr, nullptr, 21, 21,
     linkicondata::kBrokenGif, 627, Base64Chars(627)},
    {LinkIconKind::kTwisty, "collapse.gif", "/icons/collapse.gif", "_a_collapse", "cid:_a_collapse", 16, 16,
     linkicondata::kTwistyGif, 120, Base64Chars(120)},
    {LinkIconKind::kChecked, "checked.gif", "/icons/checked.gif", "_a_checked", "cid:_a_checked", 12, 12,
     linkicondata::kCheckedGif, 100, Base64Chars(100)},
    {LinkIconKind::kUnchecked, "unchecked.gif", "/icons/unchecked.gif", "_a_unchecked", "cid:_a_unchecked", 12, 12,
     linkicondata::kUncheckedGif, 100, Base64Chars(100)},
    {LinkIconKind::kAttachment, "fileicon.gif", "/icons/fileicon.gif", nullptr, nullptr, 23, 32,
     linkicondata::kAttachmentGif, 180, Base64Chars(180)},
};

// Worked for 926 bytes: 309 started groups of three, four characters each, make 1236.
static_assert(Base64Chars(204) == 272 && Base64Chars(926) == 1236 && Base64Chars(627) == 836);

}  // namespace

const LinkIcon& GetLinkIcon(LinkIconKind kind) {
  auto index = static_cast<int>(kind);
  // The enum's base is BYTE, so the index cannot be negative; a value of 9 or more gets the
  // broken-link icon.
  return kIcons[index < kLinkIconKinds ? index : static_cast<int>(LinkIconKind::kBroken)];
}
