// The command line's two runs: one vehicle (--class), and a batch (--batch), with its one row
// (--row) and its reading alone (--explain).
#pragma once

#include "commandline/fit.h"
#include "commandline/options.h"
#include "commandline/table_reading.h"
#include "commandline/writers.h"

#include <string>

// One vehicle's result, of --class or of --batch with --row: its line (or with --curve its
// table) to standard output or the file of --output, with --plot its picture; the status.
// beyondReach: the message for a vehicle beyond the model's reach.
int writeVehicle(const Options& options, const FitVehicle& fit, const std::string& beyondReach);

// The one vehicle of --class and its field options.
int runVehicle(const Options& options);

// --explain: how the table is read, on standard output; the status is the header's.
int explainTable(const Options& options, const BatchOptions& batchOptions);

// The batch of --batch (with --row, only that row), in the format asked for.
int runBatchFile(const Options& options, const BatchOptions& batchOptions, OutputFormat format);
