// Words for the outcome of a container, shared by the command line and the JSON report: a
// stable code and an English phrase for every reason, and the evidence of a recovered file.
#pragma once

#include <string>

#include "decrypt/ransom_decryptor.h"
#include "run/messages.h"
#include "undelete/restore_report.h"

// Stable lower-case codes ("body_truncated", "no_deleted_record"); "" for None.
const char* DecryptFailureCode(DecryptFailure failure);
const char* RestoreFailureCode(RestoreFailure failure);

// Phrases that complete "not decrypted: ..." and "not restored: ...".
const char* DecryptFailureText(DecryptFailure failure);
const char* RestoreFailureText(RestoreFailure failure);
// The same for carving ("not carved: ...").
const char* CarveFailureCode(CarveFailure failure);
const char* CarveFailureText(CarveFailure failure);

// What a carved file has instead of a file record.
extern const char* const kCarvedEvidence;
// Where a carved file was read from: "clusters 10 to 19" or, for two pieces, "clusters 10 to 14
// and 30 to 34".
std::string CarvedClusters(const RecoveryResult& result);

// Why the container was not recovered, in one line: the decryption's reason, the restore's,
// and the partial plain text kept, if any. `keepTree` says whether the run already keeps the
// tree's folders, so that a name clash suggests it only when it would help.
std::string NotRecoveredReason(const RecoveryResult& result, bool keepTree);

// The evidence of a recovered file in one line: its size against the container's, and for a
// file restored from the disk its record and whether its clusters are still free.
std::string RecoveredEvidence(const RecoveryResult& result);

// Whether the recovered file's size equals the size the container's header gives; nothing
// when the header could not be read.
enum class SizeCheck { Unknown, Matches, Differs };
SizeCheck CompareWithOriginalSize(const RecoveryResult& result);
