#pragma once
// The 64-bit identifier by which the online metadata service recognises a DVD:
// a CRC-64 over the VIDEO_TS file list (creation time, size, name of each file)
// and the first 64 KiB of VIDEO_TS.IFO and VTS_01_0.IFO.
#include <cstdint>
#include <string>

namespace ZORVA {

// Results of ComputeDvdId.
enum DvdIdStatus : int {
    kDvdIdSuccess = 0,
    kDvdIdOutOfMemory = 1,
    kDvdIdCannotList = 3,         // the VIDEO_TS folder cannot be listed
    kDvdIdVideoTsIfoFailed = 4,   // VIDEO_TS.IFO cannot be opened or read
    kDvdIdVtsIfoFailed = 5,       // VTS_01_0.IFO cannot be opened or read
};

// Computes the identifier of the DVD folder `folderUtf8` (the folder holding
// VIDEO_TS). Names of VIDEO_TS and of its control files match without regard to
// case. `errorNumber` is changed only on a failure that has one: for status 3
// 2 (not found), 13 (access denied), 20 (not a folder) or 0; for 4 and 5 the
// errno of a failed open (a short read leaves it alone); for 1, 0.
int ComputeDvdId(const char* folderUtf8, uint64_t& id, int& errorNumber);

// The identifier as text: the high and the low 32 bits, each as eight
// lower-case hexadecimal digits, joined with "|".
std::string FormatDvdId(uint64_t id);

}  // namespace ZORVA
