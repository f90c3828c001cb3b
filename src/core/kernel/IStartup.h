#pragma once

namespace vossik {

// The start-up loading screen as the shell drives it: once per pass of the main loop while the
// resource registry loads one manager's templates per step; reports finished on the pass after
// Finish. This base loads without drawing anything; the renderer's STARTUP adds the progress bar.
class ISTARTUP {
public:
    enum State { WAITING = 0, LOADING = 1, FINISHING = 2, FINISHED = 3 };

    ISTARTUP() = default;
    virtual ~ISTARTUP() = default;

    virtual void Create(float stepTime) {}
    virtual void Start(float stepTime);
    virtual void Step(float stepTime);
    virtual void Finish(float stepTime);

    // Keeps input, interface, resources and renderer running, then advances by state.
    // stepTime is at most 0.1 s. True once finished.
    bool Update(float stepTime);

    int state = WAITING;
    // Width fraction of the progress bar (0 to 1 of its full width).
    float progress = 0;
};

} // namespace vossik
