// Expressions of the command line: the compiler (Evaluator) and the evaluation of compiled
// expressions (Expression). Igor's precedence, loosest first: && || ?: (one level, left to
// right), comparisons (right to left), + -, * /, unary - and !, ^ (left to right; -a^b is
// -(a^b)).
#include "host/expr.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "host/functions.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

// Names travel on as C strings: a zero byte would cut the name to another one.
int refuseZeroByte(const std::string& path) {
    if (path.find('\0') == std::string::npos) return 0;
    hostNoteErrorDetail("a name cannot hold a zero byte");
    return kHostBadName;
}

// Counts one level of nesting for as long as it lives.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(++d) {}
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool tooDeep() const {
        if (depth <= kMaxExpressionDepth) return false;
        hostNoteErrorDetail("expression nested too deeply");
        return true;
    }
};

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The value at a fractional point: between two points interpolated, as Igor reads w[1.75] and
// w(x). Points from -1 to n (exclusive) read; the nearest end stands for those beyond it.
bool interpolate(const HostWave* w, double p, double* v) {
    if (w->points == 0 || !(p > -1 && p < static_cast<double>(w->points))) return false;
    double at = std::clamp(p, 0.0, static_cast<double>(w->points - 1));
    auto k = static_cast<int64_t>(at);
    double frac = at - static_cast<double>(k);
    double here = hostWavePoint(w, k);
    *v = frac == 0 ? here : here + frac * (hostWavePoint(w, k + 1) - here);
    return true;
}

const char* opText(char op) {
    switch (op) {
        case 'l': return "<=";
        case 'g': return ">=";
        case 'e': return "==";
        case 'n': return "!=";
        case '<': return "<";
        case '>': return ">";
        case '&': return "&&";
        case '|': return "||";
        case '?': return "?:";
        case '+': return "+";
        case '-': return "-";
        case '*': return "*";
        case '/': return "/";
        default: return "^";
    }
}

}  // namespace

double hostWavePoint(const HostWave* w, int64_t i) {
    assert(i >= 0 && i < w->points);
    if (w->type == NT_FP64) return static_cast<const double*>(w->storage.data())[i];
    return static_cast<const float*>(w->storage.data())[i];
}

void hostSetWavePoint(HostWave* w, int64_t i, double v) {
    assert(i >= 0 && i < w->points);
    if (w->type == NT_FP64) static_cast<double*>(w->storage.data())[i] = v;
    else static_cast<float*>(w->storage.data())[i] = static_cast<float>(v);
}

int resolveObjectPath(const std::string& raw, HostFolder** folder, std::string* name) {
    std::string folderPath;
    splitObjectPath(raw, &folderPath, name);
    HostFolder* f = hostResolveFolder(folderPath);
    if (!f) {
        hostNoteErrorDetail(folderPath);
        return kHostNoSuchFolder;
    }
    *folder = f;
    return 0;
}

// ---- compiling --------------------------------------------------------------------------------

int Evaluator::add(ExprNode n) {
    assert(expr_);
    expr_->nodes_.push_back(std::move(n));
    return static_cast<int>(expr_->nodes_.size() - 1);
}

int Evaluator::build(Expression& out, int (Evaluator::*top)(int*)) {
    out = Expression{};
    Expression* saved = expr_;  // a $ name compiles its string while another expression is compiled
    expr_ = &out;
    int root = -1;
    int err = (this->*top)(&root);
    expr_ = saved;
    if (err) return err;
    out.root_ = root;
    return 0;
}

int Evaluator::compile(Expression& out) { return build(out, &Evaluator::logical); }

int Evaluator::expression(Value& out) {
    Expression e;
    if (int err = compile(e)) return err;
    return e.evaluate(out);
}

int Evaluator::flagValue(Value& out) {
    // Signs are counted, not recursed into: a flag value of many thousand signs is still text.
    bool neg = false, signed_ = false;
    for (;;) {
        c_.skipBlanks();
        if (c_.peek() != '-' && c_.peek() != '+') break;
        neg ^= c_.peek() == '-';
        signed_ = true;
        ++c_.pos;
    }
    size_t at = c_.pos;
    if (int err = primaryNow(out, at)) return err;
    if (!signed_) return 0;
    if (out.isString) {
        hostNoteErrorDetailAt("sign before a string", at);
        return kHostTypeMismatch;
    }
    if (neg) out.number = -out.number;
    return 0;
}

