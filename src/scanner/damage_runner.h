// The one runner around a step of a pass that reads zips (the repair of one
// zip, the making of a game's new zip, the move of a zip of no game, the
// purge, and the plan of each): a damaged zip that the step meets is set
// aside and the step is tried again, so that the next holder of a content is
// taken; what the step saves, plans and logs is that of its last try only.
#ifndef TROVASK_DAMAGE_RUNNER_H
#define TROVASK_DAMAGE_RUNNER_H

#include <set>
#include <string>

#include "output.h"
#include "set_aside.h"
#include "ziprom.h"

// How a step ended; a caller that needs the zip it worked on after the step
// must look.
enum class [[nodiscard]] step_end {
    done,            // its changes saved, its plan and log lines shown
    work_set_aside,  // the zip it works on proved damaged: out of the run
};

// The plan lines and log lines of one try, held until the try is done; a
// try given up shows none of them.
class try_hold {
public:
    explicit try_hold(output &out);
    ~try_hold();
    try_hold(const try_hold &) = delete;
    try_hold &operator=(const try_hold &) = delete;

    void release();

private:
    output &out_;
    log_hold log_;
    bool released_ = false;
};

// Deals with the damage that ended a try of the step on work: sets the
// damaged zip aside and, when it is another zip than work, drops work's
// unsaved changes (a zip left unchanged keeps its state: a new one stays
// new). Answers whether the step is tried again. A zip met damaged once
// more is out of the run already: a fault of the caller, which throws.
bool damage_dealt(set_aside_zips &set_aside, ziprom &work, const zip_damage &damage, std::set<std::string> &met);

// Runs step on work until a try meets no damaged zip. A step saves only
// once its reads are done; the holds see to it that its log lines come
// just before its saves, and its plan lines once it is done. Once
// work_set_aside is answered, work is no longer to be used (a zip of the
// archive has left it).
template <class Step>
step_end step_run(set_aside_zips &set_aside, output &out, ziprom &work, Step step)
{
    std::set<std::string> met;
    for (;;) {
        try {
            try_hold hold(out);
            step();
            hold.release();
            return step_end::done;
        } catch (const zip_damage &damage) {
            if (!damage_dealt(set_aside, work, damage, met))
                return step_end::work_set_aside;
        }
    }
}

#endif
