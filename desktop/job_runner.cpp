#include "desktop/job_runner.h"

#include "archive/job_progress.h"

namespace otf {

void DirectJobRunner::run(const std::u16string&, const Work& work) {
    JobProgress progress;
    work(progress);
}

}  // namespace otf