int Evaluator::primaryNow(Value& out, size_t at) {
    Expression e;
    if (int err = build(e, &Evaluator::primary)) return err;
    if (e.needsPoint_) {
        hostNoteErrorDetailAt("this is read once, not at each point: p and x do not enter it", at);
        return kHostBadName;
    }
    return e.evaluate(out);
}

int Evaluator::chain(int first, std::vector<ExprNode::Step> steps, int* node) {
    if (steps.empty()) {
        *node = first;
        return 0;
    }
    ExprNode n;
    n.kind = ExprNode::Kind::kChain;
    n.at = expr_->nodes_[static_cast<size_t>(first)].at;
    n.operand[0] = first;
    n.steps = std::move(steps);
    *node = add(std::move(n));
    return 0;
}

int Evaluator::logical(int* node) {
    int first = -1;
    if (int err = comparison(&first)) return err;
    std::vector<ExprNode::Step> steps;
    for (;;) {
        c_.skipBlanks();
        char a = c_.peek(), b = c_.peekAt(1);
        ExprNode::Step s;
        s.at = c_.pos;
        if ((a == '&' && b == '&') || (a == '|' && b == '|')) {
            c_.pos += 2;
            s.op = a;
            if (int err = comparison(&s.a)) return err;
        } else if (a == '?') {
            ++c_.pos;
            s.op = '?';
            if (int err = comparison(&s.a)) return err;
            c_.skipBlanks();
            if (c_.peek() != ':') {
                hostNoteErrorDetail("missing \" : \" of \"?\"");
                return kHostSyntax;
            }
            ++c_.pos;
            if (int err = comparison(&s.b)) return err;
        } else {
            break;
        }
        steps.push_back(s);
    }
    return chain(first, std::move(steps), node);
}

int Evaluator::comparison(int* node) {
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return kHostSyntax;
    int lhs = -1;
    if (int err = sum(&lhs)) return err;
    c_.skipBlanks();
    char a = c_.peek(), b = c_.peekAt(1);
    char op = 0;
    size_t width = 2;
    if (a == '=' && b == '=') op = 'e';
    else if (a == '!' && b == '=') op = 'n';
    else if (a == '<' && b == '=') op = 'l';
    else if (a == '>' && b == '=') op = 'g';
    else if ((a == '<' || a == '>') && b != a) op = a, width = 1;
    if (!op) {
        *node = lhs;
        return 0;
    }
    ExprNode n;
    n.kind = ExprNode::Kind::kCompare;
    n.op = op;
    n.at = c_.pos;
    c_.pos += width;
    n.operand[0] = lhs;
    // Comparisons group from the right, as in Igor: a == b >= c is a == (b >= c).
    if (int err = comparison(&n.operand[1])) return err;
    *node = add(std::move(n));
    return 0;
}

int Evaluator::leftChain(int* node, const char* ops, int (Evaluator::*first)(int*), int (Evaluator::*rest)(int*)) {
    int lhs = -1;
    if (int err = (this->*first)(&lhs)) return err;
    std::vector<ExprNode::Step> steps;
    for (;;) {
        c_.skipBlanks();
        char op = c_.peek();
        if (!op || !std::strchr(ops, op)) break;
        // "+=" and friends belong to an assignment, "//" to a comment.
        if (c_.peekAt(1) == '=' || (op == '/' && c_.peekAt(1) == '/')) break;
        ExprNode::Step s{op, -1, -1, c_.pos};
        ++c_.pos;
        if (int err = (this->*rest)(&s.a)) return err;
        steps.push_back(s);
    }
    return chain(lhs, std::move(steps), node);
}

