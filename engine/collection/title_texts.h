// The texts of titles and categories: how one is computed on a document
// (prepared formula, named item, the fallbacks of a title) and how it is
// cut and converted into its 64-byte field.
#pragma once

#include "nnotes/formula.h"
#include "nnotes/global.h"

#include <string>

class LSXLsiSession;

// A title or category source text: a formula when it holds a double
// quote, "@" or "(", else the name of an item.
bool IsFormulaText(const std::string& source);

// A formula compiled and started for evaluation on many documents.
class PreparedFormula {
 public:
  PreparedFormula() = default;
  ~PreparedFormula();
  PreparedFormula(const PreparedFormula&) = delete;
  PreparedFormula& operator=(const PreparedFormula&) = delete;
  // Compiles and starts text; the status of the compiler or the start.
  STATUS Prepare(const std::string& text);
  bool Ready() const { return compute_ != NULLHANDLE; }
  // The value on note as text: a text with outer NUL bytes dropped and
  // inner ones as blanks, lists joined by ";", numbers "%g", times in the
  // platform's text form; other types and failures give "".
  std::string Evaluate(NOTEHANDLE note) const;

 private:
  HCOMPUTE compute_ = NULLHANDLE;
};

// How converted texts are written: HTML text with entities (charset 0),
// or translated into a platform character set.
struct TitleConversion {
  WORD Charset = 0;
};

// Cuts LMBCS text to 63 bytes on a character boundary and converts it,
// keeping at most 62 bytes: HTML text is shortened, never leaving half an
// entity ("&...;"); a translation is made of fewer whole characters until
// it fits. Writes it with its terminator into field (64 bytes).
void StoreTitleText(LSXLsiSession* session, const TitleConversion& conversion, const std::string& lmbcs,
                    char* field);
