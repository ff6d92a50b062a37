// The program as a child process of node, for the tests built for WebAssembly (which run under
// node themselves). node cannot wait for a child synchronously while feeding it keys, so a
// second node runs it: it writes the keys, keeps the key pipe open as long as asked, collects
// standard output and error, and reports how the program ended, all before the call returns.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <emscripten.h>

#include <cstdlib>
#include <string>

namespace {

// clang-format off
// Runs the command (a JSON array) with the keys on standard input; the outcome is left in
// Module.velmoraChild. A standard output descriptor >= 0 is the program's own (the test's file),
// handed down as descriptor 3 of the runner.
EM_JS(void, velmoraRunChild, (const char* commandJson, const char* keys, int keyCount, int keepInputOpen,
                              int endWaitMs, int limitMs, int outputFd), {
    const childProcess = require('child_process');
    const runner = `
        const {spawn} = require('child_process');
        const config = JSON.parse(process.argv[1]);
        const child = spawn(config.command[0], config.command.slice(1),
                            {stdio: ['pipe', config.ownOutput ? 3 : 'pipe', 'pipe']});
        const out = [];
        const err = [];
        if (child.stdout) child.stdout.on('data', (d) => out.push(d));
        child.stderr.on('data', (d) => err.push(d));
        child.stdin.on('error', () => {});
        let closed = false;
        const close = () => { if (!closed) { closed = true; child.stdin.end(); } };
        child.stdin.write(Buffer.from(config.keys, 'base64'));
        let timedOut = false;
        const endWait = config.keepInputOpen ? setTimeout(close, config.endWaitMs) : null;
        if (!config.keepInputOpen) close();
        const limit = setTimeout(() => { timedOut = true; child.kill('SIGKILL'); }, config.limitMs);
        child.on('close', (code, signal) => {
            const endedByItself = !closed;
            clearTimeout(limit);
            if (endWait) clearTimeout(endWait);
            process.stdout.write(JSON.stringify({code, signal, timedOut, endedByItself,
                out: Buffer.concat(out).toString('base64'), err: Buffer.concat(err).toString('base64')}));
        });
    `;
    let ownOutput = outputFd >= 0;
    let nodeFd = outputFd;
    if (ownOutput && typeof FS !== 'undefined' && FS.getStream(outputFd) && FS.getStream(outputFd).nfd !== undefined) {
        nodeFd = FS.getStream(outputFd).nfd; // the machine's descriptor behind the module's
    }
    const config = {
        command: JSON.parse(UTF8ToString(commandJson)),
        keys: Buffer.from(HEAPU8.subarray(keys, keys + keyCount)).toString('base64'),
        keepInputOpen: keepInputOpen !== 0, endWaitMs, limitMs, ownOutput,
    };
    const stdio = ['ignore', 'pipe', 'inherit'];
    if (ownOutput) stdio.push(nodeFd);
    const result = childProcess.spawnSync(process.execPath, ['-e', runner, JSON.stringify(config)],
                                          {stdio, maxBuffer: 1 << 28});
    const report = JSON.parse(result.stdout.toString() || '{}');
    const signals = require('os').constants.signals;
    Module.velmoraChild = {
        exited: report.code !== null && report.code !== undefined,
        status: report.code === null || report.code === undefined ? -1 : report.code,
        signal: report.signal ? signals[report.signal] : 0,
        timedOut: !!report.timedOut,
        endedByItself: !!report.endedByItself,
        out: Buffer.from(report.out || "", 'base64'),
        err: Buffer.from(report.err || "", 'base64'),
    };
});
EM_JS(int, velmoraChildNumber, (int which), {
    const child = Module.velmoraChild;
    return [child.exited ? 1 : 0, child.status, child.signal, child.timedOut ? 1 : 0, child.endedByItself ? 1 : 0][which];
});
EM_JS(int, velmoraChildTextSize, (int error), { return (error ? Module.velmoraChild.err : Module.velmoraChild.out).length; });
EM_JS(void, velmoraChildText, (int error, char* into), {
    HEAPU8.set(error ? Module.velmoraChild.err : Module.velmoraChild.out, into);
});
// clang-format on

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) { // JSON takes no control in a string
            constexpr char kDigits[] = "0123456789abcdef";
            json += "\\u00";
            json += kDigits[static_cast<unsigned char>(c) >> 4U];
            json += kDigits[static_cast<unsigned char>(c) & 0x0FU];
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"";
}

std::string childText(bool error) {
    std::string text(static_cast<std::size_t>(velmoraChildTextSize(error ? 1 : 0)), '\0');
    velmoraChildText(error ? 1 : 0, text.data());
    return text;
}

} // namespace

ProgramRun::ProgramRun(std::string_view keys, ProgramOptions options) : options_(options) {
    std::string command = "[";
    for (const std::string& word : programCommand(options_.arguments)) {
        command += (command.size() > 1 ? "," : "") + jsonString(word);
    }
    command += "]";
    // With the keys kept open, the run waits as long as waitForEnd() would for the program to
    // end by itself, then closes them.
    constexpr int kEndWaitMs = 5000;
    velmoraRunChild(command.c_str(), keys.data(), static_cast<int>(keys.size()), options_.keepInputOpen ? 1 : 0,
                    kEndWaitMs, static_cast<int>(options_.limit.count()), options_.standardOutputFd);
    outcome_.exited = velmoraChildNumber(0) != 0;
    outcome_.exitStatus = velmoraChildNumber(1);
    outcome_.signal = velmoraChildNumber(2);
    outcome_.timedOut = velmoraChildNumber(3) != 0;
    endedByItself_ = velmoraChildNumber(4) != 0;
    outcome_.standardOutput = childText(false);
    outcome_.standardError = childText(true);
    if (outcome_.timedOut) {
        outcome_.exited = false;
        ADD_FAILURE() << "the program did not end within " << options_.limit.count() << " ms; " << describe(outcome_);
    }
}

ProgramRun::~ProgramRun() = default;

bool ProgramRun::waitForEnd(std::chrono::milliseconds) { return endedByItself_; }

void ProgramRun::closeInput() {}

std::string ProgramRun::standardOutputNow() {
    std::string taken;
    taken.swap(outcome_.standardOutput);
    earlyOutput_ += taken;
    return taken;
}

ProgramOutcome ProgramRun::finish() {
    finished_ = true;
    ProgramOutcome outcome = outcome_;
    outcome.standardOutput = earlyOutput_ + outcome_.standardOutput;
    return outcome;
}
