// The calculator's dialogue, from the welcome banner to the closing banner.
#pragma once

// Text of the standard error line when the keys end in the middle of a questionnaire.
inline constexpr char kKeysEndedMessage[] =
    "velmora-friction: the key input ended before the vehicle's answers were complete\n";

// The rest of the standard error line, after "velmora-friction: vehicle N", for a vehicle beyond
// the model's reach when no terminal shows the dialogue.
inline constexpr char kBeyondReachMessage[] =
    ": its resistance is beyond what the friction model can match; it has no result line\n";

// Runs the whole dialogue over the console; returns the exit status: 0, or 1 when the keys
// ended before a vehicle's answers were complete or a vehicle was beyond the model's reach.
int runDialogue();
