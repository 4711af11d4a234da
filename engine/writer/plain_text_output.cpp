// Plain-text and passthrough output of the record-list renderer (output
// language 0): text runs as they stand (a rich-text line break as CR LF,
// TAB as blanks), paragraphs as CR LF when asked, graphics as their
// captions in brackets. Every other record is passed over.
//
// Caption record (0xFFCA, word header): WORD length of its text at 4; the
// text closes the record (after the fixed part of at least 12 bytes).
#include "writer/render_steps.h"

#include "records/record_fields.h"
#include "session/conversion_context.h"
#include "records/record_list.h"
#include "writer/output_buffer.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/nls.h"
#include "records/signatures.h"

#include <cctype>
#include <string>

using namespace cdsig;

namespace {

constexpr DWORD kTextOffset = 8;
constexpr DWORD kCaptionFixed = 12;
constexpr char kCrLf[] = "\r\n";
// TAB width without PreserveTabs=.
constexpr WORD kBlankPerZeroTab = 1;

bool IsText(WORD signature) { return signature == kText || signature == kBidiText; }

// Text of a run: characters copied whole, NUL as CR LF, 0xFF as a blank,
// TAB as the context's tab width in blanks.
void WriteRunText(ConversionContext* c, const RecordNode* node) {
  if (node->Data == nullptr || node->Length <= kTextOffset) return;
  const BYTE* p = node->Data + kTextOffset;
  const BYTE* end = node->Data + node->Length;
  const WORD tab = c->Options.TabWidth != 0 ? c->Options.TabWidth : kBlankPerZeroTab;
  std::string out;
  out.reserve(static_cast<std::size_t>(end - p) + 16);
  while (p < end) {
    std::size_t n = nn::LmbcsCharLength(p, static_cast<std::size_t>(end - p));
    if (n == 0) n = 1;
    if (n > 1) {
      out.append(reinterpret_cast<const char*>(p), n);
    } else if (*p == 0) {
      out += kCrLf;
    } else if (*p == 0xFF) {
      out += ' ';
    } else if (*p == '\t') {
      out.append(tab, ' ');
    } else {
      out += static_cast<char>(*p);
    }
    p += n;
  }
  OutWrite(c, kSelectOutput, out.data(), static_cast<DWORD>(out.size()));
}

// "[caption]" of a graphic: the caption record found before the next text
// run, paragraph or paragraph reference; letters, digits and blanks only.
void WriteCaption(ConversionContext* c, const RecordNode* graphic) {
  for (const RecordNode* node = graphic->Next; node != nullptr; node = node->Next) {
    const WORD s = node->Signature;
    if (IsText(s) || s == kParagraph || s == kPabReference) return;
    if (s != kAltText) continue;
    const DWORD length = recfield::Word(node, 4);
    if (node->Data == nullptr || node->Length < kCaptionFixed || length > node->Length - kCaptionFixed) return;
    std::string out = "[";
    for (const BYTE* p = node->Data + node->Length - length; p < node->Data + node->Length; ++p) {
      if (*p == 0xFF || *p == ' ') {
        out += ' ';
      } else if (*p < 0x80 && std::isalnum(*p)) {
        out += static_cast<char>(*p);
      }
    }
    out += ']';
    OutWrite(c, kSelectOutput, out.data(), static_cast<DWORD>(out.size()));
    return;
  }
}

} // namespace

STATUS RenderPlainText(ConversionContext* context) {
  WriterState& w = context->Writer;
  STATUS status = NOERROR;
  for (RecordNode* node = w.CurrentRecord; status == NOERROR && !PastRange(context, node); node = node->Next) {
    w.CurrentRecord = node;
    if (node->Signature == kParagraph) {
      if (context->Options.NewlineOnParagraph) OutWrite(context, kSelectOutput, kCrLf, 2);
      status = FlushWhenFull(context);
    } else if (node->Signature == kGraphic) {
      WriteCaption(context, node);
    } else if (IsText(node->Signature)) {
      WriteRunText(context, node);
      status = FlushWhenFull(context);
    }
    if (status == NOERROR) status = w.OverflowStatus;
  }
  if (status == NOERROR) w.CurrentRecord = w.LastRecord != nullptr ? w.LastRecord->Next : nullptr;
  if (OutputLength(context) == 0) return status;
  STATUS delivered = FinalDelivery(context);
  return status != NOERROR ? status : delivered;
}
