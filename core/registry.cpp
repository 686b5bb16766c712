/*
 * Keeps each registry as a tail-appended singly linked list of small heap nodes that point at data
 * their callers own: libraries, object-list heads, attribute handler chains and user resources.
 * FreeRegistries deletes only these nodes. Lookups walk the lists in registration order, so when
 * two entries match, the one registered first wins. The core attributes live in file-level words
 * and are tried before any chain handler, except the callback nesting count, which lives in the
 * machine itself. Each object data item is a single allocation holding both the record and its
 * name, and it owns one registry reference that must be released through the machine before the
 * memory is freed.
 */
#include "core/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/support.h"
#include "core/attribute_table.h"
#include "core/error_table.h"
#include "core/errors.h"
#include "core/eventqueue.h"
#include "core/vfile.h"

namespace qv {

namespace {

// A singly linked list appended at its tail.
template <typename Node>
struct TailList {
  // head and tail are both null when the list is empty, or both set otherwise; keeping tail on the
  // last node makes appending constant time instead of a walk.
  Node* head = nullptr;
  Node* tail = nullptr;

  // Clears the node's next field, so a fresh or reused node always ends the list.
  void Append(Node* node) {
    node->next = nullptr;
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
  }
  // Deletes only the nodes, not what they point at, and resets tail so the list can be filled
  // again after shutdown.
  void Free() {
    while (head != nullptr) {
      Node* next = head->next;
      delete head;
      head = next;
    }
    tail = nullptr;
  }
};

// Holds only the address of the caller's qvLibrary, so that record must outlive its registration.
struct LibraryNode {
  LibraryNode* next;
  const qvLibrary* library;
};
// Keeps the address of a kind's head pointer, not the head itself, so every walk sees records that
// were added or removed after registration.
struct ObjectListNode {
  ObjectListNode* next;
  qvObjectHeader** head;
};
struct SetHandlerNode {
  SetHandlerNode* next;
  qvSetAttrHandler handler;
};
struct GetHandlerNode {
  GetHandlerNode* next;
  qvGetAttrHandler handler;
};
// The name pointer is stored as given; its text is not copied.
struct UserResourceNode {
  UserResourceNode* next;
  const char* name;
  void* data;
  intptr_t value;
};

// Null until SetProcessVm is called; until then nesting reads give 0 and nesting steps are
// ignored.
qvScriptState* gProcessVm;
const qvPlayerState* gProcessPlayerState;
TailList<LibraryNode> gLibraries;
TailList<ObjectListNode> gObjectLists;
TailList<SetHandlerNode> gSetHandlers;
TailList<GetHandlerNode> gGetHandlers;
TailList<UserResourceNode> gUserResources;

// Kept here as well as in the event queue, so the value exists before any queue does, and reads
// are answered from here.
int32_t gStaleEventAge = kDefaultStaleLimitMs;
int32_t gQuiet;
int32_t gLoaderFlag;
int32_t gScriptRunning;

// Copies at most size - 1 bytes and always writes a terminator, so size must be at least 1. With
// size 8 and "abcdefghij", n is cut from 10 to 7 and dest holds "abcdefg".
void CopyName(char* dest, size_t size, const char* src) {
  size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Calls fn on every object header of every registered list, in order, until it returns true;
// returns that header or null.
template <typename Fn>
qvObjectHeader* ForEachObject(Fn fn) {
  for (ObjectListNode* list = gObjectLists.head; list != nullptr; list = list->next)
    for (qvObjectHeader* h = *list->head; h != nullptr; h = h->next)
      if (fn(h)) return h;
  return nullptr;
}

// The callback nesting counter is the machine's handler-suppression word, so that a failing
// command inside a callback is seen as nested by the error path.
int32_t GetNesting() { return gProcessVm != nullptr ? VmGetHandlerSuppression(gProcessVm) : 0; }

void StepNesting(bool up) {
  // Without a machine there is no count to change, so the step is dropped.
  if (gProcessVm == nullptr) return;
  int32_t n = VmGetHandlerSuppression(gProcessVm);
  // An unbalanced "leave" must not drive the count negative: the script's error handler would
  // stay switched off for good.
  VmSetHandlerSuppression(gProcessVm, up ? n + 1 : (n > 0 ? n - 1 : 0));
}

// Unknown tags return false, so SetRuntimeAttrs offers them to the chain handlers. The value is
// cut to 32 bits before it is stored.
bool SetCoreAttr(uint32_t tag, intptr_t value) {
  int32_t v = static_cast<int32_t>(value);
  switch (tag) {
    case kAttrStaleEventAge:
      gStaleEventAge = v;
      // Also pushes the limit into the live queue, when one exists, so the change applies to
      // events that are already queued.
      if (qvEventQueue* q = RuntimeEventQueue()) q->SetStaleLimit(v);
      return true;
    case kAttrQuiet:
      gQuiet = v;
      return true;
    case kAttrLoaderFlag:
      gLoaderFlag = v;
      return true;
    case kAttrCallbackNesting:
      // Any nonzero value is one step up, so a value of 5 adds 1, not 5.
      StepNesting(value != 0);
      return true;
    case kAttrExitOnError:
      SetExitOnError(v);
      return true;
    case kAttrScriptRunning:
      gScriptRunning = v;
      return true;
    default:
      return false;
  }
}

// Writes *out only for the tags it handles.
bool GetCoreAttr(uint32_t tag, intptr_t* out) {
  switch (tag) {
    case kAttrStaleEventAge:
      *out = gStaleEventAge;
      return true;
    case kAttrQuiet:
      *out = gQuiet;
      return true;
    case kAttrLoaderFlag:
      *out = gLoaderFlag;
      return true;
    case kAttrCallbackNesting:
      *out = GetNesting();
      return true;
    case kAttrExitOnError:
      *out = GetExitOnError();
      return true;
    default:
      return false;
  }
}

// One malloc holds the record followed by the name's text, terminator included, so a single free
// releases both. The item starts unlinked and with no reference.
qvObjectDataItem* NewDataItem(const char* name) {
  size_t len = std::strlen(name);
  auto* item = static_cast<qvObjectDataItem*>(std::malloc(sizeof(qvObjectDataItem) + len + 1));
  if (item == nullptr) return nullptr;
  // item + 1 is the first byte past the record, where the name text is placed.
  char* text = reinterpret_cast<char*>(item + 1);
  std::memcpy(text, name, len + 1);
  item->next = nullptr;
  item->name = text;
  item->ref = kNoReference;
  return item;
}

// Pushes the value an item refers to.
void PushItemValue(qvScriptState* L, const qvObjectDataItem* item) {
  if (item->ref == kNoReference)
    VmPushNil(L);
  else
    VmRawGetI(L, kRegistryIndex, item->ref);
}

}  // namespace

void SetProcessVm(qvScriptState* L) { gProcessVm = L; }
qvScriptState* GetProcessVm() { return gProcessVm; }
void SetProcessPlayerState(const qvPlayerState* state) { gProcessPlayerState = state; }
const qvPlayerState* GetProcessPlayerState() { return gProcessPlayerState; }

// ---- libraries ----

int32_t OpenLibrary(qvScriptState* L, const qvLibrary& library) {
  // The commands are registered into the globals table pushed here; the VmSetTop(L, -2) that
  // follows pops that table, leaving the stack unchanged.
  if (library.commands != nullptr) {
    VmPushValue(L, kGlobalsIndex);
    VmRegisterLibrary(L, nullptr, library.commands, 0);
    VmSetTop(L, -2);
  }
  if (library.constants != nullptr) VmRegisterLibraryConstants(L, library.constants);
  // Appending happens after the tables are registered, so on ERR_MEM the commands and constants
  // stay registered but open never runs.
  int32_t code = AppendLibrary(library);
  if (code != 0) return code;
  return library.open != nullptr ? library.open(L) : 0;
}

int32_t AppendLibrary(const qvLibrary& library) {
  auto* node = new (std::nothrow) LibraryNode{nullptr, &library};
  if (node == nullptr) return ERR_MEM;
  gLibraries.Append(node);
  return 0;
}

const char* FindCommand(const char* name) {
  if (name == nullptr) return nullptr;
  // A library with no command list is skipped. The first match across libraries wins, so an
  // earlier library hides a later library's command of the same name.
  for (const LibraryNode* node = gLibraries.head; node != nullptr; node = node->next) {
    const qvLibraryRow* row = node->library->commands;
    for (; row != nullptr && row->name != nullptr; ++row)
      if (StrCaseCmp(row->name, name) == 0) return row->name;
  }
  return nullptr;
}

// ---- objects ----

int32_t RegisterObjectList(qvObjectHeader** head) {
  auto* node = new (std::nothrow) ObjectListNode{nullptr, head};
  if (node == nullptr) return ERR_MEM;
  gObjectLists.Append(node);
  return 0;
}

// Number and handle must both match. A numbered record has a null handle and an automatic record
// has number 0, so an id of {5, null} and an id of {0, p} can never find each other's records.
qvObjectHeader* FindObject(int32_t type, qvObjectId id) {
  return ForEachObject([&](const qvObjectHeader* h) {
    return h->type == type && h->id == id.number && h->handle == id.handle;
  });
}

void AddObject(qvObjectHeader** head, qvObjectHeader* header, int32_t type, int32_t number,
               bool automatic) {
  header->type = type;
  // An automatic id zeroes the number and uses the header's own address as the handle; a chosen id
  // keeps its number and gets no handle.
  header->id = automatic ? 0 : number;
  header->handle = automatic ? header : nullptr;
  // Walking to the tail costs one step per existing record, and it keeps the records in creation
  // order.
  header->next = nullptr;
  while (*head != nullptr) head = &(*head)->next;
  *head = header;
}

int32_t CountObjects(int32_t type) {
  int32_t n = 0;
  ForEachObject([&](const qvObjectHeader* h) {
    if (h->type == type) ++n;
    return false;
  });
  return n;
}

int32_t PushObjectIds(qvScriptState* L, int32_t type) {
  int32_t n = 0;
  // Each value is stored into the table at -2, just below it, so the target table must be on the
  // stack top when this is called. Keys start at 0, so three records fill keys 0, 1 and 2.
  ForEachObject([&](const qvObjectHeader* h) {
    if (h->type != type) return false;
    if (h->handle != nullptr)
      VmPushLightUserdata(L, h->handle);
    else
      VmPushNumber(L, h->id);
    VmRawSetI(L, -2, n++);
    return false;
  });
  return n;
}

int32_t GetObjectTypeByHandle(const void* handle) {
  // Null is rejected first because every numbered record has a null handle and would otherwise
  // match.
  if (handle == nullptr) return -1;
  qvObjectHeader* h = ForEachObject([&](const qvObjectHeader* o) { return o->handle == handle; });
  return h != nullptr ? h->type : -1;
}

// ---- runtime attributes ----

int SetRuntimeAttrs(void* context, const qvAttrSetItem* items) {
  // Each tag goes to the core attributes first, then to the set handlers in registration order
  // until one accepts it. A tag that nobody handles is skipped silently and simply not counted:
  // for {1, 99, 0}, with no handler for 99, the result is 1.
  int handled = 0;
  for (const qvAttrSetItem* it = items; it->tag != 0; ++it) {
    bool done = SetCoreAttr(it->tag, it->value);
    for (SetHandlerNode* h = gSetHandlers.head; !done && h != nullptr; h = h->next)
      done = h->handler(context, it->tag, it->value) != 0;
    if (done) ++handled;
  }
  return handled;
}

int GetRuntimeAttrs(void* context, const qvAttrGetItem* items) {
  // Reads follow the same order, core first and then the get chain, and only handled tags are
  // counted.
  int handled = 0;
  for (const qvAttrGetItem* it = items; it->tag != 0; ++it) {
    bool done = GetCoreAttr(it->tag, it->out);
    for (GetHandlerNode* h = gGetHandlers.head; !done && h != nullptr; h = h->next)
      done = h->handler(context, it->tag, it->out) != 0;
    if (done) ++handled;
  }
  return handled;
}

int32_t AddSetAttrHandler(qvSetAttrHandler handler) {
  auto* node = new (std::nothrow) SetHandlerNode{nullptr, handler};
  if (node == nullptr) return ERR_MEM;
  gSetHandlers.Append(node);
  return 0;
}

int32_t AddGetAttrHandler(qvGetAttrHandler handler) {
  auto* node = new (std::nothrow) GetHandlerNode{nullptr, handler};
  if (node == nullptr) return ERR_MEM;
  gGetHandlers.Append(node);
  return 0;
}

int32_t IsScriptRunning() { return gScriptRunning; }

// ---- object data items ----

int32_t SetObjectDataItem(qvScriptState* L, const char* name, int index, qvObjectDataItem** head) {
  // Names compare without regard to case, so setting "Speed" replaces an existing "speed" item,
  // which keeps its original spelling.
  qvObjectDataItem* item = FindObjectDataItem(*head, name);
  if (item == nullptr) {
    item = NewDataItem(name);
    if (item == nullptr) return ERR_MEM;
    qvObjectDataItem** link = head;
    while (*link != nullptr) link = &(*link)->next;
    *link = item;
  }
  // The value at index is copied to the top of the stack and referenced from there. The new
  // reference is taken before the item's old one is released; a new item still holds kNoReference
  // at that point.
  VmPushValue(L, index);
  int32_t ref = VmRef(L, kRegistryIndex);
  VmUnref(L, kRegistryIndex, item->ref);
  item->ref = ref;
  return 0;
}

qvObjectDataItem* FindObjectDataItem(qvObjectDataItem* list, const char* name) {
  for (; list != nullptr; list = list->next)
    if (StrCaseCmp(list->name, name) == 0) return list;
  return nullptr;
}

int RemoveObjectDataItem(qvScriptState* L, qvObjectDataItem** head, const char* name) {
  // Walking the link pointers lets the first item be unlinked the same way as any other. Only the
  // first item with a matching name is removed.
  for (qvObjectDataItem** link = head; *link != nullptr; link = &(*link)->next) {
    qvObjectDataItem* item = *link;
    if (StrCaseCmp(item->name, name) != 0) continue;
    VmUnref(L, kRegistryIndex, item->ref);
    *link = item->next;
    std::free(item);
    return 1;
  }
  return 0;
}

int32_t CopyObjectDataList(qvScriptState* L, const qvObjectDataItem* list, qvObjectDataItem** out) {
  qvObjectDataItem* copy = nullptr;
  // link always points at the next field to fill, starting at copy itself, which keeps the copy in
  // the source's order.
  qvObjectDataItem** link = &copy;
  for (; list != nullptr; list = list->next) {
    qvObjectDataItem* item = NewDataItem(list->name);
    if (item == nullptr) {
      // On a failed allocation the partial copy and its references are freed, so the caller gets
      // null and owns nothing.
      FreeRefList(L, copy);
      *out = nullptr;
      return ERR_MEM;
    }
    // An item without a value pushes nil, which is then referenced like any other value.
    PushItemValue(L, list);
    item->ref = VmRef(L, kRegistryIndex);
    *link = item;
    link = &item->next;
  }
  *out = copy;
  return 0;
}

void FreeRefList(qvScriptState* L, qvObjectDataItem* list) {
  while (list != nullptr) {
    qvObjectDataItem* next = list->next;
    VmUnref(L, kRegistryIndex, list->ref);
    std::free(list);
    list = next;
  }
}

void ReleaseReference(qvScriptState* L, int32_t ref) {
  if (L != nullptr && ref != kNoReference) VmUnref(L, kRegistryIndex, ref);
}

void FreeObjectData(qvScriptState* L, qvObjectHeader* object) {
  qvObjectDataItem* list = object->data;
  // The list is detached from the object before it is freed, so the header never points at freed
  // items.
  object->data = nullptr;
  if (L != nullptr) {
    FreeRefList(L, list);
    return;
  }
  // Without a machine the references cannot be released, so only the memory is freed.
  while (list != nullptr) {
    qvObjectDataItem* next = list->next;
    std::free(list);
    list = next;
  }
}

// ---- calling script functions ----

int32_t CallScriptFunction(qvScriptState* L, const char* name, int nresults, int count,
                           const qvScriptArg* args) {
  if (L == nullptr) return 0;
  // The name is cut to fit the buffer and lower-cased, matching the lower-cased global names that
  // OpenLibrary gives commands.
  char key[kNameBufferSize];
  CopyName(key, sizeof key, name);
  LowerCaseString(key);
  VmPushString(L, key);
  // Pushes the global of that name; the arguments are pushed above it in order.
  VmGetTable(L, kGlobalsIndex);
  for (int i = 0; i < count; ++i) {
    const qvScriptArg& a = args[i];
    switch (a.type) {
      case kArgInt:
        // number is cut to 32 bits: kArgInt reads it as signed and kArgUInt as unsigned, so a
        // number of -1 pushes -1 or 4294967295.
        VmPushNumber(L, static_cast<int32_t>(a.number));
        break;
      case kArgUInt:
        VmPushNumber(L, static_cast<uint32_t>(a.number));
        break;
      case kArgString:
        VmPushString(L, static_cast<const char*>(a.pointer));
        break;
      case kArgHandle:
        VmPushLightUserdata(L, const_cast<void*>(a.pointer));
        break;
      case kArgObjectId: {
        const auto* id = static_cast<const qvObjectId*>(a.pointer);
        if (id->handle != nullptr)
          VmPushLightUserdata(L, id->handle);
        else
          VmPushNumber(L, id->number);
        break;
      }
      default:  // kArgNil; no other codes exist
        VmPushNil(L);
        break;
    }
  }
  // The count arguments sit above the function, so VmCall receives count and nresults as they were
  // given.
  return VmCall(L, count, nresults);
}

// ---- the rest ----

qvAppletSettings* GetAppletSettings(qvScriptState* L) {
  if (L == nullptr) L = gProcessVm;
  if (L == nullptr) return nullptr;
  return static_cast<qvAppletSettings*>(VmRegistryGetUserdata(L, "applet"));
}

int AddUserResource(const char* name, intptr_t value, void* data) {
  if (name != nullptr) return 0;
  auto* node = new (std::nothrow) UserResourceNode{nullptr, name, data, value};
  if (node == nullptr) return 0;
  gUserResources.Append(node);
  return 1;
}

size_t WriteStringQ(qvFile* file, const char* text) {
  return WriteFileQ(file, text, std::strlen(text));
}

namespace {
// Writes a line, remembering a short write.
void WriteLine(qvFile* file, const char* text, bool* ok) {
  size_t n = std::strlen(text);
  // ok is only ever cleared, so a single failed line marks the whole file as failed, although
  // later lines are still written.
  if (WriteStringQ(file, text) != n || WriteByteQ(file, '\n') != '\n') *ok = false;
}
}  // namespace

int DumpCommandNames(const char* fileName) {
  qvFile* file = OpenFileQ(fileName, kFileWrite);
  if (file == nullptr) return 0;
  bool ok = true;
  for (const LibraryNode* node = gLibraries.head; node != nullptr; node = node->next) {
    const qvLibrary& lib = *node->library;
    // The "::" prefix and the library name share one line, because only WriteLine adds a newline.
    // A library "gfx" with commands "a" and "b" gives the lines "::gfx", "2", "a" and "b".
    if (WriteStringQ(file, "::") != 2) ok = false;
    WriteLine(file, lib.name, &ok);
    // Counting stops at the row with a null name; a library with no command list counts 0.
    size_t count = 0;
    while (lib.commands != nullptr && lib.commands[count].name != nullptr) ++count;
    char number[24];
    std::snprintf(number, sizeof number, "%zu", count);
    WriteLine(file, number, &ok);
    for (size_t i = 0; i < count; ++i) WriteLine(file, lib.commands[i].name, &ok);
  }
  WriteLine(file, "::end", &ok);
  // The file is closed even after a failed write; the result is 1 only with a clean close and no
  // failed write.
  return CloseFileQ(file) && ok ? 1 : 0;
}

int DumpConstantNames(qvScriptState* L, const char* fileName) {
  qvFile* file = OpenFileQ(fileName, kFileWrite);
  if (file == nullptr) return 0;
  bool ok = true;
  // The constants value is pushed whatever its type and popped by the last VmSetTop, so the stack
  // ends as it began.
  VmPushConstants(L);
  if (VmType(L, -1) == kTypeTable) {
    // A nil key starts the traversal. Each VmNext replaces the key with the next key and its
    // value, and the VmSetTop(L, -2) below drops the value but keeps the key for the next step.
    VmPushNil(L);
    while (VmNext(L, -2)) {
      // Only string keys are names; converting another key would upset the traversal.
      if (VmType(L, -2) == kTypeString) WriteLine(file, VmToString(L, -2), &ok);
      VmSetTop(L, -2);
    }
  }
  VmSetTop(L, -2);
  return CloseFileQ(file) && ok ? 1 : 0;
}

void FreeRegistries() {
  // Only nodes are deleted; the libraries, handlers and object records they pointed at are left
  // alone, and the emptied lists accept new registrations.
  gSetHandlers.Free();
  gGetHandlers.Free();
  gLibraries.Free();
  gObjectLists.Free();
  gUserResources.Free();
  ForgetAttributeKinds();
}

}  // namespace qv
