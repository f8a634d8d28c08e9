#pragma once

// Starts the client: configures the logger from the user defaults and shows the main window.
int runClient(int argc, char** argv);
