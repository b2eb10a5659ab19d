// The parsing calls: how a built-in or an old-style operation of the module reads the rest of
// its command (flags, numbers, strings, names, object paths, the end). Each works on the current
// command from where the last call stopped and returns 0 or a host error code (hostNextFlag:
// the letter, 0 when there are no more flags, a negative value for a flag not in the list),
// with what was wrong noted for the error message. Nothing here throws.
#include "host/parse.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <new>

#include "host/expr.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

struct Probe {
    bool active = false;
    int flagCalls = 0;
    ParseCalls seen;
};
Probe gProbe;

void noteCall(const char* what) {
    if (!gProbe.active) return;
    try {
        gProbe.seen.calls.emplace_back(what);
    } catch (...) {
    }
}

}  // namespace

void hostBeginParseProbe() { gProbe = Probe{true, 0, {}}; }
ParseCalls hostEndParseProbe() {
    assert(gProbe.active);
    gProbe.active = false;
    return std::move(gProbe.seen);
}
bool hostParseProbeActive() { return gProbe.active; }

int hostNextFlag(const char* letters) try {
    CommandState* c = hostCurrentCommand();
    if (!c) return 0;
    if (gProbe.active) {
        noteCall("flag");
        if (++gProbe.flagCalls == 1) gProbe.seen.flagLetters = letters ? letters : "";
        else return -1;  // stop before anything is loaded
    }
    c->skipBlanks();
    if (c->peek() != '/') {
        c->inFlags = false;
        return 0;
    }
    ++c->pos;
    char letter = c->peek();
    if (!std::isalpha(static_cast<unsigned char>(letter))) {
        hostNoteErrorDetail("expected a flag letter after \"/\"");
        return -1;
    }
    ++c->pos;
    int upper = std::toupper(static_cast<unsigned char>(letter));
    if (!letters || !std::strchr(letters, upper)) {
        hostNoteErrorDetail(std::string("/") + static_cast<char>(upper));
        return -upper;
    }
    c->inFlags = true;
    return upper;
} catch (...) {
    // Only noting what was wrong can throw (out of memory). A positive code would read as a
    // flag letter (1 as a flag the caller then acts on), so report a flag it cannot use.
    return -1;
}

int hostPeekSymbol() {
    noteCall("peek");
    CommandState* c = hostCurrentCommand();
    if (!c) return 0;
    c->skipBlanks();
    return static_cast<unsigned char>(c->peek());
}

int hostConsumeSymbol(int ch) {
    noteCall(ch == '=' ? "consume=" : "consume");
    CommandState* c = hostCurrentCommand();
    if (!c || ch == 0) return 0;
    c->skipBlanks();
    if (static_cast<unsigned char>(c->peek()) != ch) return 0;
    ++c->pos;
    return 1;
}

namespace {

// The value at the current position: right after a flag letter a flag value ("/A=1/B=2" must
// not read "1/B"), otherwise a full expression.
int readValue(CommandState& c, Value& v) {
    Evaluator ev(c);
    return c.inFlags ? ev.flagValue(v) : ev.expression(v);
}

}  // namespace

int hostGetNumber(double* value) {
    noteCall("number");
    CommandState* c = hostCurrentCommand();
    if (!c || !value) return kHostSyntax;
    try {
        Value v;
        if (int err = readValue(*c, v)) return err;
        if (v.isString) {
            hostNoteErrorDetail("got a string");
            return kHostExpectedNumber;
        }
        *value = v.number;
        return 0;
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    }
}

int hostGetStringValue(std::string* text) {
    CommandState* c = hostCurrentCommand();
    if (!c || !text) return kHostSyntax;
    try {
        Value v;
        if (int err = readValue(*c, v)) return err;
        if (!v.isString) {
            hostNoteErrorDetail("got a number");
            return kHostExpectedString;
        }
        *text = std::move(v.text);
        return 0;
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    }
}

int hostGetString(Handle* text) {
    noteCall("string");
    if (!text) return kHostBadParam;
    *text = nullptr;
    std::string s;
    if (int err = hostGetStringValue(&s)) return err;
    Handle h = NewHandle(s.size());
    if (!h) return kHostNoMem;
    if (!s.empty()) std::memcpy(hostHandleData(h), s.data(), s.size());
    *text = h;
    return 0;
}

