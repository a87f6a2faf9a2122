// What the transport is doing.
#pragma once

enum class TransportState {
    Stopped,
    Playing,   // the output plays the song from the position
    Recording, // the output plays and the input records a take
};
