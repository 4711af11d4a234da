// The parser's settings, its option table with the name hash, the derived
// settings, and the rest of its per-thread state: report totals, the error
// stream and the input file of the file entry.
//
// Each thread keeps its own copy of everything here (the router calls the
// hook on several threads at once); within a thread the values persist from
// one parse to the next exactly as the parse entries leave them. The tag,
// attribute and entity dictionaries are shared, read-only tables
// (tag_dictionary.h, entity_table.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

// Settings in option-table order, then the two without a row.
enum ParserOptionId : int {
  OptIndentSpaces,
  OptWrap,
  OptWrapAttributes,
  OptWrapScriptLiterals,
  OptWrapSections,
  OptWrapAsp,
  OptWrapJste,
  OptWrapPhp,
  OptLiteralAttributes,
  OptTabSize,
  OptMarkup,
  OptQuiet,
  OptCleanedUpMark,
  OptIndent,
  OptIndentAttributes,
  OptHideEndtags,
  OptInputXml,
  OptOutputXml,
  OptOutputXhtml,
  OptAddXmlPi,
  OptAddXmlDecl,
  OptAssumeXmlProcins,
  OptRaw,
  OptUppercaseTags,
  OptUppercaseAttributes,
  OptClean,
  OptLogicalEmphasis,
  OptWord2000,
  OptDropEmptyParas,
  OptDropFontTags,
  OptEncloseText,
  OptEncloseBlockText,
  OptAltText,
  OptAddXmlSpace,
  OptFixBadComments,
  OptSplit,
  OptBreakBeforeBr,
  OptNumericEntities,
  OptQuoteMarks,
  OptQuoteNbsp,
  OptQuoteAmpersand,
  OptWriteBack,
  OptKeepTime,
  OptShowWarnings,
  OptErrorFile,
  OptSlideStyle,
  OptNewInlineTags,
  OptNewBlocklevelTags,
  OptNewEmptyTags,
  OptNewPreTags,
  OptCharEncoding,
  OptDoctype,
  OptFixBackslash,
  OptGnuEmacs,
  OptSmartIndent,   // no table row
  OptDoctypeMode,   // no table row; 1 = automatic
  kParserOptionCount
};

// Rows of the option table.
constexpr int kOptionRowCount = 54;
// Chains of the option-name hash.
constexpr int kOptionBucketCount = 137;

// How a row's value would be read from text (no caller reads values).
enum class OptionKind : std::uint8_t { Int, Bool, Inverse, Indent, Text, Tags, Encoding, Doctype };

struct OptionRow {
  const char* name;
  ParserOptionId option;
  OptionKind kind;
};
// The 54 rows in table order.
const std::array<OptionRow, kOptionRowCount>& OptionTable();

struct ParserOptionEntry {
  char* name;  // owned copy
  ParserOptionId option;
  OptionKind kind;
  ParserOptionEntry* next;
};

// Character encodings of input and output.
enum ParserEncoding : std::int32_t {
  EncodingRaw = 0,
  EncodingAscii = 1,
  EncodingLatin1 = 2,
  EncodingUtf8 = 3,
  EncodingIso2022 = 4,
  EncodingMac = 5,
};

struct ParserThreadState {
  std::array<std::int64_t, kParserOptionCount> number;  // ints, flags, encodings
  std::array<char*, kParserOptionCount> text;           // text kinds; owned
  std::uint32_t warningTotal;  // counts of the last parse
  std::uint32_t errorTotal;
  std::FILE* errorStream;  // reports are never printed: always null
  std::FILE* inputFile;    // the file the file entry opened, or null
  std::array<ParserOptionEntry*, kOptionBucketCount> optionHash;
  bool optionHashBuilt;
};

// The calling thread's state.
ParserThreadState& ParserState();
inline std::int64_t ParserOption(ParserOptionId id) { return ParserState().number[id]; }
inline void SetParserOption(ParserOptionId id, std::int64_t value) { ParserState().number[id] = value; }
inline const char* ParserOptionText(ParserOptionId id) { return ParserState().text[id]; }

// Bucket of a name in the option hash: h = h * 31 + upper-case(c).
int OptionHashBucket(const char* name);
// Builds the option hash of the calling thread the first time it is called.
void LoadSettingsTable();
// Frees the hash entries and the text settings; the hash is not built again.
void ReleaseConfigTable();
// The entry of a name in the hash (as the table names it), or null.
const ParserOptionEntry* FindParserOption(const char* name);

// Puts every number setting of the calling thread back to its default
// (tests start each case from the same settings).
void RestoreDefaultParserSettings();

// Derives the dependent settings (enclose-text, indent, wrap 0, and what
// XHTML or XML input and output imply).
void DeriveParserSettings();

// Makes the shared dictionaries ready (built once per process) and the
// calling thread's option hash.
void LoadParserTables();
// Frees the calling thread's own tables; the shared dictionaries stay, so a
// tree kept by another parse never points at freed rows.
void ReleaseParserTables();
