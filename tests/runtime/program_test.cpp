// The built program, run as a child process with no controlling terminal, on key scripts:
// result lines, the end of the keys at every point, floating-point faults, standard output
// that cannot be written, and signals while the program waits for a key.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

constexpr std::string_view kInputEnded =
    "velmora-friction: the key input ended before the vehicle's answers were complete\r\n";
[[maybe_unused]] constexpr std::string_view kOutputFailed =
    "velmora-friction: the result line could not be written to standard output\r\n";

std::string faultMessage(std::string_view kind) {
    return "Floating point error: "s + std::string(kind) + ".\r\nAbnormal program termination\r\r\n";
}

// One vehicle of a key script: the menu key(s), then each answer followed by Enter, and the
// line it must give.
struct Vehicle {
    std::string_view name;
    std::string_view classKeys;
    std::vector<std::string_view> answers;
    std::string_view line;
};

const Vehicle kLocomotive{"locomotive 4, 10, 1, 100",
                          "l",
                          {"4", "10", "1", "100"},
                          "1156N/m/s          0            1mph          14.09N/m/s     1.8\r\n"};
const Vehicle kPassengerCar{"passenger car 4, 50",
                            "p",
                            {"4", "50"},
                            " 836N/m/s          0            1mph          2.80N/m/s     1.8\r\n"};
const Vehicle kFreightCar{"freight car 4, 50",
                          "f",
                          {"4", "50"},
                          " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n"};
const Vehicle kTofcCar{"TOFC car 4, 30",
                       "t",
                       {"4", "30"},
                       " 443N/m/s          0            1mph          9.86N/m/s     1.8\r\n"};
const Vehicle kHighSpeedLocomotive{"high-speed locomotive 4, 10, 1, 68",
                                   "hl",
                                   {"4", "10", "1", "68"},
                                   " 564N/m/s          0            1mph          11.32N/m/s     1.86\r\n"};
const Vehicle kHighSpeedPassengerCar{"high-speed passenger car 4, 50, 25",
                                     "hp",
                                     {"4", "50", "25"},
                                     " 510N/m/s          0            1mph          1.33N/m/s     1.86\r\n"};
const Vehicle kLocomotiveNegativeDrag{"locomotive with drag coefficient -1 (R1 < a)",
                                      "l",
                                      {"4", "10", "-1", "100"},
                                      "1156N/m/s          0            1mph          0.00N/m/s     1.8\r\n"};
const Vehicle kLocomotiveAllZero{"locomotive, all answers 0 (R1 = a)",
                                 "l",
                                 {"0", "0", "0", "0"},
                                 "   0N/m/s          0            1mph          0.02N/m/s     1.8\r\n"};
const Vehicle kHighSpeedPassengerTie{"high-speed passenger car 4, 1.5, 25 (a = 364.5)",
                                     "hp",
                                     {"4", "1.5", "25"},
                                     " 364N/m/s          0            1mph          1.24N/m/s     1.86\r\n"};
const Vehicle kTofcNegativeA{"TOFC car 0, -0.1 (a rounds to an unsigned 0)",
                             "t",
                             {"0", "-0.1"},
                             "   0N/m/s          0            1mph          9.70N/m/s     1.8\r\n"};

const std::vector<Vehicle>& edgeCaseRows() {
    static const std::vector<Vehicle> rows{kLocomotive,
                                           kPassengerCar,
                                           kFreightCar,
                                           kTofcCar,
                                           kHighSpeedLocomotive,
                                           kHighSpeedPassengerCar,
                                           kLocomotiveNegativeDrag,
                                           kLocomotiveAllZero,
                                           kHighSpeedPassengerTie,
                                           kTofcNegativeA};
    return rows;
}

// The vehicles' keys, Y between them and N at the end.
std::string keysFor(const std::vector<Vehicle>& vehicles) {
    std::string keys;
    for (const Vehicle& vehicle : vehicles) {
        if (!keys.empty()) {
            keys += 'y';
        }
        keys += vehicle.classKeys;
        for (const std::string_view answer : vehicle.answers) {
            keys += answer;
            keys += '\r';
        }
    }
    return keys + 'n';
}