int Evaluator::sum(int* node) { return leftChain(node, "+-", &Evaluator::product, &Evaluator::product); }
int Evaluator::product(int* node) { return leftChain(node, "*/", &Evaluator::unary, &Evaluator::unary); }
// The exponent takes signs ("2^-1") but not another "^": those chain left to right.
int Evaluator::power(int* node) { return leftChain(node, "^", &Evaluator::primary, &Evaluator::powerOperand); }
int Evaluator::unary(int* node) { return prefixed(node, &Evaluator::power); }
int Evaluator::powerOperand(int* node) { return prefixed(node, &Evaluator::primary); }

// Signs and "!" before what `operand` reads; "+" changes nothing but still wants a number.
int Evaluator::prefixed(int* node, int (Evaluator::*operand)(int*)) {
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return kHostSyntax;
    c_.skipBlanks();
    char ch = c_.peek();
    bool invert = ch == '!' && c_.peekAt(1) != '=';
    if (ch != '-' && ch != '+' && !invert) return (this->*operand)(node);
    ExprNode n;
    n.kind = invert ? ExprNode::Kind::kNot : ExprNode::Kind::kNegate;
    n.op = ch == '+' ? '+' : '-';
    n.at = c_.pos++;
    if (int err = prefixed(&n.operand[0], operand)) return err;
    *node = add(std::move(n));
    return 0;
}

int Evaluator::primary(int* node) {
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return kHostSyntax;
    c_.skipBlanks();
    char ch = c_.peek();
    if (ch == '(') {
        ++c_.pos;
        if (int err = logical(node)) return err;
        c_.skipBlanks();
        if (c_.peek() != ')') {
            hostNoteErrorDetail("missing \")\"");
            return kHostSyntax;
        }
        ++c_.pos;
        return 0;
    }
    if (ch == '"') return stringLiteral(node);
    if (isDigit(ch) || (ch == '.' && isDigit(c_.peekAt(1)))) return number(node);
    if (isIdentStart(ch) || ch == ':' || ch == '\'' || ch == '$') return nameValue(node);
    if (ch == 0) hostNoteErrorDetail("the command ends too early");
    else if (ch == '{') hostNoteErrorDetail("a list of values in braces stands alone after \"=\" of a wave assignment");
    else hostNoteErrorDetail(std::string("unexpected \"") + c_.text.substr(c_.pos, c_.end - c_.pos) + "\"");
    return kHostSyntax;
}

int Evaluator::number(int* node) {
    size_t start = c_.pos;
    double value = 0;
    if (c_.peek() == '0' && (c_.peekAt(1) == 'x' || c_.peekAt(1) == 'X') &&
        std::isxdigit(static_cast<unsigned char>(c_.peekAt(2)))) {
        c_.pos += 2;
        while (std::isxdigit(static_cast<unsigned char>(c_.peek()))) {
            char d = static_cast<char>(std::tolower(static_cast<unsigned char>(c_.peek())));
            value = value * 16 + (isDigit(d) ? d - '0' : d - 'a' + 10);
            ++c_.pos;
        }
    } else {
        while (isDigit(c_.peek())) ++c_.pos;
        if (c_.peek() == '.') {
            ++c_.pos;
            while (isDigit(c_.peek())) ++c_.pos;
        }
        if (c_.peek() == 'e' || c_.peek() == 'E') {
            size_t save = c_.pos;
            ++c_.pos;
            if (c_.peek() == '+' || c_.peek() == '-') ++c_.pos;
            if (!isDigit(c_.peek())) {
                c_.pos = save;
            } else {
                while (isDigit(c_.peek())) ++c_.pos;
            }
        }
        value = std::strtod(c_.text.substr(start, c_.pos - start).c_str(), nullptr);
    }
    if (isIdentChar(c_.peek())) {
        hostNoteErrorDetail("bad number \"" + c_.text.substr(start, c_.pos - start + 1) + "\"");
        return kHostSyntax;
    }
    ExprNode n;
    n.at = start;
    n.constant = numberValue(value);
    *node = add(std::move(n));
    return 0;
}

