// The traversal that a stand-in reply carries for a result object: one
// report (class 0x50001, one named value, small integer 3).
#ifndef TW_TESTS_RPC_RESULT_REPORTS_H
#define TW_TESTS_RPC_RESULT_REPORTS_H

#include <cstdint>
#include <vector>

#include "peer_obj_reports.h"
#include "twk_oop.h"

namespace rpc_test {

inline std::vector<uint8_t> ResultReports(OopType result, bool swapped) {
  peer::PeerObjReport rep;
  rep.objId = result;
  rep.objClass = 0x50001;
  rep.namedSize = 1;
  rep.value = peer::PeerOopsValue({0x1A});
  return peer::PeerEncodeReports({rep}, swapped);
}

}  // namespace rpc_test

#endif
