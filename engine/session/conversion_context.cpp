// Conversion contexts between renderings: ResetXMLProperties clears what a
// rendering built, CleanupXMLProperties releases everything a context owns.
#include "LSXLsiSession.h"

#include "session/attachment_services.h"
#include "session/conversion_context.h"
#include "session/css_rule_store.h"
#include "session/image_exports.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include "nnotes/nsfdb.h"

#include <cstdio>
#include <cstring>

// Takes a conversion context apart in layers that build on one another. CleanupXMLProperties runs
// ResetXMLProperties, which in turn closes and deletes a part file left open. A reset zeroes the
// writer and render state but leaves the options, so a cached context can serve another rendering.
// Cleanup also releases the option texts, the CSS rules and the image database.
void CloseMimePartFile(ConversionContext* context, int remove) {
  if (context == nullptr) return;
  ConversionRenderState& r = context->Render;
  if (r.PartFile != nullptr) std::fclose(r.PartFile);
  r.PartFile = nullptr;
  if (remove != 0 && r.PartFilePath[0] != 0) std::remove(r.PartFilePath);
}

void LSXLsiSession::ResetXMLProperties(ConversionContext* context) {
  if (context == nullptr) return;
  ReleaseWriterState(this, &context->Writer);
  context->Writer = WriterState{};
  ConversionRenderState& r = context->Render;
  for (char* text : {r.OutputBuffer, r.SideBuffer, r.ScratchText1, r.ScratchText2}) {
    NurvoDealloc(this, text);
  }
  // A part file still open was never attached: it goes with the rendering.
  if (r.PartFile != nullptr) CloseMimePartFile(context, 1);
  delete r.ImageResourceExports;
  delete r.FileIndexes;
  // Zeroing comes after the releases and clears the old pointers, so a second reset finds nothing
  // to release twice.
  r = ConversionRenderState{};
}

void LSXLsiSession::CleanupXMLProperties(ConversionContext* context) {
  if (context == nullptr) {
    if (Globals == nullptr || Globals->CachedContext == nullptr) return;
    context = Globals->CachedContext;
  }
  ResetXMLProperties(context);
  ConversionOptions& o = context->Options;
  for (char*& text : o.Texts) {
    NurvoDealloc(this, text);
    text = nullptr;
  }
  delete o.CssRules;
  o.CssRules = nullptr;
  if (o.ImageDb != NULLHANDLE) {
    NSFDbClose(o.ImageDb);
    o.ImageDb = NULLHANDLE;
  }
  // Only the cached context's own block goes back to the pool; another context is emptied but not
  // freed.
  if (Globals != nullptr && context == Globals->CachedContext) {
    Globals->CachedContext = nullptr;
    NurvoDealloc(this, context);
  }
}
