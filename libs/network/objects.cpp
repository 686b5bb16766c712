// The network library's object lists, its time-out and the polls behind the dispatcher's network
// stages: each kind's event is posted once until the script reads (data) or for good (a close).
#include <cstdlib>
#include <new>

#include "base/errors.h"
#include "display/displays.h"
#include "libs/libraries.h"
#include "libs/network/network.h"
#include "platform/sockets.h"
#include "platform/time.h"

namespace qv {

namespace {

// The three list heads hold the network objects by kind; ListOf picks among them, and
// OpenNetworkLibrary registers each head.
qvObjectHeader* gClients = nullptr;
qvObjectHeader* gServers = nullptr;
qvObjectHeader* gUdpObjects = nullptr;
// Time-out in milliseconds that InitCommandNetContext hands to every new command context;
// FreeNetworkLibrary restores it to 10000.
int64_t gTimeoutMs = 10000;

// The cursor value for "past the last object": null means "from the head" to the dispatcher.
char gCursorEnd;

// Any type other than client or server maps to the UDP list.
qvObjectHeader** ListOf(int32_t type) {
  switch (type) {
    case kObjectClient:
      return &gClients;
    case kObjectServer:
      return &gServers;
    default:
      return &gUdpObjects;
  }
}

// Releases the object's script data first, then the kind's socket resource and the record itself;
// the record must already be unlinked from its list, as FreeNetObject does.
void CloseRecord(qvObjectHeader* object) {
  FreeObjectData(GetProcessVm(), object);
  switch (object->type) {
    case kObjectClient:
      FreeSocketStream(reinterpret_cast<qvNetClient*>(object)->stream);
      delete reinterpret_cast<qvNetClient*>(object);
      break;
    case kObjectServer:
      FreeSocketStream(reinterpret_cast<qvNetServer*>(object)->stream);
      delete reinterpret_cast<qvNetServer*>(object);
      break;
    default:
      CloseSocketHandle(&reinterpret_cast<qvNetUDPObject*>(object)->socket);
      delete reinterpret_cast<qvNetUDPObject*>(object);
      break;
  }
}

// A data event is posted at most once while a data or closed event is pending. Data counts as
// present when the stream has buffered bytes or PeekSocket returns 0.
bool PollClientData(qvNetClient* c) {
  if (c->dataEvent || c->closedEvent) return false;
  if (!StreamHasBuffered(c->stream) && PeekSocket(c->stream->socket, false, 0, nullptr) != 0) {
    return false;
  }
  c->dataEvent = 1;
  return true;
}

// A close is reported only after the stream's buffer is drained, so the script gets all data
// before the closed event; kSockClosed or any positive status counts as closed.
bool PollClientClosed(qvNetClient* c) {
  if (c->closedEvent) return false;
  if (StreamHasBuffered(c->stream)) return false;
  int32_t status = PeekSocket(c->stream->socket, false, 0, nullptr);
  if (status != kSockClosed && status < 1) return false;
  c->closedEvent = 1;
  return true;
}

// UDP objects have no close event; a datagram is signalled when PeekSocket returns 0, and only
// once until dataEvent is cleared.
bool PollUdp(qvNetUDPObject* u) {
  if (u->dataEvent) return false;
  if (PeekSocket(u->socket, true, 0, nullptr) != 0) return false;
  u->dataEvent = 1;
  return true;
}

// Accepts a waiting client into the connection list: the new record, or null.
qvNetClient* AcceptClient(qvNetServer* server) {
  int32_t socket = -1;
  if (AcceptSocket(server->stream->socket, &socket, nullptr, 0, nullptr) != 0) return nullptr;
  qvSocketStream* stream = NewSocketStream(socket);
  if (stream == nullptr) return nullptr;
  // Both time-outs of the accepted stream are zeroed.
  stream->timeout.operation = 0;
  stream->timeout.total = 0;
  auto* client = new (std::nothrow) qvNetClient{};
  // On a failed allocation the new stream is freed again, so the accepted socket goes with it.
  if (client == nullptr) {
    FreeSocketStream(stream);
    return nullptr;
  }
  client->stream = stream;
  // Number 0 and automatic true; AddNetObject puts the record on the client list.
  AddNetObject(&client->header, kObjectClient, 0, true);
  return client;
}

qvObjectId IdOf(const qvObjectHeader* object) { return {object->id, object->handle}; }

}  // namespace

int64_t NetworkTimeoutMs() { return gTimeoutMs; }
void SetNetworkTimeoutMs(int64_t ms) { gTimeoutMs = ms; }

// Each command's context starts from the current library time-out and gets
// PresentCurrentDisplayWhenDue as its present callback.
void InitCommandNetContext(qvNetContext* ctx, qvScriptState* L) {
  InitNetContext(ctx, L, gTimeoutMs);
  ctx->present = PresentCurrentDisplayWhenDue;
}

void AddNetObject(qvObjectHeader* object, int32_t type, int32_t number, bool automatic) {
  AddObject(ListOf(type), object, type, number, automatic);
}

void FreeNetObject(qvObjectHeader* object) {
  // Walks with a pointer to the link, so unlinking the head and unlinking a later record are the
  // same step.
  for (qvObjectHeader** p = ListOf(object->type); *p != nullptr; p = &(*p)->next) {
    if (*p == object) {
      *p = object->next;
      // Before the record is freed, the dispatcher's cursor is stepped past it: to its successor,
      // or to gCursorEnd when it was last, because null would restart from the head.
      StepNetworkCursorPast(
          object, object->next != nullptr ? static_cast<void*>(object->next) : &gCursorEnd);
      CloseRecord(object);
      return;
    }
  }
}

qvObjectHeader* FindNetObject(int32_t type, qvObjectId id, int32_t* code) {
  qvObjectHeader* object = FindObject(type, id);
  if (object != nullptr) return object;
  *code = ObjectNotFound(id, type == kObjectClient   ? ERR_FINDCLIENT
                             : type == kObjectServer ? ERR_FINDSERVER
                                                     : ERR_FINDUDPOBJECT);
  return nullptr;
}

void CloseNetObjectNumber(int32_t type, int32_t number) {
  // A null handle makes the number alone identify the object; when none has that number, nothing
  // happens.
  if (qvObjectHeader* old = FindObject(type, {number, nullptr})) FreeNetObject(old);
}

// Stage 9 polls UDP objects, 10 servers (accepting one waiting client), 11 client data and any
// other stage client closes. *cursor is the resume point: null starts at the list head, a record
// resumes there, gCursorEnd means this list is done. Example: with clients A and B and only A
// holding data, stage 11 returns true with the cursor at B; the next call finds nothing in B and
// leaves gCursorEnd.
bool PollNetworkSources(int stage, void** cursor, qvDispatchResult* result) {
  if (*cursor == &gCursorEnd) return false;
  int32_t type = stage == 9 ? kObjectUdpObject : stage == 10 ? kObjectServer : kObjectClient;
  qvObjectHeader* object = *cursor != nullptr ? static_cast<qvObjectHeader*>(*cursor)
                                              : *ListOf(type);
  for (; object != nullptr; object = object->next) {
    bool hit = false;
    switch (stage) {
      case 9:
        hit = PollUdp(reinterpret_cast<qvNetUDPObject*>(object));
        if (hit) result->udpObject = object;
        break;
      case 10:
        if (qvNetClient* client = AcceptClient(reinterpret_cast<qvNetServer*>(object))) {
          hit = true;
          result->server = object;
          result->connection = client;
          result->id = IdOf(&client->header);
        }
        break;
      case 11:
        hit = PollClientData(reinterpret_cast<qvNetClient*>(object));
        if (hit) result->connection = object;
        break;
      default:
        hit = PollClientClosed(reinterpret_cast<qvNetClient*>(object));
        if (hit) result->connection = object;
        break;
    }
    if (hit) {
      result->objectId = IdOf(object);
      *cursor = object->next != nullptr ? static_cast<void*>(object->next) : &gCursorEnd;
      return true;
    }
  }
  *cursor = &gCursorEnd;
  return false;
}

// Registers the three lists in order and stops at the first non-zero code, before the network
// source is installed.
int32_t OpenNetworkLibrary(qvScriptState*) {
  for (qvObjectHeader** list : {&gClients, &gServers, &gUdpObjects}) {
    int32_t code = RegisterObjectList(list);
    if (code != 0) return code;
  }
  qvEventSources sources;
  sources.network = PollNetworkSources;
  SetNetworkEventSource(sources.network);
  return 0;
}

void FreeNetworkLibrary() {
  for (int32_t type : {kObjectClient, kObjectServer, kObjectUdpObject}) {
    qvObjectHeader** list = ListOf(type);
    while (*list != nullptr) FreeNetObject(*list);
  }
  gTimeoutMs = 10000;
}

}  // namespace qv
