// The columns of a JSON or CSV export: the field-list language, the names
// collected from documents when there is no field list, and the typing of
// columns from the items of a document.
//
// The parser works on a copy of the caller's text and never reads past its
// end: unbalanced quotes and brackets simply run to the end of the entry.
#include "NurvoCollection.h"

#include "session/chunk_type_names.h"
#include "session/lookup_tables.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The ceiling for the length given with a T or S option; a larger number is lowered to it, so
// "T99999" gives 65341.
constexpr DWORD kMaxLengthLimit = 65341;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '$' || c == '_';
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A title as the format allows it as a member name or column title.
std::string SafeTitle(const std::string& title, bool json) {
  std::string out;
  // The first character is replaced, not prefixed: "2nd" becomes "$nd" in CSV, while JSON keeps
  // the digit. Later characters that do not fit become '_', and a '[' or '{' after the first
  // position ends the title, so "First Name[x]" gives "First_Name".
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (i == 0) {
      const bool ok =
          json ? IsWordChar(c)
               : (c == '!' || (IsWordChar(c) && std::isdigit(static_cast<unsigned char>(c)) == 0));
      out += ok ? c : '$';
      continue;
    }
    if (c == '[' || c == '{') break;
    out += (IsWordChar(c) || (!json && c == '!')) ? c : '_';
  }
  if (json && !out.empty() && IsNameNotInList(out.c_str()) == 0) out.insert(0, 1, '_');
  return out;
}

// Option letters after '{' at text[at]; returns the index after them (past
// '}' when there is one within the entry).
std::size_t ReadOptionLetters(const std::string& text, std::size_t at, ExportColumn* column) {
  // At most three letters are read, and the digits after T or S do not count towards them. An
  // unknown letter uses up one of the three without setting anything.
  int letters = 0;
  while (at < text.size() && text[at] != '}' && text[at] != ',' && letters < 3) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    ++at;
    ++letters;
    if (c == 'B')
      column->Flags |= kColumnBoolean;
    else if (c == 'M')
      column->Flags |= kColumnMime;
    else if (c == 'N')
      column->Flags |= kColumnNumber;
    else if (c == 'T' || c == 'S') {
      unsigned long n = 0;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        // The number stops growing once it reaches a million, so a long run of digits is consumed
        // without overflow.
        if (n < 1000000) n = n * 10 + static_cast<unsigned long>(text[at] - '0');
        ++at;
      }
      // Set even when no digits follow the letter; MaxLength is then 0.
      column->Flags |= kColumnLimited;
      column->MaxLength = static_cast<DWORD>(n >= kMaxLengthLimit + 1 ? kMaxLengthLimit : n);
    }
  }
  while (at < text.size() && text[at] != '}' && text[at] != ',') ++at;
  // Only '}' is passed. A ',' is left for the caller, where it ends the entry even if the brace
  // was never closed.
  if (at < text.size() && text[at] == '}') ++at;
  return at;
}

// Splits the chunk part of an item entry (the text between '[' and its
// closing ']') into definition, property and filter, and flags the column.
void ReadChunkPart(const std::string& part, ExportColumn* column) {
  std::string chunk = part, filter;
  std::size_t colon = chunk.find(':');
  char marker = 0;
  std::size_t mark = std::string::npos;
  // The markers are tried in this order, not by position: "A%B#C" splits at '#' into "A%B" and
  // "C". A marker behind the first ':' belongs to the filter, so "Text:$5" has definition "Text"
  // and filter "$5".
  for (const char m : {'#', '$', '%'}) {
    mark = chunk.find(m);
    if (mark != std::string::npos && (colon == std::string::npos || mark < colon)) {
      marker = m;
      break;
    }
    mark = std::string::npos;
  }
  std::string definition, property;
  if (marker != 0) {
    definition = chunk.substr(0, mark);
    // For "Table 1%Rows:abc" the definition is "Table 1", the property "Rows" and the filter
    // "abc".
    property = chunk.substr(mark + 1);
    // A ':' after the property's first character starts the filter.
    const std::size_t c = property.size() > 1 ? property.find(':', 1) : std::string::npos;
    if (c != std::string::npos) {
      filter = property.substr(c + 1);
      property.resize(c);
    }
  } else {
    if (colon != std::string::npos) {
      filter = chunk.substr(colon + 1);
      chunk.resize(colon);
    }
    definition = chunk;
  }
  definition = Trim(definition);
  property = Trim(property);
  if (!filter.empty()) column->FilterText = filter;
  // A filter alone is kept, but the column gets no type flags, so its type can still be taken from
  // a document later.
  if (definition.empty() && property.empty()) return;
  // With these flags set, MarkRichTextItems passes the column over and the type chosen here
  // stands.
  column->Flags |= kColumnTyped | kColumnRichText;
  if (!definition.empty()) {
    column->ChunkDefinition = definition;
    column->Flags |= kColumnHasChunk;
  }
  if (property.empty()) return;
  column->ChunkProperty = property;
  // A property that names a chunk type asks for a count even when it was written with '%'.
  if (marker == '%' && ChunkTypeByName(property.c_str()) != 0) marker = '#';
  if (marker == '#')
    column->Flags |= kColumnCountProperty;
  else if (marker == '%')
    column->Flags |= kColumnHasProperty | kColumnNumericProperty;
  else
    column->Flags |= kColumnHasProperty;
}

