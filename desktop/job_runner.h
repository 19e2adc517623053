// How the desktop program runs a long job: the session hands over the work
// and waits for it; the program runs it on a worker thread behind its
// progress window, tests run it here and cancel where they choose.
#pragma once

#include <functional>
#include <string>

#include "archive/archive.h"

namespace otf {

class JobRunner {
  public:
    using Work = std::function<void(ArchiveProgress&)>;

    virtual ~JobRunner() = default;
    // Runs `work` to its end before returning. `text` says what the job does
    // (the progress window's message). The progress handed to `work` says
    // through `advance` when the user cancelled.
    virtual void run(const std::u16string& text, const Work& work) = 0;
};

// Runs the work on the calling thread with nothing shown and no cancel.
class DirectJobRunner : public JobRunner {
  public:
    void run(const std::u16string& text, const Work& work) override;
};

}  // namespace otf
