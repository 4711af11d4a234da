// Real inputs: every Body and $Body item of the corpus rendered to HTML and
// XHTML by the renderer, and the text of every item holding pass-through
// HTML, read by the lexer in mixed mode (script and style
// content through ReadScriptContent). Their start tags, end tags and texts
// must equal what Python's html.parser finds, once html_tokens.py has
// normalised the differences the lexer's own rules make (each named there).
#include "engine/item/item_fixture.h"

#include "token_dump.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "htmlparse/tag_dictionary.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/run_program.h"

#include "nnotes/nls.h"
#include "nnotes/nnotes.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// White space runs (and the UTF-8 non-breaking space) become one space.
std::string Collapse(const std::string& text) {
  // The flag holds back the space until the next kept byte or the end, so a run at either edge
  // still yields one: "a \t\nb " becomes "a b ".
  std::string out;
  bool white = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool isWhite = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
    // 0xC2 also leads other characters, such as C2 A9, so it counts as white space just when A0
    // follows. The extra step of i skips the A0, which would otherwise be copied as a stray byte.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      isWhite = true;
      ++i;
    }
    if (isWhite) {
      white = true;
      continue;
    }
    if (white) out += ' ';
    white = false;
    out += static_cast<char>(c);
  }
  if (white) out += ' ';
  return out;
}

// Strips plain spaces, which is enough after Collapse has turned other white space into them.
// Blank text returns early because substr at npos would throw.
std::string Trimmed(const std::string& text) {
  std::size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// Builds the line list compared with Python's. Text is held in text_ until a tag line or Finish
// flushes it, so text the lexer splits over several tokens still gives one T line.
class LexerLines {
 public:
  void Text(const std::string& bytes) { text_ += bytes; }
  void Line(const std::string& line) {
    // Pending text stood before this tag, so it has to be written first.
    Flush();
    lines_ += line + "\n";
  }
  std::string Finish() {
    // Text after the last tag has no later Line call to flush it.
    Flush();
    return lines_;
  }

 private:
  // Collapses the joined text rather than its parts, so white space that straddles two tokens
  // counts once: "a " and " b" give "T a b". Text that is blank gives no line, and text_ is
  // cleared even then.
  void Flush() {
    std::string text = Trimmed(Collapse(text_));
    if (!text.empty()) lines_ += "T " + text + "\n";
    text_.clear();
  }
  std::string text_;
  std::string lines_;
};

// Gathers the attribute pointers and writes them from the last to the first, so a list holding
// b=2, a=1 gives "S p a=1 b=2". An attribute without a name is skipped, and one with a null value
// gets no "=", which keeps it distinct from an empty value.
std::string StartTagLine(const HtmlNode* token) {
  std::vector<const HtmlAttribute*> attributes;
  for (const HtmlAttribute* a = token->attributes; a != nullptr; a = a->next) attributes.push_back(a);
  std::string line = std::string("S ") + token->element;
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    const HtmlAttribute* a = *it;
    if (a->name == nullptr) continue;
    line += std::string(" ") + a->name;
    if (a->value != nullptr) line += "=" + Collapse(a->value);
  }
  return line;
}

// The lexer's lines for one document, in html_tokens.py's form.
std::string LexerTokenLines(const std::string& html) {
  LexerOver over(html, EncodingUtf8);
  HtmlLexer* lexer = over.lexer();
  LexerLines lines;
  const TagDefinition* script = KnownTagDef(TagScript);
  const TagDefinition* style = KnownTagDef(TagStyle);
  // Nodes hold offsets into the lexer's text buffer, with textEnd exclusive: 3 and 8 mean five
  // bytes. The buffer pointer is read again on each call because the buffer can grow between
  // tokens.
  auto text = [&](const HtmlNode* n) {
    lines.Text(std::string(reinterpret_cast<const char*>(lexer->textBuffer) + n->textStart, n->textEnd - n->textStart));
  };
  while (HtmlNode* token = ReadToken(lexer, ModeMixed)) {
    switch (token->type) {
      case NodeText: text(token); break;
      case NodeStartTag:
      case NodeEmptyTag:
        lines.Line(StartTagLine(token));
        // An empty tag gives an S line and an E line, the same two lines as a start tag directly
        // followed by its end tag.
        if (token->type == NodeEmptyTag) {
          lines.Line(std::string("E ") + token->element);
        } else if (token->tag == script || token->tag == style) {
          // The content has to be taken here, before the next ReadToken, or it would be read as
          // markup. The E line below is written whether or not content came back.
          if (HtmlNode* content = ReadScriptContent(lexer, token)) {
            text(content);
            ReleaseNodeList(content);
          }
          lines.Line(std::string("E ") + token->element);
        }
        break;
      case NodeEndTag: lines.Line(std::string("E ") + token->element); break;
      // Other node types add no line and do not flush, so the texts on either side of them join in
      // one T line.
      default: break;
    }
    ReleaseNodeList(token);
  }
  return lines.Finish();
}