// Compiles and starts a formula column; false when it does not compile.
bool StartFormula(const std::string& text, ExportColumn* column) {
  // Keeps the length within the WORD that the compile call takes.
  if (text.size() > 65000) return false;
  FORMULAHANDLE formula = NULLHANDLE;
  WORD length = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &formula,
                               &length, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR || formula == NULLHANDLE) return false;
  HCOMPUTE compute = 0;
  s = NSFComputeStart(0, OSLockObject(formula), &compute);
  // Unlocking and freeing come before the status is tested, so a failed start does not leak the
  // compiled formula.
  OSUnlockObject(formula);
  OSMemFree(formula);
  if (s != NOERROR) return false;
  // From here the column holds the running computation, and the table's destructor stops it.
  column->Formula = compute;
  return true;
}

// One entry of the list starting at text[at]: stores its column (when it
// yields one) and returns the index after the entry's comma.
std::size_t ParseEntry(const std::string& text, std::size_t at, bool json,
                      ExportColumnTable* table) {
  // Works in the first slot not yet counted, so the caller must have checked that Count is below
  // kMaxColumns.
  ExportColumn& column = table->Columns[table->Count];
  // The slot may hold leftovers: an entry such as "{N}" sets a flag but has no name, and returns
  // without being counted.
  column = ExportColumn{};
  const std::size_t n = text.size();
  std::string name, title;
  bool formula = false, special = false, hasTitle = false;
  // The mark needs something after it. A lone "!" or "#" takes the other branch and becomes an
  // ordinary item name.
  if ((text[at] == '!' || text[at] == '#') && at + 1 < n && text[at + 1] != ',') {
    special = true;
    int depth = 0;
    // Commas and '=' inside square brackets belong to the name. Outside them the last '=' before
    // the comma starts the title, whereas the other branch splits at the first.
    std::size_t end = at, equals = std::string::npos;
    for (; end < n; ++end) {
      const char c = text[end];
      if (c == '[')
        ++depth;
      else if (c == ']' && depth > 0)
        --depth;
      else if (c == ',' && depth == 0)
        break;
      else if (c == '=' && depth == 0)
        equals = end;
    }
    name = text.substr(at, (equals != std::string::npos ? equals : end) - at);
    if (equals != std::string::npos) {
      title = Trim(text.substr(equals + 1, end - equals - 1));
      hasTitle = true;
    }
    at = end < n ? end + 1 : n;
  } else {
    std::size_t i = at;
    while (i < n) {
      const char c = text[i];
      if (c == '"') {
        formula = true;
        name += c;
        ++i;
        while (i < n && text[i] != '"') name += text[i++];
        if (i < n) name += text[i++];
        continue;
      }
      if (c == '(' || c == '[') {
        const char close = c == '(' ? ')' : ']';
        if (c == '(') formula = true;
        // Counts only brackets of the kind that opened the part, so commas, '=' and operators
        // inside are copied as they stand: "@Left(a, 2)" stays one entry.
        int depth = 0;
        while (i < n) {
          const char d = text[i];
          name += d;
          ++i;
          if (d == c)
            ++depth;
          else if (d == close && --depth == 0)
            break;
        }
        continue;
      }
      if (c == ',' || c == '=') break;
      if (c == '{') {
        // The option letters set flags on the column and do not become part of the name.
        i = ReadOptionLetters(text, i + 1, &column);
        continue;
      }
      // An operator outside quotes and brackets is enough to make a formula: "Price*2" is one, and
      // so is a name with a hyphen such as "Sub-Total".
      if (c == '*' || c == '+' || c == '-' || c == '/') formula = true;
      name += c;
      ++i;
    }
    if (i < n && text[i] == '=') {
      // The title runs to the next comma, whatever brackets or quotes it contains.
      std::size_t end = text.find(',', i + 1);
      if (end == std::string::npos) end = n;
      title = Trim(text.substr(i + 1, end - i - 1));
      hasTitle = true;
      i = end;
    }
    at = i < n ? i + 1 : n;
  }
  name = Trim(name);
  // Nothing is counted, so the next entry reuses this slot.
  if (name.empty()) return at;
  const WORD index = table->Count;
  if (special) {
    column.ItemName = name;
    column.Flags |= kColumnSpecial;
    if (!hasTitle) title = name;
  } else if (formula) {
    if (!hasTitle) title = name;
    if (StartFormula(name, &column)) {
      char label[24];
      // Numbered by position in the whole table, not among the formulas: a formula in the third
      // column is "Formula3".
      std::snprintf(label, sizeof label, "Formula%u", index + 1u);
      column.ItemName = label;
    } else {
      // Kept in its place with no value, so later columns stay where the
      // caller put them.
      AddInLogMessageText(
          "LARIM: Export column formula '%s' does not compile; its values are empty", NOERROR,
          name.c_str());
      column.ItemName.clear();
    }
  } else {
    std::string item = name;
    const std::size_t open = name.find('[');
    if (open != std::string::npos) {
      item = name.substr(0, open);
      // The chunk part ends at its last ']' (an entry cut at ',' or '=' ends
      // right after it).
      std::size_t close = name.rfind(']');
      // Without a closing bracket the chunk part runs to the end of the name.
      if (close == std::string::npos || close < open) close = name.size();
      ReadChunkPart(name.substr(open + 1, close - open - 1), &column);
    }
    item = Trim(item);
    // Naming one '$' item in the list also lets CollectItemName take up '$' names it meets in
    // documents.
    if (!item.empty() && item[0] == '$') table->AllowDollarNames = 1;
    column.ItemName = item;
    if (!hasTitle) title = name;
  }
  const std::string safe = SafeTitle(title, json);
  // A title is stored only where it differs from the item name; otherwise AssignExportTitles
  // derives the output name from ItemName.
  if (safe != column.ItemName) {
    column.Title = safe;
    column.HasTitle = true;
  }
  // Counted last, so a column that memory failure leaves half built is not part of the table.
  ++table->Count;
  return at;
}

}  // namespace

