// The forms an ePub page takes. A book's pages are XHTML 1.1 documents of
// the OPS vocabulary, which refuses much of what the renderer writes for a
// browser: presentational attributes and elements, name anchors, form
// controls, scripts and event attributes, inline content straight in the
// body, links and pictures the book does not hold. The ePub mode hands its
// whole page to EpubAcceptedPage, which writes each of those in the form
// the vocabulary takes; a page holding pass-through HTML is first made
// well-formed XHTML by the HTML parser.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <functional>
#include <string>

// What the rewrite knows of the page's book.
struct EpubPageBook {
  std::string pageName;  // the page's own entry
  // Whether the package holds an entry of the name (pictures, image
  // resources and attachments are written before the page).
  std::function<bool(const std::string&)> holds;
  // A book of this page alone: a relative link must name the page or an
  // entry of the package, else it is written as its text. A collection's
  // book decides on links to its other pages while rendering.
  bool linksInsidePackage = true;
  // The page holds pass-through HTML, copied as it stands: it is repaired
  // whole (EpubRepairedPage) before it takes the book's forms.
  bool holdsPassThrough = false;
};

// The page in the accepted forms. *iconsNamed receives bit (1 << kind) for
// each link icon (LinkIconKind) a picture of the page names under "icons/";
// the package writes those after the page.
std::string EpubAcceptedPage(const std::string& page, const EpubPageBook& book, DWORD* iconsNamed);

// The largest page the repair takes (bytes): the print of a page grows to
// twice its size and must stay within the print sink's 32-bit count.
constexpr std::size_t kEpubLargestRepairedPage = 0x20000000;

// The page parsed whole by the HTML parser with its presentation clean-up
// and printed back as well-formed XHTML after the XML declaration: one
// title, no-break spaces kept, the style sheets as the book's checker takes
// them (EpubAcceptedStyleSheet). False, with a log line naming the page,
// when the page reaches largestPage (at most kEpubLargestRepairedPage) or
// the parser cannot give a tree; *repaired is then empty.
bool EpubRepairedPage(const std::string& page, const std::string& pageName, std::string* repaired,
                      std::size_t largestPage = kEpubLargestRepairedPage);

// An XML name (NCName) made of a name anchor's or fragment's text: "%XX"
// decoded, other characters than letters, digits, '-', '.' and '_' as '_',
// and '_' in front of a first character that cannot start a name.
std::string EpubIdOf(const std::string& text);

// The link icons an ePub rendering gives back to its caller: the four link
// flags (document, view, database and anchor links, in this order) and the
// fifth number, whose bit 1 stands for the section twisty (collapse.gif)
// and bit (2 << kind) for each other icon (a broken link's, an
// attachment's, a check box's). Icons are added, never taken away: a
// collection's pages gather theirs in the same values.
void AddEpubIconFlags(DWORD icons, DWORD flags[4], DWORD* extra);
// The icons the four flags and the fifth number stand for, bit
// (1 << kind) each.
DWORD EpubIconsOfFlags(const DWORD flags[4], DWORD extra);
