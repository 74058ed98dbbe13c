/*
 * Turns a format string and its arguments into text in a fixed buffer. A state machine walks the
 * format, copying plain text and gathering flags, width, precision and modifier until a conversion
 * character picks the writer. The writers share one sink, whose count is both the write position
 * and the limit check, so none reports failure: a full buffer takes no more. The sink must have at
 * least one byte, because the machine ends by writing the terminator inside it.
 */
#include "format.h"

#include <cstdint>
#include <cstring>

namespace {

enum format_flag : unsigned {
    flag_minus = 1,
    flag_plus = 2,
    flag_space = 4,
    flag_zero = 8,
};

// The buffer and how much of it is filled; characters past its end are dropped.
struct format_sink {
    char *buffer;
    size_t size;
    size_t count;

    void put(char c)
    {
        if (count < size)
            buffer[count++] = c;
    }
    // Stops once the buffer is full, so a huge width costs no more steps than the buffer has
    // bytes.
    void repeat(char c, long n)
    {
        for (; n > 0 && count < size; --n)
            put(c);
    }
};

// Adds a digit to a width or precision; saturates instead of overflowing.
long format_accumulate(long value, char digit)
{
    const long limit = 0x7fffffff;
    // The largest value let through is 214748363, and with a 9 added it gives 2147483639, so the
    // result fits even a 32-bit long. Once at the limit, further digits leave it there.
    if (value > (limit - 9) / 10)
        return limit;
    return value * 10 + (digit - '0');
}

// Digits of value in base, least significant last; a 64-bit value needs at most 20.
int format_digits(char (&digits)[20], uint64_t value, unsigned base, bool upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[20];
    int n = 0;
    // The body runs before the test so that zero still gives one digit. Octal fits as well,
    // because its caller passes 32 bits, which take at most 11 digits.
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value != 0 && n < 20);
    for (int k = 0; k < n; ++k)
        digits[k] = reversed[n - 1 - k];
    return n;
}

// Returns 0 for no sign, which callers test before counting or writing it. Plus wins over space.
char format_sign(bool negative, unsigned flags)
{
    if (negative)
        return '-';
    if (flags & flag_plus)
        return '+';
    if (flags & flag_space)
        return ' ';
    return 0;
}

// Precision is the least number of digits: 7 with width 6 and precision 3 gets two zeros and a
// fill of 3, giving three spaces and 007.
void format_int(format_sink &out, uint64_t magnitude, bool negative, bool is_signed, unsigned base, bool upper,
                long width, long precision, unsigned flags)
{
    char sign = is_signed ? format_sign(negative, flags) : 0;
    char digits[20];
    int n = format_digits(digits, magnitude, base, upper);
    long wanted = precision < 0 ? 0 : precision;
    long zeros = wanted - n;
    if (zeros < 0)
        zeros = 0;
    long fill = width - (wanted > n ? wanted : n) - (sign ? 1 : 0);
    if (fill < 0)
        fill = 0;
    // The zero flag turns the fill into zeros, which go after the sign: -5 with width 4 and no
    // precision has a fill of 2 and comes out as -005.
    if (flags & flag_zero) {
        if (fill > zeros)
            zeros = fill;
        fill = 0;
    }
    if (!(flags & flag_minus))
        out.repeat(' ', fill);
    if (sign)
        out.put(sign);
    out.repeat('0', zeros);
    for (int k = 0; k < n; ++k)
        out.put(digits[k]);
    if (flags & flag_minus)
        out.repeat(' ', fill);
}

// Precision caps how many characters are taken, also from the text that replaces a null pointer.
// Width is then applied to what was taken.
void format_text(format_sink &out, const char *text, long width, long precision, unsigned flags)
{
    if (!text)
        text = "<NULL>";
    size_t taken = 0;
    while (text[taken] && (precision < 0 || taken < static_cast<size_t>(precision)))
        ++taken;
    long fill = width - static_cast<long>(taken);
    if (fill < 0)
        fill = 0;
    if (!(flags & flag_minus))
        out.repeat(' ', fill);
    for (size_t k = 0; k < taken; ++k)
        out.put(text[k]);
    if (flags & flag_minus)
        out.repeat(' ', fill);
}

