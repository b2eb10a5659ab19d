// Texts of the recordings (Windows-1252 bytes) as the UTF-8 that NWB stores, and the names of
// the file's objects.
#pragma once

#include <string>
#include <string_view>

namespace nwb {

// Windows-1252 as UTF-8; the five bytes the code page leaves undefined keep their own code points.
std::string utf8FromCp1252(std::string_view bytes);

// A name HDF5 and pynwb take for an object: letters, digits and "_-+.", anything else as "_".
std::string objectName(std::string_view text);

}  // namespace nwb