int Evaluator::stringLiteral(int* node) {
    ExprNode n;
    n.at = c_.pos;
    ++c_.pos;  // opening quote
    std::string text;
    while (c_.pos < c_.end) {
        char ch = c_.text[c_.pos++];
        if (ch == '"') {
            n.constant = textValue(std::move(text));
            *node = add(std::move(n));
            return 0;
        }
        if (ch == '\\' && c_.pos < c_.end) {
            char e = c_.text[c_.pos++];
            switch (e) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case '\'': text += '\''; break;
                case 'r': text += '\r'; break;
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                default:
                    if (e >= '0' && e <= '7') {  // \ddd: a byte in octal, as saved strings write them
                        int byte = e - '0';
                        for (int k = 0; k < 2 && c_.pos < c_.end && c_.text[c_.pos] >= '0' && c_.text[c_.pos] <= '7'; ++k)
                            byte = byte * 8 + (c_.text[c_.pos++] - '0');
                        text += static_cast<char>(byte & 0xFF);
                        break;
                    }
                    text += '\\';
                    text += e;
                    break;
            }
            continue;
        }
        text += ch;
    }
    hostNoteErrorDetail("unclosed string literal");
    return kHostSyntax;
}

int Evaluator::pathText(std::string& out) {
    c_.skipBlanks();
    out.clear();
    if (c_.peek() == '$') {
        size_t at = c_.pos++;
        // The name is needed now, while compiling: its string is evaluated at once.
        Value v;
        if (int err = primaryNow(v, at)) return err;
        if (!v.isString) {
            hostNoteErrorDetailAt("$ needs a string", at);
            return kHostExpectedString;
        }
        out = std::move(v.text);
        return refuseZeroByte(out);
    }
    for (;;) {
        char ch = c_.peek();
        if (ch == ':') {
            out += ch;
            ++c_.pos;
        } else if (ch == '\'') {
            size_t close = c_.text.find('\'', c_.pos + 1);
            if (close == std::string::npos || close >= c_.end) {
                hostNoteErrorDetail("unclosed quote in a name");
                return kHostBadName;
            }
            out += c_.text.substr(c_.pos, close - c_.pos + 1);
            c_.pos = close + 1;
        } else if (isIdentChar(ch) && (isIdentStart(ch) || (!out.empty() && isIdentChar(out.back())))) {
            out += ch;
            ++c_.pos;
        } else {
            break;
        }
    }
    if (out.empty()) {
        hostNoteErrorDetail(c_.pos < c_.end ? "at \"" + c_.text.substr(c_.pos, c_.end - c_.pos) + "\""
                                            : "nothing given");
        return kHostExpectedName;
    }
    return refuseZeroByte(out);
}

int Evaluator::waveArgument(char kind, int* node) {
    c_.skipBlanks();
    size_t at = c_.pos;
    std::string raw, waveName;
    HostFolder* folder = nullptr;
    if (int err = pathText(raw)) return err;
    ExprNode n;
    n.kind = ExprNode::Kind::kWaveArg;
    n.at = at;
    n.text = raw;
    if (kind == 'W') {
        // WaveExists($"gone"): no wave, not an error, also when its folder is missing.
        std::string folderPath;
        splitObjectPath(raw, &folderPath, &waveName);
        if (HostFolder* f = hostResolveFolder(folderPath)) n.wave = f->wave(waveName);
    } else {
        if (int err = resolveObjectPath(raw, &folder, &waveName)) return err;
        n.wave = folder->wave(waveName);
        if (!n.wave) {
            hostNoteErrorDetailAt(raw, at);
            return kHostNoSuchWave;
        }
    }
    expr_->usesPoint_ = true;  // the wave may be the one assigned
    *node = add(std::move(n));
    return 0;
}

int Evaluator::call(const HostFunction& f, size_t nameAt, int* node) {
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return kHostSyntax;
    ++c_.pos;  // "("
    ExprNode n;
    n.kind = ExprNode::Kind::kCall;
    n.at = nameAt;
    n.function = &f;
    c_.skipBlanks();
    while (c_.peek() != ')') {
        char kind = f.kind(n.args.size());
        if (!kind) {
            hostNoteErrorDetail("too many arguments: " + f.usage);
            return kHostSyntax;
        }
        int arg = -1;
        if (kind == 'w' || kind == 'W') {
            if (int err = waveArgument(kind, &arg)) return err;
        } else {
            if (int err = logical(&arg)) return err;
        }
        n.args.push_back(arg);
        c_.skipBlanks();
        if (c_.peek() != ',') break;
        ++c_.pos;
        c_.skipBlanks();
    }
    if (c_.peek() != ')') {
        hostNoteErrorDetail("missing \")\" after the arguments of " + f.name);
        return kHostSyntax;
    }
    ++c_.pos;
    if (n.args.size() < f.required) {
        hostNoteErrorDetail("too few arguments: " + f.usage);
        return kHostSyntax;
    }
    *node = add(std::move(n));
    return 0;
}

