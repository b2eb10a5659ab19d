// heka::Recording as _velmora.Recording: lookups as Python values, samples straight into numpy
// arrays with the GIL released, so that several Python threads read one recording at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/runtime.h"
#include "python/src/bindings.h"
#include "python/src/open_recording.h"
#include "src/heka/lockin/lockin.h"
#include "src/heka/recording.h"

namespace py = pybind11;

namespace velmora_python {
namespace {

const char* roleName(heka::TraceRole role) {
    switch (role) {
    case heka::TraceRole::kData: return "data";
    case heka::TraceRole::kLeak: return "leak";
    case heka::TraceRole::kVirtual: return "virtual";
    case heka::TraceRole::kSecond: return "second";
    case heka::TraceRole::kFura: return "fura";
    }
    return "data";
}

py::object clampName(heka::ClampMode clamp) {
    switch (clamp) {
    case heka::ClampMode::kVoltageClamp: return py::str("voltage clamp");
    case heka::ClampMode::kCurrentClamp: return py::str("current clamp");
    case heka::ClampMode::kIZero: return py::str("I=0");
    case heka::ClampMode::kUnknown: break;
    }
    return py::none();
}

const char* formatName(heka::SampleFormat format) {
    switch (format) {
    case heka::SampleFormat::kInt16: return "int16";
    case heka::SampleFormat::kInt32: return "int32";
    case heka::SampleFormat::kFloat32: return "float32";
    case heka::SampleFormat::kFloat64: return "float64";
    }
    return "int16";
}

const char* byteOrderName(heka::ByteOrder order) {
    return order == heka::ByteOrder::kBigEndian ? "big" : "little";
}

template <class T>
py::object optionalValue(const std::optional<T>& v) {
    return v ? py::cast(*v) : py::none();
}

using Ref = heka::TraceRef;

py::str fileSystemText(const std::string& bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// What opening met that did not stop it, one "FILE: what" each.
py::list noticeTexts(const std::vector<heka::Notice>& notices) {
    py::list out;
    for (const heka::Notice& n : notices) {
        std::string what;
        switch (n.kind) {
        case heka::Notice::Kind::kAmbiguousName:
            what = "no such file, and " + std::to_string(n.alternatives.size()) + " files could stand for it";
            for (const std::string& a : n.alternatives) what += " " + a;
            break;
        case heka::Notice::Kind::kCannotOpen: what = "cannot be opened"; break;
        case heka::Notice::Kind::kOverBudget:
            what = "its tree would take more than " + std::to_string(n.budgetMB) + " MB for " +
                   std::to_string(n.fileBytes) + " bytes of file, and was left out";
            break;
        case heka::Notice::Kind::kOutOfMemory: what = "memory ran out while its tree was read"; break;
        }
        out.append(fileSystemText(n.path + ": " + what));
    }
    return out;
}

std::string fileSystemPath(const py::object& path) {
    py::object os = py::module_::import("os");
    py::bytes bytes = os.attr("fsencode")(path);
    return std::string(bytes);
}

std::shared_ptr<OpenRecording> openRecording(const py::object& path) {
    std::string name = fileSystemPath(path);
    std::optional<heka::Result<heka::Recording>> opened;
    {
        py::gil_scoped_release released;
        opened.emplace(heka::open(name));
    }
    if (!opened->ok()) {
        heka::Status status = opened->status();
        raiseReadError(status.code, status.detail.empty() ? name + ": cannot be read" : status.detail);
    }
    return std::make_shared<OpenRecording>(std::move(*opened).value());
}

void check(const heka::Status& status, const Ref& t) {
    if (status.ok()) return;
    std::string detail = status.detail;
    if (detail.empty())
        detail = "trace " + std::to_string(t.group) + "/" + std::to_string(t.series) + "/" +
                 std::to_string(t.sweep) + "/" + std::to_string(t.trace) + ": cannot be read";
    raiseReadError(status.code, detail);
}

// (role, fura index, label, unit, points, interval, time offset, format, byte order, scale,
// offset, gaps are NaN, clamp, unit prefix), or None when the recording has no such trace.
py::object traceInfo(const OpenRecording& r, const Ref& t) {
    auto info = r.withRecording([&](const heka::Recording& rec) { return rec.trace(t); });
    if (!info) return py::none();
    return py::make_tuple(roleName(info->role), info->furaIndex, textFromRecording(info->label),
                          textFromRecording(info->unit), info->points, info->interval, info->timeOffset,
                          formatName(info->format), byteOrderName(info->byteOrder), info->scale,
                          info->offset, info->gapsAreNaN, clampName(info->clamp), info->unitPrefix);
}

heka::TraceInfo requireTrace(const OpenRecording& r, const Ref& t) {
    auto info = r.withRecording([&](const heka::Recording& rec) { return rec.trace(t); });
    if (!info) throw py::index_error("the recording has no such trace");
    return *info;
}

// A new array of count elements of dtype, in the host's wave storage: thousands of traces then
// take a few huge pages, not a page fault every 4 KiB.
py::array newArray(const py::dtype& dtype, int64_t count) {
    auto storage = std::make_unique<WaveStorage>();
    if (!storage->allocate(static_cast<size_t>(count) * static_cast<size_t>(dtype.itemsize())))
        throw std::bad_alloc();
    void* data = storage->data();
    py::capsule owner(storage.release(), [](void* p) { delete static_cast<WaveStorage*>(p); });
    return py::array(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)}, {}, data, owner);
}

// Samples [first, first + count), clipped to the trace, converted to T.
template <class T>
py::array_t<T> readConverted(const OpenRecording& r, const Ref& t, int64_t first, int64_t count) {
    heka::TraceInfo info = requireTrace(r, t);
    if (first < 0 || first > info.points) throw py::index_error("first sample outside the trace");
    count = std::min(std::max<int64_t>(count, 0), info.points - first);
    py::array_t<T> out = newArray(py::dtype::of<T>(), count);
    std::span<T> samples(out.mutable_data(), static_cast<size_t>(count));
    heka::Status status = r.withRecording([&](const heka::Recording& rec) {
        return count ? rec.read(t, first, samples) : heka::Status{};
    });
    check(status, t);
    return out;
}

py::array readConvertedAs(const OpenRecording& r, const Ref& t, int64_t first, int64_t count,
                          const py::object& dtype) {
    py::dtype wanted = py::dtype::from_args(dtype);
    if (wanted.is(py::dtype::of<double>()) || wanted.equal(py::dtype::of<double>()))
        return readConverted<double>(r, t, first, count);
    if (wanted.equal(py::dtype::of<float>())) return readConverted<float>(r, t, first, count);
    throw py::type_error("data() gives float64 or float32 samples, not " +
                         std::string(py::str(wanted)));
}

// A read-only array over bytes of a view of the mapped data file, which it keeps mapped.
py::array viewArray(const py::dtype& dtype, int64_t count, std::span<const std::byte> bytes,
                    std::shared_ptr<const void> mapping) {
    auto* owner = new std::shared_ptr<const void>(std::move(mapping));
    py::capsule keep(owner, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
    py::array out(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)}, {}, bytes.data(), keep);
    py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return out;
}

