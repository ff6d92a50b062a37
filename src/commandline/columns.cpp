#include "commandline/columns.h"

#include "commandline/names.h"
#include "runtime/output.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// The names of each column as normalizedName gives them: its own first, then the class menu's
// and the questionnaires' words, abbreviations, and the same in German, French, Dutch, Spanish
// and Italian. (A unit after "in" is read apart: "Weight in metric tons" is the weight in t.)
constexpr std::string_view kClassNames[] = {
    "class", "vehicle class", "klasse", "fahrzeugklasse", "wagenklasse", "classe", "classe de vehicule",
    "voertuigklasse", "clase", "clase de vehiculo", "classe veicolo", "classe del veicolo",
};
constexpr std::string_view kAxlesNames[] = {
    "axles", "axle", "number of axles", "no of axles", "nr of axles", "num axles", "axle count", "axles count",
    "count of axles", "n axles", "achsen", "achse", "anzahl achsen", "anzahl der achsen", "achszahl", "achsanzahl",
    "essieux", "nombre d essieux", "nombre essieux", "nb essieux", "no d essieux", "n d essieux", "assen",
    "aantal assen", "ejes", "numero de ejes", "no de ejes", "n de ejes", "no ejes", "assi", "numero di assi",
    "numero assi", "n assi", "no assi", "no di assi",
};
constexpr std::string_view kWeightNames[] = {
    "weight", "mass", "vehicle weight", "gewicht", "masse", "poids", "massa", "peso", "masa",
};
constexpr std::string_view kAreaNames[] = {
    "area", "frontal area", "front area", "frontal surface", "cross section", "cross sectional area", "stirnflache",
    "stirnflaeche", "flache", "flaeche", "querschnittsflache", "querschnittsflaeche", "surface frontale", "surface",
    "maitre couple", "frontaal oppervlak", "oppervlak", "area frontal", "superficie frontal", "superficie",
    "area frontale", "superficie frontale",
};
constexpr std::string_view kDragNames[] = {
    "drag", "drag coefficient", "drag coeff", "coefficient of drag", "cd", "c d", "cw", "c w", "cw wert",
    "luftwiderstandsbeiwert", "widerstandsbeiwert", "cx", "coefficient de trainee", "luchtweerstandscoefficient",
    "weerstandscoefficient", "coeficiente de arrastre", "coeficiente aerodinamico", "coefficiente di resistenza",
    "coefficiente aerodinamico",
};
constexpr std::string_view kLengthNames[] = {
    "length", "len", "lange", "laenge", "longueur", "lengte", "longitud", "lunghezza",
};

constexpr std::array<ColumnAliases, 1 + kVehicleFieldCount> kAliases = {{
    {"class", kClassNames},
    {"axles", kAxlesNames},
    {"weight", kWeightNames},
    {"area", kAreaNames},
    {"drag", kDragNames},
    {"length", kLengthNames},
}};

// Which of kAliases a name is, by every name of every column.
const std::unordered_map<std::string_view, std::size_t>& aliasIndex() {
    static const std::unordered_map<std::string_view, std::size_t> index = [] {
        std::unordered_map<std::string_view, std::size_t> names;
        for (std::size_t i = 0; i < kAliases.size(); ++i) {
            for (const std::string_view name : kAliases[i].names) {
                names.emplace(name, i);
            }
        }
        return names;
    }();
    return index;
}

std::optional<std::size_t> aliasOf(std::string_view words) {
    const auto& index = aliasIndex();
    const auto found = index.find(words);
    return found == index.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

// The names a mistyped header is compared with: those of four letters or more, since "cw" and
// "cd" are a change away from any other two letters ("ID").
const std::vector<std::string_view>& namesToSuggest() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> longer;
        for (const ColumnAliases& column : kAliases) {
            std::copy_if(column.names.begin(), column.names.end(), std::back_inserter(longer),
                         [](std::string_view name) { return name.size() >= 4; });
        }
        return longer;
    }();
    return names;
}

// A cell's text outside brackets, and what each bracket at the outermost level holds.
struct CellParts {
    std::string name;
    std::vector<std::string> brackets;
};

CellParts partsOf(std::string_view cell) {
    CellParts parts;
    int depth = 0;
    for (const char c : cell) {
        const bool opens = c == '(' || c == '[';
        const bool closes = (c == ')' || c == ']') && depth > 0;
        if (opens && depth++ == 0) {
            parts.brackets.emplace_back();
            parts.name += ' ';
        } else if (closes && --depth == 0) {
            parts.name += ' ';
        } else if (depth > 0) {
            parts.brackets.back() += c;
        } else {
            parts.name += c;
        }
    }
    return parts;
}