std::string linesOf(const std::vector<Vehicle>& vehicles) {
    std::string lines;
    for (const Vehicle& vehicle : vehicles) {
        lines += vehicle.line;
    }
    return lines;
}

std::size_t lineCount(std::string_view output) {
    std::size_t count = 0;
    for (std::size_t at = output.find("\r\n"); at != std::string_view::npos; at = output.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

void expectNormalEnd(const ProgramOutcome& outcome, std::string_view lines) {
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
    EXPECT_EQ(outcome.standardError, "") << describe(outcome);
}

TEST(ProgramResultLine, EachEdgeCaseVehicleGivesItsLine) {
    for (const Vehicle& row : edgeCaseRows()) {
        SCOPED_TRACE(row.name);
        expectNormalEnd(runProgram(keysFor({row})), row.line);
    }
}

TEST(ProgramResultLine, CapitalMenuLettersChooseTheSameClassesAsSmallOnes) {
    struct Case {
        std::string_view keys;
        std::string_view line;
    };
    const Case cases[] = {
        {"L4\r10\r1\r100\rN", kLocomotive.line},     {"P4\r50\rN", kPassengerCar.line},
        {"F4\r50\rN", kFreightCar.line},             {"T4\r30\rN", kTofcCar.line},
        {"HL4\r10\r1\r68\rN", kHighSpeedLocomotive.line}, {"hL4\r10\r1\r68\rN", kHighSpeedLocomotive.line},
        {"Hp4\r50\r25\rN", kHighSpeedPassengerCar.line},  {"HP4\r50\r25\rN", kHighSpeedPassengerCar.line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.keys));
        expectNormalEnd(runProgram(c.keys), c.line);
    }
}

TEST(ProgramResultLine, AllEdgeCaseVehiclesInOneRunGiveTheirLinesInOrder) {
    // Ten lines are more than the 512 bytes standard output holds back, so this also goes
    // through a write of a full buffer before the one at the end.
    const std::string lines = linesOf(edgeCaseRows());
    ASSERT_GT(lines.size(), 512U);
    expectNormalEnd(runProgram(keysFor(edgeCaseRows())), lines);
}

TEST(ProgramResultLine, BothContinuationLettersOfYesRepeat) {
    expectNormalEnd(runProgram("f4\r50\rYp4\r50\ryt4\r30\rn"),
                    std::string(kFreightCar.line) + std::string(kPassengerCar.line) + std::string(kTofcCar.line));
}

TEST(ProgramResultLine, AnAnswerThatIsALetterLeavesItsFieldAsTheDialogueLeftIt) {
    // The letter fails its read and every later one on the screen; the continuation's first
    // read takes it, and the key after it ends the program.
    struct Case {
        std::string_view name;
        std::string_view keys;
        std::string expected;
    };
    const Case cases[] = {
        {"second freight car: the weight carries over", "f4\r50\ryf4\rxn",
         std::string(kFreightCar.line) + std::string(kFreightCar.line)},
        {"a passenger car takes the freight car's weight", "f4\r50\ryp4\rxn",
         std::string(kFreightCar.line) + std::string(kPassengerCar.line)},
        // Frontal area 10 and weight 100 carry over; the drag coefficient is 1 again, not -1.
        {"second locomotive: drag coefficient preset to 1", "l4\r10\r-1\r100\rylxn",
         std::string(kLocomotiveNegativeDrag.line) + std::string(kLocomotive.line)},
        // The axles are 4 again, not 0; the weight -0.1 carries over.
        {"second TOFC car: axles preset to 4", "t0\r-0.1\rytxn",
         std::string(kTofcNegativeA.line) + runProgram("t4\r-0.1\rn").standardOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lineCount(c.expected), 2U) << printable(c.expected);
        expectNormalEnd(runProgram(c.keys), c.expected);
    }
}

TEST(ProgramResultLine, TwoCommaFiveStoresTwoAndTheFiveEndsTheProgram) {
    // The comma ends the axles answer and is held back: the weight read fails on it (weight
    // stays 0), the continuation's first read takes it, and the 5 is the answer, so the
    // vehicle after the y must never be asked for.
    const ProgramOutcome outcome = runProgram("f2,5yp4\r50\rn");
    const ProgramOutcome reference = runProgram("f2\r0\rn");
    ASSERT_TRUE(reference.exited && reference.exitStatus == 0) << describe(reference);
    // a = 81.25 x 2 = 162.5, a tie that rounds to the even 162.
    ASSERT_EQ(reference.standardOutput.substr(0, 9), " 162N/m/s") << describe(reference);
    ASSERT_EQ(lineCount(reference.standardOutput), 1U) << describe(reference);
    expectNormalEnd(outcome, reference.standardOutput);
}

// Where a key script cut after `cut` keys leaves the program, by the rules of the dialogue:
// at a menu or the continuation prompt the end of the keys is a normal end; inside a
// questionnaire before an answer's first digit it is an end with status 1 and no line for
// that vehicle; once the last answer has a digit the vehicle is complete.
struct CutExpectation {
    int status = 0;
    std::string lines;          // the lines of the vehicles completed by Enter
    bool lastAnswerCut = false; // the end of the keys completes the last answer of a vehicle
};

CutExpectation expectAfterCut(const std::vector<Vehicle>& vehicles, std::size_t cut) {
    CutExpectation expectation;
    std::size_t position = 0; // keys before the point being looked at
    for (const Vehicle& vehicle : vehicles) {
        if (cut <= position) {
            return expectation; // at the class menu
        }
        position += vehicle.classKeys.size();
        if (cut < position) {
            return expectation; // H typed, at the high-speed menu
        }
        for (std::size_t index = 0; index < vehicle.answers.size(); ++index) {
            const std::string_view answer = vehicle.answers[index];
            const std::size_t firstDigit = position + answer.find_first_of("0123456789");
            if (cut <= firstDigit) {
                expectation.status = 1;
                return expectation;
            }
            if (cut < position + answer.size() + 1) { // a digit in, its Enter not yet
                if (index + 1 < vehicle.answers.size()) {
                    expectation.status = 1; // the next answer finds the end
                } else {
                    expectation.lastAnswerCut = true;
                }
                return expectation;
            }
            position += answer.size() + 1;
        }
        expectation.lines += vehicle.line;
        // The held-back Enter is the continuation's first read; the next key is its answer.
        position += 1;
    }
    return expectation;
}

TEST(ProgramEndOfKeys, AScriptCutAtEveryPointEndsAsTheDialogueRulesSay) {
    const std::vector<std::vector<Vehicle>> scripts{
        {kLocomotiveNegativeDrag}, {kPassengerCar}, {kFreightCar},        {kTofcNegativeA},
        {kHighSpeedLocomotive},    {kHighSpeedPassengerTie}, {kFreightCar, kHighSpeedLocomotive},
    };
    for (const std::vector<Vehicle>& vehicles : scripts) {
        const std::string keys = keysFor(vehicles);
        for (std::size_t cut = 0; cut <= keys.size(); ++cut) {
            const std::string prefix = keys.substr(0, cut);
            SCOPED_TRACE("keys \"" + printable(prefix) + "\"");
            const CutExpectation expected = expectAfterCut(vehicles, cut);
            const ProgramOutcome outcome = runProgram(prefix);
            ASSERT_TRUE(outcome.exited) << describe(outcome);
            EXPECT_EQ(outcome.exitStatus, expected.status) << describe(outcome);
            EXPECT_EQ(outcome.standardError, expected.status == 1 ? kInputEnded : "") << describe(outcome);
            if (!expected.lastAnswerCut) {
                EXPECT_EQ(outcome.standardOutput, expected.lines) << describe(outcome);
                continue;
            }
            // The end of the keys completes the number as Enter would have.
            const ProgramOutcome entered = runProgram(prefix + "\rn");
            ASSERT_TRUE(entered.exited && entered.exitStatus == 0) << describe(entered);
            ASSERT_EQ(entered.standardOutput.substr(0, expected.lines.size()), expected.lines) << describe(entered);
            ASSERT_EQ(lineCount(entered.standardOutput), lineCount(expected.lines) + 1) << describe(entered);
            EXPECT_EQ(outcome.standardOutput, entered.standardOutput) << describe(outcome);
        }
    }
}

TEST(ProgramEndOfKeys, KeysThatChooseNoClassEndNormallyWithNothingPrinted) {
    struct Case {
        std::string_view keys;
        std::string_view lines;
    };
    const Case cases[] = {
        {"zkn", ""},
        {"\rkn", ""},   // Enter selects no class
        {" kn", ""},    // nor does the space bar
        {"hxkn", ""},   // no class at the high-speed menu
        {"zk", ""},     // the keys end at the continuation answer
        {"z", ""},      // ... or at its first read
        {"hx", ""},
        {"zkyf4\r50\rn", kFreightCar.line}, // two keys are needed there: k is read, y repeats
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.keys));
        expectNormalEnd(runProgram(c.keys), c.lines);
    }
}

