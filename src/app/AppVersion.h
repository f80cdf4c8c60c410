#pragma once
// What `havrelo --version` prints: the version, the commit it was built from and the versions of
// the main libraries, as loaded (where a library can say) or as compiled against.

#include <string>

namespace havrelo {

std::string VersionText();

}  // namespace havrelo
