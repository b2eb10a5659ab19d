// The functions of strings and lists, with Igor's names and behaviour: strlen, str2num,
// num2str, UpperStr, LowerStr, cmpstr, stringmatch, ReplaceString, ItemsInList, StringFromList,
// StringByKey and NumberByKey. A list is items each followed by its separator ("a;b;"), the last
// separator optional; separators are compared whole and case-sensitively, as Igor 7 and later do.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "host/functions.h"
#include "host/runtime.h"
#include "host/textmatch.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

const std::string& text(std::span<const FunctionArg> a, size_t i) { return a[i].value.text; }
// An optional string argument, or its default.
std::string textOr(std::span<const FunctionArg> a, size_t i, const char* fallback) {
    return a.size() > i ? a[i].value.text : fallback;
}

int stringLength(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(static_cast<double>(text(a, 0).size()));
    return 0;
}

int stringToNumber(std::span<const FunctionArg> a, Value& out) {
    const char* start = text(a, 0).c_str();
    char* end = nullptr;
    double v = std::strtod(start, &end);
    out = numberValue(end == start ? std::nan("") : v);
    return 0;
}

int numberToString(std::span<const FunctionArg> a, Value& out) {
    out = textValue(hostFormatNumber(a[0].value.number));
    return 0;
}

int upper(int c) { return std::toupper(c); }
int lower(int c) { return std::tolower(c); }

template <int (*Change)(int)>
int changeCase(std::span<const FunctionArg> a, Value& out) {
    std::string s = text(a, 0);
    for (char& ch : s) {
        // ASCII letters only: Windows-1252's others stay as they are.
        if (static_cast<unsigned char>(ch) < 0x80) ch = static_cast<char>(Change(static_cast<unsigned char>(ch)));
    }
    out = textValue(std::move(s));
    return 0;
}

// cmpstr: -1, 0 or 1 in alphabetical order (a zero byte ends the text), in either case unless
// flags is 1; flags 2 compares all bytes and says only 0 (equal) or 1.
int compareStrings(std::span<const FunctionArg> a, Value& out) {
    double flags = a.size() > 2 ? a[2].value.number : 0;
    if (flags != 0 && flags != 1 && flags != 2) {
        hostNoteErrorDetail("cmpstr flags are 0 (any case), 1 (case) or 2 (bytes), not " + hostFormatNumber(flags));
        return kHostBadParam;
    }
    if (flags == 2) {
        out = numberValue(text(a, 0) == text(a, 1) ? 0 : 1);
        return 0;
    }
    const char* x = text(a, 0).c_str();
    const char* y = text(a, 1).c_str();
    auto fold = [&](unsigned char c) { return flags == 1 ? c : static_cast<unsigned char>(std::tolower(c)); };
    for (;; ++x, ++y) {
        unsigned char cx = fold(static_cast<unsigned char>(*x)), cy = fold(static_cast<unsigned char>(*y));
        if (cx != cy || cx == 0) {
            out = numberValue(cx < cy ? -1 : cx > cy ? 1 : 0);
            return 0;
        }
    }
}

int stringMatch(std::span<const FunctionArg> a, Value& out) {
    out = numberValue(wildcardMatch(text(a, 0), text(a, 1)) ? 1 : 0);
    return 0;
}

// Where needle first occurs in hay from `from` on, in either case unless matchCase.
size_t findText(const std::string& hay, const std::string& needle, size_t from, bool matchCase) {
    if (matchCase) return hay.find(needle, from);
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (sameText(std::string_view(hay).substr(i, needle.size()), needle, false)) return i;
    return std::string::npos;
}

int replaceString(std::span<const FunctionArg> a, Value& out) {
    const std::string& from = text(a, 0);
    const std::string& in = text(a, 1);
    const std::string& with = text(a, 2);
    bool matchCase = a.size() > 3 && a[3].value.number != 0;
    double most = a.size() > 4 ? a[4].value.number : INFINITY;
    std::string result;
    size_t at = 0;
    double done = 0;
    if (!from.empty()) {
        for (size_t hit; done < most && (hit = findText(in, from, at, matchCase)) != std::string::npos; ++done) {
            result.append(in, at, hit - at);
            result += with;
            at = hit + from.size();
        }
    }
    result.append(in, at, std::string::npos);
    out = textValue(std::move(result));
    return 0;
}

int itemsInList(std::span<const FunctionArg> a, Value& out) {
    const std::string& list = text(a, 0);
    std::string sep = textOr(a, 1, ";");
    double items = 0;
    if (!list.empty() && !sep.empty()) {
        // The list reads as if it ended with a separator: ";" is one empty item, ";a;" two.
        for (size_t at = 0; (at = list.find(sep, at)) != std::string::npos; at += sep.size()) ++items;
        if (list.size() < sep.size() || list.compare(list.size() - sep.size(), sep.size(), sep) != 0) ++items;
    }
    out = numberValue(items);
    return 0;
}

