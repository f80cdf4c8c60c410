#pragma once
// What the import and export page says about the outcome of an export or an import.

#include <string>

#include "storage/HomeTransfer.h"

namespace havrelo {

std::string ExportOutcomeText(const HomeTransferOutcome& outcome);
std::string ImportOutcomeText(const HomeTransferOutcome& outcome);

}  // namespace havrelo
