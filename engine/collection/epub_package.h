// Texts and names the ePub books share (the item's one-page book and the
// collection's book): XML text for the package files, the book's
// identifier, media types by extension, the file name of a document's page
// and the cut of a long contents label.
#pragma once

#include "session/link_icons.h"

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <initializer_list>
#include <string>

class NurvoRTItem;
class zipstorage;

constexpr char kEpubCrLf[] = "\r\n";

// Each line followed by CR LF.
std::string EpubLines(std::initializer_list<std::string> lines);

// UTF-8 text as XML character data or attribute value: bytes that are no
// UTF-8 become U+FFFD, control characters (TAB, CR and LF kept) are
// dropped, and & < > " ' are written as entities.
std::string XmlEscape(const std::string& text);

// A text written as HTML text (titles and categories, which may hold
// references such as "&eacute;" or "&#233;", named ones being no XML) as
// XML text: every reference the HTML entity table knows is decoded first,
// an unknown one stays as text (its '&' escaped), then XmlEscape.
std::string XmlTextFromHtml(const std::string& html);
// The same text decoded, not escaped: UTF-8 as a reader sees it.
std::string TextFromHtml(const std::string& html);
// A title or category field (NurvoCollection::TitleCharset says its set)
// as a reader sees it, in UTF-8: HTML text decoded (charset 0), else the
// text translated out of its set.
std::string TitleFieldText(WORD charset, const char* field);

// A contents label, written (entities and references as they stand),
// longer than max characters keeps its first keep characters, cut on a
// whole UTF-8 character and never inside an entity, followed by "&#8230;".
// A reference counts by the characters it is written with.
std::string CutEpubLabel(const std::string& written, std::size_t max = 72, std::size_t keep = 70);

// A version-3 UUID (MD5 name form) of seed, as 36 lower-case characters:
// the same seed gives the same book, another seed another.
std::string EpubBookIdentifier(const std::string& seed);

// The media type of a package entry by its extension (without case): the
// package's own types, else the one MimeTypeForFileName gives
// ("application/octet-stream" for one not known).
const char* EpubMediaType(const std::string& name);

// The 32 upper-case hexadecimal digits of a UNID, File then Note: the name
// of a document's page and folder in a package and in exported files.
std::string UnidFileStem(const UNID& unid);

// The fixed files every book holds: META-INF/container.xml pointing at
// content.opf, and stylesheet.css.
std::string EpubContainerXml();
std::string EpubStyleSheet();

// The creator by default: the current user, canonical, then abbreviated;
// "" when any of those steps fails.
std::string EpubCurrentUser();

// The package name of an icon: "icons/" and the file name the renderer
// writes as its source.
std::string EpubIconName(LinkIconKind kind);
// Adds the icon's picture under EpubIconName unless the package holds it:
// 0, or the zip status.
int AddEpubIcon(zipstorage* zip, LinkIconKind kind);
// Adds every icon the rendering's four link flags and fifth number name
// (the pages' icons, writer/epub_page.h): 0, or the first zip status.
int AddEpubPageIcons(zipstorage* zip, const DWORD flags[4], DWORD extra);

// The pictures stored in an item (JPEG, GIF and PNG; others have no entry
// and their pages show the alternative text) written into the package
// under the names the renderer's ePub mode gives their sources:
// "images/" + the page's UNID stem + "-" + item name + the graphic's
// offset text with '.' as '_' + extension. A picture already written
// stays; one that cannot be written is logged (its page shows its text).
void AddEpubStoredPictures(NurvoRTItem* item, zipstorage* zip, const std::string& unidStem);
