/*
 * Turns the outcome of a load into words, quoting the fault's place or the error from opening the
 * file.
 */
#include "model/ProjectLoad.h"

std::string ProjectLoad::reason() const {
    switch (outcome) {
    case Outcome::Incomplete:
        return fault + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    case Outcome::Unreadable:
        return openError.reason();
    case Outcome::NoFile:
    case Outcome::Read:
        return {};
    }
    return {};
}
