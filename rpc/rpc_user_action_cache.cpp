// The user-action cache: primary buckets by (object >> 8) modulo their
// count, chains through an overflow area of the same size.  When the
// overflow area is full the cache is rebuilt at the next size of the list
// (past the last size, with an overflow area half as large again).
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "host_fatal.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_session_table.h"
#include "rpc_user_action_cache.h"

namespace {

constexpr size_t kSizes[] = {107, 233, 503, 1009, 2003};

struct Entry {
  OopType obj = 0;
  const TwkUserActionRec *rec = nullptr;
  Entry *next = nullptr;
};

struct UserActDict {
  std::vector<Entry> buckets;
  std::vector<Entry> overflow;
  size_t entries = 0;
  size_t overflowInUse = 0;

  UserActDict(size_t n, size_t overflowCapacity) : buckets(n), overflow(overflowCapacity) {}
};

// Null stands for the empty cache of the first size: emptying it (on every
// change of session, inside logins, logouts and error paths that cannot
// report a failure of their own) then never allocates.  It is built where an
// entry is added, inside a call frame that turns a failed allocation into
// error 2208.
std::unique_ptr<UserActDict> gCache;

UserActDict &cache() {
  if (!gCache) gCache = std::make_unique<UserActDict>(kSizes[0], kSizes[0]);
  return *gCache;
}

Entry &bucketOf(UserActDict &d, OopType obj) {
  return d.buckets[(obj >> 8) % d.buckets.size()];
}

// 1 added (or present), 0 when the overflow area is full.
int tryAdd(UserActDict &d, OopType obj, const TwkUserActionRec *rec) {
  Entry *e = &bucketOf(d, obj);
  if (e->obj == 0) {
    e->obj = obj;
    e->rec = rec;
    d.entries++;
    return 1;
  }
  for (;;) {
    if (e->obj == obj) return 1;
    if (e->next == nullptr) break;
    e = e->next;
  }
  if (d.overflowInUse >= d.overflow.size()) return 0;
  Entry *added = &d.overflow[d.overflowInUse++];
  added->obj = obj;
  added->rec = rec;
  e->next = added;
  d.entries++;
  return 1;
}

std::unique_ptr<UserActDict> grown(const UserActDict &old) {
  size_t n = 0;
  for (size_t size : kSizes) {
    if (size > old.buckets.size()) {
      n = size;
      break;
    }
  }
  auto d = n != 0 ? std::make_unique<UserActDict>(n, n)
                  : std::make_unique<UserActDict>(old.buckets.size(),
                                                  old.overflow.size() + old.overflow.size() / 2);
  auto readd = [&](const Entry &e) {
    if (e.obj != 0 && !tryAdd(*d, e.obj, e.rec))
      HostCallDebuggerMsg_fl("growDict", __FILE__, __LINE__);
  };
  for (const Entry &e : old.buckets) readd(e);
  for (size_t i = 0; i < old.overflowInUse; i++) readd(old.overflow[i]);
  return d;
}

void traceHit(const char *form, OopType obj, const TwkUserActionRec *rec) {
  PlxSession *t = TwkSupCurrentSlot()->transport;
  if (t == nullptr || t->netConnection.traceLevel <= 1) return;
  char name[TWK_USER_ACTION_NAME_SIZE];
  snprintf(name, sizeof name, "%.*s", TWK_USER_ACTION_NAME_SIZE - 1, rec->name);
  PlxTraceLine(t, form, obj, name);
}

}  // namespace

const TwkUserActionRec *TwkActCacheFind(OopType obj) {
  if ((obj & 1) == 0 || !gCache) return nullptr;
  UserActDict &d = *gCache;
  const Entry *e = &bucketOf(d, obj);
  if (e->obj == obj) {
    traceHit("TwkActLookup hit oop %" PRIu64 " %s \n", obj, e->rec);
    return e->rec;
  }
  for (e = e->next; e != nullptr; e = e->next) {
    if (e->obj == obj) {
      traceHit("TwkActLookup collision hit oop %" PRIu64 " %s \n", obj, e->rec);
      return e->rec;
    }
  }
  return nullptr;
}

void AddToUaDict(OopType obj, const TwkUserActionRec *rec) {
  UserActDict &d = cache();
  if (tryAdd(d, obj, rec)) return;
  gCache = grown(d);
  if (!tryAdd(*gCache, obj, rec)) HostCallDebuggerMsg_fl("AddToUaDict", __FILE__, __LINE__);
}

void TwkActResetOopCache() {
  gCache.reset();
}

// The session table's seam: the cache belongs to the current session.
void TwkSupResetUserActionCache() {
  TwkActResetOopCache();
}

TwkActCacheShape TwkActCacheGetShape() {
  if (!gCache) return {kSizes[0], kSizes[0], 0, 0};
  const UserActDict &d = *gCache;
  return {d.buckets.size(), d.overflow.size(), d.entries, d.overflowInUse};
}
