// Why carving gave no file for a document.
#pragma once

#include <cstdint>

enum class CarveFailure : std::uint8_t {
    None = 0,
    NoCheck,         // its type has no structure check that could confirm a candidate
    SizeUnknown,     // the container's header, which gives the size, could not be read
    Empty,           // a document of 0 bytes has no structure to find
    TooLarge,        // larger than a candidate the carver reads whole
    FreeSpaceUnread, // no volume, or its allocation bitmap could not be read
    NotFound,        // no run of free clusters holds a whole, verified document of that size
    // Not found in the free space that could be read and followed: some of it could not be
    // read, or it held more starts than could be followed.
    PartlySearched,
    WriteFailed, // a verified candidate could not be written whole
    Stopped,     // the run was stopped before the free space was read
};