int Evaluator::waveRead(HostWave* w, const std::string& raw, size_t at, int* node) {
    c_.skipBlanks();
    ExprNode n;
    n.wave = w;
    n.at = at;
    n.text = raw;
    char open = c_.peek();
    if (open == '[' || open == '(') {
        char close = open == '[' ? ']' : ')';
        ++c_.pos;
        n.kind = open == '[' ? ExprNode::Kind::kPoint : ExprNode::Kind::kAtX;
        if (int err = logical(&n.operand[0])) return err;
        c_.skipBlanks();
        if (c_.peek() != close) {
            hostNoteErrorDetail(std::string("missing \"") + close + "\"");
            return kHostSyntax;
        }
        ++c_.pos;
        c_.skipBlanks();
        if (c_.peek() == '[') {
            hostNoteErrorDetail(raw + " has one dimension");
            return kHostBadIndex;
        }
    } else if (inAssignment_) {
        n.kind = ExprNode::Kind::kSourcePoint;  // a wave alone stands for its point p
        expr_->needsPoint_ = true;
    } else {
        hostNoteErrorDetailAt("wave " + raw + " needs an index", at);
        return kHostExpectedNumber;
    }
    expr_->usesPoint_ = true;
    *node = add(std::move(n));
    return 0;
}

int Evaluator::nameValue(int* node) {
    size_t start = c_.pos;
    std::string raw;
    if (int err = pathText(raw)) return err;
    bool plain = c_.text[start] != '$' && raw.find(':') == std::string::npos &&
                 raw.find('\'') == std::string::npos;
    c_.skipBlanks();
    const HostFunction* function = plain && c_.peek() == '(' ? hostFindFunction(raw) : nullptr;
    if (function) return call(*function, start, node);
    ExprNode n;
    n.at = start;
    n.text = raw;
    if (plain) {
        // Igor's constants, and p and x of a wave assignment, before any object of the name.
        bool isNaN = sameIgorName(raw, "NaN"), isInf = sameIgorName(raw, "Inf");
        if (isNaN || isInf) {
            n.constant = numberValue(isNaN ? std::nan("") : INFINITY);
            *node = add(std::move(n));
            return 0;
        }
        if (inAssignment_ && (sameIgorName(raw, "p") || sameIgorName(raw, "x"))) {
            n.kind = sameIgorName(raw, "p") ? ExprNode::Kind::kP : ExprNode::Kind::kX;
            expr_->usesPoint_ = expr_->needsPoint_ = true;
            *node = add(std::move(n));
            return 0;
        }
    }
    HostFolder* f = nullptr;
    std::string name;
    if (int err = resolveObjectPath(raw, &f, &name)) return err;
    if (HostWave* w = f->wave(name)) return waveRead(w, raw, start, node);
    if (plain && c_.peek() == '(') {
        hostNoteErrorDetailAt(raw, start);
        return kHostUnknownFunction;
    }
    if (double* v = f->numVar(name)) {
        n.kind = ExprNode::Kind::kNumVar;
        n.number = v;
        *node = add(std::move(n));
        return 0;
    }
    if (HostStrVar* s = f->strVar(name)) {
        n.kind = ExprNode::Kind::kStrVar;
        n.string = s;
        *node = add(std::move(n));
        return 0;
    }
    // Variables of the name come first: Igor's pi gives way to them.
    if (plain && sameIgorName(raw, "pi")) {
        n.constant = numberValue(std::numbers::pi);
        *node = add(std::move(n));
        return 0;
    }
    hostNoteErrorDetailAt(raw, start);
    return c_.peek() == '[' || c_.peek() == '(' ? kHostNoSuchWave : kHostNoSuchVar;  // w[i] names a wave
}

