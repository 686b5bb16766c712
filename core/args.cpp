/*
 * Checks and converts the arguments that scripts pass to native functions, and reads fields from
 * option tables, raising a VM error on bad input. Values come from VM stack indexes: numbers,
 * percent strings, object ids, layer names, four-number matrices, names and file names. Every
 * option-table reader goes through ReadField, which pushes the field, hands its stack index to a
 * per-type lambda, and then pops it. Before raising, failures record the argument position or key
 * with SetErrorNumber and SetErrorString. The SetField helpers fill a result table that the caller
 * has left on top of the stack.
 */
#include "core/args.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/support.h"
#include "core/error_table.h"
#include "core/errors.h"
#include "core/eventqueue.h"
#include "core/layer_system.h"
#include "core/player_state.h"
#include "core/vfile.h"

namespace qv {

namespace {

// Largest byte count CheckObjectSize accepts, 2^31 - 1.
constexpr int64_t kMaxObjectBytes = 0x7FFFFFFF;

// The leading number of a text by strtod's rules, in the "C" locale whatever the process's
// locale is. Returns the end of the number, or null when there is none.
const char* ScanLeadingNumber(const char* text, double* value) {
  // Built once, on the first call, and kept for the process, so "1.5" still parses when the
  // process locale expects a comma as decimal mark.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  *value = strtod_l(text, &end, cLocale);
  // strtod leaves end at text when nothing converts, so "abc" gives null, while "50%" returns a
  // pointer to the '%'.
  return end == text ? nullptr : end;
}

// How a percentage failure names its argument.
struct ErrorTarget {
  int index;        // stored as numeric argument
  const char* key;  // stored as text argument when not null
  // Called before raising, so the error message can name the argument position and, for option
  // tables, the key.
  void Store() const {
    SetErrorNumber(index);
    if (key != nullptr) SetErrorString(key);
  }
};

// Nil and numbers go straight to VmCheckNumber. A string such as "12.5" yields 12.5. "50%" with
// reference 200 yields 100. With reference 0 it yields 0.5 and sets *percent to 1.
double NumberOrPercent(qvScriptState* L, int index, int32_t reference, int allowOver100,
                       int* percent, const ErrorTarget& target) {
  if (percent != nullptr) *percent = 0;
  int32_t type = VmType(L, index);
  if (type == kTypeNil || type == kTypeNumber) return VmCheckNumber(L, index);
  // Stored before the type check, so both the type error and the format errors name the argument.
  target.Store();
  if (type != kTypeString) VmRaiseError(L, ERR_STRORNUM);
  double value;
  const char* end = ScanLeadingNumber(VmToString(L, index), &value);
  if (end == nullptr) VmRaiseError(L, ERR_PERCENTFORMAT);
  if (*end != '%') return value;
  // The !(value >= 0) test also rejects NaN, so a string like "nan%" fails along with negatives.
  if (!(value >= 0) || (value > 100 && !allowOver100)) VmRaiseError(L, ERR_PERCENTFORMAT);
  if (reference != 0) return value * reference / 100;
  if (percent != nullptr) *percent = 1;
  return value / 100;
}

// The option-table reader convention: pushes table[key], hands its index to `read` when it is
// not Nil, pops it.
template <typename Read>
int ReadField(qvScriptState* L, int table, const char* key, int* found, Read read) {
  // When the field is absent, read is not called and *found is left untouched, so callers must
  // clear it first.
  if (!VmGetFieldOrNone(L, table, key)) return 0;
  read(VmGetTop(L));
  // Pops the field, so the table's index stays valid for the next reader call.
  VmSetTop(L, -2);
  if (found != nullptr) *found = 1;
  return 1;
}

// Marked noreturn so the lambdas that call it, as in the layer switch's default case, need no
// value after it.
[[noreturn]] void RaiseWithKey(qvScriptState* L, const char* key, int32_t code) {
  SetErrorString(key);
  VmRaiseError(L, code);
}

bool IsConstantNameChar(unsigned char c) {
  return IsAlnumChar(c) || c == '_' || c == '$' || c == '!';
}

}  // namespace

// With min and max both 0, any argument is too many. Otherwise a max of 0 means no upper bound, so
// (1, 0) accepts one or more arguments.
qvScriptState* CheckArgCount(qvScriptState* L, int min, int max) {
  int n = VmGetTop(L);
  if (min == 0 && max == 0 && n > 0) VmRaiseError(L, ERR_TOOMANYARGS);
  if (n < min) VmRaiseError(L, ERR_MISSINGPARAMTR);
  if (max > 0 && n > max) VmRaiseError(L, ERR_TOOMANYARGS);
  return L;
}

// A light userdata becomes a handle with number 0; anything else must be an integer and gets a
// null handle.
qvObjectId CheckObjectId(qvScriptState* L, int index) {
  if (VmType(L, index) == kTypeLightUserdata) return {0, VmToUserdata(L, index)};
  return {VmCheckInt(L, index), nullptr};
}

// Nil requests an automatic id, returned as {0, 1}.
qvOptionalId OptObjectId(qvScriptState* L, int index) {
  if (VmType(L, index) == kTypeNil) return {0, 1};
  return {VmCheckInt(L, index), 0};
}

// Returns how many values it pushed, 0 or 1, so callers can use it as their result count.
int PushNewObjectId(qvScriptState* L, qvOptionalId id, void* record) {
  if (!id.automatic) return 0;
  VmPushLightUserdata(L, record);
  return 1;
}

double GetNumberOrPercent(qvScriptState* L, int index, int32_t reference, int allowOver100,
                          int* percent) {
  return NumberOrPercent(L, index, reference, allowOver100, percent, {index, nullptr});
}

// A constant whose value is text is refused with ERR_WRONGUSAGE, because this caller wants only a
// number.
int32_t LookupConstant(qvScriptState* L, const char* text, double* value, int* consumed) {
  const char* string = nullptr;
  int32_t code = LookupConstantValue(L, text, &string, value, consumed);
  if (code == 0 && string != nullptr) return ERR_WRONGUSAGE;
  return code;
}

int32_t LookupConstantValue(qvScriptState* L, const char* text, const char** string, double* value,
                            int* consumed) {
  // The text must start with '#', and the first name character must be a letter or '_'.
  if (text[0] != '#') return ERR_WRONGUSAGE;
  unsigned char first = static_cast<unsigned char>(text[1]);
  if (!IsLetterChar(ToLowerChar(first)) && first != '_') return ERR_SYNTAXERROR;
  char name[kConstantNameLimit + 1];
  size_t n = 0;
  // The name stops at the first character that is not allowed, or silently at kConstantNameLimit.
  // "#abc+1" reads "abc", and consumed becomes 4 because it counts the '#'.
  while (n < kConstantNameLimit && IsConstantNameChar(static_cast<unsigned char>(text[1 + n]))) {
    name[n] = text[1 + n];
    ++n;
  }
  name[n] = '\0';
  *string = nullptr;
  double number = 0;
  if (!VmGetConstant(L, name, string, &number)) return ERR_FINDCST;
  *value = number;
  if (consumed != nullptr) *consumed = int(n) + 1;
  return 0;
}

// ---- filling tables ----

void SetFieldNumber(qvScriptState* L, const char* key, double value) {
  // Expects the table on top; once key and value are pushed, it sits at -3.
  VmPushString(L, key);
  VmPushNumber(L, value);
  VmSetTable(L, -3);
}

void SetFieldInt(qvScriptState* L, const char* key, int32_t value) {
  SetFieldNumber(L, key, value);
}

void SetFieldString(qvScriptState* L, const char* key, const char* value) {
  VmPushString(L, key);
  VmPushString(L, value);
  VmSetTable(L, -3);
}

// Writes the same two forms that CheckObjectId reads: a plain number when there is no handle,
// otherwise a light userdata.
void SetFieldObjectId(qvScriptState* L, const char* key, qvObjectId id) {
  if (id.handle == nullptr) {
    SetFieldNumber(L, key, id.number);
    return;
  }
  VmPushString(L, key);
  VmPushLightUserdata(L, id.handle);
  VmSetTable(L, -3);
}

// ---- option-table readers ----

int GetFieldInt(qvScriptState* L, int table, const char* key, int32_t* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) { *out = VmCheckIntField(L, v, key); });
}

