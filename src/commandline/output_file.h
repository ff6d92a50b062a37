// The results' file of --output. The results go to a new file in the folder of the file they
// replace, which takes its place only once the run is done: an interrupted or failed run leaves
// the old file as it was. Where the system allows (Linux's O_TMPFILE), the new file has no name
// until it is complete, so that not even SIGKILL leaves one behind; elsewhere it is named
// FILE.velmora-PID.tmp until then, and every end the program sees removes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why path cannot take the results, as a message's text naming it as given ("--output: NAME:
// is a directory, not a file"); nothing when it can: a regular file, or a name that does not
// exist yet. A device, a FIFO, a socket and a directory are refused and left as they are (a
// FIFO is never opened, so its reader sees nothing), and so is the table being read, by any of
// its names (inputFd: its descriptor; -1 when there is none). A symbolic link is followed to
// the file it finally names, which is the one replaced; the link stays a link. Called before
// anything is read or written. option names the option in the message.
std::optional<std::string> checkOutputTarget(const std::string& path, int inputFd,
                                             std::string_view option = "--output");

// Whether the two names come to one file, by its links or by the path (for names of files yet
// to be made).
bool sameFile(const std::string& one, const std::string& other);

// Standard output goes to a new file for path from now on; false with errno set when it cannot
// be made (nothing is left of it then).
bool startOutputFile(const std::string& path);

// True from a successful startOutputFile until the file is finished or abandoned.
bool outputFileStarted();

// The name given to startOutputFile, for messages.
const std::string& outputFileName();

// A second file replaced together with the results' file (the picture of --plot beside
// --output), after startOutputFile: text is written whole into a new file beside path, through
// to the disk, and named there, and it takes path's place only in finishOutputFile, just before
// the results' file takes its own. False with errno set when it cannot be written whole:
// nothing is left of it then, and the results' file is still started.
bool prepareCompanionFile(const std::string& path, std::string_view text);

// Everything written: the new file, written through to the disk, takes the place of the file
// path names, with that file's mode (and, run as root, its owner and group); a new name gets a
// new file's mode. With a companion file, both new files are complete before either replaces
// its old one, and the companion's takes its place first. Standard output is standard output
// again. False with errno set when that fails, and failedName (when given) names the file that
// could not be written: the new files are then gone and the old ones as they were (but where a
// rename fails after the companion's was made).
bool finishOutputFile(std::string* failedName = nullptr);

// The run failed: the new files go, what standard output held for the results with them, and
// their old files stay as they were; standard output is standard output again. Does nothing
// when no file is started.
void abandonOutputFile();