// The stored samples in the machine's byte order, in the dtype of their format: a read-only
// view of the data file where the library has one, else a new array.
py::array readRaw(const OpenRecording& r, const Ref& t, int64_t first, int64_t count) {
    heka::TraceInfo info = requireTrace(r, t);
    if (first < 0 || first > info.points) throw py::index_error("first sample outside the trace");
    count = std::min(std::max<int64_t>(count, 0), info.points - first);
    const py::dtype dtype(formatName(info.format));
    const auto sampleBytes = static_cast<size_t>(heka::bytesPerSample(info.format));
    size_t bytes = static_cast<size_t>(count) * sampleBytes;
    heka::SampleView view = r.withRecording([&](const heka::Recording& rec) { return rec.rawView(t); });
    if (!view.empty() && view.bytes.size() == static_cast<size_t>(info.points) * sampleBytes)
        return viewArray(dtype, count, view.bytes.subspan(static_cast<size_t>(first) * sampleBytes, bytes),
                         std::move(view.owner));
    py::array out = newArray(dtype, count);
    std::span<std::byte> raw(static_cast<std::byte*>(out.mutable_data()), bytes);
    heka::Status status = r.withRecording([&](const heka::Recording& rec) {
        return count ? rec.readRaw(t, first, raw) : heka::Status{};
    });
    check(status, t);
    return out;
}

py::object metaValue(const heka::MetaValue& value) {
    if (auto* i = std::get_if<int64_t>(&value)) return py::int_(*i);
    if (auto* d = std::get_if<double>(&value)) return py::float_(*d);
    if (auto* s = std::get_if<std::string>(&value)) return textFromRecording(*s);
    return py::none();
}