int hostGetName(char* name, size_t size, int liberal) try {
    noteCall("name");
    CommandState* c = hostCurrentCommand();
    if (!c || !name || size == 0) return kHostBadParam;
    name[0] = 0;
    c->skipBlanks();
    std::string out;
    if (liberal && c->peek() == '\'') {
        size_t close = c->text.find('\'', c->pos + 1);
        if (close == std::string::npos || close >= c->end) {
            hostNoteErrorDetail("unclosed quote in a name");
            return kHostBadName;
        }
        out = c->text.substr(c->pos + 1, close - c->pos - 1);
        if (!out.empty() && !isLiberalName(out)) {
            hostNoteErrorDetail("'" + out + "'");
            return out.size() > 31 ? kHostNameTooLong : kHostBadName;
        }
        c->pos = close + 1;
    } else {
        if (!isIdentStart(c->peek())) {
            hostNoteErrorDetail("at \"" + hostRestOfCommand() + "\"");
            return kHostExpectedName;
        }
        size_t start = c->pos;
        while (isIdentChar(c->peek())) ++c->pos;
        out = c->text.substr(start, c->pos - start);
    }
    if (out.size() > 255 || out.size() + 1 > size) {
        hostNoteErrorDetail(out);
        return kHostNameTooLong;
    }
    std::memcpy(name, out.c_str(), out.size() + 1);
    return 0;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

int hostGetPathName(FolderRef* folder, char* name, size_t size) try {
    noteCall("name");
    if (folder) *folder = nullptr;
    if (!name || size == 0) return kHostBadParam;
    name[0] = 0;
    std::string folderPath, last;
    if (int err = hostGetObjectPath(&folderPath, &last)) return err;
    HostFolder* f = hostResolveFolder(folderPath);
    if (!f) {
        hostNoteErrorDetail(folderPath);
        return kHostNoSuchFolder;
    }
    if (last.size() + 1 > size) return kHostNameTooLong;
    std::memcpy(name, last.c_str(), last.size() + 1);
    if (folder) *folder = f;
    return 0;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

int hostLookupObject(FolderRef folder, const char* name, int* kind, Handle* text, double* number,
                     WaveRef* wave) {
    if (kind) *kind = kObjNone;
    if (text) *text = nullptr;
    if (wave) *wave = nullptr;
    if (!name) return kHostBadParam;
    HostFolder* f = folder ? folder : hostExperiment().current;
    try {
        if (HostWave* w = f->wave(name)) {
            if (kind) *kind = kObjWave;
            if (wave) *wave = w;
        } else if (double* v = f->numVar(name)) {
            if (kind) *kind = kObjNumVar;
            if (number) *number = *v;
        } else if (HostStrVar* s = f->strVar(name)) {
            if (kind) *kind = kObjStrVar;
            if (text) *text = s->text;
        } else if (f->child(name)) {
            if (kind) *kind = kObjFolder;
        }
    } catch (...) {
        return kHostNoMem;
    }
    return 0;
}

int hostAtEnd() try {
    CommandState* c = hostCurrentCommand();
    if (!c) return 0;
    c->skipBlanks();
    if (c->pos >= c->end) return 0;
    hostNoteErrorDetail("unexpected \"" + hostRestOfCommand() + "\"");
    return kHostExpectedEnd;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

int hostGetObjectPath(std::string* folderPath, std::string* name) {
    CommandState* c = hostCurrentCommand();
    if (!c) return kHostSyntax;
    try {
        std::string raw;
        Evaluator ev(*c);
        if (int err = ev.pathText(raw)) return err;
        splitObjectPath(raw, folderPath, name);
        return 0;
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    }
}

bool hostIntArgument(double value, int* out) {
    if (!(value >= -2147483648.0 && value <= 2147483647.0)) {
        hostNoteErrorDetail(hostFormatNumber(value));
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

int hostFlagNumber(double* value) {
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    return hostGetNumber(value);
}

int hostFlagName(std::string* name) {
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    char buf[256];
    if (int err = hostGetName(buf, sizeof buf, 1)) return err;
    *name = buf;
    return 0;
}
