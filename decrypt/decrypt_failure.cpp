// Mapping a failed write to the reason a user is shown.
#include "decrypt/decrypt_failure.h"

#include <cerrno>

DecryptFailure WriteFailure(int error) {
    const bool spaceExhausted = error == ENOSPC || error == EFBIG
#ifdef EDQUOT
                                || error == EDQUOT
#endif
        ;
    return spaceExhausted ? DecryptFailure::DiskFull : DecryptFailure::OutputNotWritable;
}
