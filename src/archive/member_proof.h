// Whether a member's compressed bytes hold the content its records give:
// the proof the purge asks of a copy before it deletes another one, the one
// place where a member is decompressed (into nothing but its CRC).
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

#endif
