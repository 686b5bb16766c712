// GetAttribute: one question about an object of any kind. The subsystems answer through the rows
// they register (core/attribute_table.h); here the script's arguments are read and the answer
// pushed. The kinds that know only ATTRCOUNT have their rows here.
#include <cstdint>
#include <iterator>

#include "base/errors.h"
#include "core/args.h"
#include "core/attribute_table.h"
#include "core/registry.h"
#include "libs/graphics/commands.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

namespace {

// A kind that knows no attribute but ATTRCOUNT (answered before any row): its objects are still
// found, so that a missing one gives its not-found error.
struct CountOnlyKind {
  int32_t kind;
  int32_t notFound;
};
const CountOnlyKind kCountOnlyKinds[] = {
    {kObjectDirectory, ERR_FINDDIR}, {kObjectVectorPath, ERR_FINDPATH},
    {kObjectMoveList, ERR_FINDMOVE}, {kObjectAnimStream, ERR_FINDANIMSTREAM},
    {kObjectTimer, ERR_FINDTIMER},   {kObjectClient, ERR_FINDCLIENT},
    {kObjectServer, ERR_FINDSERVER}, {kObjectUdpObject, ERR_FINDUDPOBJECT},
};

int32_t CountOnlyAttribute(const qvAttrQuery& q, qvAttrAnswer*) {
  for (const CountOnlyKind& k : kCountOnlyKinds) {
    if (k.kind != q.kind) continue;
    if (FindObject(k.kind, q.id) == nullptr) return ObjectNotFound(q.id, k.notFound);
    return ERR_UNKNOWNATTR;
  }
  return ERR_WRONGUSAGE;
}

constexpr size_t kCountOnlyCount = std::size(kCountOnlyKinds);

struct CountOnlyRows {
  qvAttrKind rows[kCountOnlyCount + 1];
  CountOnlyRows() : rows{} {
    for (size_t i = 0; i < kCountOnlyCount; ++i) {
      rows[i] = {kCountOnlyKinds[i].kind, qvAttrIdForm::kObject, CountOnlyAttribute};
    }
    rows[kCountOnlyCount] = {0, qvAttrIdForm::kObject, nullptr};
  }
};

void PushValue(qvScriptState* L, const qvAttrValue& value) {
  switch (value.type) {
    case qvAttrValue::kNumber:
      VmPushNumber(L, value.number);
      break;
    case qvAttrValue::kText:
      VmPushString(L, value.text);
      break;
    case qvAttrValue::kObjectId:
      if (value.id.handle != nullptr) {
        VmPushLightUserdata(L, value.id.handle);
      } else {
        VmPushNumber(L, value.id.number);
      }
      break;
    case qvAttrValue::kNil:
      VmPushNil(L);
      break;
    case qvAttrValue::kReference:
      if (value.reference == kNoReference) {
        VmPushNil(L);
      } else {
        VmRawGetI(L, kRegistryIndex, value.reference);
      }
      break;
  }
}

}  // namespace

int32_t RegisterCountOnlyAttributes() {
  static const CountOnlyRows kRows;
  return RegisterAttributeKinds(kRows.rows);
}

namespace cmd {

int32_t GetAttribute(qvScriptState* L) {
  CheckArgCount(L, 3, 4);
  int32_t kind = VmCheckInt(L, 1);
  int32_t attribute = VmCheckInt(L, 3);
  const qvAttrKind* row = FindAttributeKind(kind);
  if (row == nullptr) return ERR_WRONGUSAGE;
  if (attribute == attr::kCount) {
    VmPushNumber(L, CountObjects(kind));
    return 1;
  }
  qvAttrQuery query{L, kind, attribute, {}, nullptr};
  switch (row->idForm) {
    case qvAttrIdForm::kObject:
      query.id = CheckObjectId(L, 2);
      break;
    case qvAttrIdForm::kEventName:
      query.name = VmCheckString(L, 2);
      break;
    case qvAttrIdForm::kLayer:
      if (VmType(L, 2) == kTypeString) {
        query.name = VmToString(L, 2);
      } else {
        query.id.number = VmCheckInt(L, 2);
      }
      break;
  }
  if (VmGetTop(L) >= 4 && VmType(L, 4) == kTypeNumber) query.parameter = VmCheckInt(L, 4);
  qvAttrAnswer answer;
  int32_t code = row->answer(query, &answer);
  if (code != 0) return code;
  for (int32_t i = 0; i < answer.count; ++i) PushValue(L, answer.values[i]);
  return answer.count;
}

}  // namespace cmd

}  // namespace qv
