// The one case fold of names: file_compare, the member index by name, the
// classification of members and the wildcard match all see names through
// it, so that they agree on which names are one.
#ifndef TROVASK_CASE_FOLD_H
#define TROVASK_CASE_FOLD_H

// 'A' to 'Z' made 'a' to 'z'; every other byte, those above 127 too, as it is.
constexpr unsigned char case_fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

#endif
