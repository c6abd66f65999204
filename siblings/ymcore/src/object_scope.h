// The scope of the stand-in's machine-wide objects (the stores' regions and
// locks, the shared memory it hands out).
//
// The product has one base library per machine; a machine that builds this
// project may have several build folders whose test suites run at the same
// time, each with stores of the same names. Every name the stand-in gives
// the OS therefore ends with a tag of the folder the stand-in was loaded
// from: the processes of one build share their stores, those of another
// never meet them. The names callers pass in are not changed.
#pragma once

#include <string>

namespace ymcore {

// "-" and ten hexadecimal digits, the same for every process that loads the
// stand-in from one folder.
const std::string& objectScope();

}  // namespace ymcore