int stringFromList(std::span<const FunctionArg> a, Value& out) {
    double index = a[0].value.number;
    const std::string& list = text(a, 1);
    std::string sep = textOr(a, 2, ";");
    double offset = a.size() > 3 ? a[3].value.number : 0;
    out = textValue("");
    if (list.empty() || sep.empty() || !(index >= 0) || !(offset >= 0) || offset >= static_cast<double>(list.size()))
        return 0;
    size_t at = static_cast<size_t>(offset);
    for (double i = 0; i < std::trunc(index); ++i) {
        size_t next = list.find(sep, at);
        if (next == std::string::npos) return 0;
        at = next + sep.size();
    }
    size_t end = list.find(sep, at);
    out = textValue(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    return 0;
}

// The value of key in a "key:value;key2:value2" list: the text after the first item that
// begins with key and keySep, up to the next listSep. The module's notes are lines
// "key: value;" followed by "\r", which ": " and ";\r" read.
bool valueByKey(std::span<const FunctionArg> a, std::string* value) {
    const std::string& key = text(a, 0);
    const std::string& list = text(a, 1);
    std::string keySep = textOr(a, 2, ":");
    std::string listSep = textOr(a, 3, ";");
    bool matchCase = a.size() > 4 && a[4].value.number != 0;
    if (key.empty() || list.empty() || keySep.empty() || listSep.empty()) return false;
    for (size_t at = 0; at <= list.size();) {
        size_t next = list.find(listSep, at);
        std::string_view item(list.data() + at, (next == std::string::npos ? list.size() : next) - at);
        if (item.size() >= key.size() + keySep.size() && sameText(item.substr(0, key.size()), key, matchCase) &&
            item.substr(key.size(), keySep.size()) == keySep) {
            *value = std::string(item.substr(key.size() + keySep.size()));
            return true;
        }
        if (next == std::string::npos) break;
        at = next + listSep.size();
    }
    return false;
}

int stringByKey(std::span<const FunctionArg> a, Value& out) {
    std::string value;
    out = textValue(valueByKey(a, &value) ? value : "");
    return 0;
}

int numberByKey(std::span<const FunctionArg> a, Value& out) {
    std::string value;
    out = numberValue(std::numeric_limits<double>::quiet_NaN());
    if (!valueByKey(a, &value)) return 0;
    const char* start = value.c_str();
    char* end = nullptr;
    double n = std::strtod(start, &end);
    if (end != start) out.number = n;
    return 0;
}

}  // namespace

void registerStringFunctions() {
    const HostFunction functions[] = {
        {"strlen", "s", 1, stringLength, "strlen(str)", "the number of bytes"},
        {"str2num", "s", 1, stringToNumber, "str2num(str)", "the number str begins with; NaN when none"},
        {"num2str", "n", 1, numberToString, "num2str(num)", "num as print writes it"},
        {"UpperStr", "s", 1, changeCase<upper>, "UpperStr(str)", "str in capitals"},
        {"LowerStr", "s", 1, changeCase<lower>, "LowerStr(str)", "str in small letters"},
        {"cmpstr", "ssn", 2, compareStrings, "cmpstr(str1, str2 [, flags])",
         "-1, 0 or 1 in alphabetical order, in either case unless flags is 1; flags 2: 0 when every byte is equal, else 1"},
        {"stringmatch", "ss", 2, stringMatch, "stringmatch(str, matchStr)",
         "1 when str matches: * stands for any text, case does not count, a leading ! negates"},
        {"ReplaceString", "sssnn", 3, replaceString,
         "ReplaceString(replaceThisStr, inStr, withThisStr [, caseSense [, maxReplace]])",
         "inStr with each replaceThisStr (in either case unless caseSense) replaced, at most maxReplace times"},
        {"ItemsInList", "ss", 1, itemsInList, "ItemsInList(listStr [, listSepStr \";\"])",
         "the number of items; \"\" has none, \";\" one"},
        {"StringFromList", "nssn", 2, stringFromList, "StringFromList(index, listStr [, listSepStr \";\" [, offset]])",
         "item index (from 0), searched from byte offset on; \"\" when there is none"},
        {"StringByKey", "ssssn", 2, stringByKey,
         "StringByKey(key, list [, keySep \":\" [, listSep \";\" [, matchCase]]])",
         "the value of key; a note's lines: StringByKey(key, note(w), \": \", \";\\r\")"},
        {"NumberByKey", "ssssn", 2, numberByKey,
         "NumberByKey(key, list [, keySep \":\" [, listSep \";\" [, matchCase]]])", "the value of key; NaN when missing"},
    };
    hostRegisterFunctions(functions);
}
