#pragma once

#include <QString>

namespace streamtest {

// Empty when the process runs in a network namespace of its own with its loopback up; otherwise
// why not (the end-to-end tests then skip: ICE would gather the machine's real interfaces).
QString ownNetworkProblem();

}  // namespace streamtest
