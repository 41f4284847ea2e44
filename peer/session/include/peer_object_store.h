// The stand-in peer's objects: what its request handlers answer object
// requests from. An object is known by its reference (object id × 256 + 1),
// has a class reference, named values (in order, each with its name),
// indexed values for pointer objects and bytes for byte objects.
//
// Not synchronised: handlers run on the server's one script thread; a test
// fills the store before the client connects or reads it after the session.
#ifndef TW_PEER_OBJECT_STORE_H
#define TW_PEER_OBJECT_STORE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peer_codec.h"

namespace peer {

// The implementation kinds of the flag bits (bits 0 and 1).
inline constexpr uint16_t kPeerImplPointers = 0;
inline constexpr uint16_t kPeerImplBytes = 1;
inline constexpr uint16_t kPeerImplNsc = 2;

// Errors the store answers object requests with.
inline constexpr int32_t kPeerErrWrongKind = 2094;   // a byte request on a pointer object, ...
inline constexpr int32_t kPeerErrNoObject = 2101;    // no object of that reference
inline constexpr int32_t kPeerErrIndexRange = 2110;  // an index outside the object

struct PeerObject {
  uint64_t oop = 0;  // 0 until the store gives it one
  uint64_t objClass = kPeerOopNil;
  std::vector<std::pair<std::string, uint64_t>> named;
  std::vector<uint64_t> indexed;  // pointer objects
  std::vector<uint8_t> bytes;     // byte objects
  bool isBytes = false;
  bool isNsc = false;  // indexed values are an unordered collection without duplicates
  // A class object: the names of its instances' named values.
  std::vector<std::string> instVarNames;
  // A class object whose new instances are byte objects (String-like).
  bool bytesClass = false;
  // Dynamic instance variables: name (a Symbol's reference) to value.
  std::map<uint64_t, uint64_t> dynamicIvs;

  // The named value called `name`, or OOP_ILLEGAL (1) when there is none.
  uint64_t namedValue(const std::string &name) const;
  // Indexed size: bytes of a byte object, else indexed values.
  int64_t indexedSize() const { return isBytes ? int64_t(bytes.size()) : int64_t(indexed.size()); }
  // Its object information (object size = named + indexed size).
  PeerObjInfo info() const;
  // Its object report: the named values followed by the indexed ones, or the
  // bytes.
  PeerObjReport report() const;
};

class PeerObjectStore {
 public:
  // Adds the object, giving it the next free reference when its `oop` is 0.
  // Answers its reference; an object of the same reference is replaced.
  uint64_t insert(PeerObject object);

  // Null when there is no such object. The pointer stays valid until the
  // object is replaced or erased.
  PeerObject *find(uint64_t oop);
  const PeerObject *find(uint64_t oop) const;
  bool erase(uint64_t oop) { return objects_.erase(oop) == 1; }
  size_t size() const { return objects_.size(); }

  // Convenience for scripts: a String-like byte object and an Array-like
  // pointer object of the given class.
  uint64_t addBytes(uint64_t objClass, std::string text);
  uint64_t addPointers(uint64_t objClass, std::vector<uint64_t> values);
  // A class object named by a String, with its superclass and the names of
  // its instances' named values.
  uint64_t addClass(const std::string &name, uint64_t superclass,
                    std::vector<std::string> instVarNames);

  // The export set and its global form, and the objects stored into since
  // dirty tracking was last started.
  std::set<uint64_t> exported;
  std::set<uint64_t> globalExported;
  std::set<uint64_t> dirty;
  // Requests whose items did not arrive as the catalogue says (the request
  // handlers of peer_object_requests.h fill it).
  std::vector<std::string> faults;

 private:
  std::map<uint64_t, PeerObject> objects_;
  // Object ids handed out start high, clear of the ids tests write by hand.
  uint64_t nextId_ = 0x100000;
};

}  // namespace peer

#endif
