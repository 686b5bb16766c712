// The stack interface: everything outside the machine reaches values by stack index.
#include <cstring>

#include "vm/call.h"
#include "vm/func.h"
#include "vm/gc.h"
#include "vm/ops.h"
#include "vm/table.h"

namespace qv {

// ---- addressing ----

qvScriptValue* VmIndexToAddress(qvScriptState* L, int index) {
  // A positive index counts up from base, so 1 addresses base[0]; this function does not check it
  // against top, which ValueAt adds.
  if (index > 0) return L->base + index - 1;
  // Zero and the negative indices above kRegistryIndex are relative to top: -1 is the last value
  // pushed.
  if (index > kRegistryIndex) {
    qvScriptValue* o = L->top + index;
    // Index 0, and any relative index reaching below base, addresses nothing. For example, with
    // three values -3 gives base, while -4 would give base-1 and so yields null.
    return (index != 0 && o >= L->base) ? o : nullptr;
  }
  if (index == kRegistryIndex) return &G(L)->registry;
  if (index == kGlobalsIndex) return &L->gt;
  // The upvalues of the running native closure.
  int i = kGlobalsIndex - index;
  // The closure being run sits in the slot just below the frame's base.
  const qvScriptValue* fn = L->base - 1;
  // Only a running native closure has upvalues reachable this way; a script function, or a slot
  // that holds no function, gives null.
  if (!IsFunction(fn) || !ClosureOf(fn)->isNative) return nullptr;
  auto* c = static_cast<qvCClosure*>(ClosureOf(fn));
  // The upvalue number is 1-based: the index one below kGlobalsIndex gives i = 1 and
  // upvalues()[0]. Any i above nupvalues gives null.
  return i <= c->nupvalues ? &c->upvalues()[i - 1] : nullptr;
}

// The value at an index, or null when the index addresses nothing.
static qvScriptValue* ValueAt(qvScriptState* L, int index) {
  // Unlike VmIndexToAddress, a positive index is bounded by top. With two values, index 3 lands on
  // top itself and gives null.
  if (index > 0) {
    qvScriptValue* o = L->base + index - 1;
    return o < L->top ? o : nullptr;
  }
  return VmIndexToAddress(L, index);
}

// The value at an index, or nil when the index addresses nothing.
static const qvScriptValue* ValueOrNil(qvScriptState* L, int index) {
  const qvScriptValue* o = ValueAt(L, index);
  // Callers that read tables get a nil value to pass on instead of a null pointer.
  return o != nullptr ? o : &kNilValue;
}

// Null for an absent index and for any non-table value; the raw operations take that as "no
// table".
static qvTable* TableAt(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  return (o != nullptr && IsTable(o)) ? TableOf(o) : nullptr;
}

// ---- the stack ----

int VmCheckStack(qvScriptState* L, int n) {
  // A negative request asks for nothing and reports success.
  if (n < 0) return 1;
  // Fails with 0, without growing anything, when the values already in the frame plus n would pass
  // kMaxNativeStack.
  if ((L->top - L->base) + n > kMaxNativeStack) return 0;
  VmEnsureStack(L, n);
  // Raises the call record's top so that the n new slots lie inside the current frame.
  if (L->ci->top < L->top + n) L->ci->top = L->top + n;
  return 1;
}

int VmGetTop(qvScriptState* L) { return int(L->top - L->base); }

// A non-negative index sets the count outright. Growing from 2 to 5 gives grow = 3 and fills three
// new slots with nil.
void VmSetTop(qvScriptState* L, int index) {
  if (index >= 0) {
    ptrdiff_t grow = (L->base + index) - L->top;
    if (grow > 0) {
      VmEnsureStack(L, int(grow));
      while (grow-- > 0) SetNil(L->top++);
    } else {
      L->top += grow;
    }
  } else {
    // A negative index -k keeps all but k-1 values: -1 changes nothing and -3 drops two. The
    // result is clamped at base.
    L->top += index + 1;
    if (L->top < L->base) L->top = L->base;
  }
}

// Pseudo-index addresses (registry, globals, upvalues) fail this test, so remove and insert only
// move real stack values.
static bool IsStackSlot(qvScriptState* L, const qvScriptValue* o) {
  return o != nullptr && o >= L->base && o < L->top;
}

// Every value above the removed one moves down one slot; an index that addresses no stack value is
// ignored.
void VmRemove(qvScriptState* L, int index) {
  qvScriptValue* p = ValueAt(L, index);
  if (!IsStackSlot(L, p)) return;
  while (++p < L->top) p[-1] = *p;
  --L->top;
}

// Moves the top value to the index and shifts the values from there upward. With a b c and index
// 1, the result is c a b.
void VmInsert(qvScriptState* L, int index) {
  qvScriptValue* p = ValueAt(L, index);
  if (!IsStackSlot(L, p)) return;
  // The shift copies the last value into the slot at top itself, used as scratch; the line below
  // reads it back from there, and top does not change.
  for (qvScriptValue* q = L->top; q > p; --q) *q = q[-1];
  *p = *L->top;
}

void VmReplace(qvScriptState* L, int index) {
  // On an empty stack there is nothing to store or pop.
  if (L->top <= L->base) return;
  qvScriptValue* o = ValueAt(L, index);
  const qvScriptValue* v = L->top - 1;
  // The registry and globals slots take only a table; any other value is popped without being
  // stored.
  bool tableOnly = (index == kGlobalsIndex || index == kRegistryIndex);
  // When the index addresses nothing, the value is still popped.
  if (o != nullptr && (!tableOnly || IsTable(v))) *o = *v;
  --L->top;
}

void VmPushValue(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  // The value is read into a local before the push, so nothing reads through o once VmPushSlot has
  // run.
  qvScriptValue v = o != nullptr ? *o : kNilValue;
  *VmPushSlot(L) = v;
}

// ---- reading ----

int32_t VmType(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  // An absent index reports kTypeNone, which is distinct from a present nil.
  return o != nullptr ? o->type : kTypeNone;
}

int VmIsCFunction(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  return o != nullptr && IsFunction(o) && ClosureOf(o)->isNative;
}

int VmIsNumber(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  double n;
  // True for whatever VmToNumberValue can convert, not only for values of number type.
  return o != nullptr && VmToNumberValue(o, &n);
}

int VmIsString(qvScriptState* L, int index) {
  int32_t t = VmType(L, index);
  // Numbers count as strings because StringAt converts them.
  return t == kTypeString || t == kTypeNumber;
}

int VmIsUserdata(qvScriptState* L, int index) {
  int32_t t = VmType(L, index);
  return t == kTypeUserdata || t == kTypeLightUserdata;
}

int VmRawEqual(qvScriptState* L, int index1, int index2) {
  qvScriptValue* a = ValueAt(L, index1);
  qvScriptValue* b = ValueAt(L, index2);
  // An absent index is never equal to anything, not even to another absent index.
  return a != nullptr && b != nullptr && RawEqualValues(a, b);
}

int VmEqual(qvScriptState* L, int index1, int index2) {
  qvScriptValue* a = ValueAt(L, index1);
  qvScriptValue* b = ValueAt(L, index2);
  // Values of different types are answered 0 before VmEqualValue is asked.
  if (a == nullptr || b == nullptr || a->type != b->type) return 0;
  return VmEqualValue(L, a, b);
}

int VmLessThan(qvScriptState* L, int index1, int index2, int byteOrder) {
  qvScriptValue* a = ValueAt(L, index1);
  qvScriptValue* b = ValueAt(L, index2);
  if (a == nullptr || b == nullptr) return 0;
  return VmLessThanValue(L, a, b, byteOrder != 0);
}

double VmToNumber(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  double n;
  // Both a real 0 and a failed conversion return 0; ReadNumber in auxlib tells the two apart.
  return (o != nullptr && VmToNumberValue(o, &n)) ? n : 0;
}

int VmToBoolean(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  if (o == nullptr || IsNil(o)) return 0;
  // Only nil and false are false; the number 0 and an empty string are true.
  return !(o->type == kTypeBoolean && o->value.b == 0);
}

// A string, or a number or nil converted to one in place (then a collection step).
static qvString* StringAt(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  if (o == nullptr) return nullptr;
  if (IsString(o)) return StringOf(o);
  // For any other type, no conversion is made.
  if (!VmToStringInPlace(L, o)) return nullptr;
  qvString* s = StringOf(o);
  // The collection step runs after the conversion; s stays reachable because it now sits in the
  // slot.
  VmGCStep(L);
  return s;
}

const char* VmToString(qvScriptState* L, int index) {
  qvString* s = StringAt(L, index);
  return s != nullptr ? VmStringText(L, s) : nullptr;
}

size_t VmStrLen(qvScriptState* L, int index) {
  qvString* s = StringAt(L, index);
  // A value that cannot become a string gives 0, the same as an empty string.
  return s != nullptr ? s->len : 0;
}

qvCFunction VmToCFunction(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  if (o == nullptr || !IsFunction(o) || !ClosureOf(o)->isNative) return nullptr;
  return static_cast<qvCClosure*>(ClosureOf(o))->f;
}

void* VmToUserdata(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  if (o == nullptr) return nullptr;
  // Full userdata gives its data block; light userdata gives the pointer it holds.
  if (o->type == kTypeUserdata) return UserdataOf(o)->data();
  if (o->type == kTypeLightUserdata) return o->value.p;
  return nullptr;
}

qvScriptState* VmToThread(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  return (o != nullptr && o->type == kTypeThread) ? static_cast<qvScriptState*>(o->value.gc)
                                                  : nullptr;
}

const void* VmToPointer(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  if (o == nullptr) return nullptr;
  // Strings, numbers, booleans and nil give null.
  switch (o->type) {
    case kTypeTable:
    case kTypeFunction:
    case kTypeThread:
      return o->value.gc;
    case kTypeUserdata:
    case kTypeLightUserdata:
      return VmToUserdata(L, index);
    default:
      return nullptr;
  }
}

// ---- pushing ----

void VmPushNil(qvScriptState* L) { SetNil(VmPushSlot(L)); }

void VmPushNumber(qvScriptState* L, double n) { SetNumber(VmPushSlot(L), n); }

void VmPushLightUserdata(qvScriptState* L, void* p) {
  qvScriptValue* o = VmPushSlot(L);
  o->type = kTypeLightUserdata;
  o->value.p = p;
}

void VmPushLString(qvScriptState* L, const char* s, size_t len) {
  // The collection step runs before the string is interned, while no unanchored new object exists.
  VmGCStep(L);
  qvString* ts = VmInternString(L, s, len);
  SetString(VmPushSlot(L), ts);
}

void VmPushReceivedText(qvScriptState* L, qvReceivedText* t) {
  // If the step throws, t is released before the rethrow. Once VmInternReceived is reached, t is
  // handed on to it.
  try {
    VmGCStep(L);
  } catch (...) {
    VmDropReceivedText(L, t);
    throw;
  }
  qvString* ts = VmInternReceived(L, t);
  SetString(VmPushSlot(L), ts);
}

void VmPushString(qvScriptState* L, const char* s) {
  // A null pointer pushes nil, not a string.
  if (s == nullptr) {
    VmPushNil(L);
    return;
  }
  VmPushLString(L, s, std::strlen(s));
}

void VmPushCClosure(qvScriptState* L, qvCFunction fn, int n) {
  VmGCStep(L);
  // n is clamped to 0..255 and then to the values present. With two values and n = 5, two upvalues
  // are taken.
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  if (n > L->top - L->base) n = int(L->top - L->base);
  qvCClosure* cl = VmNewCClosure(L, n);
  cl->f = fn;
  L->top -= n;
  // The top n values become the upvalues in stack order, so upvalue 1 is the deepest of them; the
  // closure then takes their place.
  for (int i = 0; i < n; ++i) cl->upvalues()[i] = L->top[i];
  SetObject(VmPushSlot(L), kTypeFunction, cl);
}

// ---- tables ----

void VmGetTable(qvScriptState* L, int index) {
  // The key at the top is replaced by the result, read through the metatable events.
  qvScriptValue v = VmGetTableValue(L, ValueOrNil(L, index), L->top - 1, qvMissing::kNil);
  L->top[-1] = v;
}

namespace {

// kFound means the table's own value was read; kNone means a plain nil answer; kAskIndex means the
// general path must run.
enum class qvOwnField { kFound, kNone, kAskIndex };

// A string-keyed field read from the table itself where it can be: the table's own key string
// makes the look-up allocate nothing; a missing key without an "__index" answers nil at once.
qvOwnField FindOwnField(qvScriptState* L, int index, const char* key, qvScriptValue* value) {
  const qvScriptValue* t = ValueOrNil(L, index);
  // Values that are not tables always take the event path.
  if (!IsTable(t)) return qvOwnField::kAskIndex;
  qvTable* h = TableOf(t);
  const size_t len = std::strlen(key);
  // A null result means the table holds no key string with this text.
  qvString* held = VmTableFindStringKey(h, key, len, VmHashString(key, len));
  if (held != nullptr) {
    qvScriptValue k;
    SetString(&k, held);
    *value = VmTableGetValue(h, &k);
    // A key left behind by a store of nil reads as missing, so "__index" is still asked.
    if (!IsNil(value)) return qvOwnField::kFound;
  }
  return VmFastMeta(L, h->metatable, kEventIndex) == nullptr ? qvOwnField::kNone
                                                             : qvOwnField::kAskIndex;
}

// The general road: the key made a string and read through the metatable's events.
void GetFieldThroughEvents(qvScriptState* L, int index, const char* key) {
  // Made absolute first: the key pushed would move a relative index.
  const int at = (index < 0 && index > kRegistryIndex) ? VmGetTop(L) + index + 1 : index;
  VmPushString(L, key);
  VmGetTable(L, at);
}

}  // namespace

void VmGetField(qvScriptState* L, int index, const char* key) {
  qvScriptValue v;
  // Whichever case is taken, exactly one value is pushed.
  switch (FindOwnField(L, index, key, &v)) {
    case qvOwnField::kFound:
      *VmPushSlot(L) = v;
      return;
    case qvOwnField::kNone:
      VmPushNil(L);
      return;
    case qvOwnField::kAskIndex:
      GetFieldThroughEvents(L, index, key);
      return;
  }
}

// Pushes only a present, non-nil value, and returns 1 when it does.
int VmGetFieldOrNone(qvScriptState* L, int index, const char* key) {
  qvScriptValue v;
  switch (FindOwnField(L, index, key, &v)) {
    case qvOwnField::kFound:
      *VmPushSlot(L) = v;
      return 1;
    case qvOwnField::kNone:
      return 0;
    case qvOwnField::kAskIndex:
      break;
  }
  GetFieldThroughEvents(L, index, key);
  // A nil from the event path counts as missing and is popped.
  if (!IsNil(L->top - 1)) return 1;
  --L->top;
  return 0;
}

void VmRawGet(qvScriptState* L, int index) {
  qvTable* h = TableAt(L, index);
  // The key at the top is replaced in place; a non-table index gives nil.
  L->top[-1] = h != nullptr ? VmTableGetValue(h, L->top - 1) : kNilValue;
}

void VmRawGetI(qvScriptState* L, int index, int n) {
  qvTable* h = TableAt(L, index);
  qvScriptValue v = h != nullptr ? VmTableGetIntValue(h, n) : kNilValue;
  *VmPushSlot(L) = v;
}

void VmNewTableNoGC(qvScriptState* L) {
  qvTable* t = VmNewTableObject(L, 0, 0);
  SetObject(VmPushSlot(L), kTypeTable, t);
}

void VmNewTable(qvScriptState* L) {
  VmGCStep(L);
  VmNewTableNoGC(L);
}

void VmNewTableSized(qvScriptState* L, int keys) {
  VmGCStep(L);
  // lsize becomes the smallest power with 2^lsize >= keys, capped at kMaxTableBits. keys = 5 gives
  // 3 (room for 8); 0 or 1 give 0.
  int lsize = 0;
  while (lsize < kMaxTableBits && (1 << lsize) < keys) ++lsize;
  qvTable* t = VmNewTableObject(L, 0, lsize);
  SetObject(VmPushSlot(L), kTypeTable, t);
}

int VmGetMetaTable(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  qvTable* mt = o != nullptr ? VmMetatableOf(o) : nullptr;
  // The shared default metatable is reported as no metatable.
  if (mt == nullptr || mt == TableOf(&G(L)->defaultMeta)) return 0;
  SetObject(VmPushSlot(L), kTypeTable, mt);
  return 1;
}

void VmGetFEnv(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  // A script closure's own environment is pushed; every other value gives the globals table.
  qvScriptValue env = L->gt;
  if (o != nullptr && IsFunction(o) && !ClosureOf(o)->isNative)
    env = static_cast<qvLClosure*>(ClosureOf(o))->env;
  *VmPushSlot(L) = env;
}

void VmSetTable(qvScriptState* L, int index) {
  // The store goes through the events, then pops both key and value.
  VmSetTableValue(L, ValueOrNil(L, index), L->top - 2, L->top - 1);
  L->top -= 2;
}

void VmRawSet(qvScriptState* L, int index) {
  qvTable* h = TableAt(L, index);
  if (h != nullptr) {
    VmTableSetValue(L, h, L->top - 2, L->top - 1);
  }
  // Key and value are popped even when the index holds no table.
  L->top -= 2;
}

void VmRawSetI(qvScriptState* L, int index, int n) {
  qvTable* h = TableAt(L, index);
  if (h != nullptr) {
    VmTableSetIntValue(L, h, n, L->top - 1);
  }
  --L->top;
}

int VmSetMetaTable(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  const qvScriptValue* m = L->top - 1;
  qvTable* mt = nullptr;
  // A nil metatable stands for the default metatable rather than clearing the field.
  if (IsNil(m))
    mt = TableOf(&G(L)->defaultMeta);
  else if (IsTable(m))
    mt = TableOf(m);
  int done = 0;
  // Only tables and full userdata take a metatable; everything else returns 0. The metatable value
  // is popped in every case.
  if (o != nullptr && mt != nullptr) {
    if (IsTable(o)) {
      TableOf(o)->metatable = mt;
      done = 1;
    } else if (o->type == kTypeUserdata) {
      UserdataOf(o)->metatable = mt;
      done = 1;
    }
  }
  --L->top;
  return done;
}

int VmSetFEnv(qvScriptState* L, int index) {
  qvScriptValue* o = ValueAt(L, index);
  int done = 0;
  // Only a script closure with a table value changes; the value is popped either way.
  if (o != nullptr && IsFunction(o) && !ClosureOf(o)->isNative && IsTable(L->top - 1)) {
    static_cast<qvLClosure*>(ClosureOf(o))->env = L->top[-1];
    done = 1;
  }
  // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): it takes a null slot for a null state
  --L->top;
  return done;
}

int VmNext(qvScriptState* L, int index) {
  qvTable* h = TableAt(L, index);
  // VmTableNext overwrites the key at top-1 and writes the value into the slot at top. At the end
  // of the table, the key is popped and 0 is returned.
  if (h != nullptr && VmTableNext(L, h, L->top - 1)) {
    VmPushSlot(L);  // the value is already in place
    return 1;
  }
  --L->top;
  return 0;
}

// ---- garbage collection ----

uint32_t VmGetGCThreshold(qvScriptState* L) { return uint32_t(G(L)->threshold >> 10); }
// Bytes shifted right by 10 give whole kilobytes rounded down: 5000 bytes report 4.
uint32_t VmGetGCCount(qvScriptState* L) { return uint32_t(G(L)->nblocks >> 10); }

void VmSetGCThreshold(qvScriptState* L, uint32_t kilobytes) {
  // Values from 0x400000 kilobytes (4 GiB) up mean no limit, and this also keeps kilobytes * 1024
  // from growing past that range.
  VmSetThreshold(L, kilobytes < 0x400000u ? uint64_t(kilobytes) * 1024 : kNoGCLimit);
  VmGCStep(L);
}

// ---- miscellaneous ----

void VmConcat(qvScriptState* L, int n) {
  // n = 1 leaves the single value as it is, and a negative n does nothing.
  if (n >= 2) {
    VmGCStep(L);
    // The last argument is the index of the top value, counted from base.
    VmConcatValues(L, n, int(L->top - L->base) - 1);
    // n values become one, so top drops by n-1.
    L->top -= n - 1;
  } else if (n == 0) {
    // Zero values concatenate to a pushed empty string.
    SetString(VmPushSlot(L), VmInternString(L, "", 0));
  }
}

void* VmNewUserdata(qvScriptState* L, size_t size) {
  VmGCStep(L);
  qvUserdata* u = VmNewUserdataObject(L, size);
  SetObject(VmPushSlot(L), kTypeUserdata, u);
  return u->data();
}

int VmPushUpvalues(qvScriptState* L) {
  const qvScriptValue* fn = L->base - 1;
  if (!IsFunction(fn) || !ClosureOf(fn)->isNative) return 0;
  int n = ClosureOf(fn)->nupvalues;
  // Makes room for the upvalues plus the minimum native stack.
  VmEnsureStack(L, n + kMinNativeStack);
  // The closure is read again after the stack is grown.
  auto* c = static_cast<qvCClosure*>(ClosureOf(L->base - 1));  // the stack may have moved
  for (int i = 0; i < n; ++i) L->top[i] = c->upvalues()[i];
  L->top += n;
  return n;
}

// The slot and the name of upvalue n of a function, or null.
static const char* UpvalueSlot(qvScriptValue* fn, int n, qvScriptValue** slot) {
  // Native upvalues have the empty name; script upvalues take the prototype's name or the empty
  // name. Null is returned when n is out of range or the upvalue is not yet set.
  if (fn == nullptr || !IsFunction(fn) || n < 1) return nullptr;
  qvClosure* cl = ClosureOf(fn);
  if (cl->isNative) {
    if (n > cl->nupvalues) return nullptr;
    *slot = &static_cast<qvCClosure*>(cl)->upvalues()[n - 1];
    return "";
  }
  auto* c = static_cast<qvLClosure*>(cl);
  if (n > c->p->sizeupvalues || n > c->nupvalues || c->upvals()[n - 1] == nullptr) return nullptr;
  *slot = c->upvals()[n - 1]->v;
  qvString* name = c->p->upvalues[n - 1];
  return name != nullptr ? name->data() : "";
}

const char* VmGetUpvalue(qvScriptState* L, int funcIndex, int n) {
  qvScriptValue* slot;
  const char* name = UpvalueSlot(ValueAt(L, funcIndex), n, &slot);
  if (name != nullptr) {
    // The value is copied out before the push.
    qvScriptValue v = *slot;
    *VmPushSlot(L) = v;
  }
  return name;
}

const char* VmSetUpvalue(qvScriptState* L, int funcIndex, int n) {
  qvScriptValue* slot;
  const char* name = UpvalueSlot(ValueAt(L, funcIndex), n, &slot);
  if (name != nullptr) {
    *slot = L->top[-1];
    --L->top;
  }
  return name;
}

}  // namespace qv
