// The command line: help, the version, one vehicle from options, or a batch from a CSV table.
// It shows no console and reads no keys, so it runs the same with or without a terminal.
#pragma once

// Runs the arguments (at least one is given) and returns the exit status: 0; 1 a vehicle beyond
// the friction model's reach; 2 a usage error or a malformed row; 3 a floating-point fault. A
// fault in the one vehicle of the options is the fault stop itself, which does not return.
// Everything written from then on ends its lines in the platform's line end (or CR LF with
// --crlf), the messages of the program's end included.
int runCommandLine(int argc, const char* const* argv);
