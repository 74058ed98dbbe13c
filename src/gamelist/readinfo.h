// Tokenizer of the info text game list: symbols, quoted strings and
// parentheses, with row and column counts for error messages. One global
// state: a single reading at a time, from info_init to info_done.
#ifndef TROVASK_READINFO_H
#define TROVASK_READINFO_H

enum info_token {
    info_error = 0,  // a bad escape or an unterminated string
    info_eof = 1,
    info_symbol = 2,
    info_open = 3,
    info_close = 4,
    info_string = 5,
};

// get answers the next character as 0 to 255, or -1 at the end of input;
// unget pushes one character back. Both receive arg.
typedef int (*info_get_fn)(void *arg);
typedef void (*info_unget_fn)(void *arg, int c);

void info_init(info_get_fn get, info_unget_fn unget, void *arg);
void info_done();

int info_row_get();
int info_col_get();

// Reads the next token; the text of a symbol or string is then available
// through info_text_get until the next token is read.
info_token info_token_get();
// The last token's text, NUL-terminated (a text holding a NUL reads up to it).
const char *info_text_get();

// Reads and discards one value: a symbol, a string or a parenthesised list of
// key/value pairs nested to any depth. Answers 0 on malformed input, else the
// kind of the token that ended the value.
int info_skip_value();

#endif
