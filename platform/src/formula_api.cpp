// The exported formula calls: compile, decompile, compute start, evaluate
// and stop, and the packing of typed results into memory blocks.
//
// Compiled form (canonical form: packed, little-endian):
//   offset 0  4 bytes  marker "NNF1"
//   offset 4  WORD     n, the source length in bytes
//   offset 6  n bytes  the source text
// Anything after the n bytes (a pad byte of a stored copy) is not read.
//
// Result block (packed, little-endian like the stored values it mirrors):
//   TYPE_TEXT         WORD type, the text
//   TYPE_TEXT_LIST    WORD type, WORD count, count WORD lengths, the texts
//   TYPE_NUMBER       WORD type, NUMBER
//   TYPE_NUMBER_RANGE WORD type, WORD count, WORD 0, count NUMBERs
//   TYPE_TIME         WORD type, TIMEDATE
//   TYPE_TIME_RANGE   WORD type, WORD count, WORD 0, count TIMEDATEs
#include "nnotes/formula.h"

#include "formula_internal.h"
#include "nnotes/handles.h"
#include "nnotes/itemvalue.h"
#include "nnotes/osmem.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The array has no terminating zero, so it must be used together with kMarkerSize and not as a C
// string.
constexpr char kMarker[4] = {'N', 'N', 'F', '1'};
constexpr std::size_t kMarkerSize = sizeof kMarker;

// What a compute handle stands for: the parsed program alone. Variables and field values live in
// the Evaluator, so one handle can be evaluated repeatedly without values carrying over in it.
struct Compute {
  nn::formula::Program program;
};

// Stores the low byte first whatever the host order or alignment: 0x0102 becomes 02 01.
// ReadCompiled puts the bytes together the same way.
void PutWord(BYTE* p, WORD w) {
  p[0] = static_cast<BYTE>(w & 0xFF);
  p[1] = static_cast<BYTE>(w >> 8);
}

// Lets callers pass null for results they don't want. T is deduced from both arguments, so a plain
// 0 for a WORD needs the explicit Set<WORD>.
template <class T>
void Set(T* out, T value) {
  if (out != nullptr) *out = value;
}

// Copies bytes into a new memory block of `size` bytes (zero-filled past
// the copied bytes).
STATUS NewBlock(const std::string& bytes, std::size_t size, DHANDLE* out) {
  // The size must be at least bytes.size(), because all the bytes are copied below. On failure
  // *out is not touched; on success the caller owns the block.
  DHANDLE h = NULLHANDLE;
  STATUS st = OSMemAlloc(0, static_cast<DWORD>(size), &h);
  if (st != NOERROR) return st;
  auto* p = static_cast<BYTE*>(OSLockObject(h));
  std::memset(p, 0, size);
  std::memcpy(p, bytes.data(), bytes.size());
  OSUnlockObject(h);
  *out = h;
  return NOERROR;
}

} // namespace

namespace nn {

// Counts only the list that belongs to the current kind; the other two vectors are not consulted.
std::size_t FormulaValue::Size() const {
  switch (kind) {
    case Kind::Text: return texts.size();
    case Kind::Number: return numbers.size();
    case Kind::Time: return times.size();
  }
  return 0;
}

// Sets no kind, unlike the two factories below, so it depends on a new FormulaValue starting out
// as Kind::Text.
FormulaValue FormulaValue::Text(std::string text) {
  FormulaValue v;
  v.texts.push_back(std::move(text));
  return v;
}

FormulaValue FormulaValue::Number(NUMBER number) {
  FormulaValue v;
  v.kind = Kind::Number;
  v.numbers.push_back(number);
  return v;
}

FormulaValue FormulaValue::Time(TIMEDATE time) {
  FormulaValue v;
  v.kind = Kind::Time;
  v.times.push_back(time);
  return v;
}

FormulaNote::~FormulaNote() = default;

// Encodes the value, puts the type word in front and copies both into a new block. The text "abc"
// gives 3 data bytes, a 5-byte block and a returned length of 5. The handle is cleared first, so
// it stays null on each later failure.
STATUS PackFormulaValue(const FormulaValue& value, DHANDLE* rethResult, WORD* retLength) {
  if (rethResult == nullptr) return nnstatus::kBadArgument;
  *rethResult = NULLHANDLE;
  try {
    WORD type = 0;
    std::vector<BYTE> data;
    STATUS st = formula::EncodeValue(value, &type, &data);
    if (st != NOERROR) return st;
    // The returned length is a WORD that includes the two type bytes, so at most 65533 bytes of
    // data fit.
    if (data.size() > 0xFFFF - sizeof type) return nnstatus::kFormulaResultTooLarge;
    std::string bytes(reinterpret_cast<const char*>(&type), sizeof type);
    bytes.append(data.begin(), data.end());
    st = NewBlock(bytes, bytes.size(), rethResult);
    if (st == NOERROR) Set(retLength, static_cast<WORD>(bytes.size()));
    return st;
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  }
}

// Runs the program with a new Evaluator and turns the exceptions used inside the evaluator into
// status codes at this boundary. When a run fails midway, the result may be partly filled, and
// fields already written to the note are not rolled back here.
STATUS EvaluateFormula(HCOMPUTE hCompute, FormulaNote* note, FormulaResult* result) {
  if (result == nullptr) return nnstatus::kBadArgument;
  STATUS st = NOERROR;
  auto compute = LookupHandleAs<Compute>(hCompute, HandleKind::Compute, &st);
  if (compute == nullptr) return st;
  try {
    formula::Evaluator ev(note);
    ev.Run(compute->program, result);
    return NOERROR;
  } catch (const formula::EvalError& e) {
    return e.status;
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  } catch (const std::exception&) {
    return nnstatus::kGeneralFailure;
  }
}

} // namespace nn

