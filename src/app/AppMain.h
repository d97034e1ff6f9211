#pragma once

// The program's entry: start-up, main loop, shutdown. Returns the exit code.
int AppMain(int argc, char** argv);
