// Built-ins that write text, with Igor's forms:
//   print [/D] expression [, expression]...   a line of the history, with "  " before each
//                                              number after the first item ("1  2", "n=  3");
//                                              a wave alone prints its points as lines that run
//                                              again ("w[0]= {1,2,3}"). Igor indents the line
//                                              by two spaces; the program's output never did,
//                                              and scripts read it, so neither does this.
//   printf format [, parameter]...            the format's text, as C's printf writes it, with
//                                              Igor's rounding of %d (halves away from zero)
//   sprintf strVar, format [, parameter]...   the same into a string variable
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/expr.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

CommandState& cmd() { return *hostCurrentCommand(); }

// ---- print -----------------------------------------------------------------------------------

// Print writes a wave as lines of this many bytes at most (unless one value is longer), and this
// many lines at most.
constexpr size_t kWaveLineBytes = 200;
constexpr int kWaveLines = 100;

std::string printedNumber(double v, bool moreDigits) {
    if (!moreDigits || !std::isfinite(v)) return hostFormatNumber(v);
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// "w[0]= {1,2,3}", broken into lines that each run again as an assignment ("w[41]= {...}").
std::string printedWave(const HostWave& w, bool moreDigits) {
    std::string out, line;
    int lines = 0;
    int64_t lineStart = 0;
    auto flush = [&](int64_t next) {
        out += w.name + "[" + std::to_string(lineStart) + "]= {" + line + "}\r";
        line.clear();
        lineStart = next;
        ++lines;
    };
    for (int64_t i = 0; i < w.points; ++i) {
        std::string v = printedNumber(hostWavePoint(&w, i), moreDigits);
        size_t prefix = w.name.size() + std::to_string(lineStart).size() + 6;  // "w[12]= {" and "}"
        if (!line.empty() && prefix + line.size() + v.size() + 1 > kWaveLineBytes) {
            flush(i);
            if (lines == kWaveLines) {
                out += "(" + hostWithThousands(static_cast<uint64_t>(w.points - i)) + " more points of " + w.name +
                       " not printed)\r";
                return out;
            }
        }
        if (!line.empty()) line += ",";
        line += v;
    }
    flush(w.points);
    return out;
}

// A name alone that is a wave: print writes its points. False for anything else.
bool waveAlone(CommandState& c, HostWave** wave, int* err) {
    size_t save = c.pos;
    std::string raw, name;
    HostFolder* folder = nullptr;
    Evaluator probe(c);
    bool alone = c.peek() != '"' && probe.pathText(raw) == 0 && (hostPeekSymbol() == ',' || hostPeekSymbol() == 0) &&
                 resolveObjectPath(raw, &folder, &name) == 0;
    *wave = alone ? folder->wave(name) : nullptr;
    *err = 0;
    if (*wave) return true;
    c.pos = save;
    c.detail.clear();  // what the probe noted: the expression says it again
    if (alone && !folder->numVar(name) && !folder->strVar(name) && !sameIgorName(raw, "NaN") &&
        !sameIgorName(raw, "Inf") && !sameIgorName(raw, "pi")) {
        hostNoteErrorDetailAt(raw, save);  // a name alone: a wave, most likely
        *err = kHostNoSuchWave;
    }
    return false;
}

int cmdPrint() {
    bool moreDigits = false;
    for (;;) {
        int f = hostNextFlag("DS");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'D') moreDigits = true;  // /S is Igor's old "moderate digits": what print does anyway
    }
    cmd().inFlags = false;
    if (hostPeekSymbol() == 0) return hostHistory("\r");
    std::string text, line;
    size_t items = 0;  // in the line being built
    auto endLine = [&] {
        if (items) text += line + "\r";
        line.clear();
        items = 0;
    };
    do {
        CommandState& c = cmd();
        c.skipBlanks();
        HostWave* w = nullptr;
        int err = 0;
        if (waveAlone(c, &w, &err)) {
            endLine();
            text += printedWave(*w, moreDigits);
            continue;
        }
        if (err) return err;
        Value v;
        Evaluator ev(c);
        if (int e = ev.expression(v)) return e;
        if (v.isString) {
            line += v.text;
        } else {
            if (items) line += "  ";
            line += printedNumber(v.number, moreDigits);
        }
        ++items;
    } while (hostConsumeSymbol(','));
    if (int err = hostAtEnd()) return err;
    endLine();
    return hostHistory(text.c_str());
}

// ---- printf and sprintf ------------------------------------------------------------------------

// Widths and precisions beyond this are refused: a mistyped "%99999999d" must not take memory.
constexpr long kMaxFieldWidth = 10000;

