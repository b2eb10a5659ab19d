// The extension velmora._velmora: the reader library and the embedded host, as the package
// velmora (python/velmora/) presents them.
#include <pybind11/pybind11.h>

#include <string>

#include "host/encoding.h"
#include "python/src/bindings.h"

namespace py = pybind11;

namespace velmora_python {

namespace {
PyObject* gReadError = nullptr;  // created once at import, owned by the module
}  // namespace

void raiseReadError(int code, std::string_view message) {
    py::str text(PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    py::object error = py::reinterpret_borrow<py::object>(gReadError)(text);
    error.attr("code") = code;
    PyErr_SetObject(gReadError, error.ptr());
    throw py::error_already_set();
}

py::str textFromRecording(std::string_view bytes) {
    std::string utf8 = cp1252ToUtf8(bytes);
    return py::str(utf8.data(), utf8.size());
}

}  // namespace velmora_python

PYBIND11_MODULE(_velmora, m) {
    m.doc() = "The HEKA reader library and the embedded Igor-like host (use the package velmora).";
    py::dict attributes;
    attributes["code"] = 0;
    velmora_python::gReadError = PyErr_NewExceptionWithDoc(
        "velmora.ReadError",
        "A recording could not be read. str() is the reader's 'FILE: reason'; .code is the "
        "module's error code (10001-10016, or 1 for out of memory).",
        PyExc_OSError, attributes.ptr());
    if (!velmora_python::gReadError) throw py::error_already_set();
    m.add_object("ReadError", py::handle(velmora_python::gReadError));
    velmora_python::registerRecording(m);
    velmora_python::registerIgor(m);
    velmora_python::registerNwb(m);
}
