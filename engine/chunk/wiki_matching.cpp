// NurvoRTChunk::WikiMatching: wiki names written between delimiters
// ("((Page))", or "[[Page]]" with "WikiDelimiters=[[]]") become links to
// the documents a view finds for them (op 2816), URL, mail and attachment
// hotspots, or action hotspots that compose a new page; the action
// hotspots and wiki URL links a run made are turned back into wiki text
// first, so that a document edited as text is linked again.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/matching_operations.h"
#include "item/item_commit.h"
#include "session/database_helpers.h"
#include "session/lookup_tables.h"
#include "session/match_list_cache.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nif.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Working areas of the method: the rebuilt wiki text and the hotspot
// properties (256 bytes), the compose formula and a name run (1024), the
// form name (256). Longer texts are skipped, never cut into a link.
constexpr std::size_t kWikiTextRoom = 255;
constexpr std::size_t kPropertiesRoom = 255;
constexpr std::size_t kFormulaRoom = 1023;
constexpr std::size_t kNameRunRoom = 1023;
constexpr std::size_t kFormRoom = 255;
constexpr std::size_t kMaxTagLength = 31;
// Elements one loop handles at most: a guard against a loop that cannot
// change what it meets.
constexpr int kMaxLoopSteps = 10000;

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }
bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
bool StartsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// A formula string literal: '"' and '\' escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An option value in a quote character it does not hold; false when it
// holds all four.
bool AddOption(std::string* out, const char* key, const std::string& value) {
  const char quote = ChooseQuoteChar(value.c_str(), static_cast<WORD>(std::min<std::size_t>(value.size(), 0xFFFF)));
  if (value.find(quote) != std::string::npos) return false;
  *out += key;
  *out += quote;
  *out += value;
  *out += quote;
  *out += ' ';
  return true;
}

class WikiCall {
 public:
  WikiCall(NurvoRTChunk* chunk, const char* server, const char* database, const char* view, const char* options)
      : chunk_(chunk), item_(chunk->Item), session_(chunk->Session), g_(chunk->Session->Globals),
        server_(server != nullptr ? server : ""), database_(database), view_(view),
        options_(options != nullptr ? options : "") {}

  ~WikiCall() {
    CloseSharedView();
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    g_->MatchDb = NULLHANDLE;
    g_->Pass.CurrentOptions = nullptr;
  }
  WikiCall(const WikiCall&) = delete;
  WikiCall& operator=(const WikiCall&) = delete;

  STATUS Run(bool withResult) {
    ReadOptions();
    const char* server = server_[0] == '@' ? "" : server_.c_str();
    STATUS s = OpenDatabaseByName(session_, server, database_.c_str(), &db_);
    if (s != NOERROR) {
      db_ = NULLHANDLE;
      chunk_->StatusWord = s;
      g_->MatchIdentity.BuildTime = 0;
      return s;
    }
    if (!withResult) {
      s = FetchMatchViewId(db_, view_.c_str(), g_->MatchWorkArea);
      if (s != NOERROR) {
        chunk_->StatusWord = s;
        delete g_->MatchList;
        g_->MatchList = nullptr;
        return s;
      }
    }
    g_->MatchDb = db_;
    g_->Pass.CurrentOptions = passOptions_.c_str();
    CloseSharedView();
    chunk_->StatusWord = NOERROR;
    const WORD cacheRecords = item_->CacheRecords;
    const WORD autoMerge = item_->AutoMergeText;
    const SWORD wildcards = chunk_->TextWildcards;
    item_->CacheRecords = 1;
    item_->AutoMergeText = 0;
    Convert();
    item_->AutoMergeText = autoMerge;
    chunk_->TextWildcards = wildcards;
    // Records that could not be written leave the item's old value: the
    // caller must not save it as the edit.
    const STATUS committed = CommitPendingRecords(item_);
    item_->CacheRecords = cacheRecords;
    if (committed != NOERROR) {
      chunk_->StatusWord = committed;
      return committed;
    }
    return NOERROR;
  }

