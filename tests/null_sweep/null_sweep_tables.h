// The tables of the two libraries' C exports.
#ifndef TW_TESTS_NULL_SWEEP_TABLES_H
#define TW_TESTS_NULL_SWEEP_TABLES_H

#include <vector>

#include "null_sweep_call.h"

const std::vector<SweepExport> &SweepRpcExports();
const std::vector<SweepExport> &SweepTsExports();
// The exports that take a record with pointers inside: call i of an entry
// makes the i-th of those pointers NULL (nullName says which).
const std::vector<SweepExport> &SweepRpcRecordExports();
const std::vector<SweepExport> &SweepTsRecordExports();

#endif
