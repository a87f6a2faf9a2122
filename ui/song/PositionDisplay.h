// Shows a play position it is given. The transport keeps the position; the song window hands
// each one it hears on to what shows it.
#pragma once

class TimeTicks;

class PositionDisplay {
public:
    virtual ~PositionDisplay() = default;
    virtual void showPosition(const TimeTicks& position) = 0;
};
