// What the parts of the picture conversion share: the values gathered from
// an img element and the sources it may be resolved against besides the
// bytes the import holds itself. Internal to engine/htmlimport.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <cstddef>

#include <string>

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

struct Picture {
  WORD width = 0;
  WORD height = 0;
  bool widthGiven = false;
  bool heightGiven = false;
  std::string src;
  bool hasSrc = false;
  std::string usemap;
  bool hasUsemap = false;
  std::string border;
  bool hasBorder = false;
  std::string align;
  bool hasAlign = false;
  std::string alt;
  bool hasAlt = false;
  std::string hspace;
  bool hasHspace = false;
  std::string vspace;
  bool hasVspace = false;
  std::string borderSet;

  const char* Text(bool has, const std::string& value) const { return has ? value.c_str() : nullptr; }
  bool Decorated() const { return !borderSet.empty() || hasAlt || hasAlign || hasHspace || hasVspace; }
};

namespace picture {

// Each source: true when it applies to the picture (then it is handled:
// written, or dropped on purpose), with the status in *status.

// Link icons in an open link (dropped, or the attachment icon's resource)
// and image resources: of the resource database, under the local-resource
// prefix, under the base path, of a replica named in the address, of an
// editor's cid reference.
bool FromResource(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, Picture* p, STATUS* status);
// A file under BasePathname= (only there).
bool FromLocalFile(ImportPass* pass, HtmlImportContext* context, const Picture& p, STATUS* status);
// An attachment of this note by its web address ($File/...?OpenElement),
// the link icons of a mail template inside a link, the picture of a
// profile document, an image document found through the image view.
bool FromAttachment(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, const Picture& p,
                    STATUS* status);
// The picture of another note's rich-text field, copied; else the address
// kept as a reference that loads later.
STATUS FromFieldOrReference(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, const Picture& p);
// The hotspots of the picture's image map, where the picture stands.
STATUS ImageMap(ImportPass* pass, HtmlImportContext* context, const Picture& p);

// The UNID of the 32 hexadecimal digits at text[at] (File high and low,
// then Note high and low); false when they are not all there.
bool UnidAt(const std::string& text, std::size_t at, UNID* unid);

// Trace of the resolution (debug level above 2): the session label and text.
void Trace(const HtmlImportContext* context, const ImportPass* pass, const char* format, const char* text)
    __attribute__((format(printf, 3, 0)));

}  // namespace picture