int GetFieldUInt(qvScriptState* L, int table, const char* key, uint32_t* out, int* found) {
  return ReadField(L, table, key, found,
                   [&](int v) { *out = static_cast<uint32_t>(VmCheckIntField(L, v, key)); });
}

int GetFieldNumber(qvScriptState* L, int table, const char* key, double* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) { *out = VmCheckNumberField(L, v, key); });
}

// A boolean is taken as it is; any other value must be a number and counts as true when nonzero.
int GetFieldFlag(qvScriptState* L, int table, const char* key, bool* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    *out = VmType(L, v) == kTypeBoolean ? VmToBoolean(L, v) != 0
                                        : VmCheckNumberField(L, v, key) != 0;
  });
}

int GetFieldString(qvScriptState* L, int table, const char* key, char* out, size_t size,
                   int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    size_t len = 0;
    const char* s = VmCheckStringField(L, v, key, &len);
    // With size 0 nothing is written. Longer strings are cut to size - 1 plus a NUL, so "hello"
    // with size 4 becomes "hel".
    if (size == 0) return;
    if (len >= size) len = size - 1;
    std::memcpy(out, s, len);
    out[len] = '\0';
  });
}

int GetFieldName(qvScriptState* L, int table, const char* key, char* out, size_t size, int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    const char* s = CheckNameField(L, v, key);
    if (size == 0) return;
    // strlen is enough here, since CheckNameField has already refused embedded NULs.
    size_t len = std::min(std::strlen(s), size - 1);
    std::memcpy(out, s, len);
    out[len] = '\0';
  });
}

