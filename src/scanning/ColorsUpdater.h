#pragma once
// Kept for the scene's sake: it has no members and takes no part in colouring.

namespace havrelo {

class ColorsUpdater {};

}  // namespace havrelo