// ---- evaluating -------------------------------------------------------------------------------

int Expression::evaluate(Value& out, const PointContext* point) const {
    assert(root_ >= 0 && root_ < static_cast<int>(nodes_.size()));
    assert(point || !needsPoint_);
    return eval(root_, out, point);
}

int Expression::evalPointRead(const ExprNode& n, Value& out, const PointContext* point) const {
    Value where;
    if (int err = eval(n.operand[0], where, point)) return err;
    if (where.isString) {
        hostNoteErrorDetailAt(n.text + (n.kind == ExprNode::Kind::kPoint ? "[...] takes a number" : "(...) takes a number"), n.at);
        return kHostExpectedNumber;
    }
    const HostWave* w = n.wave;
    bool byX = n.kind == ExprNode::Kind::kAtX;
    double p = byX ? (where.number - w->xStart) / w->xStep : where.number;
    double v = 0;
    if (!interpolate(w, p, &v)) {
        hostNoteErrorDetailAt(n.text + (byX ? "(" : "[") + hostFormatNumber(where.number) + (byX ? ")" : "]"), n.at);
        return kHostBadIndex;
    }
    setNumber(out, v);
    return 0;
}

int Expression::evalCall(const ExprNode& n, Value& out, const PointContext* point) const {
    const HostFunction& f = *n.function;
    // Most calls take a few arguments: no allocation per point for those.
    std::array<FunctionArg, 4> few;
    std::vector<FunctionArg> many;
    if (n.args.size() > few.size()) many.resize(n.args.size());
    std::span<FunctionArg> args = many.empty() ? std::span<FunctionArg>(few.data(), n.args.size())
                                               : std::span<FunctionArg>(many);
    for (size_t i = 0; i < n.args.size(); ++i) {
        const ExprNode& arg = nodes_[static_cast<size_t>(n.args[i])];
        if (arg.kind == ExprNode::Kind::kWaveArg) {
            args[i].wave = arg.wave;
            continue;
        }
        if (int err = eval(n.args[i], args[i].value, point)) return err;
        char kind = f.kind(i);
        if (args[i].value.isString != (kind == 's')) {
            hostNoteErrorDetailAt(f.usage, arg.at);
            return kind == 's' ? kHostExpectedString : kHostExpectedNumber;
        }
    }
    return f.body(std::span<const FunctionArg>(args.data(), args.size()), out);
}

int Expression::evalChain(const ExprNode& n, Value& out, const PointContext* point) const {
    if (int err = eval(n.operand[0], out, point)) return err;
    for (const ExprNode::Step& s : n.steps) {
        if (s.op == '?' || s.op == '&' || s.op == '|') {
            if (out.isString) {
                hostNoteErrorDetailAt(std::string("\"") + opText(s.op) + "\" needs a number before it", s.at);
                return kHostTypeMismatch;
            }
            bool truth = out.number != 0;
            if (s.op == '?') {
                if (int err = eval(truth ? s.a : s.b, out, point)) return err;
                continue;
            }
            // The right side only when it decides, as Igor evaluates && and ||.
            if (s.op == '&' ? !truth : truth) {
                setNumber(out, truth ? 1 : 0);
                continue;
            }
            Value rhs;
            if (int err = eval(s.a, rhs, point)) return err;
            if (rhs.isString) {
                hostNoteErrorDetailAt(std::string("\"") + opText(s.op) + "\" on a string", s.at);
                return kHostTypeMismatch;
            }
            setNumber(out, rhs.number != 0 ? 1 : 0);
            continue;
        }
        Value rhs;
        if (int err = eval(s.a, rhs, point)) return err;
        if (out.isString || rhs.isString) {
            if (s.op == '+' && out.isString && rhs.isString) {
                out.text += rhs.text;
                continue;
            }
            const char* why = s.op == '+' || s.op == '-' ? "\" between a string and a number" : "\" on a string";
            hostNoteErrorDetailAt(std::string("\"") + opText(s.op) + why, s.at);
            return kHostTypeMismatch;
        }
        double x = out.number, y = rhs.number;
        switch (s.op) {
            case '+': out.number = x + y; break;
            case '-': out.number = x - y; break;
            case '*': out.number = x * y; break;
            case '/': out.number = x / y; break;
            default: out.number = std::pow(x, y); break;
        }
    }
    return 0;
}

