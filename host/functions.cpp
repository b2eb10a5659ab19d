// The function table and the functions of numbers and of the session (abs ... numtype, mod,
// min, max, IgorVersion, date, time). Strings and lists are builtins_strings.cpp's, waves
// builtins_wavefunctions.cpp's, the queries of a session builtins_query.cpp's.
#include "host/functions.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "host/runtime.h"

namespace {

template <double (*F)(double)>
int numeric(std::span<const FunctionArg> args, Value& out) {
    setNumber(out, F(args[0].value.number));
    return 0;
}

double numType(double v) { return std::isnan(v) ? 2.0 : std::isinf(v) ? 1.0 : 0.0; }
double absolute(double v) { return std::fabs(v); }
double squareRoot(double v) { return std::sqrt(v); }
double exponential(double v) { return std::exp(v); }
double naturalLog(double v) { return std::log(v); }
double decimalLog(double v) { return std::log10(v); }
double down(double v) { return std::floor(v); }
double up(double v) { return std::ceil(v); }
double nearest(double v) { return std::round(v); }
double towardZero(double v) { return std::trunc(v); }
double sine(double v) { return std::sin(v); }
double cosine(double v) { return std::cos(v); }

// The remainder carries the sign of the dividend, as Igor's mod does.
int remainder(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(std::fmod(a[0].value.number, a[1].value.number));
    return 0;
}

// min and max: NaN when any argument is NaN.
template <bool kLargest>
int extreme(std::span<const FunctionArg> a, Value& out) {
    double best = a[0].value.number;
    for (const FunctionArg& arg : a) {
        double v = arg.value.number;
        if (std::isnan(v)) {
            best = v;
            break;
        }
        if (kLargest ? v > best : v < best) best = v;
    }
    out = numberValue(best);
    return 0;
}

int igorVersion(std::span<const FunctionArg>, Value& out) {
    out = numberValue(hostExperiment().igorVersion / 100.0);
    return 0;
}

// date() and time() as Igor writes them in an English locale: "Mon, Mar 15, 1993" and
// "10:06:05 PM", local time.
bool localNow(std::tm* now) {
    std::time_t t = std::time(nullptr);
    return localtime_r(&t, now) != nullptr;
}

int today(std::span<const FunctionArg>, Value& out) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm now{};
    if (!localNow(&now)) return kHostBadParam;
    out = textValue(std::string(kDays[now.tm_wday % 7]) + ", " + kMonths[now.tm_mon % 12] + " " +
                    std::to_string(now.tm_mday) + ", " + std::to_string(now.tm_year + 1900));
    return 0;
}

int clockTime(std::span<const FunctionArg>, Value& out) {
    std::tm now{};
    if (!localNow(&now)) return kHostBadParam;
    int hour = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, now.tm_min, now.tm_sec,
                  now.tm_hour < 12 ? "AM" : "PM");
    out = textValue(text);
    return 0;
}

std::vector<HostFunction> standardFunctions() {
    return {
        {"abs", "n", 1, numeric<absolute>, "abs(num)", "the absolute value"},
        {"sqrt", "n", 1, numeric<squareRoot>, "sqrt(num)", "the square root; NaN for a negative num"},
        {"exp", "n", 1, numeric<exponential>, "exp(num)", "e to the power num"},
        {"ln", "n", 1, numeric<naturalLog>, "ln(num)", "the natural logarithm"},
        {"log", "n", 1, numeric<decimalLog>, "log(num)", "the logarithm to base 10"},
        {"floor", "n", 1, numeric<down>, "floor(num)", "the integer at or below num"},
        {"ceil", "n", 1, numeric<up>, "ceil(num)", "the integer at or above num"},
        {"round", "n", 1, numeric<nearest>, "round(num)", "the nearest integer, halves away from zero"},
        {"trunc", "n", 1, numeric<towardZero>, "trunc(num)", "the integer toward zero"},
        {"sin", "n", 1, numeric<sine>, "sin(num)", "the sine of num radians"},
        {"cos", "n", 1, numeric<cosine>, "cos(num)", "the cosine of num radians"},
        {"numtype", "n", 1, numeric<numType>, "numtype(num)", "0 a number, 1 infinite, 2 NaN"},
        {"mod", "nn", 2, remainder, "mod(num, div)", "the remainder of num / div, with the sign of num"},
        {"min", "nn*", 2, extreme<false>, "min(num1, num2 [, num3, ... num200])",
         "the smallest; NaN when any is NaN"},
        {"max", "nn*", 2, extreme<true>, "max(num1, num2 [, num3, ... num200])",
         "the largest; NaN when any is NaN"},
        {"IgorVersion", "", 0, igorVersion, "IgorVersion()", "the version of Igor the host stands in for: 6.2"},
        {"date", "", 0, today, "date()", "today: \"Mon, Mar 15, 1993\""},
        {"time", "", 0, clockTime, "time()", "the time of day: \"10:06:05 PM\""},
    };
}

std::vector<HostFunction>& table() {
    static std::vector<HostFunction> functions = standardFunctions();
    return functions;
}

}  // namespace

char HostFunction::kind(size_t i) const {
    if (i + 1 < params.size() || (i + 1 == params.size() && params.back() != '*')) return params[i];
    if (params.size() >= 2 && params.back() == '*' && i < kMaxFunctionArgs) return params[params.size() - 2];
    return 0;
}

size_t HostFunction::maxArgs() const {
    return !params.empty() && params.back() == '*' ? kMaxFunctionArgs : params.size();
}

void hostRegisterFunction(HostFunction function) {
    assert(function.body && function.required <= function.maxArgs());
    for (auto& f : table()) {
        if (sameIgorName(f.name, function.name)) {
            f = std::move(function);
            return;
        }
    }
    table().push_back(std::move(function));
}

void hostRegisterFunctions(std::span<const HostFunction> functions) {
    for (const HostFunction& f : functions) hostRegisterFunction(f);
}

const HostFunction* hostFindFunction(const std::string& name) {
    for (const auto& f : table())
        if (sameIgorName(f.name, name)) return &f;
    return nullptr;
}

const std::vector<HostFunction>& hostFunctions() { return table(); }