ExportColumnTable::~ExportColumnTable() {
  // Only counted slots are visited; a handle of 0 means the column has no running formula.
  for (WORD i = 0; i < Count && i < kMaxColumns; ++i) {
    if (Columns[i].Formula != 0) NSFComputeStop(Columns[i].Formula);
  }
}

STATUS ParseExportFieldList(const char* fieldList, bool json, ExportColumnTable* table) {
  if (fieldList == nullptr) return NOERROR;
  try {
    const std::string text(fieldList);
    std::size_t at = 0;
    // Entries beyond the table's capacity are ignored and the result is still NOERROR.
    while (table->Count < ExportColumnTable::kMaxColumns) {
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at >= text.size()) break;
      // Empty entries make no column: "A,,B" gives two.
      if (text[at] == ',') {
        ++at;
        continue;
      }
      at = ParseEntry(text, at, json, table);
    }
  } catch (const std::bad_alloc&) {
    // Columns counted before memory ran out stay in the table, which still owns their formulas.
    return 263;
  }
  return NOERROR;
}

void AssignExportTitles(ExportColumnTable* table, bool json, const char* const* taken) {
  // Compares with case, against the null-terminated reserved list and the columns already named in
  // this pass; output names of later columns are not looked at.
  auto used = [&](const std::string& name, WORD before) {
    for (const char* const* t = taken; t != nullptr && *t != nullptr; ++t) {
      if (name == *t) return true;
    }
    for (WORD j = 0; j < before; ++j) {
      if (table->Columns[j].OutputName == name) return true;
    }
    return false;
  };
  for (WORD i = 0; i < table->Count; ++i) {
    ExportColumn& c = table->Columns[i];
    std::string base = c.HasTitle ? c.Title : SafeTitle(c.ItemName, json);
    if (base.empty()) base = json ? "$" : "$";
    std::string name = base;
    // Each suffix is added to the base, not to the last attempt: three columns titled "Name"
    // become "Name", "Name_2" and "Name_3". A number already in use is passed over.
    for (int k = 2; used(name, i); ++k) name = base + "_" + std::to_string(k);
    c.OutputName = name;
  }
}