namespace nn::formula {

// The element count chooses the stored type: one number gives TYPE_NUMBER, while two, or none,
// give TYPE_NUMBER_RANGE. Text and time follow the same rule. The output is meaningful only when
// NOERROR is returned.
STATUS EncodeValue(const FormulaValue& value, WORD* type, std::vector<BYTE>* data) {
  std::size_t n = value.Size();
  switch (value.kind) {
    case FormulaValue::Kind::Text:
      if (n == 1) {
        *type = TYPE_TEXT;
        data->assign(value.texts[0].begin(), value.texts[0].end());
        return NOERROR;
      }
      *type = TYPE_TEXT_LIST;
      return EncodeTextList(value.texts, data) ? NOERROR : nnstatus::kFormulaResultTooLarge;
    case FormulaValue::Kind::Number:
      *type = n == 1 ? TYPE_NUMBER : TYPE_NUMBER_RANGE;
      *data = n == 1 ? EncodeNumber(value.numbers[0]) : EncodeNumbers(value.numbers);
      break;
    case FormulaValue::Kind::Time:
      *type = n == 1 ? TYPE_TIME : TYPE_TIME_RANGE;
      *data = n == 1 ? EncodeTime(value.times[0]) : EncodeTimes(value.times);
      break;
  }
  // The list forms keep their count in a WORD, so a larger number or time list is refused even
  // though it has just been encoded.
  return n > 0xFFFF ? nnstatus::kFormulaResultTooLarge : NOERROR;
}

// Checks the header and returns a view into the caller's buffer, without a copy, so the buffer
// must outlive the view. A limit of 0 means the size is unknown; then the length in the header is
// all that bounds the text. A wrong marker is reported as foreign, a bad length as corrupt.
STATUS ReadCompiled(const void* compiled, std::size_t limit, std::string_view* source) {
  if (compiled == nullptr) return nnstatus::kBadArgument;
  const auto* p = static_cast<const BYTE*>(compiled);
  // Byte by byte, so a short foreign buffer ends at its first mismatch.
  for (std::size_t i = 0; i < kMarkerSize; ++i) {
    if ((limit != 0 && i >= limit) || p[i] != static_cast<BYTE>(kMarker[i])) {
      return nnstatus::kFormulaForeign;
    }
  }
  // Must come before the two length bytes are read, and it also keeps the subtraction below from
  // wrapping round.
  if (limit != 0 && limit < FORMULA_HEADER_SIZE) return nnstatus::kFormulaCorrupt;
  // Low byte first: bytes 05 01 give 5 + 256 = 261.
  std::size_t n = static_cast<std::size_t>(p[4]) | (static_cast<std::size_t>(p[5]) << 8);
  // With a 6-byte header, a limit of 15 leaves room for 9 bytes of text, so n = 10 is refused. A
  // smaller n is accepted, which allows for padding.
  if (n > MAXFORMULATEXT || (limit != 0 && n > limit - FORMULA_HEADER_SIZE)) {
    return nnstatus::kFormulaCorrupt;
  }
  *source = std::string_view(reinterpret_cast<const char*>(p + FORMULA_HEADER_SIZE), n);
  return NOERROR;
}

} // namespace nn::formula