int Expression::evalCompare(const ExprNode& n, Value& out, const PointContext* point) const {
    Value lhs, rhs;
    if (int err = eval(n.operand[0], lhs, point)) return err;
    if (int err = eval(n.operand[1], rhs, point)) return err;
    if (lhs.isString != rhs.isString) {
        hostNoteErrorDetailAt(std::string("\"") + opText(n.op) + "\" between a string and a number", n.at);
        return kHostTypeMismatch;
    }
    bool result = false;
    if (lhs.isString) {
        if (n.op != 'e' && n.op != 'n') {
            hostNoteErrorDetailAt(std::string("\"") + opText(n.op) + "\" on strings", n.at);
            return kHostTypeMismatch;
        }
        result = (lhs.text == rhs.text) == (n.op == 'e');
    } else {
        double x = lhs.number, y = rhs.number;
        switch (n.op) {
            case 'e': result = x == y; break;
            case 'n': result = x != y; break;
            case '<': result = x < y; break;
            case '>': result = x > y; break;
            case 'l': result = x <= y; break;
            default: result = x >= y; break;
        }
    }
    setNumber(out, result ? 1 : 0);
    return 0;
}

int Expression::eval(int index, Value& out, const PointContext* point) const {
    const ExprNode& n = nodes_[static_cast<size_t>(index)];
    using K = ExprNode::Kind;
    switch (n.kind) {
        case K::kConstant:
            if (n.constant.isString) out = n.constant;
            else setNumber(out, n.constant.number);
            return 0;
        case K::kNumVar:
            setNumber(out, *n.number);
            return 0;
        case K::kStrVar: {
            size_t size = GetHandleSize(n.string->text);
            out = textValue(size ? std::string(hostHandleData(n.string->text), size) : std::string());
            return 0;
        }
        case K::kPoint:
        case K::kAtX:
            return evalPointRead(n, out, point);
        case K::kSourcePoint:
        case K::kP:
        case K::kX:
            // Compiled for a wave assignment, which evaluates them at each of its points.
            assert(point);
            if (n.kind == K::kP) {
                setNumber(out, static_cast<double>(point->p));
            } else if (n.kind == K::kX) {
                setNumber(out, point->x);
            } else if (point->p < n.wave->points) {
                setNumber(out, hostWavePoint(n.wave, point->p));
            } else {
                hostNoteErrorDetailAt(n.text + " has " + std::to_string(n.wave->points) + " points, no point " +
                                          std::to_string(point->p),
                                      n.at);
                return kHostBadIndex;
            }
            return 0;
        case K::kNegate:
        case K::kNot:
            if (int err = eval(n.operand[0], out, point)) return err;
            if (out.isString) {
                hostNoteErrorDetailAt(n.kind == K::kNot ? "\"!\" before a string" : "sign before a string", n.at);
                return kHostTypeMismatch;
            }
            if (n.kind == K::kNot) out.number = out.number == 0 ? 1 : 0;
            else if (n.op == '-') out.number = -out.number;
            return 0;
        case K::kCompare:
            return evalCompare(n, out, point);
        case K::kChain:
            return evalChain(n, out, point);
        case K::kCall:
            return evalCall(n, out, point);
        case K::kWaveArg:
            break;
    }
    // A wave argument is read by its call, never evaluated on its own.
    assert(false);
    return kHostBadParam;
}

void splitObjectPath(const std::string& raw, std::string* folderPath, std::string* name) {
    size_t lastColon = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\'') quoted = !quoted;
        else if (raw[i] == ':' && !quoted) lastColon = i;
    }
    std::string last = lastColon == std::string::npos ? raw : raw.substr(lastColon + 1);
    if (last.size() >= 2 && last.front() == '\'' && last.back() == '\'')
        last = last.substr(1, last.size() - 2);
    if (folderPath) *folderPath = lastColon == std::string::npos ? "" : raw.substr(0, lastColon + 1);
    if (name) *name = last;
}
