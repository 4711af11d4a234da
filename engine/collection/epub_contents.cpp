// The contents pages of a collection's ePub book and its navigation map
// (toc.ncx). Both list only the pages the book holds, by the titles,
// categories and indent levels the collection computed; titles and
// categories are HTML text and go in as XML text.
#include "collection/epub_export.h"

#include "collection/epub_package.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr char kIndent[] = "&#160;&#160;&#160;";
constexpr std::size_t kMaxNavDepth = 32;

const char* kPageStart[] = {"<?xml version='1.0' encoding='utf-8'?>",
                            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">", "<head>"};

// Themed blocks (UseTheme=).
constexpr char kThemedHeadA[] =
    "<div><table cellspacing='0' cellpadding='0' style='border-collapse:collapse;'><tr valign='top'><td "
    "style='width:719px;border: 1px solid #000000; background:rgb(206,225,252);'><div><span style='font-size: "
    "140%; color: rgb(128,128,128); font-family: Arial;'><br /></span></div>";
constexpr char kThemedHeadB1[] =
    "<div style='margin-left:auto;margin-right:auto;width:94%;'><table cellspacing='0' cellpadding='0' "
    "border='0'><tr valign='top'><td style='width:672px;background-image: "
    "url(icons/titlebarLeft.jpg);background-repeat:repeat-x;background-position:left top;border:0px solid "
    "#000000;'><div><span style='font-size: 140%; color: rgb(128,128,128); font-family: Arial;'><br "
    "/></span></div><div></div></td></tr>";
constexpr char kThemedHeadB2[] =
    "<tr valign='middle'><td style='width:672px;background-image: "
    "url(icons/GradientTitleBar.jpg);background-repeat:repeat-x;background-position:left top;border: 0px solid "
    "#000000;'><div><span style='font-size: 110%; font-family: Arial;'>  </span><span style='font-size: 110%; "
    "color: rgb(128,128,128); font-family: Arial;'>";
constexpr char kThemedHeading[] =
    "<div style='margin-left:auto;margin-right:auto;width:94%;'><table cellspacing='0' cellpadding='0' "
    "border='0' style='border-collapse: separate;'><tr valign='top'><td style='width:671px;border: 1px solid "
    "#e1e1e1; background:rgb(255,255,255);'><div><span style='font-size: 140%; font-family: Arial;'>";
constexpr char kThemedBand[] =
    "<tr valign='top'><td style='width:672px;border-top:1px solid #e1e1e1;border-left:none;border-right:none;"
    "border-bottom:1px solid #e1e1e1;background:rgb(206,225,252);'>&#160;</td></tr>";
constexpr char kThemedRowStart[] =
    "<tr valign='top'><td style='width:671px;border: 1px solid #e1e1e1; background:rgb(255,255,255);'><div><span "
    "style='font-size: 80%; font-family: Arial;'>";
constexpr char kSeparatorRow[] =
    "<tr valign='top'><td style='width:672px;border-top:1px solid #e1e1e1;border-left:none;border-right:none;"
    "border-bottom:1px solid #e1e1e1;background:rgb(206,225,252);'></td></tr>";
constexpr char kThemedTailBand[] =
    "<tr valign='top'><td style='width:672px;border-top: 1px solid #e1e1e1; border-left: none; border-right: none; "
    "border-bottom: none;background:rgb(206,225,252);'><div></div></td></tr></table></div>";
const char* kThemedTail[] = {
    kThemedTailBand,
    "<div><span style='font-size:80%;color:rgb(128,128,128);font-family: Arial;'><br /></span></div>",
    "</td></tr></table></div>"};

std::string Attribute(const std::string& text) { return XmlEscape(text); }

// The category's label parts as XML text; "[n/a]" (pages) or "n/a"
// (navigation map) for an empty first level.
std::string Category1(const CollectionCategory* node, const char* missing) {
  return node->Category1[0] != '\0' ? XmlTextFromHtml(node->Category1) : missing;
}
std::string Category2(const CollectionCategory* node) { return XmlTextFromHtml(node->Category2); }

std::string CategoryLabel(const CollectionCategory* node, const char* missing) {
  std::string label = Category1(node, missing);
  if (node->Category2[0] != '\0') label += " / " + Category2(node);
  return label;
}

// The label of a page in a list: its title, indented on pages that ask
// for it, or "Link: " and its title; cut to 72 characters.
std::string PageLabel(const EpubPage& page, bool indent) {
  std::string label;
  if (page.Linked) {
    label = "Link: ";
  } else if (indent) {
    for (WORD i = 0; i < page.IndentLevel; ++i) label += kIndent;
  }
  return CutEpubLabel(label + XmlTextFromHtml(EpubPageTitle(page)));
}

void PageHead(EpubFileWriter* w, const std::string& title) {
  for (const char* line : kPageStart) w->Line(line);
  w->Line("<title>" + title + "</title>");
  w->Line("</head>");
}