TEST(ProgramFault, AFaultStopsAtOnceKeepingTheEarlierLines) {
    struct Case {
        std::string_view name;
        std::string_view keys; // up to the answer that faults: no more keys are sent
        std::string_view kind;
    };
    const Case cases[] = {
        {"locomotive weight 6e37: a beyond the single range", "l4\r10\r1\r6e37\r", "Overflow"},
        {"weight +NAN, complete at its last letter", "p4\r+NAN", "Domain"},
        {"weight 2e4932, beyond the extended range while read", "t4\r2e4932\r", "Overflow"},
        {"axles 2e4932", "f2e4932\r", "Overflow"},
        {"frontal area +INF times drag coefficient 0", "l4\r+INF\r0\r100\r", "Domain"},
        {"high-speed locomotive frontal area +INF, drag 0", "hl4\r+INF\r0\r68\r", "Domain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run("f4\r50\ry" + std::string(c.keys), {.keepInputOpen = true});
        EXPECT_TRUE(run.waitForEnd()) << "the program still waits for keys after the fault";
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 3) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, kFreightCar.line) << describe(outcome);
        EXPECT_EQ(outcome.standardError, faultMessage(c.kind)) << describe(outcome);
    }
}

TEST(ProgramFault, AFaultOnTheFirstVehicleWritesNoLine) {
    const ProgramOutcome outcome = runProgram("l4\r10\r1\r6e37\rn");
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 3) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError, faultMessage("Overflow"));
}

