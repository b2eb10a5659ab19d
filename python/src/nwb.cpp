// _velmora.to_nwb: the NWB writer of `velmora convert` on an open recording. The writer runs on
// a thread of its own while the caller waits without the GIL and looks for Ctrl-C between
// waits, so that a long conversion can be stopped (it then leaves no file).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "python/src/bindings.h"
#include "python/src/open_recording.h"
#include "src/nwb/writer.h"

namespace py = pybind11;

namespace velmora_python {
namespace {

// dict(series, sweeps, traces, timezone, warnings, input_sha256). Raises ReadError when the
// recording cannot be converted, KeyboardInterrupt when Ctrl-C stopped the conversion.
py::dict toNwb(const OpenRecording& r, const py::object& path, bool compress,
               const std::optional<std::string>& timeZone) {
    std::string target = std::string(py::bytes(py::module_::import("os").attr("fsencode")(path)));
    nwb::Options options;
    options.compress = compress;
    if (timeZone) options.timeZone = *timeZone;
    std::atomic<bool> cancel = false;
    options.cancel = &cancel;
    std::optional<heka::Result<nwb::Summary>> written;
    bool interrupted = false;
    r.withRecording([&](const heka::Recording& rec) {
        std::future<heka::Result<nwb::Summary>> job =
            std::async(std::launch::async, [&] { return nwb::write(rec, target, options); });
        while (job.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            py::gil_scoped_acquire gil;
            if (!interrupted && PyErr_CheckSignals() != 0) {
                interrupted = true;
                cancel = true;
            }
        }
        written.emplace(job.get());
        return true;
    });
    if (interrupted) throw py::error_already_set();
    if (!written->ok()) {
        heka::Status status = written->status();
        raiseReadError(status.code, status.detail.empty() ? target + ": cannot be written" : status.detail);
    }
    const nwb::Summary& summary = written->value();
    py::list warnings;
    for (const std::string& w : summary.warnings) warnings.append(py::str(w));
    py::dict d;
    d["series"] = summary.series;
    d["sweeps"] = summary.sweeps;
    d["traces"] = summary.traces;
    d["timezone"] = summary.timeZone;
    d["warnings"] = warnings;
    d["input_sha256"] = summary.inputSha256;
    return d;
}

}  // namespace

void registerNwb(py::module_& m) {
    m.def("to_nwb", &toNwb, py::arg("recording"), py::arg("path"), py::arg("compress"),
          py::arg("timezone"), "Writes an open recording as an NWB file (Recording.to_nwb wraps it).");
}

}  // namespace velmora_python