void format_fixed(format_sink &out, double value, long width, long precision, unsigned flags)
{
    if (precision < 0)
        precision = 6;
    // At most nine decimals are written, so scale never exceeds 1000000000 and the scaled fraction
    // stays far inside 64 bits.
    if (precision > 9)
        precision = 9;
    char sign = format_sign(value < 0, flags);
    double u = value < 0 ? -value : value;

    uint64_t scale = 1;
    for (long k = 0; k < precision; ++k)
        scale *= 10;

    // Magnitudes beyond 64 bits (and NaN) are clamped so the conversion stays defined.
    uint64_t ipart;
    uint64_t fpart = 0;
    if (u < 18446744073709551616.0) {
        ipart = static_cast<uint64_t>(u);
        double r = (u - static_cast<double>(ipart)) * static_cast<double>(scale);
        fpart = static_cast<uint64_t>(r);
        // Rounds halves up, and a fraction that reaches scale carries into the whole part: 1.999
        // at precision 2 gives r near 99.9, fpart 100, then 2 and 0. The carry cannot overflow
        // ipart, as doubles that large have no fraction.
        if (r - static_cast<double>(fpart) >= 0.5)
            ++fpart;
        if (fpart >= scale) {
            ++ipart;
            fpart -= scale;
        }
    } else {
        ipart = UINT64_MAX;
    }

    char idigits[20];
    char fdigits[20];
    int in = format_digits(idigits, ipart, 10, false);
    int fn = format_digits(fdigits, fpart, 10, false);

    long fill = width - in - precision - 1 - (sign ? 1 : 0);
    if (fill < 0)
        fill = 0;
    bool minus = flags & flag_minus;
    // Zeros go between sign and digits, spaces before the sign; left alignment overrides the zero
    // flag.
    if ((flags & flag_zero) && !minus) {
        if (sign)
            out.put(sign);
        out.repeat('0', fill);
    } else {
        if (!minus)
            out.repeat(' ', fill);
        if (sign)
            out.put(sign);
    }
    for (int k = 0; k < in; ++k)
        out.put(idigits[k]);
    if (precision > 0) {
        out.put('.');
        // fpart has lost its leading zeros: 1.05 at precision 2 leaves the single digit 5, so one
        // zero goes before it.
        out.repeat('0', precision - fn);
        for (int k = 0; k < fn; ++k)
            out.put(fdigits[k]);
    }
    if (minus)
        out.repeat(' ', fill);
}

// The fixed form without its trailing fractional zeros, and without a point left bare.
void format_general(format_sink &out, double value, long width, long precision, unsigned flags)
{
    size_t start = out.count;
    format_fixed(out, value, width, precision, flags);
    // Without a point the zeros belong to the whole part, as in 100, and must stay. With one,
    // 2.500000 becomes 2.5 and 3.000000 becomes 3.
    if (!std::memchr(out.buffer + start, '.', out.count - start))
        return;
    while (out.count > start && out.buffer[out.count - 1] == '0')
        --out.count;
    if (out.count > start && out.buffer[out.count - 1] == '.')
        --out.count;
}

enum format_state { state_text, state_flags, state_width, state_dot, state_precision, state_modifier, state_conversion };