int formatError(const std::string& why) {
    hostNoteErrorDetail(why);
    return kHostBadParam;
}

// C's formatting of one conversion, at whatever length it comes to.
template <class... A>
std::string cFormat(const std::string& directive, A... args) {
    int n = std::snprintf(nullptr, 0, directive.c_str(), args...);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, directive.c_str(), args...);
    return s;
}

std::string stringText(bool left, const std::string& s, int width, int precision);

// One number as an integer conversion: rounded, halves away from zero, as Igor does. A negative
// precision is none, as C takes it.
std::string integerText(const std::string& directive, char conversion, double v, int width, int precision) {
    const bool left = directive.find('-') != std::string::npos;
    const double r = std::round(v);
    if (!std::isfinite(r)) return stringText(left, hostFormatNumber(v), width, -1);
    if (!(r >= -9.2e18 && r <= 9.2e18)) return cFormat(directive + "*.0f", width, r);  // beyond 64 bits: its digits
    const long long n = static_cast<long long>(r);
    if (conversion == 'b') {
        auto bits = static_cast<unsigned long long>(n);
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + (bits & 1)));
            bits >>= 1;
        } while (bits);
        // Zeros to the precision, or to the width with the 0 flag, as C pads its %x.
        int zerosTo = precision >= 0 ? precision : !left && directive.find('0') != std::string::npos ? width : 0;
        if (static_cast<int>(digits.size()) < zerosTo) digits.insert(0, static_cast<size_t>(zerosTo) - digits.size(), '0');
        return stringText(left, digits, width, -1);
    }
    const std::string f = directive + "*.*ll" + conversion;
    if (conversion == 'd' || conversion == 'i') return cFormat(f, width, precision, n);
    return cFormat(f, width, precision, static_cast<unsigned long long>(n));
}

std::string realText(const std::string& directive, char conversion, double v, int width, int precision) {
    return cFormat(directive + "*.*" + conversion, width, precision < 0 ? 6 : precision, v);
}

std::string stringText(bool left, const std::string& s, int width, int precision) {
    std::string t = precision >= 0 && static_cast<size_t>(precision) < s.size() ? s.substr(0, precision) : s;
    if (width > 0 && t.size() < static_cast<size_t>(width)) {
        std::string pad(static_cast<size_t>(width) - t.size(), ' ');
        t = left ? t + pad : pad + t;
    }
    return t;  // bytes as they are, zero bytes too
}

// Igor's printf formatting: the format's conversions, each taking the parameters it needs in
// turn (a "*" width or precision one of its own).
class Formatter {
public:
    Formatter(const std::string& format, std::span<const Value> params) : format_(format), params_(params) {}

    int run(std::string* out) {
        for (i_ = 0; i_ < format_.size(); ++i_) {
            if (format_[i_] != '%') {
                *out += format_[i_];
            } else if (int err = conversion(out)) {
                return err;
            }
        }
        if (next_ < params_.size()) {
            hostNoteErrorDetail("more parameters than the format uses");
            return kHostSyntax;
        }
        return 0;
    }

private:
    // The next parameter, which must be a string or a number as the conversion wants.
    int take(bool wantString, char conversion, const Value** v) {
        if (next_ >= params_.size()) {
            hostNoteErrorDetail("the format asks for more parameters than there are");
            return kHostSyntax;
        }
        *v = &params_[next_++];
        if ((*v)->isString == wantString) return 0;
        hostNoteErrorDetail(std::string("%") + conversion + " takes " + (wantString ? "a string" : "a number") +
                            " (parameter " + std::to_string(next_) + ")");
        return wantString ? kHostExpectedString : kHostExpectedNumber;
    }

    // A width or precision: digits, or "*" for the next parameter.
    int field(int* value) {
        if (i_ < format_.size() && format_[i_] == '*') {
            ++i_;
            const Value* v = nullptr;
            if (int err = take(false, '*', &v)) return err;
            if (!(std::fabs(v->number) <= kMaxFieldWidth)) return formatError("a field of " + hostFormatNumber(v->number));
            *value = static_cast<int>(v->number);
            return 0;
        }
        long n = 0;
        while (i_ < format_.size() && std::isdigit(static_cast<unsigned char>(format_[i_]))) {
            n = n * 10 + (format_[i_++] - '0');
            if (n > kMaxFieldWidth) return formatError("a field wider than " + std::to_string(kMaxFieldWidth));
        }
        *value = static_cast<int>(n);
        return 0;
    }

