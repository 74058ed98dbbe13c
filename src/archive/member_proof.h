// Whether a member's compressed bytes hold the content its records give:
// the proof the purge asks of a copy before it deletes another one, and a
// copy of each member it passes on; the one place where a member is
// decompressed (into nothing but its CRC).
#ifndef TROVASK_MEMBER_PROOF_H
#define TROVASK_MEMBER_PROOF_H

#include "zip_entry.h"

enum class member_proof {
    sound,    // the bytes give the CRC and size of the records
    unsound,  // they do not: the member's data is damaged
    unknown,  // a method that is not decompressed here
};

// bytes: the member's compressed_size compressed bytes.
member_proof member_data_proof(const zip_entry &member, const unsigned char *bytes);

// Throws error_invalid (data that fails its CRC) naming the member when its
// bytes prove unsound; a method not decompressed here passes.
void member_data_check(const zip_entry &member, const unsigned char *bytes);

#endif