// A state that has no use for the current character hands it to the next state without advancing,
// so flags, width, precision and modifier are all optional. A format that ends inside a conversion
// writes nothing for it.
void format_engine(format_sink &out, const char *format, va_list args)
{
    format_state state = state_text;
    unsigned flags = 0;
    long width = 0;
    long precision = -1; // absent
    char modifier = 0;

    // A full buffer ends the walk at once, so later arguments are not read and a later n
    // conversion stores nothing.
    while (*format && out.count < out.size) {
        char c = *format;
        switch (state) {
        case state_text:
            if (c == '%')
                state = state_flags;
            else
                out.put(c);
            ++format;
            break;
        case state_flags:
            if (c == '-')
                flags |= flag_minus;
            else if (c == '+')
                flags |= flag_plus;
            else if (c == ' ')
                flags |= flag_space;
            else if (c == '0')
                flags |= flag_zero;
            else if (c != '#') {
                state = state_width;
                break;
            }
            ++format;
            break;
        case state_width:
            if (c >= '0' && c <= '9') {
                width = format_accumulate(width, c);
                ++format;
            } else if (c == '*') {
                int taken = va_arg(args, int);
                width = taken < 0 ? 0 : taken;
                ++format;
                state = state_dot;
            } else {
                state = state_dot;
            }
            break;
        case state_dot:
            if (c == '.') {
                ++format;
                state = state_precision;
            } else {
                state = state_modifier;
            }
            break;
        case state_precision:
            if (c >= '0' && c <= '9') {
                precision = format_accumulate(precision < 0 ? 0 : precision, c);
                ++format;
            } else if (c == '*') {
                int taken = va_arg(args, int);
                precision = taken < 0 ? -1 : taken;
                ++format;
                state = state_modifier;
            } else {
                state = state_modifier;
            }
            break;
        case state_modifier:
            if (c == 'h' || c == 'l' || c == 'L') {
                modifier = c;
                ++format;
            }
            state = state_conversion;
            break;
        case state_conversion:
            ++format;
            switch (c) {
            case 'd':
            case 'i': {
                int v = va_arg(args, int);
                // Widening before the negation makes the lowest int work: -2147483648 gives
                // 2147483648, which a 32-bit int cannot hold.
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
                format_int(out, magnitude, v < 0, true, 10, false, width, precision, flags);
                break;
            }
            case 'u':
                format_int(out, va_arg(args, unsigned), false, false, 10, false, width, precision, flags);
                break;
            case 'o':
                format_int(out, va_arg(args, unsigned), false, false, 8, false, width, precision, flags);
                break;
            case 'x':
            case 'X':
                format_int(out, va_arg(args, unsigned), false, false, 16, c == 'X', width, precision, flags);
                break;
            case 'p': {
                auto v = static_cast<int32_t>(reinterpret_cast<uintptr_t>(va_arg(args, void *)));
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
                format_int(out, magnitude, v < 0, true, 16, false, width, precision, flags);
                break;
            }
            case 'c':
                out.put(static_cast<char>(va_arg(args, int)));
                break;
            case 's':
                format_text(out, va_arg(args, const char *), width, precision, flags);
                break;
            case 'f':
                format_fixed(out, va_arg(args, double), width, precision, flags);
                break;
            case 'g':
            case 'G':
                format_general(out, va_arg(args, double), width, precision, flags);
                break;
            // Writes nothing but still consumes the double, so the conversions after it read their
            // own arguments.
            case 'e':
            case 'E':
                (void)va_arg(args, double);
                break;
            case 'n':
                if (modifier == 'h')
                    *va_arg(args, short *) = static_cast<short>(out.count);
                else
                    *va_arg(args, int *) = static_cast<int>(out.count);
                break;
            case '%':
                out.put('%');
                break;
            case 'w':
                // Skips the next character too, but never the end of the format.
                if (*format)
                    ++format;
                break;
            default:
                break;
            }
            flags = 0;
            width = 0;
            precision = -1;
            modifier = 0;
            state = state_text;
            break;
        }
    }
    // The sink may be filled to its last byte, and the terminator then replaces the last
    // character: size 4 and the text abcdef store abc.
    out.buffer[out.count < out.size - 1 ? out.count : out.size - 1] = '\0';
}

} // namespace

size_t format_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    format_sink out{buffer, size, 0};
    format_engine(out, format, args);
    // Counted from the text, not from the sink: a zero byte written by a c conversion ends the
    // result early.
    return std::strlen(buffer);
}

size_t format_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = format_vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}
