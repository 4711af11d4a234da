// The corpus database (corpus_collection.h) exported by rtexport as HTML and
// XHTML, one capsule and a file per document: every file passes the HTML
// checker (HTML) or xmllint (XHTML) but for the errors the stored records
// call for, its local links and sources reach files and ids, and the
// contents documents list every document in the collection's order.
#include "corpus_collection.h"

#include "engine/writer/corpus_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Every local href and src of the HTML files in a folder that names no
// file of the folder, or no id (or map name) of its file: one line each.
constexpr char kUnresolved[] = R"PY(
import html, os, re, sys
folder = sys.argv[1]
files = {n: open(os.path.join(folder, n), encoding='utf-8', errors='replace').read()
         for n in os.listdir(folder) if n.endswith(('.htm', '.html'))}
ids = {n: set(re.findall(r'\b(?:id|name)=["\']([^"\']*)["\']', t)) for n, t in files.items()}
for n, t in files.items():
    for ref in re.findall(r'\b(?:href|src)=["\']([^"\']*)["\']', t):
        ref = html.unescape(ref)
        # Addresses, server paths, and the stand-in picture the renderer
        # names for an applet (no file: the stored applet carries none).
        if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', ref) or ref.startswith('/') or ref == 'MacAppletImage':
            continue
        target, _, frag = ref.partition('#')
        target = target or n
        if target not in files and not os.path.isfile(os.path.join(folder, target)):
            print(n, 'file', ref)
        elif frag and target in ids and frag not in ids[target]:
            print(n, 'id', ref)
)PY";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HtmlCorpusTest : public CorpusRenderTest {};

TEST_F(HtmlCorpusTest, CorpusExportsPassTheCheckersAndTheirLinksResolve) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  if (!std::filesystem::exists(CdCorpusDir() + "/index.tsv")) GTEST_SKIP() << "the corpus is absent";
  BuildCorpusCollection(DataDir());
  if (HasFatalFailure()) return;
  const std::string base = "Title=Subject Category1=Categories Sort=Yes Translation=Yes Charset=UTF-8 ";
  std::vector<std::string> order;
  std::map<std::string, std::string> keyOf;
  ReadCollectionOrder(DataDir(), base, &order, &keyOf);
  if (HasFatalFailure()) return;
  ASSERT_GT(order.size(), 40u);
  std::ofstream(DataFile("unresolved.py")) << kUnresolved;

  std::vector<std::string> htmlPages;
  std::vector<std::string> htmlNames;
  for (const char* format : {"HTML", "XHTML"}) {
    for (const bool capsule : {true, false}) {
      const std::string folder = DataFile(std::string(format) + (capsule ? "-capsule" : "-files"));
      SCOPED_TRACE(folder);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      const std::string options = base + "OutputFormat=" + format + " ImageDirectory=" + folder +
                                  (capsule ? "" : " Capsule=No");
      ProgramResult r = RunProgram({NN_RTEXPORT, "corpus.nsf", "--formula", "SELECT @All", "--to", "html",
                                    folder + "/coll.htm", "--options", options},
                                   DataDir());
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".htm") == 0) files.push_back(name);
      }
      // The capsule alone, or the index, a page per category (Kit, Mid,
      // Zeta, alpha) and a file per document.
      EXPECT_EQ(files.size(), capsule ? 1u : 1u + 4u + order.size());
      ProgramResult unresolved = RunProgram({"python3", DataFile("unresolved.py"), folder}, DataDir());
      EXPECT_EQ(unresolved.status, 0) << unresolved.err;
      EXPECT_EQ(unresolved.out, "");
      for (const std::string& name : files) {
        const std::string text = Slurp(folder + "/" + name);
        if (std::string(format) == "HTML") {
          htmlPages.push_back(HtmlPage(text));
          htmlNames.push_back(folder + "/" + name);
          continue;
        }
        const std::string page = XhtmlPage(text);
        ProgramResult parsed = Lint(page, false);
        EXPECT_EQ(parsed.status, 0) << name << "\n" << parsed.err;
        std::stringstream errors(ValidityErrors(Lint(page, true).err));
        for (std::string line; std::getline(errors, line);) {
          EXPECT_TRUE(AllowedValidityError(line)) << name << ": " << line;
        }
      }
      if (capsule) {
        // Every document in its div, in the collection's order.
        const std::string text = Slurp(folder + "/coll.htm");
        std::size_t at = 0;
        for (std::size_t n = 1; n <= order.size(); ++n) {
          const std::size_t div = text.find("id='capsuleDoc" + std::to_string(n) + "'", at);
          ASSERT_NE(div, std::string::npos) << n;
          const std::size_t marker = text.rfind("unid=", div);
          ASSERT_NE(marker, std::string::npos) << n;
          EXPECT_EQ(keyOf[text.substr(marker + 5, 32)], order[n - 1]) << n;
          at = div;
        }
        continue;
      }
      // The category pages list every document once, in order.
      std::vector<std::string> listed;
      for (int page = 1; page <= 4; ++page) {
        for (const std::string& unid : DocumentLinks(Slurp(folder + "/coll_toc" + std::to_string(page) + ".htm"),
                                                     "coll")) {
          listed.push_back(keyOf[unid]);
        }
      }
      EXPECT_EQ(listed, order);
      const std::string index = Slurp(folder + "/coll.htm");
      for (const char* category : {"Kit", "Mid", "Zeta", "alpha"}) EXPECT_NE(index.find(category), std::string::npos);
    }
  }
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(htmlPages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  for (const CheckerMessage& m : messages) {
    EXPECT_TRUE(AllowedHtmlError(m.text)) << (m.page < htmlNames.size() ? htmlNames[m.page] : "?") << ": " << m.text;
  }
}

}  // namespace
}  // namespace nntest