int GetFieldObjectId(qvScriptState* L, int table, const char* key, qvObjectId* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    if (VmType(L, v) == kTypeLightUserdata)
      *out = {0, VmToUserdata(L, v)};
    else
      *out = {VmCheckIntField(L, v, key), nullptr};
  });
}

int GetFieldLayer(qvScriptState* L, int table, const char* key, int32_t* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    switch (VmType(L, v)) {
      case kTypeNumber:
        *out = VmCheckIntField(L, v, key);
        break;
      // A string names a layer. Position 0 means no layer has that name, and the error then
      // carries the name rather than the key.
      case kTypeString: {
        const char* name = VmToString(L, v);
        int32_t position = FindLayerByName(name);
        if (position == 0) RaiseWithKey(L, name, ERR_FINDLAYER);
        *out = position;
        break;
      }
      default:
        RaiseWithKey(L, key, ERR_WRONGUSAGE);
    }
  });
}

int GetFieldSizeOrPercent(qvScriptState* L, int table, const char* key, int allowOver100,
                          int32_t* out, int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    if (VmType(L, v) != kTypeString) {
      *out = VmCheckIntField(L, v, key);
      return;
    }
    // A plain number string is converted with DoubleToInt32. A percentage is stored negated, so
    // "25%" becomes -25 and callers tell percentages by sign; "0%" therefore gives 0, the same as
    // a plain 0.
    SetErrorString(key);
    double n;
    const char* end = ScanLeadingNumber(VmToString(L, v), &n);
    if (end == nullptr) VmRaiseError(L, ERR_PERCENTFORMATSTR);
    if (*end != '%') {
      *out = DoubleToInt32(n);
      return;
    }
    if (!(n >= 0) || (n > 100 && !allowOver100)) VmRaiseError(L, ERR_PERCENTFORMATSTR);
    *out = DoubleToInt32(-n);
  });
}

// VmAbsIndex keeps the table's position valid for error reports after ReadField pushes the field.
int GetFieldNumberOrPercent(qvScriptState* L, int table, const char* key, int32_t reference,
                            int allowOver100, int* percent, double* out, int* found) {
  // A failure names the key and, as its number, the option table's own argument position.
  ErrorTarget target{VmAbsIndex(L, table), key};
  return ReadField(L, table, key, found, [&](int v) {
    *out = NumberOrPercent(L, v, reference, allowOver100, percent, target);
  });
}