STATUS CollectItemName(WORD /*spare*/, WORD /*itemFlags*/, char* name, WORD nameLength, void* value,
                       DWORD valueLength, void* context) {
  auto* table = static_cast<ExportColumnTable*>(context);
  if (table == nullptr || name == nullptr || nameLength == 0) return NOERROR;
  // A full table or an unwanted name returns NOERROR like a stored one; only a memory failure is
  // reported as an error.
  if (table->Count >= ExportColumnTable::kMaxColumns) return NOERROR;
  if (name[0] == '$' && table->AllowDollarNames == 0) return NOERROR;
  WORD type = 0;
  // The value begins with its type word. It is copied out because the pointer need not be aligned
  // for a WORD.
  if (value != nullptr && valueLength >= sizeof(WORD)) std::memcpy(&type, value, sizeof type);
  WORD at = 0;
  for (; at < table->Count; ++at) {
    const std::string& have = table->Columns[at].ItemName;
    // The name comes with a length, so only that many characters are compared. A result of 0 can
    // also mean that the stored name is longer, which is why the size is tested too. Stopping at
    // the first greater name relies on the table being in order without case, as the insertion
    // below keeps it.
    const int cmp = strncasecmp(have.c_str(), name, nameLength);
    if (cmp == 0 && have.size() == nameLength) return NOERROR;  // the same name
    if (cmp == 0) continue;  // longer: a later name may still be equal
    if (cmp > 0) break;
  }
  try {
    ExportColumn column;
    column.ItemName.assign(name, nameLength);
    // A value of two bytes or fewer holds nothing beyond its type word. Such a column stays
    // untyped, so a later document can still decide.
    if (valueLength > 2) column.Flags |= kColumnTyped;
    if (type == TYPE_COMPOSITE || type == TYPE_MIME_PART) column.Flags |= kColumnRichText;
    // Shifts from the end down so that no column is overwritten before it has moved. With Count 5
    // and at 2, slot 4 goes to 5, 3 to 4 and 2 to 3, leaving slot 2 for the new column.
    for (WORD j = table->Count; j > at; --j) table->Columns[j] = std::move(table->Columns[j - 1]);
    table->Columns[at] = std::move(column);
    ++table->Count;
  } catch (const std::bad_alloc&) {
    return 263;
  }
  return NOERROR;
}

STATUS MarkRichTextItems(NOTEHANDLE note, ExportColumnTable* table) {
  for (WORD i = 0; i < table->Count; ++i) {
    ExportColumn& c = table->Columns[i];
    // Columns already typed are not asked about again, so the first document that holds an item
    // settles its type. An empty name belongs to a formula that did not compile.
    if ((c.Flags & (kColumnTyped | kColumnRichText)) != 0 || c.ItemName.empty() || c.Formula != 0)
      continue;
    if ((c.Flags & kColumnSpecial) != 0) continue;
    WORD type = 0;
    if (NSFItemInfo(note, c.ItemName.c_str(), static_cast<WORD>(c.ItemName.size()), nullptr, &type,
                    nullptr, nullptr) != NOERROR ||
        type == 0) {
      // The document lacks the item or gives no type; the column stays open for the next document.
      continue;
    }
    c.Flags |= kColumnTyped;
    if (type == TYPE_COMPOSITE || type == TYPE_MIME_PART) c.Flags |= kColumnRichText;
  }
  return NOERROR;
}
