// Calls, protected runs, the error path and the command-call contract.
#include "vm/call.h"

#include <cstdio>
#include <cstdlib>

#include "base/errors.h"
#include "vm/debug.h"
#include "vm/func.h"
#include "vm/gc.h"
#include "vm/ops.h"
#include "vm/table.h"

namespace qv {

// ---- protected runs and throwing ----

int32_t VmRunProtected(qvScriptState* L, qvProtectedBody body, void* arg) {
  // The jump record links to the one already active, so protected runs nest; only a VmError is
  // caught, and its code becomes the status, which stays 0 when the body returns normally.
  qvErrorJump ej{L->errorJmp, 0};
  L->errorJmp = &ej;
  try {
    body(L, arg);
  } catch (const VmError& e) {
    ej.status = e.code;
  }
  L->errorJmp = ej.previous;
  return ej.status;
}

// The throw needs an active protected run to land in; without one, the host's panic function gets
// a chance to run before the process aborts.
void VmThrow(qvScriptState* L, int32_t code) {
  if (L->errorJmp != nullptr) throw VmError{code};
  if (L->g != nullptr && G(L)->panic != nullptr) G(L)->panic(L);
  // No protected run to unwind to: the embedding program broke the machine's contract.
  std::abort();
}

// The current line, the error line and the host's record of the failing function are all set
// before unwinding, because nothing runs between the throw and the catch in VmRunProtected.
void VmRaiseError(qvScriptState* L, int32_t code) {
  L->errorLine = VmCurrentLine(L, L->ci);
  VmFillErrorLine(L);
  G(L)->host->noteErrorFunction(L);
  VmThrow(L, code);
}

int32_t VmHostRaise(qvScriptState* L, int32_t code) { return G(L)->host->raiseError(L, code); }

void VmTypeError(qvScriptState* L, const qvScriptValue* v, int32_t code, const char* suffix) {
  const char* name = nullptr;
  const qvCallInfo* ci = L->ci;
  if (!(ci->state & kCallNative) && v >= ci->base && v < ci->top &&
      VmVariableName(L, ci, int(v - ci->base), &name) == nullptr)
    name = nullptr;
  char text[512];
  // For example, a value named "x" with the suffix "()" gives "x()"; a longer text is cut to the
  // 511 characters the buffer holds.
  std::snprintf(text, sizeof text, "%s%s", name != nullptr ? name : "??",
                suffix);  // cut to the buffer
  SetErrorString(text);
  VmRaiseError(L, code);
}

// ---- hooks ----

void VmSetHook(qvScriptState* L, qvHook hook, int mask, int count) {
  // A count of 0 or less drops the count event, and a mask that then holds at most the on-request
  // bit clears the hook entirely, so an empty hook never costs a check.
  if (count <= 0) mask &= ~kMaskCount;  // a count hook needs a count to run down
  if (hook == nullptr || (mask & ~kMaskOnRequest) == 0) {
    mask = 0;
    hook = nullptr;
  }
  L->hook = hook;
  L->basehookcount = count;
  L->hookcount = count;
  L->hookmask = static_cast<uint8_t>(mask);
  L->hookinit = 0;  // the line tracking restarts
  // The pending word is recomputed here, as in VmSetEndFlag, so the interpreter sees the new mask.
  VmUpdatePending(L);
}

void VmRequestHook(qvScriptState* L) {
  // Release ordering publishes the request to the thread that reads the pending word.
  PendingWord(L).fetch_or(kPendingRequest, std::memory_order_release);
}

void VmCallHook(qvScriptState* L, int event, int32_t line) {
  qvHook hook = L->hook;
  if (hook == nullptr || !L->allowhook) return;
  // The hook may grow and reallocate the stack, so both tops are saved as offsets and rebuilt
  // afterwards.
  const ptrdiff_t top = SaveStack(L, L->top);
  const ptrdiff_t ciTop = SaveStack(L, L->ci->top);
  qvDebugRecord ar;
  ar.event = event;
  ar.name = ar.namewhat = ar.what = ar.source = nullptr;
  ar.currentline = line;
  ar.nups = ar.linedefined = 0;
  ar.shortSrc[0] = '\0';
  // A tail-return event has no call record of its own, so it reports record 0.
  ar.ci = event == kHookTailReturn ? 0 : int32_t(L->ci - L->baseCi);
  VmEnsureStack(L, kMinNativeStack);
  L->ci->top = L->top + kMinNativeStack;
  L->allowhook = 0;  // no hooks inside the hook; a protected call restores the flag on errors
  int32_t error = 0;
  hook(L, &ar, &error);
  L->allowhook = 1;
  L->ci->top = RestoreStack(L, ciTop);
  L->top = RestoreStack(L, top);
  // A hook's error is raised only after the stack tops and allowhook are restored.
  if (error != 0) VmThrow(L, error);
}

// ---- call records ----

void VmEnsureCI(qvScriptState* L) {
  // The records double when full. If the array is already past kMaxCalls, this is an overflow
  // raised while an earlier one is being handled, so it throws without building a message. The
  // first growth past the limit raises ERR_STACK but keeps the extra room, so the error path has
  // records to use; VmProtectedCall shrinks the array later.
  if (L->ci == L->endCi) {
    if (L->sizeCi > kMaxCalls) VmThrow(L, ERR_STACK);  // overflow while handling overflow
    VmReallocCI(L, 2 * L->sizeCi);
    if (L->sizeCi > kMaxCalls) VmRaiseError(L, ERR_STACK);
  }
}

// A value that is no function is called through its "__call" metamethod, with itself as the
// first argument.
static qvScriptValue* TryCallMeta(qvScriptState* L, qvScriptValue* func) {
  const qvScriptValue* tm = VmGetMetamethod(L, func, kEventCall);
  if (!IsFunction(tm)) VmTypeError(L, func, ERR_FUNCDECLA, "()");
  qvScriptValue f = *tm;
  // The function and its arguments shift up one slot so that the original value becomes the first
  // argument. The function's position is kept as an offset because pushing may move the stack.
  ptrdiff_t funcr = SaveStack(L, func);
  for (qvScriptValue* p = L->top; p > func; --p) *p = p[-1];
  VmPushSlot(L);
  func = RestoreStack(L, funcr);
  *func = f;
  return func;
}

// Moves the arguments beyond the fixed parameters into a table (keys 0 .. n-1 and "n") that
// takes the slot after the parameters.
static void AdjustVarargs(qvScriptState* L, int nfixargs, qvScriptValue* base) {
  // Missing fixed parameters are padded with nil first. For example, with 2 fixed parameters and 5
  // arguments, 3 extras go into the table under keys 0, 1 and 2 with n = 3, and the table replaces
  // them on the stack.
  int actual = int(L->top - base);
  if (actual < nfixargs) {
    VmEnsureStack(L, nfixargs - actual);
    for (; actual < nfixargs; ++actual) SetNil(L->top++);
  }
  actual -= nfixargs;
  qvTable* htab = VmNewTableObject(L, uint32_t(actual), 1);
  for (int i = 0; i < actual; ++i) VmTableSetIntValue(L, htab, i, L->top - actual + i);
  qvScriptValue key;
  SetString(&key, VmInternString(L, "n", 1));
  qvScriptValue count;
  SetNumber(&count, actual);
  VmTableSetValue(L, htab, &key, &count);
  L->top -= actual;
  SetObject(VmPushSlot(L), kTypeTable, htab);
}

// "Now calling name() with arguments #1=(NUMBER)5 ...\n", item by item.
static void TraceCall(qvScriptState* L) {
  auto out = G(L)->host->outputText;
  qvDebugRecord ar;
  ar.ci = int32_t(L->ci - L->baseCi);
  VmGetInfo(L, "n", &ar);
  const char* name = ar.name;
  char item[kNumberBufferSize + 64];
  out("Now calling ");
  out(name != nullptr ? name : "?");
  out("()");
  // The arguments are the slots from the new frame's base to the top.
  int nargs = int(L->top - L->base);
  if (nargs > 0) out(" with arguments ");
  for (int i = 0; i < nargs; ++i) {
    const qvScriptValue* v = L->base + i;
    switch (v->type) {
      case kTypeNil:
        std::snprintf(item, sizeof item, "#%d=(NIL) ", i + 1);
        break;
      case kTypeNumber: {
        char num[kNumberBufferSize];
        VmFormatNumberG(v->value.n, num);
        std::snprintf(item, sizeof item, "#%d=(NUMBER)%s ", i + 1, num);
        break;
      }
      case kTypeString:
        std::snprintf(item, sizeof item, "#%d=(STRING)\"", i + 1);
        out(item);
        // A string is written in three pieces because its text may be longer than the item buffer.
        out(VmStringText(L, StringOf(v)));  // up to an embedded NUL, like "%s"
        std::snprintf(item, sizeof item, "\" ");
        break;
      case kTypeTable:
        std::snprintf(item, sizeof item, "#%d=(TABLE)%p ", i + 1, static_cast<void*>(v->value.gc));
        break;
      case kTypeFunction:
        std::snprintf(item, sizeof item, "#%d=(FUNCPTR)%p ", i + 1,
                      static_cast<void*>(v->value.gc));
        break;
      default:
        std::snprintf(item, sizeof item, "#%d=(INTERNAL)%d ", i + 1, int(v->type));
        break;
    }
    out(item);
  }
  out("\n");
}

// Runs a native function and applies the command contract to its result.
static qvScriptValue* CallNative(qvScriptState* L, qvCClosure* cl, int32_t* word) {
  if (L->traceFlag && !L->endFlag) TraceCall(L);
  // Every native call clears lastError except the one registered as its reader, which therefore
  // sees the code left by the previous command.
  if (cl->f != L->lastErrorReader) L->lastError = 0;
  int32_t r = cl->f(L);
  // The handler runs only when one is registered, no handler call is under way, and suppression is
  // zero. The guard clears inErrorHandler even if the handler call throws.
  if (IsErrorWord(r) && L->errorHandlerRef != -1 && L->handlerSuppression == 0 &&
      !L->inErrorHandler) {
    struct InHandler {
      qvScriptState* L;
      ~InHandler() { L->inErrorHandler = 0; }
    } guard{L};
    L->inErrorHandler = 1;
    r = CallErrorHandler(L, r);
  }
  // The unsigned cast makes negative error words fall into the word branch. A return value of 0 to
  // 999 is a result count: a native returning 2 from a frame that holds 1 value gets its results
  // from the base.
  if (uint32_t(r) <= 999) {
    *word = 0;
    // A native that claims more results than its frame holds gets only those.
    return (L->top - L->base < r) ? L->base : L->top - r;
  }
  *word = r;
  // An error word leaves no results: the results start at the top.
  return L->top;
}

// A script function returns null, and the caller must then run VmExecute. A native returns where
// its results start, with the command's error word in *word.
qvScriptValue* VmPreCall(qvScriptState* L, qvScriptValue* func, int32_t* word) {
  if (!IsFunction(func)) func = TryCallMeta(L, func);
  VmEnsureCI(L);
  ptrdiff_t funcr = SaveStack(L, func);
  qvClosure* cl = ClosureOf(func);
  if (!cl->isNative) {
    qvProto* p = static_cast<qvLClosure*>(cl)->p;
    // The extra arguments are packed before the stack check, since AdjustVarargs may move the
    // stack; the function slot is therefore rebuilt from its offset.
    if (p->isVararg) AdjustVarargs(L, p->numparams, func + 1);
    VmEnsureStack(L, p->maxstacksize);
    qvCallInfo* ci = ++L->ci;
    L->base = ci->base = RestoreStack(L, funcr) + 1;
    ci->top = L->base + p->maxstacksize;
    ci->savedpc = p->code;
    ci->tailcalls = 0;
    ci->state = kCallSavedPc;
    // The slots above the parameters, and above the varargs table when there is one, are cleared
    // up to the frame top.
    VmClearFrame(L, L->base + p->numparams + (p->isVararg ? 1 : 0),
                 ci->top);  // the table of extras stays
    *word = 0;
    return nullptr;
  }
  VmEnsureStack(L, kMinNativeStack);
  qvCallInfo* ci = ++L->ci;
  L->base = ci->base = RestoreStack(L, funcr) + 1;
  ci->top = L->top + kMinNativeStack;
  ci->state = kCallNative;
  ci->savedpc = nullptr;
  ci->tailcalls = 0;
  if (L->hookmask & kMaskCall) VmCallHook(L, kHookCall, -1);
  return CallNative(L, static_cast<qvCClosure*>(cl), word);
}

// Moves the results into the function's slot: all of them for kMultipleResults, otherwise exactly
// `wanted`, padded with nil. For example, with dst at slot 10, 3 wanted and the top at 11, 2 slots
// are missing, and the stack grows when fewer than that remain.
void VmPostCall(qvScriptState* L, int wanted, qvScriptValue* res) {
  if (L->hookmask & kMaskReturn) {
    const ptrdiff_t resr = SaveStack(L, res);
    VmCallHook(L, kHookReturn, -1);
    // Only script frames count tail calls; each one gets its own tail-return event.
    if (!(L->ci->state & kCallNative))
      while (L->ci->tailcalls > 0) {
        L->ci->tailcalls--;
        VmCallHook(L, kHookTailReturn, -1);
      }
    res = RestoreStack(L, resr);
  }
  qvCallInfo* ci = L->ci--;
  qvScriptValue* dst = ci->base - 1;  // the function slot
  L->base = L->ci->base;
  if (wanted == kMultipleResults) {
    while (res < L->top) *dst++ = *res++;
  } else {
    ptrdiff_t missing = (dst + wanted) - L->top;
    if (missing > 0 && L->stackLast - L->top <= missing) {
      ptrdiff_t dstr = SaveStack(L, dst);
      ptrdiff_t resr = SaveStack(L, res);
      VmGrowStack(L, int(missing));
      dst = RestoreStack(L, dstr);
      res = RestoreStack(L, resr);
    }
    for (; wanted > 0 && res < L->top; --wanted) *dst++ = *res++;
    for (; wanted > 0; --wanted) SetNil(dst++);
  }
  L->top = dst;
}

int32_t VmCallValue(qvScriptState* L, qvScriptValue* func, int nresults) {
  // Reaching the limit exactly raises a normal error. Deeper nesting is allowed for another eighth
  // of the limit so the error path can run, and only beyond that does the call throw without a
  // message.
  if (++L->nCcalls >= kMaxNativeCalls) {
    if (L->nCcalls == kMaxNativeCalls)
      VmRaiseError(L, ERR_STACK);
    else if (L->nCcalls >= kMaxNativeCalls + (kMaxNativeCalls >> 3))
      VmThrow(L, ERR_STACK);  // an overflow while the first one is handled
  }
  int32_t word;
  qvScriptValue* res = VmPreCall(L, func, &word);
  if (res == nullptr) res = VmExecute(L);
  VmPostCall(L, nresults, res);
  L->nCcalls--;
  // A collection step follows every call, once the results are in place.
  VmGCStep(L);
  // Script functions always give 0 here; only a native sets the word.
  return word;
}

void VmCallChecked(qvScriptState* L, qvScriptValue* func, int nresults) {
  int32_t word = VmCallValue(L, func, nresults);
  // An error word from the call is handed to the host's raise function.
  if (IsErrorWord(word)) VmHostRaise(L, word);
}

int32_t VmProtectedCall(qvScriptState* L, qvProtectedBody body, void* arg, ptrdiff_t oldTop,
                        ptrdiff_t errfunc) {
  // These are the state fields that an error unwinding out of the body would leave changed; they
  // are restored only when the status is not 0.
  const int32_t oldNCcalls = L->nCcalls;
  const ptrdiff_t oldCi = L->ci - L->baseCi;
  const uint8_t oldAllowhook = L->allowhook;
  const ptrdiff_t oldErrfunc = L->errfunc;
  const int32_t oldGosub = G(L)->gosubTop;
  L->errfunc = errfunc;
  int32_t status = VmRunProtected(L, body, arg);
  if (status != 0) {
    // Upvalues still open above the old top are closed, so closures made during the run keep their
    // values.
    VmCloseUpvals(L, RestoreStack(L, oldTop));
    L->nCcalls = oldNCcalls;
    L->ci = L->baseCi + oldCi;
    L->base = L->ci->base;
    L->allowhook = oldAllowhook;
    if (G(L)->gosubTop > oldGosub) G(L)->gosubTop = oldGosub;
    // A call-record array that grew during an overflow shrinks back once the depth allows it. A
    // failure to shrink is ignored, and the larger array stays.
    if (L->sizeCi > kMaxCalls && L->ci - L->baseCi + 1 < kMaxCalls) {
      try {
        VmReallocCI(L, kMaxCalls);
      } catch (const VmError&) {
      }
    }
  }
  // The caller's error function is restored whether or not the run failed.
  L->errfunc = oldErrfunc;
  return status;
}

// ---- the interface's calls ----

int32_t VmCall(qvScriptState* L, int nargs, int nresults) {
  int32_t word = VmCallValue(L, L->top - (nargs + 1), nresults);
  // When results spill past the frame top, the top moves up to include them.
  if (nresults == kMultipleResults && L->top >= L->ci->top) L->ci->top = L->top;
  return word;
}

namespace {
struct CallArgs {
  qvScriptValue* func;
  int nresults;
  int32_t word;
};
void CallBody(qvScriptState* L, void* arg) {
  auto* c = static_cast<CallArgs*>(arg);
  c->word = VmCallValue(L, c->func, c->nresults);
}
}  // namespace

// An error function index of 0 means none; otherwise it is kept as an offset, because the stack
// may move during the call.
int32_t VmPCall(qvScriptState* L, int nargs, int nresults, int errorFunction) {
  ptrdiff_t ef = 0;
  if (errorFunction != 0) {
    qvScriptValue* o = VmIndexToAddress(L, errorFunction);
    if (o != nullptr) ef = SaveStack(L, o);
  }
  CallArgs c{L->top - (nargs + 1), nresults, 0};
  int32_t status = VmProtectedCall(L, CallBody, &c, SaveStack(L, c.func), ef);
  // A nonzero status is the code thrown during the call; otherwise the called command's error word
  // is returned.
  if (status != 0) return status;
  if (nresults == kMultipleResults && L->top >= L->ci->top) L->ci->top = L->top;
  return c.word;
}

int32_t VmBuiltinNext(qvScriptState* L) {
  // The value pushes key and value, or a single nil when the table is exhausted or the first
  // argument is not a table.
  VmSetTop(L, 2);
  if (VmType(L, 1) == kTypeTable && VmNext(L, 1)) return 2;
  VmPushNil(L);
  return 1;
}

// ---- the command contract's error handler ----

int32_t CallErrorHandler(qvScriptState* L, int32_t code) {
  const qvVmHost* host = G(L)->host;
  host->noteErrorFunction(L);
  char message[1024];
  host->formatMessage(code, message, sizeof message);
  // The handler is called with four arguments: the code, the host's message for it, the failing
  // function's name and the error line.
  VmRawGetI(L, kRegistryIndex, L->errorHandlerRef);
  VmPushNumber(L, code);
  VmPushString(L, message);
  VmPushString(L, host->errorFunctionName());
  VmPushNumber(L, L->errorLine);
  // The failing function and the line are cleared before the handler runs, so a later error starts
  // from nothing.
  host->forgetErrorFunction();
  L->errorLine = -1;
  // While the handler runs, suppression is raised, so CallNative does not call the handler again
  // for error words from commands inside it; the guard lowers it again even when VmPCall throws.
  struct Nesting {
    qvScriptState* L;
    ~Nesting() { L->handlerSuppression--; }
  } nesting{L};
  L->handlerSuppression++;
  return VmPCall(L, 4, 0, 0);
}

// ---- process words ----

int32_t VmGetEndFlag(qvScriptState* L) { return L->endFlag; }
void VmSetEndFlag(qvScriptState* L, int32_t on) {
  L->endFlag = on;
  VmUpdatePending(L);
}
void VmSetTraceFlag(qvScriptState* L, int32_t on) { L->traceFlag = on; }
int32_t VmGetLastError(qvScriptState* L) { return L->lastError; }
void VmSetLastError(qvScriptState* L, int32_t code) { L->lastError = code; }
void VmSetLastErrorReader(qvScriptState* L, qvCFunction fn) { L->lastErrorReader = fn; }
int32_t VmGetErrorHandlerRef(qvScriptState* L) { return L->errorHandlerRef; }
void VmSetErrorHandlerRef(qvScriptState* L, int32_t ref) { L->errorHandlerRef = ref; }
int32_t VmGetInErrorHandler(qvScriptState* L) { return L->inErrorHandler; }
int32_t VmGetHandlerSuppression(qvScriptState* L) { return L->handlerSuppression; }
void VmSetHandlerSuppression(qvScriptState* L, int32_t count) { L->handlerSuppression = count; }
int32_t VmGetCurrentInstruction(qvScriptState* L) { return L->currentInstruction; }
int32_t VmGetJumpOffset(qvScriptState* L) { return L->jumpOffset; }
void VmSetJumpOffset(qvScriptState* L, int32_t offset) { L->jumpOffset = offset; }
int32_t VmGetErrorLine(qvScriptState* L) { return L->errorLine; }
void VmSetErrorLine(qvScriptState* L, int32_t line) { L->errorLine = line; }

}  // namespace qv
