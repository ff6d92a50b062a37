/*
 * Turns the options of one vehicle into a computed result and writes it out, the process status
 * being the return value. runVehicle goes from class name to field values to computeVehicleLine,
 * and hands the fit to writeVehicle, which sends the line or table and the picture to their
 * targets. Mistakes in the options are returned as usage errors before anything is computed, and a
 * number's floating-point fault is held back until they are ruled out. With both --output and
 * --plot, the files go through one sequence of start, prepare, write and finish, which is
 * abandoned when a step before the finish fails.
 */
#include "commandline/runs.h"

#include "commandline/field_text.h"
#include "commandline/output_file.h"
#include "commandline/run_output.h"
#include "commandline/vehicle.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// One vehicle's result, of --class or of --batch with --row: its line (or with --curve its table)
// to standard output or the file of --output, with --plot its picture; the status. beyondReach:
// the message for a vehicle beyond the model's reach.
int writeVehicle(const Options& options, const FitVehicle& fit, const std::string& beyondReach) {
    // Beyond the model's reach there is no line, so without --curve nothing is written and the
    // file of --output is left alone; with --curve the table is still written.
    const bool written = options.curveGiven || fit.reached; // a line, or the fit's table
    const bool toOutput = timesGiven(options.output) > 0 && written;
    const bool plot = timesGiven(options.plot) > 0;
    const auto failure = [](std::string_view option, const std::string& path) {
        return std::string(kMessagePrefix) + std::string(option) + ": " + messageText(path) + ": " + std::strerror(errno) +
               "\n";
    };
    int status = 0;
    if (plot && toOutput) {
        // Two files: both are written whole before either replaces its old one, and neither is
        // replaced when either cannot be written.
        if (!startOutputFile(options.outputFile)) {
            return usageError("--output: " + messageText(options.outputFile) + ": " + std::strerror(errno));
        }
        if (!prepareCompanionFile(options.plotFile, fitPicture(fit))) {
            // The message is made before abandonOutputFile, whose own calls could change the errno
            // it reports.
            const std::string message = failure("--plot", options.plotFile);
            abandonOutputFile();
            writeMessage(message);
            return kStatusFailure;
        }
        const std::string text = options.curveGiven ? fitTable(fit) : std::string(fit.line);
        // The text goes through standard output, which stands for the file begun by
        // startOutputFile; hence a failure here is reported as --output's.
        if (!writeStandardOutput(text.data(), text.size())) {
            const std::string message = failure("--output", options.outputFile);
            abandonOutputFile();
            writeMessage(message);
            return kStatusFailure;
        }
        std::string failedName;
        // Either file can fail at this point, so the name handed back decides which option the
        // message blames.
        if (!finishOutputFile(&failedName)) {
            writeMessage(failure(failedName == options.plotFile ? "--plot" : "--output", failedName));
            return kStatusFailure;
        }
    } else {
        // The picture first: it is drawn beyond the model's reach too, where no line is.
        if (plot) {
            if (const int plotted = writeWholeFile("--plot", options.plotFile, fitPicture(fit)); plotted != 0) {
                return plotted;
            }
        }
        if (written) {
            const std::string text = options.curveGiven ? fitTable(fit) : std::string(fit.line);
            if (toOutput) {
                // A failure is kept rather than returned, so that a --curve table beyond reach
                // still gets its message below.
                status = writeWholeFile("--output", options.outputFile, text);
            } else {
                writeResults(text);
            }
        }
    }
    if (!fit.reached) {
        writeMessage(beyondReach);
        return kStatusFailure;
    }
    return status;
}

// The one vehicle of --class and its field options.
int runVehicle(const Options& options) {
    const std::optional<VehicleClass> vehicleClass = classNamed(options.vehicleClassText);
    if (!vehicleClass) {
        return usageError("--class: " + classProblem(options.vehicleClassText));
    }
    const std::string classText = "--class " + std::string(className(*vehicleClass));
    for (const VehicleField field : kVehicleFields) {
        // Refused even when the value itself would be good, since the loop below visits the
        // class's own fields and would pass over this one silently.
        if (timesGiven(options.fields[static_cast<std::size_t>(field)]) > 0 && !classReads(*vehicleClass, field)) {
            return usageError(optionName(field) + ": " + classText + " does not read it");
        }
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    std::vector<std::string> warnings;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const auto index = static_cast<std::size_t>(field);
        if (timesGiven(options.fields[index]) == 0) {
            // Only axles and drag coefficient have presets: without --axles the vehicle gets 4,
            // but a weight the class reads and nobody gave is an error.
            if (!fieldPreset(field)) {
                return usageError(classText + " needs " + optionName(field));
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const std::string& text = options.fieldTexts[index];
        if (text.empty()) {
            return usageError(optionName(field) + ": the value is empty");
        }
        const OptionValue value = readOptionValue(field, text);
        if (value.problem) {
            return usageError(optionName(field) + ": " + *value.problem);
        }
        const NumberText& number = value.number;
        const Unit* const unit = value.unit;
        // A faulted number has no value worth judging, so its range is not checked. Otherwise 30
        // axles, above kMostAxles (24), give a warning and the run goes on, or with --strict end
        // it here.
        if (const std::optional<std::string> problem =
                number.fault ? std::nullopt : rangeWarning(field, number.value, unit != nullptr)) {
            const std::string what = optionName(field) + ": " + quotedValue(text) + " is " + *problem;
            if (options.strictGiven) {
                return usageError(what + " (--strict)");
            }
            // Held until all fields are read, so a mistake in a later field is reported without
            // earlier warnings before it.
            warnings.push_back(std::string(kMessagePrefix) + "warning: " + what + "\n");
        }
        // The first fault in the questionnaire's order is the one kept.
        readFault = readFault ? readFault : number.fault;
        fieldOf(inputs, field) = number.value;
    }
    for (const std::string& warning : warnings) {
        writeMessage(warning);
    }
    // Only a command line without mistakes gets as far as the fault stop.
    if (const std::optional<std::string> refused = checkTargets(options, -1)) {
        return usageError(*refused);
    }
    if (readFault) {
        floatingPointFault(*readFault);
    }
    const VehicleLine vehicle = computeVehicleLine(*vehicleClass, inputs);
    if (vehicle.fault) {
        floatingPointFault(*vehicle.fault);
    }
    // line() is a view into vehicle's own text, so vehicle has to outlive this call.
    return writeVehicle(options, {*vehicleClass, inputs, vehicle.model, vehicle.reached, vehicle.line()},
                        std::string(kMessagePrefix) +
                            "this vehicle's resistance is beyond what the friction model can match\n");
}
