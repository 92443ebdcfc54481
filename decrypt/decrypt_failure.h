// Why a container was not decrypted, shared by the container decryption and its body loop.
#pragma once

#include <cstdint>

enum class DecryptFailure : std::uint8_t {
    None = 0,
    NoKey,             // no private key is loaded
    Unreadable,        // the container could not be opened or read
    NotContainer,      // no "WANACRY!" header, or a wrapped key that is not 256 bytes
    KeyNotOpened,      // none of the private keys unwraps its file key
    BadKeyLength,      // the unwrapped file key is not 16, 24 or 32 bytes long
    NoName,            // the file name has no document name before a ".WNCRY" marker
    NamesTaken,        // the document's name and all its numbered forms are taken
    OutputNotWritable, // no file could be created, written or named in the output folder
    DiskFull,          // the output's file system is full, or a file size limit was reached
    BodyTruncated,     // the body holds fewer bytes than the header's size, or reading it failed
    Stopped,           // the run was stopped during the decryption
    NoMemory,          // the body buffers could not be allocated
};

// The failure that a failed write or file creation with this errno value stands for: a full
// file system or a size limit, or any other refusal of the output folder.
DecryptFailure WriteFailure(int error);
