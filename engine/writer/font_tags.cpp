// WriteFontStartTags: span styles and legacy font elements of a text run.
#include "writer/font_tags.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "records/color_value.h"
#include "session/color_text.h"
#include "session/conversion_context.h"
#include "session/font_change_text.h"
#include "records/record_list.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/textutil.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace cdsig;

namespace {

constexpr int kFaceNameSize = 64;

// The tags are built in the session's work buffer 2, bounded by its size.
class TagText {
 public:
  explicit TagText(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
  // A text as it stands, cut at the buffer's end; inline, so that a
  // literal's length is known where it is put.
  void Put(std::string_view text) {
    const std::size_t n = text.size();
    const std::size_t room = kSize - 1 - used_;
    std::memcpy(buffer_ + used_, text.data(), n < room ? n : room);
    used_ += n < room ? n : room;
    buffer_[used_] = '\0';
  }
  // A number as "%d" writes it.
  void PutNumber(long long value) {
    char digits[kDecimalTextSize];
    Put(DecimalText(value, digits));
  }
  // "rgb(r,g,b)" as "rgb(%d,%d,%d)" writes it.
  void PutRgb(int red, int green, int blue) {
    Put("rgb(");
    PutNumber(red);
    Put(",");
    PutNumber(green);
    Put(",");
    PutNumber(blue);
    Put(")");
  }
  std::size_t Length() const { return used_; }
  void Cut(std::size_t length) {
    used_ = length;
    buffer_[used_] = '\0';
  }
  const char* Text() const { return buffer_; }

 private:
  static constexpr std::size_t kSize = LSXLsiSession::kScratchBufferSize;
  char* buffer_;
  std::size_t used_ = 0;
};

bool IsSuperOrSub(BYTE attributes) {
  return (attributes & kFontEffect) == 0 && (attributes & (kFontSuper | kFontSub)) != 0;
}

// The face name of the rendered item's face table, or its CSS font list
// when a row of the substitution table names it; escaped for a quoted
// attribute. Nothing when the face is unknown.
void WriteFaceText(ConversionContext* context, NurvoRTItem* item, BYTE face, char* out, DWORD size) {
  char name[kFaceNameSize] = "";
  if (item == nullptr || item->FindFaceByID(face, name, sizeof name) == 0) return;
  const char* text = name;
  const ConversionOptions& o = context->Options;
  for (int i = 0; i < kFontSlots; ++i) {
    if (o.FontFaces[i][0] != '\0' && nn::EqualsNoCase(o.FontFaces[i], name)) {
      text = o.FontFamilies[i];
      break;
    }
  }
  AppendEscapedHTMLText(context, text, static_cast<WORD>(std::strlen(text)), out, size, 1, 0, 0, 0);
}

// WriteFaceText's text (empty when the face is unknown), written over out.
// The text of the face asked for last is kept and given again (from the
// kept copy, out left as it is).
const char* FaceText(ConversionContext* context, BYTE face, char* out, DWORD size) {
  out[0] = '\0';
  NurvoRTItem* item = context->Writer.Frame.Item;
  TextRunState& kept = context->Writer.Text;
  const bool keeps = size >= static_cast<DWORD>(kKeptFaceTextSize);
  if (keeps && kept.KeptFace == face + 1 && kept.KeptFaceItem == item) return kept.KeptFaceText;
  WriteFaceText(context, item, face, out, size);
  if (const std::size_t n = std::strlen(out); keeps && n < static_cast<std::size_t>(kKeptFaceTextSize)) {
    std::memcpy(kept.KeptFaceText, out, n + 1);
    kept.KeptFace = static_cast<WORD>(face + 1);
    kept.KeptFaceItem = item;
  }
  return out;
}

bool UseRgb(DWORD font, const ColorValue* color) {
  if (color == nullptr || (color->Flags & kColorFlagRgb) == 0) return false;
  return FontColor(font) == 0 || color->Red != 0 || color->Green != 0 || color->Blue != 0;
}

// The colour of a run: its exact RGB value, or its palette index as text;
// in CSS rgb() form for style, else as "#rrggbb".
void PutColor(TagText& text, DWORD font, const ColorValue* color, bool style) {
  if (UseRgb(font, color)) {
    if (style) {
      text.PutRgb(color->Red, color->Green, color->Blue);
    } else {
      char hex[kHexColorSize];
      text.Put(HexColorText(color->Red, color->Green, color->Blue, hex));
    }
    return;
  }
  char colour[kColorTextSize];
  ColorIndexToText(FontColor(font), colour, style ? kColorFormRgb : kColorFormHex);
  text.Put(colour);
}

// Every element opened owes its closer; the count tells the text run which
// closers are its own. Inline where the tag is named, so that its text is
// made when compiling rather than measured and copied on every push.
[[gnu::always_inline]] inline void Push(ConversionContext* context, const char* tag) {
  PushCloseTag(context, tag);
  ++context->Writer.Text.FontTagPushes;
}

bool Open(const ConversionContext* context, const char* tag) { return IsTagOpen(context, kMainStack, tag, 0) != 0; }

// Opens an attribute element unless one of its closers is owed already.
void OpenElement(ConversionContext* context, TagText& text, const char* open, const char* close,
                 const char* otherClose) {
  if (Open(context, close) || (otherClose != nullptr && Open(context, otherClose))) return;
  text.Put(open);
  Push(context, close);
}

void OpenAttributeElements(ConversionContext* context, TagText& text, BYTE attributes, bool legacy) {
  const ConversionOptions& o = context->Options;
  bool strong = o.WAICompliant || o.HybridFontTags;
  if (attributes & kFontBold) {
    OpenElement(context, text, strong ? "<strong>" : "<b>", strong ? "</strong>" : "</b>",
                strong ? "</b>" : "</strong>");
  }
  if (attributes & kFontItalic) {
    OpenElement(context, text, strong ? "<em>" : "<i>", strong ? "</em>" : "</i>", strong ? "</i>" : "</em>");
  }
  if (legacy && (attributes & kFontUnderline)) OpenElement(context, text, "<u>", "</u>", nullptr);
  if (legacy && (attributes & kFontStrike)) OpenElement(context, text, "<strike>", "</strike>", "</s>");
  if ((attributes & kFontEffect) == 0) {
    if (attributes & kFontSuper) OpenElement(context, text, "<sup>", "</sup>", nullptr);
    if (attributes & kFontSub) OpenElement(context, text, "<sub>", "</sub>", nullptr);
  }
}

void WriteLegacy(ConversionContext* context, TagText& text, DWORD font, const ColorValue* color, int forceSize,
                 int rightToLeft) {
  const ConversionOptions& o = context->Options;
  TextRunState& t = context->Writer.Text;
  DWORD base = t.BaseFont;
  bool needColor = (FontColor(font) != FontColor(base) || o.ForceFontColor || color != nullptr) &&
                   !o.SuppressFontColor;
  bool needFace = (FontFace(font) != FontFace(base) || o.ForceFontFace) && !o.SuppressFontFace;
  bool needSize = (HtmlFontSizeForPoints(context, FontPoints(font)) !=
                       HtmlFontSizeForPoints(context, FontPoints(base)) ||
                   o.ForceFontSize || forceSize) &&
                  !o.SuppressFontSize;
  if (needColor || needFace || needSize) {
    text.Put("<font");
    if (needColor) {
      text.Put(" color='");
      PutColor(text, font, color, false);
      text.Put("'");
    }
    if (needSize) {
      text.Put(" size='");
      text.PutNumber(HtmlFontSizeForPoints(context, FontPoints(font)));
      text.Put("'");
    }
    if (needFace) {
      char face[LSXLsiSession::kScratchBufferSize / 4];
      text.Put(" face='");
      text.Put(FaceText(context, FontFace(font), face, sizeof face));
      text.Put("'");
    }
    if (rightToLeft) {
      text.Put(" dir='rtl'");
      t.DirectionSet = 1;
    } else if (t.DirectionSet || o.ForceDirection) {
      text.Put(" dir='ltr'");
    }
    text.Put(">");
    Push(context, "</font>");
  }
  if (FontAttributes(font) != FontAttributes(base) && !o.SuppressFontAttr)
    OpenAttributeElements(context, text, FontAttributes(font), true);
}

// Closes the elements of attributes the last run had and this one has not.
void CloseDroppedAttributes(ConversionContext* context, BYTE attributes) {
  BYTE last = FontAttributes(context->Writer.Text.LastFont);
  auto close = [&](const char* first, const char* second) {
    const char* tag = Open(context, first) ? first : second;
    if (Open(context, tag)) CloseTagsThrough(context, kMainStack, tag, 1, 1, 0, 0, 0);
  };
  if ((last & kFontBold) && !(attributes & kFontBold)) close("</b>", "</strong>");
  if ((last & kFontItalic) && !(attributes & kFontItalic)) close("</i>", "</em>");
  if ((last & kFontEffect) == 0 && (last & kFontSuper) && !(attributes & kFontSuper)) close("</sup>", "</sup>");
  if ((last & kFontEffect) == 0 && (last & kFontSub) && !(attributes & kFontSub)) close("</sub>", "</sub>");
}

void AddDecorations(ConversionContext* context, TagText& text, BYTE attributes, int noDecoration) {
  const ConversionOptions& o = context->Options;
  const TextRunState& t = context->Writer.Text;
  if (attributes == FontAttributes(t.BaseFont)) {
    if (context->Writer.Frame.LinkOpen && !(attributes & kFontUnderline)) text.Put("text-decoration: none; ");
    return;
  }
  if (noDecoration) return;
  bool underline = attributes & kFontUnderline, strike = attributes & kFontStrike;
  if (underline && strike) {
    text.Put("text-decoration: underline line-through; ");
  } else if (underline) {
    text.Put("text-decoration: underline; ");
  } else if (strike) {
    text.Put("text-decoration: line-through; ");
  } else if (context->Writer.Frame.LinkOpen) {
    text.Put("text-decoration: none; ");
  }
  if ((o.Css3Mask & kCss3Text) == 0 || (attributes & kFontEffect) == 0) return;
  if (attributes & kFontSuper) {
    text.Put("text-shadow: 1px 0px 1px ");
  } else if (attributes & kFontSub) {
    text.Put("text-shadow: -1px -1px 1px ");
  } else {
    text.Put("text-shadow: 2px 2px 1px ");
  }
  text.Put((o.Css3Mask & kCss3Rgba) ? "rgba(0,0,0,.5); " : "#888888; ");
}

WORD CurrentSignature(const ConversionContext* context) {
  const RecordNode* node = context->Writer.CurrentRecord;
  return node != nullptr ? node->Signature : 0;
}

// The span (or disabled button) that states the run's declarations, with
// its closer pushed; the declarations alone with declarationsOnly; nothing
// when there is nothing to declare.
void WriteSpan(ConversionContext* context, TagText& text, DWORD font, const ColorValue* color,
               const ColorValue* background, int forceSize, int rightToLeft, int noDecoration, int declarationsOnly,
               bool direction) {
  const ConversionOptions& o = context->Options;
  TextRunState& t = context->Writer.Text;
  const DWORD base = t.BaseFont;
  const BYTE attributes = FontAttributes(font);
  bool button = background != nullptr && CurrentSignature(context) == kButton;
  if (!declarationsOnly) {
    text.Put(button ? "<button disabled=\"disabled\" type=\"button\" style=\"" : "<span style=\"");
    text.Put(o.BraceOpen != nullptr ? o.BraceOpen : "");
  }
  const std::size_t start = text.Length();
  const BYTE points = FontPoints(font);
  if (points != FontPoints(base) || o.ForceFontSize || forceSize) {
    text.Put("font-size: ");
    if (o.PointSizes != kPointSizeAbsolute) {
      text.PutNumber(static_cast<long>(points) * 10);
      text.Put("%; ");
    } else {
      text.PutNumber(IsSuperOrSub(attributes) ? points * 8 / 10 : points);
      text.Put("pt; ");
    }
  } else if (IsSuperOrSub(attributes)) {
    text.Put("font-size: ");
    text.PutNumber(FontPoints(base) * 8 / 10);
    text.Put("pt; ");
  }
  if (color != nullptr) {
    if (color->Flags & kColorFlagHighlightYellow) {
      text.Put("background: #ffffc2;");
    } else if (color->Flags & kColorFlagHighlightPink) {
      text.Put("background: #ffe0e6;");
    } else if (color->Flags & kColorFlagHighlightBlue) {
      text.Put("background: #e0ffff;");
    }
  }
  if (FontColor(font) != FontColor(base) || o.ForceFontColor || UseRgb(font, color)) {
    text.Put("color: ");
    PutColor(text, font, color, true);
    text.Put("; ");
    if (background != nullptr) {
      text.Put("background-color: ");
      text.PutRgb(background->Red, background->Green, background->Blue);
      text.Put(";");
    }
  }
  AddDecorations(context, text, attributes, noDecoration);
  if ((FontFace(font) != FontFace(base) || o.ForceFontFace) && !o.SuppressFontFace) {
    char face[LSXLsiSession::kScratchBufferSize / 4];
    const char* family = FaceText(context, FontFace(font), face, sizeof face);
    if (family[0] != '\0') {
      text.Put("font-family: ");
      text.Put(family);
      text.Put("; ");
    }
  }
  if (rightToLeft) {
    text.Put("direction: rtl;");
    t.DirectionSet = 1;
  } else if (direction) {
    text.Put("direction: ltr;");
  }
  if (text.Length() == start) {
    text.Cut(0);  // nothing to declare
  } else if (!declarationsOnly) {
    text.Put(o.BraceClose != nullptr ? o.BraceClose : "");
    text.Put("\"");
    if (button) {
      text.Put(">");
      Push(context, "</button>");
    } else if (background != nullptr && CurrentSignature(context) == kEmbeddedControl) {
      text.Put(" />");
    } else {
      text.Put(">");
      Push(context, "</span>");
    }
  }
}

// The switches of a kept span's key.
constexpr BYTE kSpanKept = 0x01;
constexpr BYTE kSpanColor = 0x02;
constexpr BYTE kSpanForceSize = 0x04;
constexpr BYTE kSpanRightToLeft = 0x08;
constexpr BYTE kSpanDirection = 0x10;
constexpr BYTE kSpanNoDecoration = 0x20;
constexpr BYTE kSpanDeclarationsOnly = 0x40;
constexpr BYTE kSpanLinkOpen = 0x80;

// WriteSpan without a background: its text depends on the font, the base
// font, the colour record, the switches, the option words it reads and the
// rendered item (the face table) alone, the face substitution rows staying
// as they are while the text state lives (as for the kept face text). Runs
// repeat a few fonts: the texts of the last few keys are kept and put
// again.
void WriteKeptSpan(ConversionContext* context, TagText& text, DWORD font, const ColorValue* color, int forceSize,
                   int rightToLeft, int noDecoration, int declarationsOnly, bool direction) {
  TextRunState& t = context->Writer.Text;
  if (text.Length() != 0) {  // the span comes first; kept texts are whole
    WriteSpan(context, text, font, color, nullptr, forceSize, rightToLeft, noDecoration, declarationsOnly, direction);
    return;
  }
  const ConversionOptions& o = context->Options;
  KeptSpanKey key{};
  key.Font = font;
  key.Base = t.BaseFont;
  key.Item = context->Writer.Frame.Item;
  key.Options = std::uint64_t{o.Css3Mask} | std::uint64_t{o.PointSizes} << 16 |
                std::uint64_t{o.ForceFontSize != 0} << 32 | std::uint64_t{o.ForceFontColor != 0} << 33 |
                std::uint64_t{o.ForceFontFace != 0} << 34 | std::uint64_t{o.SuppressFontFace} << 35;
  key.BraceOpen = o.BraceOpen;
  key.BraceClose = o.BraceClose;
  key.Switches = static_cast<BYTE>(kSpanKept | (color != nullptr ? kSpanColor : 0) | (forceSize ? kSpanForceSize : 0) |
                                   (rightToLeft ? kSpanRightToLeft : 0) | (direction ? kSpanDirection : 0) |
                                   (noDecoration ? kSpanNoDecoration : 0) |
                                   (declarationsOnly ? kSpanDeclarationsOnly : 0) |
                                   (context->Writer.Frame.LinkOpen ? kSpanLinkOpen : 0));
  if (color != nullptr) {
    key.ColorFlags = color->Flags;
    key.Red = color->Red;
    key.Green = color->Green;
    key.Blue = color->Blue;
  }
  auto same = [&key](const KeptSpanKey& k) {
    return k.Switches == key.Switches && k.Font == key.Font && k.Base == key.Base && k.Item == key.Item &&
           k.Options == key.Options && k.BraceOpen == key.BraceOpen && k.BraceClose == key.BraceClose &&
           k.ColorFlags == key.ColorFlags && k.Red == key.Red && k.Green == key.Green && k.Blue == key.Blue;
  };
  for (const KeptSpan& k : t.KeptSpans) {
    if (!same(k.Key)) continue;
    text.Put(std::string_view(k.Text, k.Length));
    if (rightToLeft) t.DirectionSet = 1;
    if (k.Length > 0 && !declarationsOnly) Push(context, "</span>");
    return;
  }
  WriteSpan(context, text, font, color, nullptr, forceSize, rightToLeft, noDecoration, declarationsOnly, direction);
  const std::size_t length = text.Length();
  if (length >= sizeof t.KeptSpans[0].Text) return;
  KeptSpan& kept = t.KeptSpans[t.KeptSpanNext];
  t.KeptSpanNext = static_cast<WORD>((t.KeptSpanNext + 1) % kKeptSpans);
  kept.Key = key;
  std::memcpy(kept.Text, text.Text(), length);
  kept.Length = static_cast<WORD>(length);
}

void WriteStyle(ConversionContext* context, TagText& text, DWORD font, const ColorValue* color,
                const ColorValue* background, int forceSize, int rightToLeft, int noDecoration,
                int declarationsOnly) {
  const ConversionOptions& o = context->Options;
  TextRunState& t = context->Writer.Text;
  const DWORD base = t.BaseFont, last = t.LastFont;
  const BYTE attributes = FontAttributes(font);
  // A span of another face, colour or size is closed first; only a span of
  // the current cell or block is closed, never the cell itself.
  if (!declarationsOnly && IsTagOpenBefore(context, "</span>", "</td>", "</th>", "</div>") &&
      ((FontFace(font) != FontFace(last) && !o.SuppressFontFace) ||
       ((FontColor(font) != FontColor(last) || color != nullptr) && !o.SuppressFontColor) ||
       (FontPoints(font) != FontPoints(last) && !o.SuppressFontSize)))
    CloseTagsThrough(context, kMainStack, "</span>", 1, 1, 0, 0, 0);
  if (t.RestoredRuleFont != 0) {
    t.LastFont = t.RestoredRuleFont;
    return;
  }
  // Closers of attributes the run drops go out before a new span opens, so
  // that they close inside the elements that opened them.
  if (!declarationsOnly) CloseDroppedAttributes(context, attributes);
  bool forced = o.ForceFontSize || o.ForceFontFace || o.ForceFontColor || forceSize;
  bool direction = t.DirectionSet || o.ForceDirection;
  // A right-to-left run always states its direction.
  bool sameAsBase = font == base && color == nullptr && !forced && !rightToLeft;
  bool sameAsOpen = IsTagOpen(context, kMainStack, "</span>", 1) && font == last && color == nullptr &&
                    !rightToLeft && !direction;
  if (!sameAsBase && !sameAsOpen) {
    if (background == nullptr) {
      WriteKeptSpan(context, text, font, color, forceSize, rightToLeft, noDecoration, declarationsOnly, direction);
    } else {
      WriteSpan(context, text, font, color, background, forceSize, rightToLeft, noDecoration, declarationsOnly,
                direction);
    }
  }
  if (!declarationsOnly && attributes != FontAttributes(base))
    OpenAttributeElements(context, text, attributes, false);
}

}  // namespace

STATUS WriteFontStartTags(DWORD font, const ColorValue* color, const ColorValue* background,
                          ConversionContext* context, int keepInScratch, int forceSize, int rightToLeft,
                          int noDecoration, int declarationsOnly) {
  if (context == nullptr || context->Session == nullptr) return NOERROR;
  const ConversionOptions& o = context->Options;
  TagText text(context->Session->ScratchBuffer2);
  context->Writer.Text.FontTagPushes = 0;
  bool allSuppressed = o.SuppressFontFace && o.SuppressFontSize && o.SuppressFontAttr && o.SuppressFontColor;
  if (!allSuppressed) {
    if (o.StandardFontTags || o.HybridFontTags) {
      WriteLegacy(context, text, font, color, forceSize, rightToLeft);
    } else {
      WriteStyle(context, text, font, color, background, forceSize, rightToLeft, noDecoration, declarationsOnly);
      if (context->Writer.Text.RestoredRuleFont != 0) return NOERROR;
    }
  }
  if (!keepInScratch && text.Length() > 0)
    OutWrite(context, kSelectOutput, text.Text(), static_cast<DWORD>(text.Length()));
  context->Writer.Text.LastFont = font;
  return NOERROR;
}
