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
// first trace, then the leak, second and Fura traces it holds (TraceRole; labelled "trace",
// "leak", "2nd", "F1" .. "F3"); an X-Chart group has one series of one sweep whose traces are the
// group's traces with samples (its series and sweep time are the group's start).
//
// The library works with file-system paths (bytes as the OS knows them): a front-end that holds
// names in another encoding converts them before it calls and converts the paths of a Status
// back (the Igor module does, with the host's conversions).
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

#include "src/heka/core/samples.h"
#include "src/heka/core/status.h"

namespace heka {

enum class Family : uint8_t { kPatchMaster, kPulse, kXChart };
// "PatchMaster", "PULSE", "X-Chart".
std::string_view familyName(Family family);

enum class ByteOrder : uint8_t { kLittleEndian, kBigEndian };

// SampleFormat and bytesPerSample: src/heka/core/samples.h.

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
    double offset = 0;        // 0 in every family: PatchMaster's zero offset is metadata
                              // ("zeroOffset" of the family record), applied only on request
    bool gapsAreNaN = false;  // X-Chart: the gap pattern reads as NaN
    // X-Chart: the decimal prefix the unit text dropped ("mV" gives unit "V" and 1e-3); the values
    // are not scaled by it, as the Igor waves are not. 1 elsewhere.
    double unitPrefix = 1;
    ClampMode clamp = ClampMode::kUnknown;  // recording mode 4 is current clamp, 0-3 and 5 voltage
};

// X-Chart: when the samples of a group were taken. Its traces store no sample interval;
// X-Chart records the group's time trace "t", seconds from the group's start, beside them.
struct TimeBase {
    int32_t timeTrace = 0;  // the number of the group's "t" trace in its sweep; 0: it has none
    // "t" ticks evenly: every trace of the group has this interval and time offset (TraceInfo).
    // Otherwise, or without "t", the traces' interval is 0, and the times of their samples are
    // the values of the "t" trace (when it has one), read as any trace.
    bool uniform = false;
    double interval = 0;  // s
    double offset = 0;    // s, of the first sample from the group's start
};

// A trace's stored samples in place in the data file (Recording::rawView): the bytes readRaw
// would give, in a read-only mapping of the file, and the owner that keeps the mapping.
struct SampleView {
    std::span<const std::byte> bytes;   // empty when the file does not allow a view
    std::shared_ptr<const void> owner;  // keep it as long as the bytes are used
    bool empty() const { return bytes.empty(); }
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
    int32_t channel = 1;                   // which amplifier of the rig recorded it (1-based)
    std::string kind;                      // amplifier model text, "" when unknown
    std::string serial;                    // the amplifier's serial number, "" when unknown
    // V in voltage clamp: the holding potential the trace's stimulus starts from. A in current
    // clamp: the amplifier's holding current (PatchMaster; the stimulation channel's stored
    // holding there is a number of nA, which the wave note keeps; PULSE keeps none).
    std::optional<double> holding;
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
// or in SI. The stored levels of a voltage channel are volts already; those of a current-clamp
// channel are nA numbers. PatchMaster in SI: a channel whose DA unit is a current is a current
// command of (stored level, plus the holding current where the channel's steps are relative to
// it, and the holding current itself on holding segments) x 1e-9 A, the holding current being
// the amplifier's current-clamp holding, never the voltage-clamp holding potential. PULSE keeps
// no current-clamp holding: its current levels are the stored ones x 1e-9 A.
enum class StimulusUnits : uint8_t { kStored, kSI };

// The command one output channel of a sweep's protocol applied, rebuilt from its segments.
struct StimulusChannel {
    int32_t channel = 0;      // 1-based in its stimulation
    int32_t dac = 0;          // the DA output it drove
    int32_t linkedTrace = 0;  // 1-based trace of the sweep it drives, 0 when none
    ClampMode kind = ClampMode::kVoltageClamp;  // a voltage or a current command
    std::string unit;         // of values: "V", or "A" for a current command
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

// How open() reads a recording.
struct OpenOptions {
    // Read the recording as PULSE without probing a data file: the .pgf and .pul beside `path`,
    // whose own bytes are the samples (the PULSE operations name their data file themselves).
    bool pulseBeside = false;
    // The load dialog's checks of a .dat that is no bundle: the .pul beside it must be of the
    // family of its .pgf (kErrPgfPulMismatch otherwise), and a .pgf of neither family fails as
    // the .pul that cannot be read without one (kErrOpenPul).
    bool matchTreeFamilies = false;
};

class Recording {
public:
    Recording(Recording&&) noexcept;
    Recording& operator=(Recording&&) noexcept;
    ~Recording();

    Family family() const;
    std::string_view version() const;       // the program version the file names
    ByteOrder byteOrder() const;            // of the trees (the pulse tree's, the .tree's)
    const std::string& path() const;        // the data file, as asked for
    double startTime() const;               // the root's time, s since 1990-01-01 local time
    uint64_t dataBytes() const;             // size of the data file
    // Whether the trees are items of the data file (a PatchMaster "DAT2" bundle), not files
    // beside it.
    bool bundle() const;
    // Whether the data file opened (a PULSE data file named beside its trees, an X-Chart .grp
    // may not have), with the reason and notices when it did not; reads fail with it.
    Status dataStatus() const;
    // Whether the data file starts with a signature the readers know: no "D" first byte, or
    // "DAT1", "DAT2", "DATA" (PatchMaster reads no samples from any other).
    bool knownSignature() const;
    // What opening met that did not stop it (an amplifier or solutions tree over the budget).
    const std::vector<Notice>& notices() const;

