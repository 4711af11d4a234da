// ComposeImageMap and ParseAreaCoordinates (see image_map.h).
#include "compose/image_map.h"
#include "records/host_bytes.h"

#include "compose/compose_inputs.h"
#include "compose/identity_record.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/option_string.h"

#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes one area of an image map as a run of records: BEGIN, the area with its shape and
// coordinates, its identity, link or script event and target, and END. ComposeImageMap first looks
// at the records around its place to decide whether to start a map or to join one, whose records
// it may have to copy with a raised shape counter. With an import list, several areas share a map
// through successive calls, the first with open and the last with close. ParseAreaCoordinates
// supplies the area's coordinate bytes.
constexpr WORD kMap = 0xFFF4;
constexpr WORD kArea = 0xFFF5;
constexpr DWORD kMapSize = 36;
constexpr DWORD kAreaHead = 32;
constexpr DWORD kCounters = 10;  // default, rectangle, circle, polygon
// The default shape is 4 in the area record but has the first counter in the map, hence the
// mapping of 4 to index 0 in ComposeImageMap.
constexpr WORD kDefaultShape = 4, kRect = 1, kCircle = 2, kPoly = 3;

using hostbytes::Put16;
using hostbytes::Put32;
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// A signed decimal number held to 0..65535.
DWORD Coordinate(long value) { return value < 0 ? 0 : value > 65535 ? 65535 : static_cast<DWORD>(value); }

// The comma-separated numbers of text (at most max).
std::vector<long> Numbers(const char* text, std::size_t max) {
  std::vector<long> out;
  if (std::strchr(text, ',') == nullptr) return out;
  // Each round reads one number and jumps past the next comma: "5, 7x, 9" gives 5, 7, 9. An empty
  // place between commas gives 0.
  for (const char* p = text; *p != '\0' && out.size() < max;) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    out.push_back(v);
    const char* comma = std::strchr(end, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return out;
}

bool Key(const char* options, const char* key, long* value) {
  char buffer[kOptionValueSize];
  // A missing key leaves value untouched, so callers can preset a default. A key without a number
  // gives 0.
  if (GetOptionValue(options, key, buffer) == 0) return false;
  *value = std::strtol(buffer, nullptr, 10);
  return true;
}

// The word may stand anywhere, since shape can also carry keys such as "left=". The first test
// that matches decides, and a text naming no shape is a rectangle.
WORD ShapeOf(const char* shape) {
  if (FindNoCase(shape, "default") != nullptr) return kDefaultShape;
  if (FindNoCase(shape, "rect") != nullptr) return kRect;
  if (FindNoCase(shape, "circle") != nullptr) return kCircle;
  if (FindNoCase(shape, "poly") != nullptr) return kPoly;
  return kRect;
}

// The enclosed signature is the word at 4, so 6 bytes must exist before it is read. Null is simply
// no match, which covers the end of the list.
bool IsBeginOrEnd(const RecordNode* n, WORD signature, WORD enclosed) {
  return n != nullptr && n->Signature == signature && n->Length >= 6 && Get16(n->Data + 4) == enclosed;
}

// The pad byte is sent but not counted in the length word.
STATUS WritePadded(const std::vector<BYTE>& r, WORD signature, RecordWriterState* writer) {
  std::vector<BYTE> copy = r;
  if (copy.size() & 1) copy.push_back(0);
  return WriteCDRecord(copy.data(), signature, static_cast<DWORD>(copy.size()), writer);
}

std::vector<BYTE> Record(WORD signature, DWORD head, DWORD length) {
  std::vector<BYTE> r(head > length ? head : length, 0);
  Put16(r.data(), signature);
  Put16(r.data() + 2, static_cast<WORD>(length));
  return r;
}

} // namespace

