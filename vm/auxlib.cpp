// The auxiliary layer: built on the stack interface only, never on the machine's records.
#include "vm/auxlib.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/support.h"

namespace qv {

namespace {

// Registry keys of the label, constant and user-constant tables.
constexpr const char* kLabelsTable = "labels";
constexpr const char* kConstantsTable = "constants";
constexpr const char* kUserConstantsTable = "userconstants";
// The row arrays of VmRegisterLibraryConstants not yet stored in "constants", in their order.
constexpr const char* kPendingConstants = "pendingconstants";

// Pieces of a string buffer stay fewer than this on the stack.
constexpr int kMaxBufferPieces = 10;

// VmSetTop(-n-1) drops n values; n = 0 gives -1, which changes nothing.
void Pop(qvScriptState* L, int n) { VmSetTop(L, -n - 1); }

// Copies a name into `out` (cut to fit) and lower-cases the copy.
void LowerName(char (&out)[kNameBufferSize], const char* name) {
  // The copy is cut to kNameBufferSize-1 so the terminator fits; lower-casing makes the labels,
  // constants and library names case-insensitive.
  size_t n = std::min(std::strlen(name), kNameBufferSize - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
  LowerCaseString(out);
}

[[noreturn]] void ArgError(qvScriptState* L, int index, int32_t code) {
  // The argument index is recorded before raising, and the call never returns.
  SetErrorNumber(index);
  VmRaiseError(L, code);
}

[[noreturn]] void FieldError(qvScriptState* L, const char* field, int32_t code) {
  SetErrorString(field);
  VmRaiseError(L, code);
}

// A number, a numeric string or nil; only a zero result needs the second look that tells a real
// 0 from a failed conversion.
bool ReadNumber(qvScriptState* L, int index, double* out) {
  double d = VmToNumber(L, index);
  if (d == 0 && !VmIsNumber(L, index)) return false;
  *out = d;
  return true;
}

// A string, or a number or nil converted in place; null for anything else.
const char* ReadString(qvScriptState* L, int index, size_t* len) {
  const char* s = VmToString(L, index);
  // The length is read after the conversion, so the second call finds a string already there.
  if (s != nullptr && len != nullptr) *len = VmStrLen(L, index);
  return s;
}

int32_t ExpectedTypeCode(int32_t type) {
  switch (type) {
    case kTypeNumber:
      return ERR_NUMEXPECTED;
    case kTypeString:
      return ERR_STREXPECTED;
    case kTypeTable:
      return ERR_TABEXPECTED;
    case kTypeFunction:
      return ERR_FUNCEXPECTED;
    // Every other type maps to the userdata-expected error.
    default:
      return ERR_UDEXPECTED;
  }
}

// Pushes registry[name].
void PushRegistryField(qvScriptState* L, const char* name) {
  VmPushString(L, name);
  // A raw read, so the registry's events are never asked.
  VmRawGet(L, kRegistryIndex);
}

}  // namespace

int VmAbsIndex(qvScriptState* L, int index) {
  // Relative negative indices become absolute; positive indices and pseudo-indices stay as they
  // are. With four values, -1 gives 4.
  return (index < 0 && index > kRegistryIndex) ? VmGetTop(L) + index + 1 : index;
}

// ---- argument checks ----

void VmCheckTable(qvScriptState* L, int index) {
  // An absent argument fails too, since its type is kTypeNone.
  if (VmType(L, index) != kTypeTable) ArgError(L, index, ERR_TABEXPECTED);
}

void VmCheckFunction(qvScriptState* L, int index) {
  if (VmType(L, index) != kTypeFunction) ArgError(L, index, ERR_FUNCEXPECTED);
}

int32_t VmCheckType(qvScriptState* L, int index, int32_t type) {
  if (VmType(L, index) != type) ArgError(L, index, ExpectedTypeCode(type));
  return type;
}

void* VmCheckUserdata(qvScriptState* L, int index) {
  // Light userdata is accepted as well as full userdata.
  if (!VmIsUserdata(L, index)) ArgError(L, index, ERR_UDEXPECTED);
  return VmToUserdata(L, index);
}

const char* VmCheckString(qvScriptState* L, int index, size_t* len) {
  const char* s = ReadString(L, index, len);
  // A number is accepted and converted in place on the stack.
  if (s == nullptr) ArgError(L, index, ERR_STREXPECTED);
  return s;
}

const char* VmOptString(qvScriptState* L, int index, const char* def, size_t* len) {
  // Only an absent argument takes the default; a present value must pass the string check.
  if (VmType(L, index) != kTypeNone) return VmCheckString(L, index, len);
  // The length of the default is reported, or 0 when the default is null.
  if (len != nullptr) *len = def != nullptr ? std::strlen(def) : 0;
  return def;
}

double VmCheckNumber(qvScriptState* L, int index) {
  double d;
  if (!ReadNumber(L, index, &d)) ArgError(L, index, ERR_NUMEXPECTED);
  return d;
}

int32_t VmCheckInt(qvScriptState* L, int index) { return DoubleToInt32(VmCheckNumber(L, index)); }

double VmOptNumber(qvScriptState* L, int index, double def) {
  return VmType(L, index) == kTypeNone ? def : VmCheckNumber(L, index);
}

int32_t VmOptInt(qvScriptState* L, int index, int32_t def) {
  return VmType(L, index) == kTypeNone ? def : VmCheckInt(L, index);
}

const char* VmCheckStringField(qvScriptState* L, int index, const char* field, size_t* len) {
  const char* s = ReadString(L, index, len);
  // Field errors record the field name instead of an argument index.
  if (s == nullptr) FieldError(L, field, ERR_STRTABLEARG);
  return s;
}

double VmCheckNumberField(qvScriptState* L, int index, const char* field) {
  double d;
  if (!ReadNumber(L, index, &d)) FieldError(L, field, ERR_NUMTABLEARG);
  return d;
}

int32_t VmCheckIntField(qvScriptState* L, int index, const char* field) {
  return DoubleToInt32(VmCheckNumberField(L, index, field));
}

const char* VmGetCallbackString(qvScriptState* L, int index, size_t* len, int32_t* error) {
  // The callback readers report failure through *error instead of raising; only strings and
  // numbers pass this test.
  if (!VmIsString(L, index)) {
    *error = ERR_STRCALLBACK;
    return nullptr;
  }
  *error = 0;
  return ReadString(L, index, len);
}

double VmGetCallbackNumber(qvScriptState* L, int index, int32_t* error) {
  double d = 0;
  *error = ReadNumber(L, index, &d) ? 0 : ERR_NUMCALLBACK;
  return d;
}

// ---- registry helpers ----

void* VmRegistryGetUserdata(qvScriptState* L, const char* name) {
  PushRegistryField(L, name);
  // The pointer is read before the pop; the registry still holds the value.
  void* p = VmToUserdata(L, -1);
  Pop(L, 1);
  return p;
}

const char* VmRegistryGetString(qvScriptState* L, const char* name) {
  PushRegistryField(L, name);
  // Only a string held by the registry outlives the pop; a number would be converted on the
  // stack copy alone.
  const char* s = VmType(L, -1) == kTypeString ? VmToString(L, -1) : nullptr;
  Pop(L, 1);
  return s;
}

double VmRegistryGetNumber(qvScriptState* L, const char* name) {
  PushRegistryField(L, name);
  // A missing or non-numeric entry gives 0.
  double d = VmToNumber(L, -1);
  Pop(L, 1);
  return d;
}

void VmRegistrySetPointer(qvScriptState* L, const char* name, void* pointer) {
  VmPushString(L, name);
  VmPushLightUserdata(L, pointer);
  // A raw store into the registry, pushed as a key followed by its value.
  VmRawSet(L, kRegistryIndex);
}

void VmRegistrySetString(qvScriptState* L, const char* name, const char* text) {
  VmPushString(L, name);
  VmPushString(L, text);
  VmRawSet(L, kRegistryIndex);
}

// ---- labels, constants, libraries ----

int32_t VmFindLabel(qvScriptState* L, const char* name) {
  // Returns -1 for a null name, a missing label table or a non-number entry.
  if (name == nullptr) return -1;
  char key[kNameBufferSize];
  LowerName(key, name);
  PushRegistryField(L, kLabelsTable);
  int32_t result = -1;
  if (VmType(L, -1) == kTypeTable) {
    VmPushString(L, key);
    VmRawGet(L, -2);
    if (VmType(L, -1) == kTypeNumber) result = DoubleToInt32(VmToNumber(L, -1));
    Pop(L, 1);
  }
  Pop(L, 1);
  return result;
}

namespace {

// Constant rows end at a null name; library rows end at an empty name.
bool RowsEnd(const qvConstantRow& row) { return row.name == nullptr; }
bool RowsEnd(const qvLibraryConstant& row) { return row.name[0] == '\0'; }

template <typename Row>
void StoreConstants(qvScriptState* L, const Row* rows, const char* table) {
  PushRegistryField(L, table);
  // On first use the table is created and stored in the registry, and a copy is left on the stack
  // for the loop.
  if (VmType(L, -1) != kTypeTable) {
    Pop(L, 1);
    VmNewTable(L);
    VmPushString(L, table);
    VmPushValue(L, -2);
    VmRawSet(L, kRegistryIndex);
  }
  for (const Row* row = rows; !RowsEnd(*row); ++row) {
    char key[kNameBufferSize];
    LowerName(key, row->name);
    VmPushString(L, key);
    // A row with a string stores the string and ignores its number.
    if (row->string != nullptr)
      VmPushString(L, row->string);
    else
      VmPushNumber(L, row->number);
    // At -3 is the table, beneath the key and the value.
    VmRawSet(L, -3);
  }
  Pop(L, 1);
}

// Stores the library constants registered so far, in their order, before anything reads or
// adds to "constants": a later row of the same name replaces an earlier one as it always did.
void StorePendingConstants(qvScriptState* L) {
  PushRegistryField(L, kPendingConstants);
  if (VmType(L, -1) != kTypeTable) {
    Pop(L, 1);
    return;
  }
  // The pending entry is cleared before storing, so each array is stored once; the pending table
  // itself stays on the stack.
  VmPushString(L, kPendingConstants);
  VmPushNil(L);
  VmRawSet(L, kRegistryIndex);
  // Walks slots 1, 2, ... until a slot that holds no userdata.
  for (int i = 1;; ++i) {
    VmRawGetI(L, -1, i);
    const auto* rows = static_cast<const qvLibraryConstant*>(VmToUserdata(L, -1));
    Pop(L, 1);
    // The first slot without userdata ends the walk.
    if (rows == nullptr) break;
    StoreConstants(L, rows, kConstantsTable);
  }
  Pop(L, 1);
}

}  // namespace

int VmLookupConstant(qvScriptState* L, const char* table, const char* name, double* number,
                     const char** string) {
  if (name == nullptr) return 0;
  // Pending library rows are stored only when the lookup is in "constants".
  if (std::strcmp(table, kConstantsTable) == 0) StorePendingConstants(L);
  char key[kNameBufferSize];
  LowerName(key, name);
  PushRegistryField(L, table);
  int found = 0;
  if (VmType(L, -1) == kTypeTable) {
    VmPushString(L, key);
    VmRawGet(L, -2);
    if (VmType(L, -1) == kTypeNumber) {
      *number = VmToNumber(L, -1);
      *string = nullptr;
      found = 1;
    } else if (VmType(L, -1) == kTypeString) {
      *string = VmToString(L, -1);  // the table keeps the string alive
      found = 1;
    }
    Pop(L, 1);
  }
  Pop(L, 1);
  return found;
}

int VmGetConstant(qvScriptState* L, const char* name, const char** string, double* number) {
  // The built-in constants are searched before the user constants.
  return VmLookupConstant(L, kConstantsTable, name, number, string) ||
         VmLookupConstant(L, kUserConstantsTable, name, number, string);
}

void VmRegisterConstants(qvScriptState* L, const qvConstantRow* rows, int user) {
  // Pending rows are stored first, so these rows replace any earlier pending rows of the same
  // name.
  if (!user) StorePendingConstants(L);
  StoreConstants(L, rows, user ? kUserConstantsTable : kConstantsTable);
}

void VmRegisterLibraryConstants(qvScriptState* L, const qvLibraryConstant* rows) {
  PushRegistryField(L, kPendingConstants);
  if (VmType(L, -1) != kTypeTable) {
    Pop(L, 1);
    VmNewTable(L);
    VmPushString(L, kPendingConstants);
    VmPushValue(L, -2);
    VmRawSet(L, kRegistryIndex);
  }
  // The first nil slot is found: with slots 1 and 2 taken, n becomes 3, so arrays are appended in
  // order.
  int n = 1;
  for (;; ++n) {
    VmRawGetI(L, -1, n);
    const bool taken = VmType(L, -1) != kTypeNil;
    Pop(L, 1);
    if (!taken) break;
  }
  // Only the pointer is kept, so the rows must stay valid until StorePendingConstants reads them.
  VmPushLightUserdata(L, const_cast<qvLibraryConstant*>(rows));
  VmRawSetI(L, -2, n);
  Pop(L, 1);
}

void VmPushConstants(qvScriptState* L) {
  StorePendingConstants(L);
  PushRegistryField(L, kConstantsTable);
}

void VmRegisterLibrary(qvScriptState* L, const char* library, const qvLibraryRow* rows, int nup) {
  // The nup upvalues are already on the stack. The library table is taken from globals or created,
  // then moved beneath them.
  if (library != nullptr) {
    VmPushString(L, library);
    VmGetTable(L, kGlobalsIndex);
    if (VmType(L, -1) != kTypeTable) {
      Pop(L, 1);
      VmNewTable(L);
      VmPushString(L, library);
      VmPushValue(L, -2);
      VmSetTable(L, kGlobalsIndex);
    }
    VmInsert(L, -(nup + 1));
  }
  for (const qvLibraryRow* row = rows; row->name != nullptr; ++row) {
    char key[kNameBufferSize];
    LowerName(key, row->name);
    VmPushString(L, key);
    for (int i = 0; i < nup; ++i) VmPushValue(L, -(nup + 1));
    VmPushCClosure(L, row->function, nup);
    // At that point the closure is at -1, the key at -2, the upvalues at -3 to -(nup+2), and the
    // table at -(nup+3).
    VmSetTable(L, -(nup + 3));
  }
  // Only the upvalues are popped; the table stays pushed when a library name was given.
  Pop(L, nup);
}

// Exact, case-sensitive match; the list ends at a null entry, and -1 means not found.
int VmFindString(const char* text, const char* const* list) {
  for (int i = 0; list[i] != nullptr; ++i)
    if (std::strcmp(list[i], text) == 0) return i;
  return -1;
}

// ---- named metatables ----

int VmNewMetaTable(qvScriptState* L, const char* name) {
  PushRegistryField(L, name);
  // A name already in use returns 0 and leaves its value pushed.
  if (VmType(L, -1) != kTypeNil) return 0;
  Pop(L, 1);
  VmNewTable(L);
  VmPushString(L, name);
  VmPushValue(L, -2);
  // registry[name] holds the new table and registry[table] holds the name; the table stays pushed.
  VmRawSet(L, kRegistryIndex);
  VmPushValue(L, -1);
  VmPushString(L, name);
  VmRawSet(L, kRegistryIndex);
  return 1;
}

void VmGetNamedMetaTable(qvScriptState* L, const char* name) { PushRegistryField(L, name); }

void* VmCheckUdata(qvScriptState* L, int index, const char* name) {
  index = VmAbsIndex(L, index);
  void* p = VmToUserdata(L, index);
  // Returns null rather than raising when there is no userdata or no metatable.
  if (p == nullptr || !VmGetMetaTable(L, index)) return nullptr;
  VmGetNamedMetaTable(L, name);
  // The userdata's metatable must be the very table stored under name.
  bool same = VmRawEqual(L, -1, -2);
  Pop(L, 2);
  return same ? p : nullptr;
}

int VmGetMetaField(qvScriptState* L, int index, const char* field) {
  if (!VmGetMetaTable(L, index)) return 0;
  VmPushString(L, field);
  // A raw read inside the metatable. On success only the field stays, because the metatable below
  // it is removed.
  VmRawGet(L, -2);
  if (VmType(L, -1) == kTypeNil) {
    Pop(L, 2);
    return 0;
  }
  VmRemove(L, -2);
  return 1;
}

int VmCallMeta(qvScriptState* L, int index, const char* field) {
  index = VmAbsIndex(L, index);
  if (!VmGetMetaField(L, index, field)) return 0;
  // The object is passed as the only argument and one result is asked for.
  VmPushValue(L, index);
  int32_t word = VmCall(L, 1, 1);
  // A native metamethod that fails hands back its error code like any command.
  if (word >= kFirstErrorCode || (word < 0 && word != -1 && word != -2)) VmHostRaise(L, word);
  return 1;
}

// ---- array sizes ----

void VmGetSizesTable(qvScriptState* L) {
  // The sizes table lives at an integer key of the registry.
  VmRawGetI(L, kRegistryIndex, kSizesTableKey);
  if (VmType(L, -1) == kTypeTable) return;
  Pop(L, 1);
  VmNewTable(L);
  // Weak keys, set by making the table its own metatable, let a table that is sized here still be
  // collected.
  VmPushString(L, "__mode");
  VmPushString(L, "k");
  VmRawSet(L, -3);
  VmPushValue(L, -1);
  VmSetMetaTable(L, -2);
  VmPushValue(L, -1);
  VmRawSetI(L, kRegistryIndex, kSizesTableKey);
}

namespace {
// Pushes t.n (raw) and tells whether it is a number >= 0.
bool PushOwnN(qvScriptState* L, int t) {
  VmPushString(L, "n");
  VmRawGet(L, t);
  // Only a number >= 0 counts; the pushed value is left for the caller to pop.
  return VmType(L, -1) == kTypeNumber && VmToNumber(L, -1) >= 0;
}
}  // namespace

void VmSetN(qvScriptState* L, int tableIndex, int n) {
  int t = VmAbsIndex(L, tableIndex);
  bool own = PushOwnN(L, t);
  Pop(L, 1);
  // A table with its own n keeps it up to date; any other table is sized in the sizes table, keyed
  // by the table itself.
  if (own) {
    VmPushString(L, "n");
    VmPushNumber(L, n);
    VmRawSet(L, t);
    return;
  }
  VmGetSizesTable(L);
  VmPushValue(L, t);
  VmPushNumber(L, n);
  VmRawSet(L, -3);
  Pop(L, 1);
}

int VmGetN(qvScriptState* L, int tableIndex) {
  int t = VmAbsIndex(L, tableIndex);
  if (PushOwnN(L, t)) {
    int n = DoubleToInt32(VmToNumber(L, -1));
    Pop(L, 1);
    return n;
  }
  Pop(L, 1);
  VmGetSizesTable(L);
  VmPushValue(L, t);
  VmRawGet(L, -2);
  if (VmType(L, -1) == kTypeNumber) {
    int n = DoubleToInt32(VmToNumber(L, -1));
    Pop(L, 2);
    return n;
  }
  Pop(L, 2);
  int n = 0;
  // With no recorded size, count from 1 to the first nil: t[1] and t[2] set with t[3] nil gives 2.
  for (;;) {
    VmRawGetI(L, t, n + 1);
    bool present = VmType(L, -1) != kTypeNil;
    Pop(L, 1);
    if (!present) return n;
    ++n;
  }
}

// ---- references ----

int32_t VmRef(qvScriptState* L, int tableIndex) {
  int t = VmAbsIndex(L, tableIndex);
  // A nil value is popped and never referenced.
  if (VmType(L, -1) == kTypeNil) {
    Pop(L, 1);
    return kNoReference;
  }
  VmRawGetI(L, t, 1);
  // Slot 1 holds the head of the free list; 0 means the list is empty.
  int32_t free = VmType(L, -1) == kTypeNumber ? DoubleToInt32(VmToNumber(L, -1)) : 0;
  Pop(L, 1);
  int32_t ref;
  if (free >= kFirstReference) {
    ref = free;
    // A freed slot holds the next free reference, which moves into slot 1 as the new head.
    VmRawGetI(L, t, ref);
    VmRawSetI(L, t, 1);
  } else {
    // Otherwise the new reference is one past the size, and at least kFirstReference.
    ref = std::max(VmGetN(L, t), kFirstReference - 1) + 1;
    VmSetN(L, t, ref);
  }
  // Pops the value into its slot.
  VmRawSetI(L, t, ref);
  return ref;
}

void VmUnref(qvScriptState* L, int tableIndex, int32_t ref) {
  // Slots 1 and 2 hold the free list and the sizes table; a reference never handed out would
  // later be handed out twice.
  if (ref < kFirstReference) return;
  int t = VmAbsIndex(L, tableIndex);
  // References above the recorded size are ignored.
  if (ref > VmGetN(L, t)) return;
  // The freed slot takes the old head, and slot 1 takes ref.
  VmRawGetI(L, t, 1);
  VmRawSetI(L, t, ref);
  VmPushNumber(L, ref);
  VmRawSetI(L, t, 1);
}

// ---- string buffer ----

namespace {

size_t BufferUsed(const qvStringBuffer* b) { return size_t(b->p - b->buffer); }

// Joins the top pieces so that there stay fewer than kMaxBufferPieces, larger ones lower down.
void AdjustPieces(qvStringBuffer* b) {
  qvScriptState* L = b->L;
  if (b->pieces <= 1) return;
  // The run grows from the top while too many pieces would stay or the run is longer than the
  // piece below. With lengths 10, 4, 6 (top last), the run joins 4 and 6, then stops at 10 <= 10.
  int run = 1;
  size_t runLength = VmStrLen(L, -1);
  while (run < b->pieces) {
    size_t lower = VmStrLen(L, -(run + 1));
    if (b->pieces - run + 1 < kMaxBufferPieces && runLength <= lower) break;
    runLength += lower;
    ++run;
  }
  // A run of 1 concatenates nothing.
  VmConcat(L, run);
  b->pieces -= run - 1;
}

// Pushes the inline contents as a piece; false when they are empty.
bool PushInline(qvStringBuffer* b) {
  size_t n = BufferUsed(b);
  // An empty buffer adds no piece.
  if (n == 0) return false;
  VmPushLString(b->L, b->buffer, n);
  b->p = b->buffer;
  b->pieces++;
  return true;
}

}  // namespace

void VmBufferInit(qvScriptState* L, qvStringBuffer* b) {
  b->L = L;
  b->p = b->buffer;
  b->pieces = 0;
}

void VmBufferAddLString(qvStringBuffer* b, const char* s, size_t n) {
  while (n > 0) {
    size_t room = kStringBufferSize - BufferUsed(b);
    // A full buffer becomes a piece, and the loop tries again with the buffer empty.
    if (room == 0) {
      PushInline(b);
      AdjustPieces(b);
      continue;
    }
    size_t k = std::min(room, n);
    std::memcpy(b->p, s, k);
    b->p += k;
    s += k;
    n -= k;
  }
}

void VmBufferAddString(qvStringBuffer* b, const char* s) {
  VmBufferAddLString(b, s, std::strlen(s));
}

void VmBufferAddValue(qvStringBuffer* b) {
  qvScriptState* L = b->L;
  size_t n = 0;
  // The value at the top is read as a string, converted in place when it is a number.
  const char* s = ReadString(L, -1, &n);
  // A value that fits inline is copied and popped; a value that is not a string is popped without
  // adding anything.
  if (s == nullptr || n <= kStringBufferSize - BufferUsed(b)) {
    if (s != nullptr) {
      std::memcpy(b->p, s, n);
      b->p += n;
    }
    Pop(L, 1);
    return;
  }
  // The inline piece goes beneath the value so the order is kept; the value itself then counts as
  // a piece.
  if (PushInline(b)) VmInsert(L, -2);
  b->pieces++;
  AdjustPieces(b);
}

char* VmBufferFlush(qvStringBuffer* b) {
  // Returns the start of the now empty inline buffer.
  if (PushInline(b)) AdjustPieces(b);
  return b->buffer;
}

void VmBufferPushResult(qvStringBuffer* b) {
  PushInline(b);
  // With no pieces, VmConcat(0) pushes an empty string, so exactly one result is left.
  VmConcat(b->L, b->pieces);
  b->pieces = 1;
}

}  // namespace qv