// A field's name with its unit written after it: "length in ft", "gewicht in t", "weight kg",
// "frontal area sq ft". The column, and the unit's text.
std::optional<std::size_t> namedWithUnit(std::string_view words, std::string& unit) {
    const auto split = [&](std::size_t end, std::size_t start) -> std::optional<std::size_t> {
        const std::optional<std::size_t> column = aliasOf(words.substr(0, end));
        if (column && unitNamed(words.substr(start)).kind != UnitKind::NotAUnit) {
            unit.assign(words.substr(start));
            return column;
        }
        return std::nullopt;
    };
    for (const std::string_view preposition : {" in ", " en "}) {
        const std::size_t at = words.rfind(preposition);
        if (at != std::string_view::npos) {
            if (const std::optional<std::size_t> column = split(at, at + preposition.size())) {
                return column;
            }
        }
    }
    // The last word, or the last two ("sq ft", "short ton").
    std::size_t at = words.rfind(' ');
    for (int tries = 0; tries < 2 && at != std::string_view::npos; ++tries) {
        if (const std::optional<std::size_t> column = split(at, at + 1)) {
            return column;
        }
        at = at == 0 ? std::string_view::npos : words.rfind(' ', at - 1);
    }
    return std::nullopt;
}

// The unit a field's values are in, from the unit written in its name and its brackets; a
// bracket that holds no unit is a note.
void takeUnit(ColumnName& column, std::string_view named, const std::vector<std::string>& brackets) {
    struct Given {
        UnitLookup lookup;
        std::string text;
    };
    std::vector<Given> given;
    if (!named.empty()) {
        given.push_back({unitNamed(named), std::string(named)});
    }
    for (const std::string& bracket : brackets) {
        if (const UnitLookup lookup = unitNamed(bracket); lookup.kind != UnitKind::NotAUnit) {
            given.push_back({lookup, bracket});
            continue;
        }
        const std::vector<std::string_view> words = unitWords(bracket); // "(kg, loaded)"
        if (words.size() > 1) {
            column.problem = "the note " + quotedValue(bracket) + " holds more than one unit; write the unit alone, as in \"" +
                             std::string(fieldName(column.field)) + " (" + std::string(words.front()) + ")\"";
            return;
        }
        if (words.size() == 1) {
            given.push_back({unitNamed(words.front()), std::string(words.front())});
        }
    }
    const std::optional<Quantity> quantity = quantityOf(column.field);
    const std::string_view field = fieldWords(column.field);
    if (!quantity) {
        // A count or a ratio: only a unit of something the batch measures is a mistake here.
        const auto measured = std::find_if(given.begin(), given.end(), [](const Given& g) { return g.lookup.kind == UnitKind::Known; });
        if (measured != given.end()) {
            column.problem = unitMismatch(field, quantity, measured->lookup, measured->text);
        }
        return;
    }
    if (given.size() > 1) {
        column.problem = "the header gives two units, " + quotedValue(given[0].text) + " and " + quotedValue(given[1].text);
        return;
    }
    if (given.empty()) {
        return;
    }
    const Given& unit = given.front();
    if (unit.lookup.kind == UnitKind::Known && unit.lookup.unit->quantity == *quantity) {
        // The calculator's own unit ("Weight (t)") reads the values as they are.
        column.unit = calculatorsOwn(*unit.lookup.unit) ? nullptr : unit.lookup.unit;
        return;
    }
    column.problem = unitMismatch(field, quantity, unit.lookup, unit.text);
}

} // namespace

ColumnName columnNameOf(std::string_view cell, bool suggest) {
    ColumnName column;
    if (std::find(kResultColumns.begin(), kResultColumns.end(), cell) != kResultColumns.end()) {
        column.kind = ColumnKind::Result;
        return column;
    }
    const CellParts parts = partsOf(cell);
    const std::string words = normalizedName(parts.name);
    std::string named; // a unit written in the name itself
    std::optional<std::size_t> alias = aliasOf(words);
    if (!alias) {
        alias = namedWithUnit(words, named);
    }
    if (!alias) {
        if (const std::optional<std::string_view> near = suggest ? nearestName(words, namesToSuggest()) : std::nullopt) {
            column.nearColumn = kAliases[*aliasOf(*near)].column;
        }
        return column;
    }
    if (*alias == 0) {
        column.kind = ColumnKind::Class; // whatever its brackets say ("Class (L, P, F, T)")
        return column;
    }
    column.kind = ColumnKind::Field;
    column.field = kVehicleFields[*alias - 1];
    takeUnit(column, named, parts.brackets);
    return column;
}

std::span<const ColumnAliases> columnAliases() { return kAliases; }