std::vector<BYTE> ParseAreaCoordinates(const char* shape, const char* coords) {
  if (shape == nullptr) shape = "";
  std::vector<BYTE> out;
  if (FindNoCase(shape, "poly") != nullptr) {
    std::vector<std::pair<long, long>> points;
    if (coords != nullptr) {
      const std::vector<long> n = Numbers(coords, 2 * kMaxAreaPoints);
      // A last number without a partner is dropped.
      for (std::size_t i = 0; i + 1 < n.size(); i += 2) points.emplace_back(n[i], n[i + 1]);
    } else {
      long count = 0;
      if (!Key(shape, "NumPoints=", &count) || count < 1 || count > kMaxAreaPoints) return out;
      for (long i = 1; i <= count; ++i) {
        char kx[16], ky[16];
        std::snprintf(kx, sizeof kx, "x%ld=", i);
        std::snprintf(ky, sizeof ky, "y%ld=", i);
        long x = 0, y = 0;
        Key(shape, kx, &x);
        Key(shape, ky, &y);
        points.emplace_back(x, y);
      }
    }
    // A repeated first point that closes the polygon is removed: 0,0,10,0,10,10,0,0 leaves three
    // points, or 2 + 8 * 3 = 26 bytes.
    if (points.size() > 2 && points.back() == points.front()) points.pop_back();
    if (points.empty()) return out;
    out.resize(2 + 8 * points.size());
    Put16(out.data(), static_cast<WORD>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
      Put32(out.data() + 2 + 8 * i, Coordinate(points[i].first));
      Put32(out.data() + 6 + 8 * i, Coordinate(points[i].second));
    }
    return out;
  }
  // This 20 by 20 box stands when a list has too few numbers or a key is missing.
  long left = 0, top = 0, right = 20, bottom = 20;
  if (coords != nullptr && FindNoCase(shape, "circ") != nullptr) {
    std::vector<long> n = Numbers(coords, 3);
    if (n.size() == 3) {
      // A circle is stored as its bounding box: 50,40,10 gives 40,30,60,50. Negative edges are
      // held to 0 only when written.
      left = n[0] - n[2];
      top = n[1] - n[2];
      right = n[0] + n[2];
      bottom = n[1] + n[2];
    }
  } else if (coords != nullptr) {
    std::vector<long> n = Numbers(coords, 2 * kMaxAreaPoints);
    if (n.size() >= 4) {
      left = n[0];
      top = n[1];
      right = n[2];
      bottom = n[3];
    }
  } else {
    long v = 0;
    if (Key(shape, "left=", &v)) {
      left = v;
      // Keeps the box from turning over: left=30 passes the preset right of 20, so right becomes
      // 50 unless a width or right key below changes it.
      if (left >= right) right = left + 20;
    }
    if (Key(shape, "top=", &v)) {
      top = v;
      if (top >= bottom) bottom = top + 20;
    }
    if (Key(shape, "width=", &v)) {
      // Width wins over right and counts from the left edge read above, so these blocks must keep
      // their order.
      right = left + (v > 0 ? v : 20);
    } else if (Key(shape, "right=", &v)) {
      right = v;
      // With left=30 and right=10 the left edge moves to -10, which is written as 0.
      if (right <= left) left = right - 20;
    }
    if (Key(shape, "height=", &v)) {
      bottom = top + (v > 0 ? v : 20);
    } else if (Key(shape, "bottom=", &v)) {
      bottom = v;
      if (bottom <= top) top = bottom - 20;
    }
  }
  out.resize(16);
  Put32(out.data(), Coordinate(left));
  Put32(out.data() + 4, Coordinate(top));
  Put32(out.data() + 8, Coordinate(right));
  Put32(out.data() + 12, Coordinate(bottom));
  return out;
}

