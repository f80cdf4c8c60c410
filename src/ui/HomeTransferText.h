#pragma once
// What the import and export page says about the outcome of an export or an import.

#include <cstdint>
#include <string>

#include "storage/HomeTransfer.h"

namespace havrelo {

// A size as people read it: "1.4 MB".
std::string Megabytes(uint64_t bytes);
std::string ExportOutcomeText(const HomeTransferOutcome& outcome);
std::string ImportOutcomeText(const HomeTransferOutcome& outcome);

}  // namespace havrelo