void ThemedTop(EpubFileWriter* w, const EpubRun& run, const std::string& heading) {
  w->Line(kThemedHeadA);
  w->Line(kThemedHeadB1);
  w->Line(std::string(kThemedHeadB2) + run.DatabaseTitle + "</span><span style='font-size: 110%; font-family: Arial;'> </span></div>");
  for (const char* line : {"</td></tr>", "</table>", "</div>",
                           "<div><span style='font-size: 80%; color: rgb(128,128,128); font-family: Arial;'><br /></span></div>"}) {
    w->Line(line);
  }
  w->Line(std::string(kThemedHeading) + heading + "</span></div></td></tr>");
  w->Line(kThemedBand);
}

void PageEnd(EpubFileWriter* w, bool themed) {
  if (themed) {
    for (const char* line : kThemedTail) w->Line(line);
  }
  w->Line("</body>");
  w->Line("</html>");
  w->Finish();
}

// The pages of a list, first those not added as links, then those that
// were, as the lists show them.
std::vector<const EpubPage*> InPassOrder(const std::vector<const EpubPage*>& pages) {
  std::vector<const EpubPage*> ordered;
  for (int pass = 0; pass < 2; ++pass) {
    for (const EpubPage* p : pages) {
      if (p->Linked == (pass == 1)) ordered.push_back(p);
    }
  }
  return ordered;
}

// Rows of a list of pages; themed rows take a separator before a page of
// the same or a lower level. On category pages a page's indentation is
// part of its label; on the uncategorised contents page it goes before
// the link.
void Rows(EpubFileWriter* w, const std::vector<const EpubPage*>& pages, bool themed, bool categoryPage) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const EpubPage& p = *pages[i];
    std::string before;
    if (!categoryPage && !p.Linked) {
      for (WORD level = 0; level < p.IndentLevel; ++level) before += kIndent;
    }
    const std::string link =
        before + "<a href=\"" + Attribute(EpubPageFile(p)) + "\">" + PageLabel(p, categoryPage) + "</a>";
    if (themed) {
      w->Line(std::string(kThemedRowStart) + link + " </span></div></td></tr>");
      if (i + 1 < pages.size() && pages[i + 1]->IndentLevel <= p.IndentLevel) w->Line(kSeparatorRow);
    } else {
      w->Line("<div style=\"padding-bottom:8px;\">" + link + "</div>");
    }
  }
}

// The written pages filed under each category node, in the collection's
// category order; nodes without a written page are left out.
std::vector<std::pair<const CollectionCategory*, std::vector<const EpubPage*>>> PagesByCategory(const EpubRun& run) {
  std::vector<std::pair<const CollectionCategory*, std::vector<const EpubPage*>>> out;
  if (run.Collection->FirstCategory == nullptr) return out;
  // The written pages by their entry, made only while the lists are written.
  std::unordered_map<const nurvo_collection*, const EpubPage*> pageOfEntry;
  for (const EpubPage& p : run.Pages) {
    if (p.Entry != nullptr) pageOfEntry.emplace(p.Entry, &p);
  }
  for (const CollectionCategory* node = run.Collection->FirstCategory; node != nullptr; node = node->Next) {
    std::vector<const EpubPage*> pages;
    for (const nurvo_collection* e = node->FirstEntry; e != nullptr;) {
      const auto found = pageOfEntry.find(e);
      if (found != pageOfEntry.end()) pages.push_back(found->second);
      const CollectionTitleBlock* title = e->Title();
      e = title != nullptr ? title->NextInCategory : nullptr;
    }
    if (!pages.empty()) out.emplace_back(node, InPassOrder(pages));
  }
  return out;
}

// Pages of the uncategorised lists: below the first page's level plus the
// expand levels, in pass order.
std::vector<const EpubPage*> ListedPages(const EpubRun& run) {
  std::vector<const EpubPage*> pages;
  if (run.Pages.empty()) return pages;
  const DWORD bound = static_cast<DWORD>(run.Pages.front().IndentLevel) + run.ExpandLevels;
  for (const EpubPage& p : run.Pages) {
    if (p.IndentLevel < bound) pages.push_back(&p);
  }
  return InPassOrder(pages);
}

}  // namespace

