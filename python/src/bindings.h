// What the extension's files share: the ReadError they raise and the registration of each part.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace velmora_python {

// Raises velmora.ReadError (an OSError) with the reader's "FILE: reason" and the module's code.
[[noreturn]] void raiseReadError(int code, std::string_view message);

// The recording's texts are Windows-1252, as the recording programs wrote them.
pybind11::str textFromRecording(std::string_view bytes);

void registerRecording(pybind11::module_& m);
void registerIgor(pybind11::module_& m);
void registerNwb(pybind11::module_& m);

}  // namespace velmora_python
