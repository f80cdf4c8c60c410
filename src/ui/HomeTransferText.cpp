/*
 * Turns the outcome of a home export or import into one message for the user. Both functions
 * return directly for the kinds with fixed wording and leave the switch for a failure, whose
 * reason is put into the closing sentence.
 */
#include "ui/HomeTransferText.h"

#include <cstdio>

namespace havrelo {

std::string Megabytes(uint64_t bytes) {
  // Divides by a million, not 1024 squared: 1,400,000 bytes give "1.4 MB" and 40,000 give "0.0
  // MB". Even the largest 64-bit size needs only 20 characters with the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string ExportOutcomeText(const HomeTransferOutcome& o) {
  switch (o.kind) {
    case HomeTransferOutcome::Kind::Done:
      return "Home exported (" + Megabytes(o.archiveBytes) + ").";
    case HomeTransferOutcome::Kind::Cancelled:
      return "The archive was made but not saved or shared.";
    case HomeTransferOutcome::Kind::NoPermission:
      return "No permission to save files: allow it and try again.";
    case HomeTransferOutcome::Kind::NoChooser:
      return "This device has no file chooser, so the archive cannot be saved where you pick. "
             "It was made at " +
             o.archivePath + ".";
    case HomeTransferOutcome::Kind::Failed:
      break;
  }
  // The full stop is added here, so the reason should come without one.
  return "Export failed: " + o.reason + ".";
}

std::string ImportOutcomeText(const HomeTransferOutcome& o) {
  switch (o.kind) {
    case HomeTransferOutcome::Kind::Done:
      return "Home imported (" + Megabytes(o.archiveBytes) + ").";
    case HomeTransferOutcome::Kind::Cancelled:
      return "Import cancelled: nothing was changed.";
    case HomeTransferOutcome::Kind::NoPermission:
      return "No permission to open files: allow it and try again.";
    case HomeTransferOutcome::Kind::NoChooser:
      return "This device has no file chooser, so no archive can be picked. Nothing was changed.";
    case HomeTransferOutcome::Kind::Failed:
      break;
  }
  return "Import failed, your home is unchanged: " + o.reason + ".";
}

}  // namespace havrelo