// [(key, value, unit, text)] in the wave note's order.
py::list metadata(const OpenRecording& r, const Ref& t) {
    auto fields = r.withRecording([&](const heka::Recording& rec) { return rec.metadata(t); });
    if (!fields.ok()) check(fields.status(), t);
    py::list out;
    for (const heka::MetaField& f : fields.value())
        out.append(py::make_tuple(textFromRecording(f.key), metaValue(f.value), textFromRecording(f.unit),
                                  textFromRecording(f.text)));
    return out;
}

py::object amplifier(const OpenRecording& r, const Ref& t) {
    auto info = r.withRecording([&](const heka::Recording& rec) { return rec.amplifier(t); });
    if (!info) return py::none();
    py::dict d;
    d["clamp"] = clampName(info->clamp);
    d["kind"] = textFromRecording(info->kind);
    d["holding"] = optionalValue(info->holding);
    d["series_resistance"] = optionalValue(info->seriesResistance);
    d["c_slow"] = optionalValue(info->cSlow);
    d["c_fast"] = optionalValue(info->cFast);
    d["rs_fraction"] = optionalValue(info->rsFraction);
    d["rs_on"] = optionalValue(info->rsOn);
    d["c_slow_on"] = optionalValue(info->cSlowOn);
    d["filter_frequency"] = optionalValue(info->filterFrequency);
    d["bandwidth"] = optionalValue(info->bandwidth);
    d["seal_resistance"] = optionalValue(info->sealResistance);
    d["pipette_resistance"] = optionalValue(info->pipetteResistance);
    d["liquid_junction"] = optionalValue(info->liquidJunction);
    d["v_offset"] = optionalValue(info->vOffset);
    return d;
}

// A vector's values as a numpy array that owns them, without a copy.
py::array ownedArray(std::vector<double> values) {
    auto* owned = new std::vector<double>(std::move(values));
    py::capsule free(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>({static_cast<py::ssize_t>(owned->size())}, owned->data(), free);
}

// [dict(channel, dac, linked_trace, clamp, unit, t0, dt, values)], one per output channel, in SI.
py::list stimulus(const OpenRecording& r, int32_t g, int32_t s, int32_t w) {
    auto channels = r.withRecording(
        [&](const heka::Recording& rec) { return rec.stimulus(g, s, w, heka::StimulusUnits::kSI); });
    if (!channels.ok()) check(channels.status(), Ref{g, s, w, 0});
    py::list out;
    for (heka::StimulusChannel& c : std::move(channels).value()) {
        py::dict d;
        d["channel"] = c.channel;
        d["dac"] = c.dac;
        d["linked_trace"] = c.linkedTrace;
        d["clamp"] = clampName(c.kind);
        d["unit"] = textFromRecording(c.unit);
        d["t0"] = c.start;
        d["dt"] = c.interval;
        d["values"] = ownedArray(std::move(c.values));
        out.append(std::move(d));
    }
    return out;
}

// dict(cm, gs, gm, x0, dt, status, calibrated, external_calibration, segments, avg_cm, avg_gs,
// avg_gm) of a sine-wave trace; None for the reversal potential takes the stored one.
py::dict lockIn(const OpenRecording& r, const Ref& t, double phaseShift, const py::object& reversal) {
    heka::LockInSettings settings;
    settings.phaseShift = phaseShift;
    if (!reversal.is_none()) settings.reversalPotential = reversal.cast<double>();
    auto result = r.withRecording([&](const heka::Recording& rec) { return rec.lockIn(t, settings); });
    if (!result.ok()) check(result.status(), t);
    heka::LockInResult& lock = *result;
    py::dict d;
    d["cm"] = ownedArray(std::move(lock.cm));
    d["gs"] = ownedArray(std::move(lock.gs));
    d["gm"] = ownedArray(std::move(lock.gm));
    d["x0"] = lock.x0;
    d["dt"] = lock.step;
    d["status"] = lock.status;
    d["calibrated"] = lock.summary.calibrated;
    d["external_calibration"] = lock.summary.externalCalibration;
    d["segments"] = lock.summary.segmentCount;
    d["avg_cm"] = lock.summary.avgCm;
    d["avg_gs"] = lock.summary.avgGs;
    d["avg_gm"] = lock.summary.avgGm;
    return d;
}

}  // namespace

