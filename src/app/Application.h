#pragma once

// Runs the client: the single-instance election, the launch, the event loop and the end of the
// run. Returns the process's exit status.
int runClient(int argc, char** argv);
