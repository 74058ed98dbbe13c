// The one exception type of both programs: a message built by appending
// texts and numbers at the throw site, plus where it was thrown. Catch sites
// append context and rethrow; the guards print it in one form.
#ifndef TROVASK_ERROR_H
#define TROVASK_ERROR_H

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class error {
public:
    error(const std::string &function, const std::string &file, unsigned line)
        : function_(function), file_(file), line_(line) {}

    const std::string &function() const { return function_; }
    const std::string &file() const { return file_; }
    unsigned line() const { return line_; }
    const std::string &description() const { return description_; }

    void append(const std::string &text) { description_ += text; }

    // Numbers read as unsigned 32-bit, decimal then hexadecimal: 18(12h).
    static std::string number_form(uint32_t n);

    // The description, then " [at function:file:line]" when any of the
    // three says something. The caller adds the line end.
    std::string printed() const;

protected:
    error() : line_(0) {}

private:
    std::string function_;
    std::string file_;
    unsigned line_;
    std::string description_;
};

// The system's reason for a failed call, as the message of the call's
// failure ends with it: " (No space left on device)". Pass errno before
// anything can change it.
inline std::string system_reason(int number)
{
    return std::string(" (") + std::strerror(number) + ")";
}

// What is wrong with malformed data; the callers that set damaged files
// aside say which.
enum class damage_kind {
    malformed_record,  // a record that is not what the format allows, or disagrees with another
    misplaced_data,    // data not where the records put it: past the next record or the end of the file
    failed_crc,        // data that does not give the CRC its records give
};

// Malformed input data: carries no origin, so it prints as its text alone.
class error_invalid : public error {
public:
    explicit error_invalid(damage_kind kind = damage_kind::malformed_record) : kind_(kind) {}
    damage_kind kind() const { return kind_; }

private:
    damage_kind kind_;
};

// Appends keep the static type, so `throw error_invalid() << ...` throws an
// error_invalid and not a sliced error.
template <class E, class = std::enable_if_t<std::is_base_of_v<error, std::decay_t<E>>>>
std::decay_t<E> &operator<<(E &&e, const std::string &text)
{
    e.append(text);
    return e;
}

template <class E, class = std::enable_if_t<std::is_base_of_v<error, std::decay_t<E>>>>
std::decay_t<E> &operator<<(E &&e, const char *text)
{
    e.append(text);
    return e;
}

template <class E, class N,
          class = std::enable_if_t<std::is_base_of_v<error, std::decay_t<E>> && std::is_integral_v<N> &&
                                   !std::is_same_v<N, char> && !std::is_same_v<N, bool>>>
std::decay_t<E> &operator<<(E &&e, N n)
{
    e.append(error::number_form(static_cast<uint32_t>(n)));
    return e;
}

inline std::string error::number_form(uint32_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    uint32_t rest = n;
    do {
        hex.insert(hex.begin(), digits[rest & 15]);
        rest >>= 4;
    } while (rest != 0);
    return std::to_string(n) + "(" + hex + "h)";
}

inline std::string error::printed() const
{
    if (function_.empty() && file_.empty() && line_ == 0)
        return description_;
    return description_ + " [at " + function_ + ":" + file_ + ":" + std::to_string(line_) + "]";
}

#endif
