// Keys from standard input, one byte at a time as the PC keyboard gave them. On a terminal the
// keys are decoded: Backspace arrives as 8, the cursor and function keys as the PC's two bytes
// (0, then the scan code), a typed character of code page 437 as its one byte. From anything
// else (a key script) every byte is a key, one for one. Waiting for a key is a blocking read.
#pragma once

// What a read gives when no key can come any more: the end of the key script, or a terminal
// that went away.
inline constexpr int kEndOfInput = -1;

// How long the byte after an Escape may take to be part of a key's sequence, in milliseconds:
// a terminal sends a sequence at once, a person typing Escape then [ is far slower.
inline constexpr int kEscapeWaitMs = 50;

// PC scan codes, sent after a 0 byte.
enum ScanCode : unsigned char {
    kScanF1 = 59, // F1 to F10 are 59 to 68
    kScanHome = 71,
    kScanUp = 72,
    kScanPageUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPageDown = 81,
    kScanInsert = 82,
    kScanDelete = 83,
    kScanF11 = 133,
    kScanF12 = 134,
};

// Keys come from fd from now on; it is decoded as a terminal when it is one. From a terminal
// that cannot send the program its interrupt (not the controlling one), byte 3 is the
// interrupt: the program ends as on Ctrl-C.
void openKeys(int fd, bool interruptByte = false);

// The next key, waiting for it, or kEndOfInput. The console is shown before any wait. From a
// terminal, only the bytes of the key being read are taken, so keys typed ahead after the
// program's last one stay for whatever reads the terminal next; and the terminal's end is a
// hang-up, which ends the program as SIGHUP does, not the end of a key script.
int readKey();

// True once a read has found that no key will come.
bool keyInputEnded();