 private:
  void ReadOptions() {
    const char* options = options_.empty() ? nullptr : options_.c_str();
    char value[kOptionValueSize];
    if (GetOptionValue(options, "Tag=", value) != 0 && std::strlen(value) <= kMaxTagLength) {
      tag_ = value;
      if (!tag_.empty() && tag_.back() == ':') tag_.pop_back();
    }
    if (GetOptionValue(options, "WikiDelimiters=", value) != 0 && std::strlen(value) == 4) {
      open_.assign(value, 2);
      close_.assign(value + 2, 2);
    }
    oneWay_ = GetOptionValue(options, "OneWayOnly=", value) != 0 && strcasecmp(value, "yes") == 0;
    resolve_ = GetOptionValue(options, "ResolveTags=", value) == 0 || strcasecmp(value, "yes") == 0;
    if (GetOptionValue(options, "Form=", value) != 0 && std::strlen(value) <= kFormRoom) form_ = value;
    // The record pass takes its delimiters from the option text: the ones
    // in force go first, so that they are the ones it reads.
    passOptions_.clear();
    AddOption(&passOptions_, "WikiDelimiters=", open_ + close_);
    passOptions_ += options_;
  }

  void CloseSharedView() {
    if (g_->OpenViewCollection == NULLHANDLE) return;
    NIFCloseCollection(static_cast<HCOLLECTION>(g_->OpenViewCollection));
    g_->OpenViewCollection = NULLHANDLE;
  }

  void Convert() {
    if (!oneWay_) {
      TurnBack("ActionHotspot 1", "ActionFormula", &WikiCall::ActionClassAccepted, false);
      TurnBack("HyperLink 1", "Hyperlink", &WikiCall::LinkClassAccepted, true);
    }
    Restyle();
    if (oneWay_) {
      ResolveNames();
      return;
    }
    if (!resolve_) return;
    ResolveNames();
    ComposeHotspots();
  }

  bool ActionClassAccepted(const std::string& cls) const { return SameNoCase(cls, "WikiLink" + tag_); }

  bool LinkClassAccepted(const std::string& cls) const {
    if (!StartsNoCase(cls, "WikiLink")) return false;
    const std::string rest = cls.substr(8);
    static const std::vector<std::string> kPlain = {"", "google", "http", "https", "larim", "file", "attach"};
    static const std::vector<std::string> kTagged = {"https", "larim", "file", "attach"};
    for (const std::string& r : tag_.empty() ? kPlain : kTagged) {
      if (SameNoCase(rest, r)) return true;
    }
    return !tag_.empty() && SameNoCase(rest, tag_);
  }

  // The text of a hotspot's HTML attribute, read through the result buffer.
  std::string HtmlValue(NurvoRTChunk* sub, const char* attribute, const char* element) {
    const char* v = sub->GetHTMLValue(attribute, element);
    return v != nullptr ? std::string(v) : std::string();
  }

  // The selected element's text, at most kNameRunRoom bytes.
  static std::string TextOf(NurvoRTChunk* sub) {
    std::vector<char> text(kNameRunRoom + 1);
    const WORD n = sub->GetPropertyText("Text", text.data(), static_cast<WORD>(kNameRunRoom));
    return std::string(text.data(), n);
  }