void registerRecording(py::module_& m) {
    using R = OpenRecording;
    py::class_<R, std::shared_ptr<R>>(m, "Recording",
                                      "The library's open recording; velmora.open wraps it.")
        .def("close", &R::close)
        .def_property_readonly("closed", &R::closed)
        .def_property_readonly("family", [](const R& r) {
            return std::string(r.withRecording([](const heka::Recording& rec) { return heka::familyName(rec.family()); }));
        })
        .def_property_readonly("version", [](const R& r) {
            return textFromRecording(r.withRecording([](const heka::Recording& rec) { return std::string(rec.version()); }));
        })
        .def_property_readonly("byte_order", [](const R& r) {
            return byteOrderName(r.withRecording([](const heka::Recording& rec) { return rec.byteOrder(); }));
        })
        .def_property_readonly("path", [](const R& r) {
            return fileSystemText(r.withRecording([](const heka::Recording& rec) { return rec.path(); }));
        })
        .def_property_readonly("start_time", [](const R& r) {
            return r.withRecording([](const heka::Recording& rec) { return rec.startTime(); });
        })
        .def_property_readonly("data_bytes", [](const R& r) {
            return r.withRecording([](const heka::Recording& rec) { return rec.dataBytes(); });
        })
        .def("group_count", [](const R& r) {
            return r.withRecording([](const heka::Recording& rec) { return rec.groupCount(); });
        })
        .def("series_count", [](const R& r, int32_t g) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.seriesCount(g); });
        })
        .def("sweep_count", [](const R& r, int32_t g, int32_t s) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.sweepCount(g, s); });
        })
        .def("trace_count", [](const R& r, int32_t g, int32_t s, int32_t w) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.traceCount(g, s, w); });
        })
        .def("group_label", [](const R& r, int32_t g) {
            return textFromRecording(r.withRecording([&](const heka::Recording& rec) { return rec.groupLabel(g); }));
        })
        .def("series_label", [](const R& r, int32_t g, int32_t s) {
            return textFromRecording(r.withRecording([&](const heka::Recording& rec) { return rec.seriesLabel(g, s); }));
        })
        .def("series_comment", [](const R& r, int32_t g, int32_t s) {
            return textFromRecording(r.withRecording([&](const heka::Recording& rec) { return rec.seriesComment(g, s); }));
        })
        .def("protocol", [](const R& r, int32_t g, int32_t s, int32_t w) {
            return textFromRecording(r.withRecording([&](const heka::Recording& rec) { return rec.protocol(g, s, w); }));
        })
        .def("series_time", [](const R& r, int32_t g, int32_t s) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.seriesTime(g, s); });
        })
        .def("data_error", [](const R& r) -> py::object {
            heka::Status status = r.withRecording([](const heka::Recording& rec) { return rec.dataStatus(); });
            if (status.ok()) return py::none();
            return fileSystemText(status.detail.empty() ? std::string("the data file cannot be opened") : status.detail);
        })
        .def("notices", [](const R& r) {
            return noticeTexts(r.withRecording([](const heka::Recording& rec) { return rec.notices(); }));
        })
        .def("sweep_time", [](const R& r, int32_t g, int32_t s, int32_t w) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.sweepTime(g, s, w); });
        })
        .def("trace", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t) {
            return traceInfo(r, Ref{g, s, w, t});
        })
        .def("time_base", [](const R& r, int32_t g) -> py::object {
            // (number of the time trace t or 0, whether it ticks evenly, interval, offset), or
            // None for the other families.
            auto base = r.withRecording([&](const heka::Recording& rec) { return rec.timeBase(g); });
            if (!base) return py::none();
            return py::make_tuple(base->timeTrace, base->uniform, base->interval, base->offset);
        })
        .def("amplifier", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t) {
            return amplifier(r, Ref{g, s, w, t});
        })
        .def("metadata", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t) {
            return metadata(r, Ref{g, s, w, t});
        })
        .def("read", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t, int64_t first,
                        int64_t count, const py::object& dtype) {
            return readConvertedAs(r, Ref{g, s, w, t}, first, count, dtype);
        })
        .def("read_raw", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t, int64_t first,
                            int64_t count) { return readRaw(r, Ref{g, s, w, t}, first, count); })
        .def("stimulus", &stimulus)
        .def("lock_in", [](const R& r, int32_t g, int32_t s, int32_t w, int32_t t, double phaseShift,
                           const py::object& reversal) { return lockIn(r, Ref{g, s, w, t}, phaseShift, reversal); })
        .def("has_lock_in", [](const R& r, int32_t g, int32_t s, int32_t w) {
            return r.withRecording([&](const heka::Recording& rec) { return rec.hasLockIn(g, s, w); });
        });
    m.def("open", &openRecording, py::arg("path"),
          "Opens the recording that path (str, bytes or os.PathLike) names; raises ReadError.");
}

}  // namespace velmora_python
