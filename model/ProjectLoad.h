// What loading a project file found: whether the file was there and was read to its end, why
// not, and which values it had to change to use them. The song keeps it, so that the window
// and the command line can tell the user and the window can guard the file against a save that
// would drop what could not be read.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProjectLoad {
    enum class Outcome {
        NoFile,     // nothing at the path: a new song
        Read,       // read to its end
        Incomplete, // read up to a fault: the song holds what came before it
        Unreadable, // there, but could not be opened: the song is empty
    };

    Outcome outcome = Outcome::NoFile;
    fileio::Error openError; // Unreadable: why the file could not be opened
    std::string fault;       // Incomplete: what stopped the reading, in words
    uint64_t line = 0;       // Incomplete: where, counting from 1
    uint64_t column = 0;
    // Values the song could not hold as written, and what it took instead, in words with
    // their line: "line 7: the position 2000000000000000000000 is beyond ...".
    std::vector<std::string> warnings;

    // The file is there and the song holds less than it: saving over it would lose the rest.
    bool lostSomething() const {
        return outcome == Outcome::Incomplete || outcome == Outcome::Unreadable;
    }
    // Why the file was not read completely, with the place: "not well-formed (invalid token)
    // at line 3, column 7", or the reason it could not be opened; empty when it was read.
    std::string reason() const;
};
