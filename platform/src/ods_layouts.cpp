// The catalogue of structure layouts, one row per structure type, sorted by
// type. Host sizes are the platform's; every row is measured at compile time
// against its host size. Canonical sizes follow from the fields.
//
// Headers of records: a byte header (signature byte, length byte) and a word
// header (signature word, length word) are words in both forms; a long
// header is a word and a double word: 6 bytes canonical, 8 in host form with
// the length at offset 4. A colour value is "(W4B)" (flags, four bytes), a
// length value "(WQBB)" (flags, a float, unit, reserved: 12 bytes canonical,
// 24 in host form), a font id a double word.
#include "ods_layouts.h"

#include <algorithm>
#include <iterator>

namespace {

using nn::ods::Layout;

constexpr bool N = true;  // natural layout (see Layout::natural)
constexpr bool K = false; // fields as the records are described

constexpr Layout kLayouts[] = {
    {0, 2, "W", "WORD", K},
    {1, 4, "D", "DWORD", K},
    {15, 8, "2D", "TIMEDATE", K},
    {33, 40, "10D", "NOTELINK", K}, // time-date, view UNID, note UNID
    // object type, object id, name length, host type, compression,
    // attributes, flags, file size, created, modified
    {58, 40, "W D 5W D 2D 2D", "FILEOBJECT", K},
    {68, 12, "6W", "type 68", N},
    {72, 6, "3W", "CDLINK2", K}, // header, link number
    {97, 44, "2W 10D", "CDLINKEXPORT2", K}, // header, note link
    {109, 2, "W", "CDPARAGRAPH", K},
    {110, 72, "2W 9W 20W W D W", "CDPABDEFINITION", K}, // ..., 20 tabs, flags, tab types, flags2
    {111, 4, "2W", "CDPABREFERENCE", K},
    {112, 36, "18W", "type 112", N},
    {113, 8, "2W D", "CDTEXT", K}, // header, font id
    {114, 24, "12W", "type 114 ($Info record)", K},
    {115, 4, "2W", "type 115 (header only)", N},
    {116, 4, "2W", "type 116 (header only)", N},
    {117, 48, "2W B 32B D W", "CDHEADER", K}, // pitch, face, font id, text length
    {118, 40, "2W 3W 8B D 7W", "CDFIELD", K}, // flags, type, delimiter, formats, font, lengths
    {119, 6, "3W", "CDFONTTABLE", K},         // header, face count
    {120, 34, "2B 32B", "font-table face entry", K},         // face id, family, name
    {162, 40, "W D 4W 2W D 8W", "CDBITMAPHEADER", K},
    {163, 20, "W D 2D 2W", "CDBITMAPSEGMENT", K},
    {164, 8, "W D", "type 164", K},
    {165, 8, "W D", "type 165", K},
    {166, 32, "W D 8W W 2B W", "CDGRAPHIC", K}, // sizes, crop, resize, version, flags
    {167, 28, "W D 3W 2W D W", "type 167", K},
    {168, 28, "W D 3W 2W D W", "CDWINMETAHEADER", K},
    {169, 20, "W D 5W", "type 169", K},
    {170, 20, "W D 5W", "type 170", N},
    {171, 12, "W D 2W", "type 171", K}, // data size, segment size
    {172, 12, "W D 2W", "CDWINMETASEG", K},
    {173, 12, "W D 2W", "type 173", K},
    {174, 288, "144W", "type 174", N},
    {175, 8, "4W", "type 175", N},
    {176, 14, "7W", "CDTABLEBEGIN", K}, // margin, four spaces, flags
    {177, 18, "W 2B 3W 2B W 2B W", "CDTABLECELL", K}, // row, column, ..., flags, ..., spans
    {178, 8, "W D", "CDTABLEEND", K},
    {188, 48, "W D W 36B", "CDSTYLENAME", K}, // flags, paragraph id, name
    {218, 20, "2W W D 4W", "CDOLEBEGIN", K},
    {219, 8, "2W D", "type 219", K},
    {230, 16, "2W W D W", "CDHOTSPOTBEGIN", K}, // type, flags, data length
    {231, 2, "W", "CDHOTSPOTEND", K},
    {237, 16, "2W 4W D", "CDBUTTON", K},
    {308, 12, "2W D D", "CDBAR", K},
    {340, 24, "12W", "type 340", N},
    {342, 20, "2W 2D 4W", "CDEXT_FIELD", K},
    {343, 28, "4W D W 14B", "CDLAYOUT", K},
    // Layout elements: header, then the box (left, top, width, height) from
    // byte 4 in host form, the font at 12, a colour value and the flag word.
    // Left and top stand as one double word, which puts the host form's two
    // pad bytes after the header.
    {344, 44, "W D 2W D D 24B", "layout text element", K},
    {345, 18, "W 16B", "type 345", K},
    {346, 44, "W D 2W D D 24B", "layout field element", K},
    {350, 52, "26W", "type 350", N},
    {358, 14, "2W W 8B", "CDPABHIDE", K},
    {359, 6, "3W", "type 359", N},
    {360, 28, "14W", "type 360", N},
    {379, 48, "24W", "type 379", N},
    {407, 44, "W D 2W D D 24B", "layout graphic element", K},
    {466, 44, "W D 2W D D 24B", "layout button element", K},
    {482, 12, "6W", "type 482", N},
    {492, 6, "3W", "type 492", N},
    {493, 6, "3W", "type 493", N},
    {508, 8, "2W D", "CDTEXTEFFECT", K},
    {515, 24, "12W", "CDSTORAGELINK", N},
    {541, 12, "6W", "type 541", N},
    {554, 20, "10W", "type 554", N},
    {555, 8, "4W", "type 555", N},
    {556, 8, "4W", "type 556", N},
    {559, 12, "2W W D", "CDANCHOR", K}, // name length, flags; the name follows
    {560, 16, "2W D 4W", "CDHRULE", K},
    {561, 12, "2W 2W D", "CDALTTEXT", K},
    {564, 8, "2W D", "CDHTMLBEGIN", N},
    {565, 8, "2W D", "CDHTMLEND", N},
    {566, 12, "2W 2W D", "type 566", N},
    {577, 6, "3W", "CDBEGIN", K}, // header, version, signature of the block
    {578, 6, "3W", "CDEND", K},
    {579, 4, "2W", "type 579", N},
    {580, 4, "2W", "type 580", N},
    {581, 16, "W 3D", "CDTIMERINFO", K},
    {582, 4, "2W", "type 582", N},
    {583, 140, "2W 128B 6B W", "CDTABLELABEL", K},
    {610, 14, "7W", "type 610", N},
    // control type, flags, width, height, font id, background and text colours
    {611, 64, "2W W D 2W D 9W (W4B) (W4B) 7W", "control style", K},
    {615, 32, "16W", "type 615", N},
    {620, 272, "136W", "type 620", N},
    {621, 46, "23W", "type 621", N},
    {622, 42, "21W", "type 622", N},
    {623, 12, "2W W D", "type 623", N},
    {626, 24, "12W", "type 626", N},
    {627, 52, "26W", "type 627", N},
    {628, 40, "20W", "type 628", N},
    {629, 12, "2W 2W D", "CDTARGET", K},
    // flags, kind, class, data length, server-hint length, file-hint length
    {631, 28, "2W D 5W 8B", "CDRESOURCE", K},
    {632, 36, "2W W 7D", "CDMAPELEMENT", N},
    {633, 32, "2W D W 2W 4D", "CDAREAELEMENT", K}, // flags, shape, spare
    {636, 36, "18W", "CDEMBEDDEDCTL", N},
    // flags, event, action type, action length, signature length, reserved
    {637, 32, "2W D 2W D W 14B", "event record", K},
    // version, flags, part type, spare, byte count, boundary and header
    // lengths, spare, spare
    {639, 24, "W D 2B 4W D", "MIME_PART", K},
    // flags, rows, columns, sizing bits, display kind, spare, minimum row
    // height, spare, two style colours, inner border colour, spare
    {640, 48, "2W D 2B 2D 2B 2W 2D (W4B) 3W", "CDPRETABLEBEGIN", K},
    {645, 8, "W (W4B)", "CDCOLOR", K},
    {646, 60, "2W D 5W D 10W (W4B) 5W", "CDBORDERINFO", K},
    {672, 88, "2W 2W 3D Q 2W 12D", "CDEXT2_FIELD", N},
    {674, 116, "58W", "type 674", N},
    // own length, flags, native, name, delimiter and body lengths
    {675, 16, "W D 4W", "RFC 822 item descriptor", K},
    {695, 18, "2W 3W 8B", "data-part record", K}, // owner signature, length, maximum
    {705, 32, "W D 3W 4D", "CDIMAGEHEADER", K},
    {706, 12, "W D 2W", "CDIMAGESEGMENT", K},
    {708, 26, "2W 6W 10B", "CDIDNAME", K},
    {719, 120, "60W", "type 719", N},
    {722, 44, "22W", "type 722", N},
    {728, 32, "2W W B D (W4B) 11B", "CDCAPTION", K},
    // hint length, flags, spare: the stored text follows at 14 (host 16)
    {742, 16, "2W W D 2W", "type 742", K},
    {756, 28, "14W", "type 756", N},
    {765, 6, "3W", "type 765", N},
    {766, 8, "W D", "type 766", N},
    {767, 28, "14W", "type 767", N},
    {808, 20, "W 4D", "CDLAYER", K},
    {809, 120, "W 2B D 4(WQBB) 4D", "CDPOSITIONING", K},
    {810, 168, "W 6(WQBB) 4D", "type 810", K},
    {816, 64, "32W", "type 816", N},
    {818, 160, "80W", "type 818", N},
    {822, 72, "36W", "type 822", N},
    {833, 156, "78W", "type 833", N},
    {834, 12, "6W", "type 834", N},
    // extension length, data size, segment count, flags, reserved
    {835, 28, "W D W 4D", "CDFILEHEADER", K},
    // data size, segment size, flags, reserved
    {836, 20, "W D 2W 2D", "CDFILESEGMENT", K},
    {847, 16, "2W 2W 2D", "language record", K}, // platform, event, action type
    {848, 28, "14W", "type 848", N},
    {849, 64, "32W", "type 849", N},
    {857, 48, "24W", "type 857", N},
    {909, 16, "8W", "type 909", N},
    {912, 32, "16W", "type 912", N},
};

constexpr bool Valid() {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    nn::ods::Measure m = nn::ods::MeasureFields(kLayouts[i].fields);
    if (!m.ok || m.host != kLayouts[i].host) return false;
    if (i > 0 && kLayouts[i - 1].type >= kLayouts[i].type) return false;
  }
  return true;
}
static_assert(Valid(), "a layout does not measure its host size, or rows are out of order");

} // namespace

namespace nn::ods {

const Layout* FindLayout(WORD type) {
  const auto* end = std::end(kLayouts);
  const auto* it = std::lower_bound(std::begin(kLayouts), end, type,
                                    [](const Layout& l, WORD t) { return l.type < t; });
  if (it == end || it->type != type) return nullptr;
  return it;
}

std::size_t LayoutCount() { return std::size(kLayouts); }

const Layout& LayoutAt(std::size_t index) { return kLayouts[index]; }

} // namespace nn::ods
