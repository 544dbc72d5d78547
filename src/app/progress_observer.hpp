#pragma once
// How the progress window tells its owner that the user asked the conversion to stop.

namespace zelm::app {

class MProgressObserver {
public:
    // Called on the user-interface thread; may be called more than once per conversion.
    virtual void onAbort() = 0;

protected:
    ~MProgressObserver() = default;
};

}  // namespace zelm::app