void WriteEpubContents(EpubRun* run) {
  run->CategoryPages.clear();
  if (run->ContentsLevel == 0) return;
  const bool themed = !run->Theme.empty();
  const auto categories = PagesByCategory(*run);
  int number = 0;
  for (const auto& [node, pages] : categories) {
    const std::string name = "toc" + std::to_string(++number) + ".html";
    run->CategoryPages.emplace_back(node, name);
    EpubFileWriter w(run, name);
    const std::string label = CategoryLabel(node, "[n/a]");
    PageHead(&w, "TOC - " + label);
    w.Line("<body>");
    if (themed) {
      ThemedTop(&w, *run, "Contents - " + label);
    } else {
      w.Line("<h2>Contents - " + label + "</h2>");
    }
    Rows(&w, pages, themed, true);
    PageEnd(&w, themed);
  }

  EpubFileWriter w(run, "toc.html");
  PageHead(&w, categories.empty() ? "EPub File Generated By Larim" : "EPub File Generated By Larim LSX");
  if (themed) {
    w.Line("<body>");
    ThemedTop(&w, *run, run->ContentsTitle);
  } else {
    w.Line(categories.empty() ? "<body>" : "<body style=\"font-size: 100%; font-family: Arial;\">");
    w.Line("<h1>" + run->ContentsTitle + "</h1>");
  }
  if (categories.empty()) {
    Rows(&w, ListedPages(*run), themed, false);
  } else {
    for (const auto& [node, name] : run->CategoryPages) {
      const std::string link = "<a href=\"" + name + "\">" + CategoryLabel(node, "[n/a]") + "</a>";
      if (themed) {
        w.Line(std::string(kThemedRowStart) + link + " </span></div></td></tr>");
        w.Line(kSeparatorRow);
      } else {
        w.Line("<div style=\"padding-bottom:8px;\">" + link + "</div>");
      }
    }
  }
  PageEnd(&w, themed);
}

namespace {

// The navigation map's points: ids number the points, play orders the
// targets (two points of one target share its order).
class NavMap {
 public:
  void Open(const std::string& label, const std::string& target) {
    const std::size_t depth = open_;
    const std::string pad(2 * depth + 4, ' ');
    auto known = orders_.find(target);
    if (known == orders_.end()) known = orders_.emplace(target, static_cast<int>(orders_.size()) + 1).first;
    text_ += pad + "<navPoint id=\"rask-" + std::to_string(++points_) + "\" playOrder=\"" +
             std::to_string(known->second) + "\">" + kEpubCrLf;
    text_ += pad + "  <navLabel>" + kEpubCrLf + pad + "    <text>" + label + "</text>" + kEpubCrLf + pad +
             "  </navLabel>" + kEpubCrLf;
    text_ += pad + "  <content src=\"" + XmlEscape(target) + "\"/>" + kEpubCrLf;
    ++open_;
    if (open_ > depth_) depth_ = open_;
  }
  void Close() {
    --open_;
    text_ += std::string(2 * open_ + 4, ' ') + "</navPoint>" + kEpubCrLf;
  }
  std::size_t OpenCount() const { return open_; }
  std::size_t Depth() const { return depth_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::unordered_map<std::string, int> orders_;
  int points_ = 0;
  std::size_t open_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

void WriteEpubNavigation(EpubRun* run) {
  NavMap map;
  if (run->ContentsLevel > 0) {
    map.Open(run->ContentsTitle, "toc.html");
    map.Close();
  }
  if (run->ContentsLevel > 0 && !run->CategoryPages.empty()) {
    for (const auto& [node, name] : run->CategoryPages) {
      map.Open(Category1(node, "n/a"), name);
      if (node->Category2[0] != '\0') {
        map.Open(Category2(node), name);
        map.Close();
      }
      map.Close();
    }
  } else {
    // Pages nest under the page before them by indent level: a point stays
    // open while deeper pages follow.
    std::vector<WORD> levels;
    for (const EpubPage* p : ListedPages(*run)) {
      while (!levels.empty() && levels.back() >= p->IndentLevel) {
        levels.pop_back();
        map.Close();
      }
      if (levels.size() >= kMaxNavDepth) {
        levels.pop_back();
        map.Close();
      }
      map.Open(PageLabel(*p, false), EpubPageFile(*p));
      levels.push_back(p->IndentLevel);
    }
    while (map.OpenCount() > 0) map.Close();
  }

  EpubFileWriter w(run, "toc.ncx");
  w.Line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  w.Line("<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"en\">");
  w.Line("  <head>");
  w.Line("    <meta content=\"" + run->Identifier + "\" name=\"dtb:uid\"/>");
  w.Line("    <meta content=\"" + std::to_string(map.Depth() > 0 ? map.Depth() : 1) + "\" name=\"dtb:depth\"/>");
  w.Line("    <meta content=\"Larim LSX\" name=\"dtb:generator\"/>");
  w.Line("    <meta content=\"0\" name=\"dtb:totalPageCount\"/>");
  w.Line("    <meta content=\"0\" name=\"dtb:maxPageNumber\"/>");
  w.Line("  </head>");
  w.Line("  <docTitle>");
  w.Line("    <text>" + run->DocumentTitle + "</text>");
  w.Line("  </docTitle>");
  w.Line("  <navMap>");
  w.Text(map.Text());
  w.Line("  </navMap>");
  w.Line("</ncx>");
  w.Finish();
}