    int32_t groupCount() const;
    int32_t seriesCount(int32_t g) const;   // 0 when the parent is missing
    int32_t sweepCount(int32_t g, int32_t s) const;
    int32_t traceCount(int32_t g, int32_t s, int32_t w) const;

    std::string groupLabel(int32_t g) const;
    std::string seriesLabel(int32_t g, int32_t s) const;  // "" for PULSE and X-Chart
    std::string seriesComment(int32_t g, int32_t s) const;
    double seriesTime(int32_t g, int32_t s) const;                 // s since 1990-01-01 local
    std::string protocol(int32_t g, int32_t s, int32_t w) const;  // stimulation name, "" when none
    double sweepTime(int32_t g, int32_t s, int32_t w) const;      // s since 1990-01-01 local
    // X-Chart's traces have an interval and time offset when their group's time trace ticks
    // evenly (timeBase); 0 otherwise.
    std::optional<TraceInfo> trace(const TraceRef& t) const;
    // X-Chart: the time base of group g, from its whole "t" trace, read and checked at the first
    // ask (of this or of trace()) and kept. None for the other families and groups that do
    // not exist.
    std::optional<TimeBase> timeBase(int32_t g) const;
    std::optional<AmplifierInfo> amplifier(const TraceRef& t) const;

    // Samples [first, first + out.size()) of a trace: the stored values in the machine's byte
    // order (out.size() must be a whole number of samples), or converted: raw * scale - subtract
    // in one step (subtract: PatchMaster's zero offset, when the caller applies it). Gaps of
    // X-Chart read as NaN. kErrReadTrace (kErrReadSweep for PULSE) for a trace that does not
    // exist or samples outside it or the file.
    Status readRaw(const TraceRef& t, int64_t first, std::span<std::byte> out) const;
    // The whole trace's stored samples without a copy, where the file holds them as readRaw
    // gives them: contiguous (not interleaved) and in the machine's byte order, in a data file
    // that can be mapped. Empty otherwise (big-endian samples, interleaved blocks, a file
    // system without mappings, a data file whose size changed since the open, no samples):
    // the front-end reads a copy with readRaw. The data file is mapped read-only at the first
    // view, once, and every view shares that mapping and owns it: a view stays valid after the
    // Recording is closed or gone. The risk of a mapping (heka::FileMapping): when another
    // program truncates the file while a view of it is read, the process ends with SIGBUS.
    SampleView rawView(const TraceRef& t) const;
    // Whether every sample of the trace lies inside the data file (nothing is read): the same
    // failure a read of the whole trace would give.
    Status samplesPresent(const TraceRef& t) const;
    Status read(const TraceRef& t, int64_t first, std::span<float> out, double subtract = 0) const;
    Status read(const TraceRef& t, int64_t first, std::span<double> out, double subtract = 0) const;

    // The wave note's fields of a trace (of the sweep, for PULSE), in note order; "Filename" is
    // the data file's name. PatchMaster's note also names its template waves ("StimWave" before
    // each "Channel"), which the front-end that names them adds. X-Chart: "AUTOZERO" (when the
    // trace has one), "SEC_TIME" and "ASC_TIME" of its group.
    Result<std::vector<MetaField>> metadata(const TraceRef& t) const;
    // The stimulus of a sweep, one entry per active output channel, as long as its first trace
    // (PULSE: its sweep) and from that trace's holding level. kErrReadTrace / kErrReadSweep
    // when there is none (X-Chart has none).
    Result<std::vector<StimulusChannel>> stimulus(int32_t g, int32_t s, int32_t w,
                                                  StimulusUnits units) const;
    // The same for a given trace of the sweep (PatchMaster: its points and amplifier state).
    Result<std::vector<StimulusChannel>> stimulus(const TraceRef& t, StimulusUnits units) const;
    // Whether a sweep's protocol has sine-wave segments to analyse.
    bool hasLockIn(int32_t g, int32_t s, int32_t w) const;
    // Cm, Gs and Gm of a trace (PULSE: the sweep's first trace, with its leak samples when the
    // sweep has them), analysed in double precision; entry i at x0 + i * step from the sweep's
    // time. Failure when the trace has no analysis: kErrReadTrace (PatchMaster also refuses a
    // trace with leak traces), kErrReadSweep for PULSE.
    Result<LockInResult> lockIn(const TraceRef& t, const LockInSettings& settings) const;

    // The trees as read, for front-ends that need a family's own records (the Igor module).
    const pm::Trees* patchMaster() const;    // null unless kPatchMaster
    const pulse::Trees* pulse() const;       // null unless kPulse
    const xchart::Recording* xchart() const;  // null unless kXChart

private:
    struct Impl;
    explicit Recording(std::unique_ptr<Impl> impl);
    template <class Out>
    Status readAs(const TraceRef& t, int64_t first, std::span<Out> out, double subtract) const;
    std::unique_ptr<Impl> impl_;
    friend Result<Recording> open(std::string_view path, const OpenOptions& options);
};

// Opens the recording any of whose files `path` names (a PatchMaster bundle or raw .dat with its
// tree files, a PULSE .dat/.pgf/.pul, an X-Chart .tree or .grp), with the path as the file
// system knows it. Failure: the module's error code and "FILE: reason" (X-Chart: kErrOpenPgf),
// with the notices met on the way (a data file that cannot be opened comes with kCannotOpen).
Result<Recording> open(std::string_view path);
Result<Recording> open(std::string_view path, const OpenOptions& options);

}  // namespace heka