int GetFieldMatrix(qvScriptState* L, int table, const char* key, double out[4], int* found) {
  return ReadField(L, table, key, found, [&](int v) {
    if (VmType(L, v) != kTypeTable) RaiseWithKey(L, key, ERR_TABEXPECTED2);
    // Entries 0 to 3 are read with raw gets, and a nil in any of them raises. out is written only
    // after all four have been read.
    double m[4];
    for (int i = 0; i < 4; ++i) {
      VmRawGetI(L, v, i);
      if (VmType(L, -1) == kTypeNil) RaiseWithKey(L, key, ERR_MISSINGPARAMTR);
      m[i] = VmCheckNumberField(L, -1, key);
      // Pops the entry VmRawGetI pushed, returning the field to the top.
      VmSetTop(L, -2);
    }
    std::memcpy(out, m, sizeof m);
  });
}

// Without applet settings, a player state or a name buffer, the name comes back as given.
// Otherwise resolution writes into the runtime name buffer, up to kRuntimeBufferSize.
const char* ResolveLinkedFile(qvScriptState* L, const char* name, bool fontFlag, bool* isFont) {
  if (isFont != nullptr) *isFont = false;
  const qvAppletSettings* settings = GetAppletSettings(L);
  const qvPlayerState* state = GetProcessPlayerState();
  char* buffer = RuntimeNameBuffer();
  // Without an applet, or outside a run, nothing is linked.
  if (settings == nullptr || state == nullptr || buffer == nullptr) return name;
  return ResolveLinkedFile(settings->linkedFiles, state->appletOffset, state->scriptPath, name,
                           fontFlag, isFont, buffer, kRuntimeBufferSize);
}

const char* CheckName(qvScriptState* L, int index) {
  size_t length = 0;
  const char* name = VmCheckString(L, index, &length);
  // Refuses names such as "a\0b", which C string functions would cut short at the NUL.
  if (std::memchr(name, '\0', length) != nullptr) VmRaiseError(L, ERR_WRONGUSAGE);
  return name;
}

const char* CheckNameField(qvScriptState* L, int index, const char* key) {
  size_t length = 0;
  const char* name = VmCheckStringField(L, index, key, &length);
  if (std::memchr(name, '\0', length) != nullptr) RaiseWithKey(L, key, ERR_WRONGUSAGE);
  return name;
}

const char* ResolveLinkedFileArg(qvScriptState* L, int index, int kind, bool* isFont) {
  return ResolveLinkedFile(L, CheckName(L, index), kind == kLinkedFileFont, isFont);
}

int GetFieldFileName(qvScriptState* L, int table, const char* key, int kind, bool* isFont,
                     char** out, size_t* len, int* found) {
  char* copy = nullptr;
  size_t n = 0;
  int present = ReadField(L, table, key, found, [&](int v) {
    const char* name = CheckNameField(L, v, key);
    if (kind != kLinkedFileNone) name = ResolveLinkedFile(L, name, kind == kLinkedFileFont, isFont);
    n = std::strlen(name);
    // The copy is malloc'ed and belongs to the caller. If malloc fails, *out is null and 0 is
    // returned, yet *found has already been set to 1.
    copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, name, n + 1);
  });
  if (!present) return 0;
  *out = copy;
  if (copy == nullptr) return 0;
  if (len != nullptr) *len = n;
  return 1;
}

int32_t CheckObjectSize(int32_t width, int32_t height, int32_t unitSize, size_t* bytes) {
  if (width < 0 || height < 0 || unitSize < 0) return ERR_MEM;
  // Negative sizes were refused above, and each factor is below 2^31, so the product fits in 64
  // bits.
  int64_t area = int64_t(width) * height;  // below 2^62: no overflow
  // Dividing instead of multiplying keeps the test exact. 50000 x 50000 with unit 1 gives 2.5e9,
  // above 2147483647, so it returns ERR_MEM. A unitSize of 0 gives 0 bytes.
  if (unitSize != 0 && area > kMaxObjectBytes / unitSize) return ERR_MEM;
  *bytes = size_t(area * unitSize);
  return 0;
}

}  // namespace qv
