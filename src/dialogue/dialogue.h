// The calculator's dialogue, from the welcome banner to the closing banner.
#pragma once

// Text of the standard error line when the keys end in the middle of a questionnaire.
inline constexpr char kKeysEndedMessage[] =
    "velmora-friction: the key input ended before the vehicle's answers were complete\n";

// Runs the whole dialogue over the console; returns the exit status: 0, or 1 when the keys
// ended before a vehicle's answers were complete.
int runDialogue();
