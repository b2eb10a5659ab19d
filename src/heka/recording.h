// A HEKA recording as a value: open(path) reads the trees of a PatchMaster, PULSE or X-Chart
// recording into one Recording that owns them and keeps its data file open for sample reads.
//
// Every member is const, has no side effect and may be called from several threads at once on
// one Recording: sample reads are positioned reads of the open data file, never a shared file
// position. Numbers that the user sees are 1-based (group, series, sweep, trace), as in the
// recording programs; lookups outside the tree give an empty optional or an error Status.
// Physical values are SI (s, V, A, F, S, Ohm) unless a member says otherwise. Texts are the
// recording's own bytes (Windows-1252 in practice), terminated, at most the field's width.
//
// The three families map onto one tree: group > series > sweep > trace. A PULSE sweep lists its
// first trace, then the leak, second and Fura traces it holds (TraceRole); an X-Chart group has
// one series of one sweep whose traces are the group's traces with samples.
//
// Nothing of the host, the module or a toolkit is included: a converter or a Python module links
// this library alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/heka/core/status.h"

namespace heka {

enum class Family : uint8_t { kPatchMaster, kPulse, kXChart };
// "PatchMaster", "PULSE", "X-Chart".
std::string_view familyName(Family family);

enum class ByteOrder : uint8_t { kLittleEndian, kBigEndian };

enum class SampleFormat : uint8_t { kInt16, kInt32, kFloat32, kFloat64 };
int bytesPerSample(SampleFormat format);

// What the amplifier did while a trace was recorded.
enum class ClampMode : uint8_t { kVoltageClamp, kCurrentClamp, kIZero, kUnknown };

// What a trace of a sweep is.
enum class TraceRole : uint8_t {
    kData,     // a recorded trace (PatchMaster, the first trace of a PULSE sweep, X-Chart)
    kLeak,     // PatchMaster leak trace, PULSE "_leak"
    kVirtual,  // PatchMaster virtual trace (computed by the acquisition program)
    kSecond,   // PULSE "_2nd"
    kFura,     // PULSE "_F1" .. "_F3" (furaIndex)
};

struct TraceRef {
    int32_t group = 0, series = 0, sweep = 0, trace = 0;
    bool operator==(const TraceRef&) const = default;
};

// One trace as its samples are stored: value = raw * scale + offset, in `unit`.
struct TraceInfo {
    TraceRole role = TraceRole::kData;
    int furaIndex = 0;        // 1..3 for kFura
    std::string label;        // "Imon-1", "I-mon", an X-Chart parameter name
    std::string unit;         // of the converted values, as stored ("A", "V", ...)
    int64_t points = 0;
    double interval = 0;      // s between samples
    double timeOffset = 0;    // s from the sweep's time to the first sample
    SampleFormat format = SampleFormat::kInt16;
    ByteOrder byteOrder = ByteOrder::kLittleEndian;  // of the stored samples
    double scale = 1;
    double offset = 0;        // PatchMaster's zero offset is metadata, not applied here
    bool gapsAreNaN = false;  // X-Chart: the gap pattern reads as NaN
    ClampMode clamp = ClampMode::kUnknown;
};

// A typed metadata field: the value in SI (or a count, or text) and the text the wave note
// shows for it ("Holding" -> -0.07 V, "-70 mV"). The note is built from these, in order.
using MetaValue = std::variant<std::monostate, int64_t, double, std::string>;
struct MetaField {
    std::string key;
    MetaValue value;
    std::string unit;  // SI unit of a double value, "" otherwise
    std::string text;  // as the wave note writes the value
};

// What the amplifier recorded for a trace. Absent members were not recorded by the file.
struct AmplifierInfo {
    ClampMode clamp = ClampMode::kUnknown;
    std::string kind;                      // amplifier model text, "" when unknown
    std::optional<double> holding;         // V in voltage clamp, A in current clamp
    std::optional<double> seriesResistance;  // Ohm
    std::optional<double> cSlow;           // F
    std::optional<double> cFast;           // F
    std::optional<double> rsFraction;      // 0..1 of series-resistance compensation
    std::optional<bool> rsOn, cSlowOn;
    std::optional<double> filterFrequency;  // Hz, the recording filter
    std::optional<double> bandwidth;       // Hz
    std::optional<double> sealResistance;  // Ohm
    std::optional<double> pipetteResistance;  // Ohm
    std::optional<double> liquidJunction, vOffset;  // V
};

// How a stimulus comes back: as the recording stores its levels (what the Igor templates keep),
// or in SI (amperes for a current-clamp channel).
enum class StimulusUnits : uint8_t { kStored, kSI };

// The command one output channel of a sweep's protocol applied, rebuilt from its segments.
struct StimulusChannel {
    int32_t channel = 0;      // 1-based in its stimulation
    int32_t dac = 0;          // the DA output it drove
    int32_t linkedTrace = 0;  // 1-based trace of the sweep it drives, 0 when none
    ClampMode kind = ClampMode::kVoltageClamp;  // a voltage or a current command
    std::string unit;         // of values
    double start = 0;         // s, of the first value from the sweep's time
    double interval = 0;      // s
    std::vector<double> values;
};

// Cm, Gs and Gm per stimulus cycle of a sine-wave trace, and what the analysis found (for its
// report). Entries without a value are NaN.
struct LockInSettings {
    double phaseShift = 0;                                           // degrees (/H)
    double reversalPotential = std::numeric_limits<double>::quiet_NaN();  // V (/V); NaN: the stored one
};
struct LockInResult;  // src/heka/lockin/lockin.h

namespace pm { class Trees; }
namespace pulse { class Trees; }
namespace xchart { class Recording; }

class Recording {
public:
    Recording(Recording&&) noexcept;
    Recording& operator=(Recording&&) noexcept;
    ~Recording();