STATUS NSFFormulaCompile(const char* name, WORD nameLength, const char* formulaText, WORD textLength,
                         FORMULAHANDLE* rethFormula, WORD* retFormulaLength, STATUS* retCompileError,
                         WORD* retCompileErrorLine, WORD* retCompileErrorColumn,
                         WORD* retCompileErrorOffset, WORD* retCompileErrorLength) {
  // The error results are reset before the argument checks, so they hold defined values even on an
  // early return.
  Set(retCompileError, NOERROR);
  Set<WORD>(retCompileErrorLine, 0);
  Set<WORD>(retCompileErrorColumn, 0);
  Set<WORD>(retCompileErrorOffset, 0);
  Set<WORD>(retCompileErrorLength, 0);
  if (rethFormula == nullptr || (formulaText == nullptr && textLength != 0)) return nnstatus::kBadArgument;
  *rethFormula = NULLHANDLE;
  if (textLength > MAXFORMULATEXT) return nnstatus::kBadArgument;
  std::string_view text(formulaText == nullptr ? "" : formulaText, textLength);
  try {
    nn::formula::Program program;
    nn::formula::CompileError error;
    if (nn::formula::Parse(text, &program, &error) != NOERROR) {
      // Line and column count from 1, the offset from 0. For an error at offset 3 in "a", newline,
      // "b+", the newline is at 1, so the line is 2 and the column 3 - 1 = 2. On the first line
      // the column is simply the offset plus 1.
      std::string_view before = text.substr(0, error.offset);
      std::size_t lineStart = before.rfind('\n');
      std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
      std::size_t column = lineStart == std::string_view::npos ? error.offset + 1 : error.offset - lineStart;
      Set(retCompileError, error.status);
      Set(retCompileErrorLine, static_cast<WORD>(line));
      Set(retCompileErrorColumn, static_cast<WORD>(column));
      Set(retCompileErrorOffset, static_cast<WORD>(error.offset));
      Set(retCompileErrorLength, static_cast<WORD>(error.length));
      return error.status;
    }
    std::string bytes(kMarker, kMarkerSize);
    // Growing the string to the header size opens the two bytes that PutWord then fills. A 5-byte
    // source gives 05 00 there and a block of 11 bytes.
    bytes.resize(FORMULA_HEADER_SIZE);
    PutWord(reinterpret_cast<BYTE*>(&bytes[kMarkerSize]), textLength);
    bytes.append(text);
    STATUS st = NewBlock(bytes, bytes.size(), rethFormula);
    if (st == NOERROR) Set(retFormulaLength, static_cast<WORD>(bytes.size()));
    return st;
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  } catch (const std::exception&) {
    return nnstatus::kGeneralFailure;
  }
}

STATUS NSFFormulaDecompile(const void* compiled, BOOL selectionFormula, DHANDLE* rethText,
                           WORD* retTextLength) {
  if (rethText == nullptr) return nnstatus::kBadArgument;
  *rethText = NULLHANDLE;
  std::string_view source;
  // The limit of 0 means the caller must pass a complete compiled formula, since its size can't be
  // checked here.
  STATUS st = nn::formula::ReadCompiled(compiled, 0, &source);
  if (st != NOERROR) return st;
  try {
    // The extra byte stays zero in NewBlock and ends the text as a C string. The returned length
    // does not count it.
    st = NewBlock(std::string(source), source.size() + 1, rethText);
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  }
  if (st == NOERROR) Set(retTextLength, static_cast<WORD>(source.size()));
  return st;
}

STATUS NSFFormulaGetSize(FORMULAHANDLE hFormula, WORD* retLength) {
  if (retLength == nullptr) return nnstatus::kBadArgument;
  DWORD size = 0;
  STATUS st = OSMemGetSize(hFormula, &size);
  if (st != NOERROR) return st;
  const void* p = OSLockObject(hFormula);
  std::string_view source;
  st = nn::formula::ReadCompiled(p, size, &source);
  OSUnlockObject(hFormula);
  // Computed from the header and not from the block size, so bytes after the source are not
  // counted. Only the size of the view is used, as the block is already unlocked.
  if (st == NOERROR) *retLength = static_cast<WORD>(FORMULA_HEADER_SIZE + source.size());
  return st;
}

STATUS NSFComputeStart(WORD flags, const void* compiled, HCOMPUTE* rethCompute) {
  if (rethCompute == nullptr) return nnstatus::kBadArgument;
  *rethCompute = NULLHANDLE;
  std::string_view source;
  STATUS st = nn::formula::ReadCompiled(compiled, 0, &source);
  if (st != NOERROR) return st;
  try {
    auto compute = std::make_shared<Compute>();
    nn::formula::CompileError error;
    // A stored formula that no longer parses was not written by us intact.
    if (nn::formula::Parse(source, &compute->program, &error) != NOERROR) return nnstatus::kFormulaCorrupt;
    // The handle keeps the program until NSFComputeStop releases it. Its kind must match the one
    // EvaluateFormula looks up.
    return nn::RegisterHandle(nn::HandleKind::Compute, compute, rethCompute);
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  } catch (const std::exception&) {
    return nnstatus::kGeneralFailure;
  }
}

STATUS NSFComputeStop(HCOMPUTE hCompute) { return nn::ReleaseHandle(hCompute, nn::HandleKind::Compute); }