TEST(ProgramFault, VehiclesBeyondTheModelsReachGetNoLineAMessageAndStatusOne) {
    struct Case {
        std::string_view name;
        std::string_view keys;
    };
    const Case cases[] = {
        {"weight 1e4933, stored as infinity without a fault", "f4\r1e4933\r"},
        {"weight 50000000 t", "f4\r50000000\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keys = "f4\r50\ry" + std::string(c.keys) + "yp4\r50\rn";
        const ProgramOutcome outcome = runProgram(keys);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, std::string(kFreightCar.line) + std::string(kPassengerCar.line));
        // The second vehicle of the run is the one without a line.
        EXPECT_EQ(outcome.standardError, "velmora-friction: vehicle 2: its resistance is beyond what the friction "
                                         "model can match; it has no result line\r\n");
    }
}

#ifdef VELMORA_POSIX_CHILD // /dev/full and a pipe without a reader
TEST(ProgramOutput, AResultLineThatCannotBeWrittenEndsWithStatusOne) {
    enum class Target { DevFull, PipeWithoutReader };
    struct Case {
        std::string_view name;
        Target target;
        std::string_view keys;
        int status;
        std::string_view message;
    };
    const Case cases[] = {
        {"/dev/full", Target::DevFull, "f4\r50\rn", 1, kOutputFailed},
        {"a pipe whose reader is closed", Target::PipeWithoutReader, "f4\r50\rn", 1, kOutputFailed},
        {"/dev/full with no line to write", Target::DevFull, "zkn", 0, ""},
        {"closed pipe with no line to write", Target::PipeWithoutReader, "zkn", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        if (c.target == Target::DevFull) {
            fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            close(ends[0]);
            fd = ends[1];
        }
        ASSERT_GE(fd, 0);
        ProgramRun run(c.keys, {.standardOutputFd = fd});
        close(fd);
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << "not an exit (SIGPIPE?): " << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_EQ(outcome.standardError, c.message) << describe(outcome);
    }
}

#endif

TEST(ProgramOutput, ALineGoesToARegularFileUnchanged) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    ProgramRun run("f4\r50\ryt4\r30\rn", {.standardOutputFd = fileno(file)});
    const ProgramOutcome outcome = run.finish();
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << describe(outcome);
    std::string content;
    rewind(file);
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        content += static_cast<char>(c);
    }
    fclose(file);
    EXPECT_EQ(content, std::string(kFreightCar.line) + std::string(kTofcCar.line));
}