  // Steps 7 and 8: each accepted hotspot's text becomes its wiki text and
  // the hotspot goes, its text staying.
  void TurnBack(const char* definition, const char* element, bool (WikiCall::*accepted)(const std::string&) const,
                bool link) {
    std::unique_ptr<NurvoRTChunk> sub(chunk_->DefineSubChunk(definition));
    if (sub == nullptr) return;
    for (int step = 0; step < kMaxLoopSteps && sub->Exists(); ++step) {
      const std::string cls = HtmlValue(sub.get(), "Class", element);
      if (!(this->*accepted)(cls)) {
        if (!sub->GetNextTarget(0)) break;
        continue;
      }
      const std::string h = TextOf(sub.get());
      const std::size_t n = h.size();
      const std::string t = HtmlValue(sub.get(), "Title", element);
      std::string wiki = open_;
      if (!tag_.empty()) wiki += tag_ + ":";
      if (t.empty() || t == h) {
        wiki += h;
      } else {
        wiki += t;
        const std::string page = t.substr(0, t.find('#'));
        if (!page.empty() && page != h) wiki += "|" + h;
      }
      wiki += close_;
      if (wiki.size() > kWikiTextRoom || n >= kNameRunRoom) {
        AddInLogMessageText("WikiMatching: the wiki text of \"%s\" is too long; the hotspot is kept", NOERROR,
                            h.c_str());
        if (!sub->GetNextTarget(0)) break;
        continue;
      }
      sub->SetPropertyText("Text", wiki.c_str(), static_cast<WORD>(wiki.size()));
      // RemoveLinks reads a non-zero flag as "leave web links": 0 removes
      // every link it selects.
      const STATUS removed = link ? sub->RemoveLinks(0) : sub->RemoveHotspots();
      if (removed != NOERROR || (sub->Exists() && TextOf(sub.get()) == wiki)) {
        // Not removed: the next turn would meet it again.
        AddInLogMessageText("WikiMatching: a hotspot \"%s\" could not be turned back; moved past it", NOERROR,
                            h.c_str());
        if (!sub->Exists() || !sub->GetNextTarget(0)) break;
      }
    }
  }

  // Every delimited name becomes a run of its own.
  void Restyle() {
    chunk_->TextWildcards = 1;
    const char* saved = item_->HighlightFont;
    item_->HighlightFont = "-Underline Black";
    const std::string pattern = open_ + "*" + close_;
    chunk_->HighlightText(pattern.c_str(), 5);
    item_->HighlightFont = saved;
  }

  void ResolveNames() {
    chunk_->State->MatchFlag = 0;
    chunk_->State->MatchesRemaining = 0;
    chunk_->AlterRichText(kOpWikiNames, kOpWikiNames, 0, 0, 0, view_.c_str(), tag_.empty() ? nullptr : tag_.c_str(),
                          nullptr, nullptr);
  }

  std::string FormName() {
    if (!form_.empty()) return form_;
    if (!tag_.empty()) return tag_;
    char form[kFormRoom + 1] = {};
    if (item_->NoteHandle != NULLHANDLE && NSFItemGetText(item_->NoteHandle, "Form", form, sizeof form) > 0) {
      return form;
    }
    return "Document";
  }

  std::string ComposeFormula(const std::string& page) {
    std::string f = "@Command([Compose]; ";
    if (server_[0] == '@') {
      f += server_;
    } else {
      f += Quoted(server_) + ":" + Quoted(database_);
    }
    f += "; " + Quoted(FormName()) + "); ";
    f += "@Command([EditGoToField]; \"Subject\"); ";
    f += "@Command([EditInsertText]; " + Quoted(page) + ");";
    return f;
  }

  // Step 12: a name no document answers becomes an action hotspot that
  // composes its page.
  void ComposeHotspots() {
    std::string quote = "'";
    if (open_.find('\'') != std::string::npos) quote = "\"";
    const std::string definition = "Text starts " + quote + open_ + quote + " 1";
    std::unique_ptr<NurvoRTChunk> sub(chunk_->DefineSubChunk(definition.c_str()));
    if (sub == nullptr) return;
    for (int step = 0; step < kMaxLoopSteps && sub->Exists(); ++step) {
      if (sub->GetPropertyNumber("InsideHotspot") != 0) {
        if (!sub->GetNextTarget(0)) break;
        continue;
      }
      std::vector<char> buffer(kNameRunRoom + 2);
      const WORD n = sub->GetPropertyText("Text", buffer.data(), static_cast<WORD>(kNameRunRoom + 1));
      const std::string text(buffer.data(), n);
      if (!ComposeOne(sub.get(), text, n)) {
        if (!sub->GetNextTarget(0)) break;
        continue;
      }
      // The run is emptied, so the next name takes its place; a run that
      // keeps its text is moved past.
      sub->SetPropertyText("Text", "", 0);
      std::vector<char> after(kNameRunRoom + 2);
      const WORD m = sub->Exists() ? sub->GetPropertyText("Text", after.data(), static_cast<WORD>(kNameRunRoom + 1)) : 0;
      if (m == n && std::string(after.data(), m) == text) {
        AddInLogMessageText("WikiMatching: the name run \"%s\" could not be emptied; moved past it", NOERROR,
                            text.c_str());
        if (!sub->GetNextTarget(0)) break;
      }
    }
  }

