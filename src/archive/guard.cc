#include "guard.h"

#include <iostream>
#include <new>

#include "error.h"

int guarded_run(program_driver driver, int argc, char **argv, std::ostream &err)
{
    try {
        driver(argc, argv);
        // A report or a log line that never reached its reader is no
        // success; the stream that failed cannot say so itself.
        std::cout.flush();
        err.flush();
        if (std::cout && err)
            return 0;
        if (!std::cout)
            err << "Failed write on standard output\n";
    } catch (const usage_failure &) {
        std::cout.flush();
        if (!std::cout)
            err << "Failed write on standard output\n";
    } catch (const error &e) {
        // What the driver wrote before the failure comes out first.
        std::cout.flush();
        err << e.printed() << "\n";
    } catch (const std::bad_alloc &) {
        std::cout.flush();
        err << "Low memory\n";
    } catch (...) {
        std::cout.flush();
        err << "Unknown error\n";
    }
    err.flush();
    return 1;
}
