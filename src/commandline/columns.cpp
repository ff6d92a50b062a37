#include "commandline/columns.h"

#include "commandline/names.h"
#include "runtime/output.h"

#include <algorithm>
#include <array>
#include <span>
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

// The names of a column: "class", then one entry for each field in kVehicleFields' order.
struct ColumnAliases {
    std::string_view column;
    std::span<const std::string_view> names;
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

bool separates(char c) { return std::string_view(" \t-_./:,'#").find(c) != std::string_view::npos; }

std::string_view withoutSeparators(std::string_view text) {
    while (!text.empty() && separates(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && separates(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}


// "in kg", "en kg", or "in" alone before the unit's brackets ("Gewicht in (kg)").
bool startsWithPreposition(std::string_view text) {
    return text.size() >= 2 && (lowerAscii(text[0]) == 'i' || lowerAscii(text[0]) == 'e') && lowerAscii(text[1]) == 'n' &&
           (text.size() == 2 || text[2] == ' ' || text[2] == '\t');
}

// The most bytes a column's name takes before a unit written after it: the longest of the names
// above, its accents as two bytes, its separators more than one.
constexpr std::size_t kLongestNameText = 96;

// A field's name with its unit written after it: "length in ft", "Gewicht in kg", "weight kg",
// "frontal area sq ft", "Weight 1,000 lb". The column, and the unit's text as written.
struct NamedUnit {
    std::size_t alias = 0;
    std::string_view unit; // empty: after "in", in brackets
};

std::optional<NamedUnit> namedWithUnit(std::string_view name) {
    // The longest name first ("drag coefficient kg" is the drag coefficient's), and only as far
    // as a name goes, so that a long cell costs one pass.
    const std::size_t limit = std::min(name.size(), kLongestNameText);
    for (std::size_t at = limit; at-- > 1;) {
        if (!separates(name[at]) || separates(name[at - 1])) {
            continue;
        }
        const std::optional<std::size_t> alias = aliasOf(normalizedName(name.substr(0, at)));
        if (!alias || *alias == 0) {
            continue; // (the class has no unit: "Class L" is no class column in litres)
        }
        std::string_view unit = withoutSeparators(name.substr(at));
        if (unit.empty()) {
            continue;
        }
        if (startsWithPreposition(unit)) {
            return NamedUnit{*alias, withoutSeparators(unit.substr(2))}; // whatever follows is its unit
        }
        // Other words after the name are its unit only when they look like one ("Weight class" is
        // no weight column).
        const std::optional<Quantity> quantity = quantityOf(kVehicleFields[*alias - 1]);
        if (quantity ? !readUnitText(unit, *quantity).noUnit : unitNamed(unit).kind == UnitKind::Known) {
            return NamedUnit{*alias, unit};
        }
    }
    return std::nullopt;
}

// The axles and the drag coefficient have no unit: a unit of something the batch measures among
// the words after the name or in brackets is a mistake; anything else is a note ("Axles (pcs)").
void takeNoUnit(ColumnName& column, std::string_view named, const std::vector<std::string>& brackets) {
    std::vector<std::string_view> texts;
    if (!named.empty()) {
        texts.push_back(named);
    }
    texts.insert(texts.end(), brackets.begin(), brackets.end());
    for (const std::string_view text : texts) {
        std::vector<std::string_view> candidates{text};
        if (unitNamed(text).kind == UnitKind::NotAUnit) {
            candidates = unitWords(text); // "(pcs, kg)"
        }
        for (const std::string_view candidate : candidates) {
            if (const UnitLookup unit = unitNamed(candidate); unit.kind == UnitKind::Known) {
                column.problem = unitMismatch(fieldWords(column.field), std::nullopt, unit, candidate);
                return;
            }
        }
    }
}

// The unit a weight, length or area column's values are in, from the unit written after its
// name and in its brackets: exactly one, understood whole, or none and no note.
void takeUnit(ColumnName& column, std::string_view named, const std::vector<std::string>& brackets) {
    const std::optional<Quantity> quantity = quantityOf(column.field);
    if (!quantity) {
        takeNoUnit(column, named, brackets);
        return;
    }
    struct Given {
        UnitReading reading;
        std::string_view text;
    };
    std::vector<Given> given;
    std::optional<std::string_view> note; // the first text that holds no unit
    const auto take = [&](std::string_view text) {
        UnitReading reading = readUnitText(text, *quantity, fieldWords(column.field));
        if (!reading.noUnit) {
            given.push_back({std::move(reading), text});
        } else if (!note && text.find_first_not_of(" \t") != std::string_view::npos) {
            note = text;
        }
    };
    if (!named.empty()) {
        take(named);
    }
    for (const std::string& bracket : brackets) {
        take(bracket);
    }
    if (given.size() > 1) {
        column.problem = "the header gives two units, " + quotedValue(given[0].text) + " and " + quotedValue(given[1].text);
        return;
    }
    if (given.empty()) {
        // The values' unit unsaid: the calculator's own, unless a note stands where it would.
        if (note) {
            column.problem = noUnitProblem(*note, *quantity);
        }
        return;
    }
    const UnitReading& reading = given.front().reading;
    if (reading.problem) {
        column.problem = reading.problem;
        return;
    }
    // t, m and m² themselves read the values as they are.
    column.unit = reading.unit == &ownUnit(*quantity) ? nullptr : reading.unit;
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
    std::string_view named; // a unit written in the name itself
    std::optional<std::size_t> alias = aliasOf(words);
    if (!alias) {
        if (const std::optional<NamedUnit> withUnit = namedWithUnit(parts.name)) {
            alias = withUnit->alias;
            named = withUnit->unit;
        }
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

