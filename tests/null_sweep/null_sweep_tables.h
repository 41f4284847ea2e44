// The tables of the two libraries' C exports.
#ifndef TW_TESTS_NULL_SWEEP_TABLES_H
#define TW_TESTS_NULL_SWEEP_TABLES_H

#include <vector>

#include "null_sweep_call.h"

const std::vector<SweepExport> &SweepRpcExports();
const std::vector<SweepExport> &SweepTsExports();

#endif