STATUS ComposeImageMap(const char* shape, const char* coords, const char* url, const char* htmlId,
                       const char* target, bool open, bool close, const char* options, const ComposeInputs& in,
                       RecordWriterState* writer) {
  if (shape == nullptr) shape = "";
  ImportOutputList* list = writer != nullptr ? writer->Book.ImportList : nullptr;
  const RecordNode* anchor = list != nullptr ? (list->Cursor != nullptr ? list->Cursor : list->Tail) : in.SourceRecord;
  if (anchor == nullptr) return nnstatus::kMissingArgument;
  const WORD shapeWord = ShapeOf(shape);
  const int counter = shapeWord == kDefaultShape ? 0 : shapeWord;  // rect 1, circle 2, polygon 3
  bool joined = false;
  STATUS status = NOERROR;
  // Without an import list each call looks for a neighbouring map, whatever open says. With a list
  // only the opening call does.
  if (open || list == nullptr) {
    if (IsBeginOrEnd(anchor, cdsig::kEnd, kMap)) {
      joined = true;
    } else if (IsBeginOrEnd(anchor->Next, cdsig::kBegin, kMap)) {
      joined = true;
      // Taken before any write: the list written to may be the one read.
      std::vector<const RecordNode*> nodes;
      // The map's END is not copied, so the new area lands inside the map.
      for (const RecordNode* n = anchor->Next; n != nullptr && !IsBeginOrEnd(n, cdsig::kEnd, kMap); n = n->Next) {
        nodes.push_back(n);
      }
      const RecordNode* last = nullptr;
      for (const RecordNode* n : nodes) {
        std::vector<BYTE> copy(n->Data, n->Data + n->Length);
        if (n->Signature == kMap && copy.size() >= kMapSize) {
          // The counters are words from offset 10, so the circle's, index 2, is at 14.
          BYTE* word = copy.data() + kCounters + 2 * counter;
          Put16(word, static_cast<WORD>(Get16(word) + 1));
        }
        WriteCDRecord(copy.data(), n->Signature, n->Length, writer);
        last = n;
      }
      // Never null here, as nodes holds at least the map's BEGIN.
      if (in.Rewritten != nullptr) *in.Rewritten = last;
    } else {
      WriteBeginRecord(kMap, 1, writer);
      std::vector<BYTE> map = Record(kMap, kMapSize, kMapSize);
      // The new area's shape starts at 2 and the others at 1, in line with the increment made when
      // an area joins a map.
      for (int i = 0; i < 4; ++i) Put16(map.data() + kCounters + 2 * i, i == counter ? 2 : 1);
      WriteCDRecord(map.data(), kMap, kMapSize, writer);
    }
  }
  WriteBeginRecord(kArea, 1, writer);
  const std::vector<BYTE> coordinates =
      shapeWord == kDefaultShape ? std::vector<BYTE>() : ParseAreaCoordinates(shape, coords);
  std::vector<BYTE> area = Record(kArea, kAreaHead, kAreaHead + static_cast<DWORD>(coordinates.size()));
  Put16(area.data() + 8, shapeWord);
  long tab = 0;
  if (Key(options, "TabIndex=", &tab)) Put16(area.data() + 10, static_cast<WORD>(tab));
  if (!coordinates.empty()) std::memcpy(area.data() + kAreaHead, coordinates.data(), coordinates.size());
  WritePadded(area, kArea, writer);

  if (htmlId != nullptr && htmlId[0] != '\0') {
    // A given id replaces the Hotspot keys altogether. Only the first text length, at 4, is set;
    // WriteBuiltIdNameRecord sets the record's length.
    const std::size_t n = strnlen(htmlId, kOptionValueSize - 1);
    std::vector<BYTE> identity = NewIdNameRecord();
    Put16(identity.data() + 4, static_cast<WORD>(n));
    identity.insert(identity.end(), htmlId, htmlId + n);
    WriteBuiltIdNameRecord(&identity, writer);
  } else {
    WriteIdNameRecord("Hotspot", options, nullptr, writer);
  }
  if (url != nullptr) {
    // Cut so that the 28 fixed bytes and a pad byte still fit. An empty url also gets a record;
    // only null leads on to the action.
    const std::size_t n = strnlen(url, kMaxWriterRecord - 30);
    std::vector<BYTE> r = Record(cdsig::kHref, 28, static_cast<DWORD>(28 + n));
    Put16(r.data() + 8, 1);
    Put16(r.data() + 12, static_cast<WORD>(n));
    std::memcpy(r.data() + 28, url, n);
    WritePadded(r, cdsig::kHref, writer);
  } else if (in.ImageHotspotLanguage == 1 && in.ActionData != nullptr &&
             in.ActionLength <= kMaxWriterRecord - 34) {
    std::vector<BYTE> r = Record(cdsig::kEvent, 32, 32u + in.ActionLength);
    Put16(r.data() + 8, 1);
    Put16(r.data() + 10, 1);
    Put32(r.data() + 12, in.ActionLength);
    std::memcpy(r.data() + 32, in.ActionData, in.ActionLength);
    WritePadded(r, cdsig::kEvent, writer);
    char value[kOptionValueSize];
    // Only "Yes", in any case and with nothing after it, counts. The same bytes then go out again
    // under 0xFF66.
    if (GetOptionValue(options, "CommonJavaScript=", value) != 0 && FindNoCase(value, "Yes") == value &&
        value[3] == '\0') {
      Put16(r.data(), 0xFF66);
      WritePadded(r, 0xFF66, writer);
    }
  }
  if (target != nullptr && target[0] != '\0') {
    const std::size_t n = strnlen(target, kMaxWriterRecord - 14);
    std::vector<BYTE> r = Record(cdsig::kTarget, 12, static_cast<DWORD>(12 + n));
    Put16(r.data() + 4, static_cast<WORD>(n));
    std::memcpy(r.data() + 12, target, n);
    WritePadded(r, cdsig::kTarget, writer);
  }
  status = WriteEndRecord(kArea, 1, writer);
  // An area joined to a map without an import list needs no END for it, since the source already
  // holds one.
  if (close && !(joined && list == nullptr)) status = WriteEndRecord(kMap, 1, writer);
  return status;
}