    Family family() const;
    std::string_view version() const;       // the program version the file names
    ByteOrder byteOrder() const;            // of the trees
    const std::string& path() const;        // the data file, as opened
    double startTime() const;               // the root's time, s since 1990-01-01 local time
    uint64_t dataBytes() const;             // size of the data file

    int32_t groupCount() const;
    int32_t seriesCount(int32_t g) const;   // 0 when the parent is missing
    int32_t sweepCount(int32_t g, int32_t s) const;
    int32_t traceCount(int32_t g, int32_t s, int32_t w) const;

    std::string groupLabel(int32_t g) const;
    std::string seriesLabel(int32_t g, int32_t s) const;
    std::string seriesComment(int32_t g, int32_t s) const;
    std::string protocol(int32_t g, int32_t s, int32_t w) const;  // stimulation name, "" when none
    double sweepTime(int32_t g, int32_t s, int32_t w) const;      // s since 1990-01-01 local
    std::optional<TraceInfo> trace(const TraceRef& t) const;
    std::optional<AmplifierInfo> amplifier(const TraceRef& t) const;

    // Samples [first, first + out.size()) of a trace: the stored values in the machine's byte
    // order (out.size() * bytesPerSample bytes), or converted. Gaps of X-Chart read as NaN.
    Status readRaw(const TraceRef& t, int64_t first, std::span<std::byte> out) const;
    Status read(const TraceRef& t, int64_t first, std::span<float> out) const;
    Status read(const TraceRef& t, int64_t first, std::span<double> out) const;

    // The wave note's fields of a trace (of the sweep, for PULSE and X-Chart), in note order.
    Result<std::vector<MetaField>> metadata(const TraceRef& t) const;
    // The stimulus of a sweep, one entry per active output channel.
    Result<std::vector<StimulusChannel>> stimulus(int32_t g, int32_t s, int32_t w,
                                                  StimulusUnits units) const;
    // Whether a sweep's protocol has sine-wave segments to analyse.
    bool hasLockIn(int32_t g, int32_t s, int32_t w) const;
    Result<LockInResult> lockIn(const TraceRef& t, const LockInSettings& settings) const;

    // The trees as read, for front-ends that need a family's own records (the Igor module).
    const pm::Trees* patchMaster() const;    // null unless kPatchMaster
    const pulse::Trees* pulse() const;       // null unless kPulse
    const xchart::Recording* xchart() const;  // null unless kXChart

private:
    struct Impl;
    explicit Recording(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend Result<Recording> open(std::string_view path);
};

// Opens the recording any of whose files `path` names (a PatchMaster bundle or raw .dat with its
// tree files, a PULSE .dat/.pgf/.pul, an X-Chart .tree or .grp), with the path as the file
// system knows it. Failure: the module's error code and "FILE: reason".
Result<Recording> open(std::string_view path);

}  // namespace heka
