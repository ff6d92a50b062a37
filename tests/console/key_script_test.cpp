// Key scripts: the reader every backend reads a script with (each byte a key, one for one,
// however the reads split them; an interrupted read made again; the end found once and kept;
// the console shown before each wait), and a script read through this platform's backend.
#include "console/key_script.h"

#include "console/keys.h"
#include "console/open.h"
#include "console/terminal.h"

#include "support/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One read of the test's descriptor: bytes, an interrupted read, or a failed one. When no step
// is left, a read gives the end.
struct Step {
    std::string bytes;
    bool interrupted = false;
    bool failed = false;
};

std::deque<Step> steps;
int readsMade = 0;
int presents = 0;

ScriptRead readSteps(int, unsigned char* into, std::size_t room) {
    ++readsMade;
    if (steps.empty()) {
        return {0, false};
    }
    Step& step = steps.front();
    if (step.interrupted || step.failed) {
        const bool again = step.interrupted;
        steps.pop_front();
        return {-1, again};
    }
    const std::size_t count = std::min(room, step.bytes.size());
    std::copy_n(step.bytes.begin(), count, into);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) {
        steps.pop_front();
    }
    return {static_cast<long>(count), false};
}

void countPresent() { ++presents; }

class KeyScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        openHeadlessConsole(-1);
        setHeadlessPresentHook(countPresent);
    }
    void TearDown() override { setHeadlessPresentHook(nullptr); }
};

std::string everyByteAndMore(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(i % 256);
    }
    return bytes;
}

std::vector<int> keysOf(const std::string& bytes) {
    std::vector<int> keys;
    for (const char byte : bytes) {
        keys.push_back(static_cast<unsigned char>(byte));
    }
    return keys;
}

TEST_F(KeyScriptTest, EveryByteIsAKeyHoweverTheReadsSplitThem) {
    struct Case {
        const char* name;
        std::deque<Step> steps;
        std::vector<int> keys;
    };
    const std::string beyondOneRead = everyByteAndMore(300);
    const std::vector<Case> cases = {
        {"nothing at all", {}, {}},
        {"no byte decoded", {{"\x1b[A\x7f\x03\r\n\0\xff\xc3\xa9"s}},
         {27, '[', 'A', 127, 3, 13, 10, 0, 255, 0xC3, 0xA9}},
        {"keys across reads", {{"ab"}, {"c"}}, {'a', 'b', 'c'}},
        {"more than one read takes", {{beyondOneRead}}, keysOf(beyondOneRead)},
        {"an interrupted read made again", {{"", true}, {"k"}, {"", true}}, {'k'}},
        {"a failed read is the end", {{"y"}, {"", false, true}, {"z"}}, {'y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps = c.steps;
        readsMade = 0;
        presents = 0;
        KeyScript script(-1, readSteps);
        std::vector<int> keys;
        for (int key = script.readKey(); key != kEndOfInput && keys.size() <= c.keys.size(); key = script.readKey()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_TRUE(script.ended());
        EXPECT_EQ(presents, static_cast<int>(c.keys.size()) + 1); // before each key and the end
        // The end stays: no read and no present after it.
        const int reads = readsMade;
        EXPECT_EQ(script.readKey(), kEndOfInput);
        EXPECT_EQ(readsMade, reads);
        EXPECT_EQ(presents, static_cast<int>(c.keys.size()) + 1);
    }
}

TEST_F(KeyScriptTest, TheLastKeyDoesNotEndTheScriptItsEndDoes) {
    steps = {{"ab"}};
    KeyScript script(-1, readSteps);
    EXPECT_EQ(script.readKey(), 'a');
    EXPECT_EQ(script.readKey(), 'b');
    EXPECT_FALSE(script.ended());
    EXPECT_EQ(script.readKey(), kEndOfInput);
    EXPECT_TRUE(script.ended());
}

// Through this platform's backend, from a descriptor: no byte translated (a CR LF, Ctrl-Z, a
// 0), none dropped.
TEST(KeyScriptThroughTheBackend, EveryByteOfTheDescriptorIsItsKey) {
    const std::string bytes = everyByteAndMore(256) + "\r\n\x1a"s;
    openHeadless(bytes);
    std::vector<int> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        keys.push_back(readKey());
    }
    EXPECT_EQ(keys, keysOf(bytes));
    EXPECT_FALSE(keyInputEnded());
    EXPECT_EQ(readKey(), kEndOfInput);
    EXPECT_TRUE(keyInputEnded());
    EXPECT_EQ(readKey(), kEndOfInput);
}

} // namespace
