// The stand-in peer's object table.
#include "peer_object_store.h"

namespace peer {

uint64_t PeerObject::namedValue(const std::string &name) const {
  for (const auto &[n, v] : named)
    if (n == name) return v;
  return kPeerOopIllegal;
}

PeerObjInfo PeerObject::info() const {
  PeerObjInfo out;
  out.objId = oop;
  out.objClass = objClass;
  out.namedSize = int32_t(named.size());
  out.objSize = int64_t(named.size()) + indexedSize();
  out.flagBits = isBytes ? kPeerImplBytes : isNsc ? kPeerImplNsc : kPeerImplPointers;
  // Every stored object may be read: a session process sends the value only
  // with read authorization (bits 0x3 of the access word).
  out.access = 1;
  return out;
}

PeerObjReport PeerObject::report() const {
  PeerObjReport out;
  out.objId = oop;
  out.objClass = objClass;
  out.namedSize = int16_t(named.size());
  // Indexed size in bits 24 and up, the implementation in bits 0 and 1.
  out.idxSizeBits = (uint64_t(indexedSize()) << 24) | (isBytes ? kPeerImplBytes
                                                       : isNsc ? kPeerImplNsc
                                                               : kPeerImplPointers);
  if (isBytes) {
    out.value = bytes;
  } else {
    std::vector<uint64_t> words;
    for (const auto &nv : named) words.push_back(nv.second);
    words.insert(words.end(), indexed.begin(), indexed.end());
    out.value = PeerOopsValue(words);
  }
  return out;
}

uint64_t PeerObjectStore::insert(PeerObject object) {
  if (object.oop == 0) {
    // Skip ids a caller already placed by hand.
    while (objects_.count(nextId_ * 256 + 1) != 0) nextId_++;
    object.oop = nextId_++ * 256 + 1;
  }
  uint64_t oop = object.oop;
  objects_[oop] = std::move(object);
  return oop;
}

PeerObject *PeerObjectStore::find(uint64_t oop) {
  auto it = objects_.find(oop);
  return it == objects_.end() ? nullptr : &it->second;
}

const PeerObject *PeerObjectStore::find(uint64_t oop) const {
  auto it = objects_.find(oop);
  return it == objects_.end() ? nullptr : &it->second;
}

uint64_t PeerObjectStore::addBytes(uint64_t objClass, std::string text) {
  PeerObject o;
  o.objClass = objClass;
  o.isBytes = true;
  o.bytes.assign(text.begin(), text.end());
  return insert(std::move(o));
}

uint64_t PeerObjectStore::addPointers(uint64_t objClass, std::vector<uint64_t> values) {
  PeerObject o;
  o.objClass = objClass;
  o.indexed = std::move(values);
  return insert(std::move(o));
}

uint64_t PeerObjectStore::addClass(const std::string &name, uint64_t superclass,
                                   std::vector<std::string> instVarNames) {
  // A String's class reference as the session process knows it.
  constexpr uint64_t kStringClass = 74753;
  const uint64_t nameOop = addBytes(kStringClass, name);
  PeerObject c;
  c.named = {{"superclass", superclass}, {"name", nameOop}};
  c.instVarNames = std::move(instVarNames);
  return insert(std::move(c));
}

}  // namespace peer
