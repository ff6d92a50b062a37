// A batch's rows: one vehicle per row of a CSV table, each read as the table's reading says
// (cells to a vehicle's inputs, or why not), computed, and reported as one outcome, in order.
#pragma once

#include "commandline/csv.h"
#include "commandline/table_reading.h"
#include "resistance/model.h"
#include "resistance/search.h" // FrictionLineValues
#include "runtime/termination.h" // the statuses

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RowOutcome {
    std::size_t line = 0; // the line of the file the row starts on
    std::size_t row = 0;  // the row a spreadsheet shows it in
    bool totals = false;  // a totals row, passed over: no vehicle, and no worse status
    int status = 0;       // 0 a result line, kStatusFailure (beyond reach), kStatusUsage or kStatusFault
    std::string text;     // the result line ("\n"-ended), or the message for standard error
    FrictionLineValues values; // of a result line: where its values stand in text
    std::string what;     // the message without the program's name and the row's place
    std::vector<std::string> warnings; // for standard error before the row's message, each "\n"-ended
    std::vector<std::string> cells;    // the row's cells as read: a short row has fewer than the header
    std::uint64_t bareFields = 0; // the cells read bare (CsvRecord::bareFields)
    bool escapeFree = false;      // no cell holds a tab or a backslash (CsvRecord::escapeFree)
    // The vehicle the row describes, when it got as far as the search (a line, or beyond reach):
    // what the fit of one row (--row) is drawn from.
    bool computed = false;
    VehicleClass vehicleClass = VehicleClass::Locomotive;
    VehicleInputs inputs;
    ResistanceModel model;
};
// What the rows keep from row to row: each spelling of a class looked up once and then found by
// its bytes (a fleet writes its classes in a few spellings, again and again: open addressing over
// a few slots from the spelling's hash, so that a table of a million different spellings still
// keeps no more than these), each field's default told once, and what the reader found of the
// table's encoding told once.
inline constexpr std::size_t kClassMemoSlots = 128;
struct ClassMemo {
    struct Slot {
        bool used = false;
        std::string spelling;
        std::optional<VehicleClass> vehicleClass;
    };
    std::array<Slot, kClassMemoSlots> slots{};
};
struct RowMemory {
    ClassMemo classes;
    std::array<bool, kVehicleFieldCount> defaultTold{}; // a field without a column: its warning given
    struct EncodingTold {
        bool wholeTold = false; // the table is no UTF-8
        bool fromTold = false;  // bytes that are no UTF-8 from a line on
    } encoding;
};

// A batch's table being read: its header as found, then its rows one at a time, each handed on
// as a value. The header row names the columns (table_reading.h); blank lines, before the header
// too, and rows whose cells are all empty are no rows; a short row has empty cells for what it
// lacks.
struct BatchReading {
    CsvReader* reader = nullptr;
    std::string_view sourceName; // names the table in messages
    const BatchOptions* options = nullptr;
    BatchHeader header;
    int status = 0;              // the worst of the rows read so far (kStatusUsage: the header cannot be used)
    RowMemory memory;
    CsvRecord record;            // the last record read
};

// Reads the table up to and with its header into reading.header: its columns and dialect, its
// notes and warnings, or with failure set (and the status kStatusUsage) why the table cannot be
// used, which ends the batch. The reading refers to reader and options, and to its own header:
// it must not move while it is used.
void startBatch(BatchReading& reading, CsvReader& reader, std::string_view sourceName, const BatchOptions& options);

// The next row's outcome into row, whose room the last row's outcome left; its cells are lent
// to it until the next call. False at the end of the table (or when the header cannot be used).
bool nextRow(BatchReading& reading, RowOutcome& row);

// Which of the batch's columns a header cell names ("class", "axles", "weight", "area", "drag",
// "length"), or none.
std::optional<std::string_view> columnNamed(std::string_view cell);

// The worse of two statuses: malformed (2), then a fault (3), then beyond reach (1), then 0.
int worseStatus(int left, int right);

// "ok", "beyond-reach", "malformed" or "fault"; a totals row's is kTotalsStatus.
inline constexpr std::string_view kTotalsStatus = "totals";
std::string_view statusName(int status);

