// The batch: one vehicle per row of a CSV table, one result line per vehicle.
#pragma once

#include "runtime/output.h" // messageText, for what a row brings into a message

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Exit statuses of the command line besides runtime's 0 and kStatusFault (3).
inline constexpr int kStatusBeyondReach = 1; // the friction model cannot reach the resistance
inline constexpr int kStatusUsage = 2;       // a usage error, or a malformed row

// Where messages start.
inline constexpr std::string_view kMessagePrefix = "velmora-friction: ";

struct RowOutcome {
    std::size_t line = 0; // the line of the file the row starts on
    int status = 0;       // 0 a result line, kStatusBeyondReach, kStatusUsage or kStatusFault
    std::string text;     // the result line ("\n"-ended), or the message for standard error
};

using RowReport = std::function<void(const RowOutcome&)>;

// Computes the rows of a CSV table, reporting each, in order, as it is done. The header row
// names the columns class, axles, weight, area, drag and length, in any case and any order;
// others are left alone. A row with nothing on it is no row. A header that cannot be used is
// reported as the outcome of line 1 and ends the batch. sourceName names the table in messages.
// Returns the worst status of all.
int runBatch(std::string_view csv, std::string_view sourceName, const RowReport& report);

// The worse of two statuses: malformed (2), then a fault (3), then beyond reach (1), then 0.
int worseStatus(int left, int right);