  // The action hotspot of one name run; false when the run is no name of
  // this call or a text does not fit.
  bool ComposeOne(NurvoRTChunk* sub, const std::string& text, WORD n) {
    if (n > kNameRunRoom) {
      AddInLogMessageText("WikiMatching: a name run longer than %u bytes is left as text", NOERROR,
                          static_cast<unsigned>(kNameRunRoom));
      return false;
    }
    if (text.size() < open_.size() + close_.size() + 1 || text.compare(0, open_.size(), open_) != 0 ||
        text.compare(text.size() - close_.size(), close_.size(), close_) != 0) {
      return false;
    }
    std::string name = text.substr(open_.size(), text.size() - open_.size() - close_.size());
    if (!tag_.empty()) {
      if (!StartsNoCase(name, tag_) || name.size() <= tag_.size() || name[tag_.size()] != ':') return false;
      name.erase(0, tag_.size() + 1);
    }
    const std::size_t bar = name.find('|');
    const std::string target = name.substr(0, bar);
    std::string label;
    const std::size_t hash = target.find('#');
    const std::string page = hash != std::string::npos && hash > 0 ? target.substr(0, hash) : target;
    if (bar != std::string::npos) {
      label = name.substr(bar + 1);
      while (!label.empty() && label.back() == close_[0]) label.pop_back();
    } else {
      label = page;
    }
    if (target.empty()) return false;
    const std::string formula = ComposeFormula(page);
    std::string properties;
    const bool quoted = AddOption(&properties, "HotspotHTMLClass=", "WikiLink" + tag_) &&
                        AddOption(&properties, "HotspotHTMLTitle=", target);
    if (!quoted || formula.size() > kFormulaRoom || properties.size() > kPropertiesRoom) {
      AddInLogMessageText("WikiMatching: \"%s\" does not fit a hotspot; left as text", NOERROR, target.c_str());
      return false;
    }
    const STATUS s = sub->AppendHotspot("FORMULA ACTION", formula.c_str(), static_cast<WORD>(formula.size()),
                                        properties.c_str(), label.c_str(), static_cast<WORD>(label.size()));
    if (s != NOERROR) {
      // The name stays as it is written.
      AddInLogMessageText("WikiMatching: no hotspot for \"%s\" (status %u); left as text", NOERROR, target.c_str(),
                          static_cast<unsigned>(s));
      return false;
    }
    return true;
  }

  NurvoRTChunk* chunk_;
  NurvoRTItem* item_;
  LSXLsiSession* session_;
  SessionGlobals* g_;
  std::string server_;
  std::string database_;
  std::string view_;
  std::string options_;
  std::string passOptions_;
  std::string tag_;
  std::string open_ = "((";
  std::string close_ = "))";
  std::string form_;
  bool oneWay_ = false;
  bool resolve_ = true;
  DBHANDLE db_ = NULLHANDLE;
};

}  // namespace

WORD NurvoRTChunk::WikiMatching(const char* server, const char* database, const char* view, const char* reference,
                                const char* result, const char* options) {
  const char* message = nullptr;
  if (Empty(database)) message = "LARIM: WikiMatching method passed an invalid database filepath.";
  else if (Empty(view)) message = "LARIM: WikiMatching method passed an invalid view name.";
  else if (Empty(reference)) message = "LARIM: WikiMatching missing reference fieldname.";
  if (message != nullptr) {
    ReportMessage(message);
    if (Session != nullptr && Session->Globals != nullptr) Session->Globals->MatchIdentity.BuildTime = 0;
    return nnstatus::kEngineBadArgument;
  }
  if (Item == nullptr || Session == nullptr || Session->Globals == nullptr || State == nullptr) {
    return nnstatus::kItemNotConnected;
  }
  WikiCall call(this, server, database, view, options);
  return call.Run(!Empty(result));
}