#ifdef VELMORA_POSIX_CHILD // signals
TEST(ProgramSignal, ASignalWhileWaitingForAKeyWritesOutTheLinesAndEndsWithItsStatus) {
    struct Case {
        std::string_view name;
        std::string_view keys; // sent, then the program is left waiting for the next key
        int signal;
        int status;
        std::string_view lines;
    };
    const Case cases[] = {
        {"SIGTERM at the next class menu", "f4\r50\ry", SIGTERM, 143, kFreightCar.line},
        {"SIGHUP at the next class menu", "f4\r50\ry", SIGHUP, 129, kFreightCar.line},
        {"SIGINT at the next class menu", "f4\r50\ry", SIGINT, 130, kFreightCar.line},
        {"SIGTERM at the continuation answer", "f4\r50\r", SIGTERM, 143, kFreightCar.line},
        {"SIGINT in the middle of a weight", "f4\r50\ryp4\r5", SIGINT, 130, kFreightCar.line},
        {"SIGHUP at the first class menu", "", SIGHUP, 129, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(c.keys, {.keepInputOpen = true});
        ASSERT_TRUE(run.waitUntilWaitingForKey()) << "the program never waited for a key";
        run.sendSignal(c.signal);
        EXPECT_TRUE(run.waitForEnd()) << "the signal did not end the program";
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, c.lines) << describe(outcome);
    }
}

#endif

} // namespace

namespace {

#ifdef VELMORA_POSIX_CHILD // signals
TEST(ProgramSignal, ASignalEndsTheProgramEvenWhileItsReaderTakesNoOutput) {
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    std::string keys;
    for (int i = 0; i < 1500; ++i) { // far more lines than the pipe holds
        keys += "f4\r50\ry";
    }
    keys += "n";
    ProgramRun run(keys, {.standardOutputFd = lines[1]});
    close(lines[1]);
    // The pipe fills and the program waits for room: asleep, with lines in the pipe that grow
    // no more. (The limit only ends a test that would otherwise wait for ever.)
    bool waiting = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
         !waiting && std::chrono::steady_clock::now() < until;) {
        int unread = 0;
        ioctl(lines[0], FIONREAD, &unread);
        waiting = unread > 10000 && processState(run.pid()) == 'S';
        int unreadAfter = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
        ioctl(lines[0], FIONREAD, &unreadAfter);
        waiting = waiting && unreadAfter == unread && processState(run.pid()) == 'S';
    }
    ASSERT_TRUE(waiting) << "the program never waited for room in its output";
    run.sendSignal(SIGTERM);
    EXPECT_TRUE(run.waitForEnd()) << "SIGTERM did not end a program whose reader stalled";
    const ProgramOutcome outcome = run.finish();
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.exitStatus, 143) << describe(outcome);
    // What did get out is the start of the lines, none torn or written twice.
    std::string written;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(lines[0], buffer, sizeof buffer)) > 0) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    close(lines[0]);
    std::string expected;
    while (expected.size() < written.size()) {
        expected += kFreightCar.line;
    }
    EXPECT_GT(written.size(), 10000U);
    EXPECT_EQ(written, expected.substr(0, written.size()));
}

#endif

} // namespace