    // One conversion, from its "%": flags, width, precision, C's size letters (which mean
    // nothing here) and the conversion character.
    int conversion(std::string* out) {
        size_t start = i_++;
        if (i_ < format_.size() && format_[i_] == '%') {
            *out += '%';
            return 0;
        }
        std::string directive = "%";
        while (i_ < format_.size() && std::string_view("-+ #0").find(format_[i_]) != std::string_view::npos)
            directive += format_[i_++];
        int width = 0, precision = -1;
        if (int err = field(&width)) return err;
        if (width < 0) {  // a negative "*" width left-aligns, as in C
            directive += '-';
            width = -width;
        }
        if (i_ < format_.size() && format_[i_] == '.') {
            ++i_;
            precision = 0;
            if (int err = field(&precision)) return err;
            if (precision < 0) precision = -1;
        }
        while (i_ < format_.size() && (format_[i_] == 'l' || format_[i_] == 'h')) ++i_;
        if (i_ >= format_.size()) return formatError("the format ends inside \"" + format_.substr(start) + "\"");
        const char c = format_[i_];
        const bool left = directive.find('-') != std::string::npos;
        const Value* v = nullptr;
        if (std::string_view("dioxXubc").find(c) != std::string_view::npos) {
            if (int err = take(false, c, &v)) return err;
            if (c != 'c') {
                *out += integerText(directive, c, v->number, width, precision);
                return 0;
            }
            std::string one(1, static_cast<char>(static_cast<int>(std::fmod(std::round(v->number), 256.0))));
            *out += stringText(left, one, width, -1);
            return 0;
        }
        if (std::string_view("fFeEgG").find(c) != std::string_view::npos) {
            if (int err = take(false, c, &v)) return err;
            *out += realText(directive, c, v->number, width, precision);
            return 0;
        }
        if (c == 's') {
            if (int err = take(true, c, &v)) return err;
            *out += stringText(left, v->text, width, precision);
            return 0;
        }
        if (c == 'W') return formatError("%W (SI prefixes) is not supported: use %g and the units");
        return formatError("no conversion \"%" + std::string(1, c) + "\"");
    }

    const std::string& format_;
    std::span<const Value> params_;
    size_t i_ = 0;     // in the format
    size_t next_ = 0;  // the next parameter
};

// The format and the parameters after it, each an expression.
int formatArguments(std::string* text) {
    std::string format;
    if (int err = hostGetStringValue(&format)) return err;
    std::vector<Value> params;
    while (hostConsumeSymbol(',')) {
        Value v;
        Evaluator ev(cmd());
        if (int err = ev.expression(v)) return err;
        params.push_back(std::move(v));
    }
    if (int err = hostAtEnd()) return err;
    return Formatter(format, params).run(text);
}

int cmdPrintf() {
    std::string text;
    if (int err = formatArguments(&text)) return err;
    if (text.find('\0') != std::string::npos) {
        hostNoteErrorDetail("the history takes no zero bytes");
        return kHostBadParam;
    }
    return hostHistory(text.c_str());
}

int cmdSprintf() {
    CommandState& c = cmd();
    c.skipBlanks();
    size_t at = c.pos;
    std::string raw, name;
    HostFolder* folder = nullptr;
    {
        Evaluator ev(c);
        if (int err = ev.pathText(raw)) return err;
    }
    if (int err = resolveObjectPath(raw, &folder, &name)) return err;
    if (!folder->strVar(name)) {
        hostNoteErrorDetailAt(raw + " is no string variable (String " + name + " makes one)", at);
        return kHostNotStringVar;
    }
    if (!hostConsumeSymbol(',')) {
        hostNoteErrorDetail("sprintf strVar, format [, parameter]...");
        return kHostSyntax;
    }
    std::string text;
    if (int err = formatArguments(&text)) return err;
    return hostInFolder(folder, [&] { return hostSetStrVarBytes(name.c_str(), text.data(), text.size()); });
}

}  // namespace

void registerPrintBuiltins() {
    hostRegisterBuiltin("print", cmdPrint,
                        {"print [/D] expression [, expression]...",
                         "a line in the history; a wave alone prints its points, /D with 15 digits", {}});
    hostRegisterBuiltin("printf", cmdPrintf,
                        {"printf format [, parameter]...",
                         "the format's text in the history: %d %i %o %u %x %X %b %c %f %e %g %s, flags - + space # 0, "
                         "width and precision (or *); \\r ends a line",
                         {}});
    hostRegisterBuiltin("sprintf", cmdSprintf,
                        {"sprintf strVar, format [, parameter]...", "printf's text into a string variable", {}});
}
