// What the cells of a batch's header name: the class, a field of the vehicle in a unit, one of
// the batch's own result columns, or another column (a name, notes), by the names people write
// in English, German, French, Dutch, Spanish and Italian.
#pragma once

#include "commandline/units.h"
#include "commandline/vehicle.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class ColumnKind {
    Other,  // a name, notes: kept as it is
    Class,
    Field,
    Result, // a column the batch writes itself (friction_a ... message), from an earlier run
};

struct ColumnName {
    ColumnKind kind = ColumnKind::Other;
    VehicleField field = VehicleField::Axles; // of a Field
    // Of a Field: its values' unit ("1000 kg" too); null: the calculator's own, t, m or m²
    // itself, or none understood (problem).
    const Unit* unit = nullptr;
    // Why the cell cannot be used as it stands (a unit not of its field, one not understood or
    // that may mean two things, a note that gives no unit); the message names the text. A Field
    // keeps its kind and field all the same, for a unit given by an option instead.
    std::optional<std::string> problem;
    // Of an Other that is near a column's name: the column it may be ("weight", "class").
    std::optional<std::string_view> nearColumn;
};

// The cell's meaning. A weight, length or area column's unit is read whole (readUnitText),
// in brackets, after "in" or "en", or as its last words ("Weight (kg)", "Length in ft",
// "Area m2", "Gewicht (1000 kg)"): what is not understood is a problem, and so is a note that
// gives no unit where none is given ("Weight (loaded)"). The class's brackets, and those of the
// axles and the drag that hold no unit ("Axles (pcs)"), are notes. With suggest, the column an
// Other is near is looked for too.
ColumnName columnNameOf(std::string_view cell, bool suggest = true);

// The batch's own columns after the input's, in order.
inline constexpr std::array<std::string_view, 8> kResultColumns = {
    "friction_a", "friction_0", "friction_mph", "friction_t", "friction_exponent", "friction_line", "status", "message",
};

