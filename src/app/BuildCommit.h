#pragma once
// The commit the program was built from ("unknown" outside a git checkout); the build rewrites the
// definition when HEAD moves.

namespace havrelo {

extern const char* const kBuildCommit;

}  // namespace havrelo
