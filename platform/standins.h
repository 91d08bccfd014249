// The programs that a box root's bin/ holds, and which of them the platform
// stand-in program (boxstand) plays when no real program of that name is
// built.
#pragma once

#include <string>
#include <vector>

namespace standins {

// Outside programs of the box's platform, always played by boxstand (or by
// a dedicated stand-in program of the same name in the build).
const std::vector<std::string>& system_commands();

// The box's own programs: the real program when it is built, else boxstand.
const std::vector<std::string>& box_programs();

// What boxstand does when started under a name; exit status.
int run(const std::string& name, int argc, char** argv);

}  // namespace standins
