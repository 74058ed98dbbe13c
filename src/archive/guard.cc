#include "guard.h"

#include <cerrno>
#include <iostream>
#include <new>
#include <streambuf>

#include "error.h"

namespace {

// Passes every byte on to the buffer it wraps and keeps errno as it is right
// after the first write that buffer refuses: the run goes on after that, and
// by the time the guard says why standard output failed, other calls may
// have changed errno.
class failure_keeping_buf : public std::streambuf {
public:
    explicit failure_keeping_buf(std::streambuf *inner) : inner_(inner) {}

    int failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        int_type written = inner_->sputc(traits_type::to_char_type(c));
        if (traits_type::eq_int_type(written, traits_type::eof()))
            keep();
        return written;
    }

    std::streamsize xsputn(const char *text, std::streamsize n) override
    {
        std::streamsize written = inner_->sputn(text, n);
        if (written < n)
            keep();
        return written;
    }

    int sync() override
    {
        if (inner_->pubsync() == 0)
            return 0;
        keep();
        return -1;
    }

private:
    void keep()
    {
        if (failure_ == 0)
            failure_ = errno;
    }

    std::streambuf *inner_;
    int failure_ = 0;
};

// std::cout writes through buffer while it lives, and through its own buffer
// again afterwards (the streams are flushed once more at exit).
class output_through {
public:
    explicit output_through(std::streambuf *buffer) : own_(std::cout.rdbuf(buffer)) {}
    ~output_through() { std::cout.rdbuf(own_); }
    output_through(const output_through &) = delete;
    output_through &operator=(const output_through &) = delete;

private:
    std::streambuf *own_;
};

}  // namespace

int guarded_run(program_driver driver, int argc, char **argv, std::ostream &err)
{
    failure_keeping_buf output(std::cout.rdbuf());
    output_through through(&output);
    const auto output_failure = [&]() { return "Failed write on standard output" + system_reason(output.failure()); };
    try {
        driver(argc, argv);
        // A report or a log line that never reached its reader is no
        // success; the stream that failed cannot say so itself.
        std::cout.flush();
        err.flush();
        if (std::cout && err)
            return 0;
        if (!std::cout)
            err << output_failure() << "\n";
    } catch (const usage_failure &) {
        std::cout.flush();
        if (!std::cout)
            err << output_failure() << "\n";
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