// Markup stored as text: the text of an item's text records (paragraphs on
// lines of their own, in UTF-8) when the item holds pass-through HTML (an
// HTML begin record or a bracketed "[<" run), else the bytes of its file
// segments when they are markup (they start with "<"); empty otherwise.
std::string PassThroughText(const std::vector<std::string>& pieces) {
  constexpr WORD kParagraph = 0x81;
  constexpr WORD kText = 0xFF85;
  constexpr WORD kHtmlBegin = 0xFFCC;
  constexpr WORD kFileSegment = 0x60;
  constexpr std::size_t kTextFixedPart = 8;      // header and font id
  constexpr std::size_t kSegmentFixedPart = 18;  // header, sizes, flags, reserved
  std::string lmbcs;
  std::string fileText;
  bool passThrough = false;
  for (const std::string& piece : pieces) {
    const BYTE* p = reinterpret_cast<const BYTE*>(piece.data());
    std::size_t at = 0;
    CdHeaderInfo h;
    // Walks the records of one piece. lmbcs and fileText live outside both loops, so text carries
    // on from one piece to the next.
    while (at < piece.size() && ReadCdHeader(p + at, piece.size() - at, &h)) {
      // A length shorter than the header, zero included, would stall or misread the walk, and one
      // past the end would overrun the piece. Either ends this piece but keeps what was gathered
      // so far.
      if (h.length < h.size || h.length > piece.size() - at) break;
      if (h.signature == kHtmlBegin) passThrough = true;
      if (h.signature == kParagraph) lmbcs += '\n';
      if (h.signature == kText && h.length > kTextFixedPart)
        lmbcs.append(piece, at + kTextFixedPart, h.length - kTextFixedPart);
      if (h.signature == kFileSegment && h.length > kSegmentFixedPart) {
        // The data size is the two bytes right after the header. It is capped by what the record
        // holds: a size of 20 in a record of length 30 copies 12 bytes.
        std::size_t dataSize = static_cast<std::size_t>(GetLe(p + at + h.size, 2));
        fileText.append(piece, at + kSegmentFixedPart, std::min(dataSize, h.length - kSegmentFixedPart));
      }
      // Records start at even offsets, so a length of 13 advances 14. That may step one past the
      // end, which the loop condition catches before the subtraction could wrap.
      at += h.length + (h.length & 1);
    }
  }
  // Searching the joined text also finds a "[<" that is split between two text records.
  if (lmbcs.find("[<") != std::string::npos) passThrough = true;
  if (passThrough) return nn::LmbcsToUtf8(lmbcs);
  // Leading white space is skipped for the test alone; the segment text is returned whole.
  std::size_t first = fileText.find_first_not_of(" \t\r\n");
  return first != std::string::npos && fileText[first] == '<' ? fileText : "";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// First line where two line lists part, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    bool ga = static_cast<bool>(std::getline(sa, la));
    bool gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(n) + ": lexer [" + (ga ? la : "<end>") + "] python [" + (gb ? lb : "<end>") + "]";
  }
}

class CorpusTokensTest : public ItemTest {};

TEST_F(CorpusTokensTest, RendersTokeniseAsPythonsParserReadsThem) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  std::vector<std::string> names;
  std::vector<std::string> paths;
  const std::string options = "Charset=UTF-8";
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    std::vector<std::string> pieces;
    for (const std::string& f : files) pieces.push_back(ReadBinaryFile(f));
    // Done ahead of the name filter below, so items other than the bodies are covered for stored
    // markup too.
    if (std::string text = PassThroughText(pieces); !text.empty()) {
      // paths.size() numbers markup and render files alike, so each file needs its push to paths
      // before the next name is made.
      std::string path = DataDir() + "/markup" + std::to_string(paths.size()) + ".html";
      std::ofstream(path, std::ios::binary) << text;
      names.push_back(files[0] + " markup text");
      paths.push_back(path);
    }
    if (files[0].find("-Body-") == std::string::npos && files[0].find("-$Body-") == std::string::npos) continue;
    NOTEHANDLE note = NewNote(false);
    // An item stored in several pieces is rebuilt by appending them, in file order, under the one
    // name that ConnectBackend then opens.
    for (const std::string& f : files) {
      std::string piece = ReadBinaryFile(f);
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(), static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << files[0];
    // Declared after item, so the chunk is destroyed before the item it came from.
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    for (const char* target : {"HTML", "XHTML"}) {
      char* text = chunk->GenerateHTML(nullptr, target, options.c_str(), 0, nullptr, nullptr, nullptr);
      // Copied before the text goes back to the session's pool; null becomes an empty string and
      // is skipped below.
      std::string rendered = text != nullptr ? text : "";
      NurvoDealloc(Session(), text);
      if (rendered.empty()) continue;
      std::string path = DataDir() + "/render" + std::to_string(paths.size()) + "." + target;
      std::ofstream(path, std::ios::binary) << rendered;
      names.push_back(files[0] + " as " + target);
      paths.push_back(path);
    }
  }
  if (paths.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  std::vector<std::string> argv = {"python3", std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html_tokens.py"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  // One Python run handles every file. The results are read back from the path of each input with
  // ".tokens" added, so a failed run has to stop the test here.
  ProgramResult r = RunProgram(argv, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  int compared = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string python = ReadText(paths[i] + ".tokens");
    std::string ours = LexerTokenLines(ReadText(paths[i]));
    EXPECT_EQ(FirstDifference(ours, python), "") << names[i];
    ++compared;
  }
  // A floor on the number of files, so a corpus that yields just a few renders cannot pass
  // unnoticed.
  EXPECT_GT(compared, 40);

}

}  // namespace
}  // namespace nntest
