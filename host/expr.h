// The expression evaluator of the command line, and the paths to objects it reads. An
// expression is compiled once (its syntax read, its names resolved to the objects they name)
// and then evaluated: once for a parameter, once per point in a wave assignment, where p and x
// name the point being assigned and a wave alone stands for its value there. Functions come
// from the function table (functions.h), which knows nothing of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/tokens.h"
#include "host/value.h"

struct HostFunction;

// The point of a wave assignment being computed.
struct PointContext {
    const HostWave* wave = nullptr;  // the destination
    int64_t p = 0;
    double x = 0;
};

// One step of a compiled expression; expr.cpp builds and walks them.
struct ExprNode {
    enum class Kind : uint8_t {
        kConstant,
        kNumVar,       // *number
        kStrVar,       // *string
        kPoint,        // wave[operand 0], between points interpolated
        kAtX,          // wave(operand 0), interpolated
        kSourcePoint,  // a wave alone in a wave assignment: its value at p
        kP,            // the point being assigned
        kX,            // its X
        kNegate,
        kNot,
        kCompare,      // operand 0 op operand 1; op one of < > l (<=) g (>=) e (==) n (!=)
        kChain,        // operand 0, then each step in turn, left to right
        kCall,         // function(args)
        kWaveArg,      // a wave handed to a function
    };
    // One link of a chain: + - * / ^ on the value so far, & (&&) and | (||) evaluating `a` only
    // when needed, ? choosing `a` or `b`.
    struct Step {
        char op = 0;
        int a = -1, b = -1;
        size_t at = 0;  // of the operator
    };
    Kind kind = Kind::kConstant;
    char op = 0;
    size_t at = 0;     // where it starts in the command, for messages
    std::string text;  // a name as written, for messages
    Value constant;
    double* number = nullptr;
    HostStrVar* string = nullptr;
    HostWave* wave = nullptr;
    const HostFunction* function = nullptr;
    int operand[2] = {-1, -1};
    std::vector<int> args;    // kCall
    std::vector<Step> steps;  // kChain
};

class Expression {
public:
    // Its value; point is the point of a wave assignment, null outside one. Errors are noted
    // on the running command, at the place in its text they come from.
    int evaluate(Value& out, const PointContext* point = nullptr) const;  // point: needed when needsPoint()
    // Whether the value can differ from point to point (p, x or a wave's values enter).
    bool usesPoint() const { return usesPoint_; }
    // Whether it can only be evaluated at a point: p, x or a wave alone enter.
    bool needsPoint() const { return needsPoint_; }

private:
    friend class Evaluator;
    int eval(int node, Value& out, const PointContext* point) const;
    int evalChain(const ExprNode& n, Value& out, const PointContext* point) const;
    int evalCompare(const ExprNode& n, Value& out, const PointContext* point) const;
    int evalCall(const ExprNode& n, Value& out, const PointContext* point) const;
    int evalPointRead(const ExprNode& n, Value& out, const PointContext* point) const;
    std::vector<ExprNode> nodes_;
    int root_ = -1;
    bool usesPoint_ = false;
    bool needsPoint_ = false;
};

class Evaluator {
public:
    // inAssignment: the expression of a wave assignment, where p, x and a wave alone name the
    // point being assigned.
    explicit Evaluator(CommandState& c, bool inAssignment = false) : c_(c), inAssignment_(inAssignment) {}
    // A full expression, compiled and evaluated at once: ?: && || == != < > <= >= + - * / ^,
    // unary minus and !, parentheses, literals, names, w[i], w(x), calls.
    int expression(Value& out);
    // The same, compiled to be evaluated later (per point of a wave assignment).
    int compile(Expression& out);
    // A flag value: a literal, a name, w[i], $name, a call or a parenthesised expression, with
    // an optional leading minus. "/A=1/B=2" must not read "1/B".
    int flagValue(Value& out);
    // A path to an object as written ("root:a:'b c'", ":w", "w"), or $ and a string primary.
    int pathText(std::string& out);

private:
    int logical(int* node);
    int comparison(int* node);
    int sum(int* node);
    int product(int* node);
    int unary(int* node);
    int power(int* node);
    int powerOperand(int* node);
    // One level of operators that group from the left: operands by `first` and `rest`.
    int leftChain(int* node, const char* ops, int (Evaluator::*first)(int*), int (Evaluator::*rest)(int*));
    int prefixed(int* node, int (Evaluator::*operand)(int*));
    int primary(int* node);
    // A primary, compiled and evaluated at once (a flag value, the name after $): an error when it
    // would need the point of a wave assignment; `at` is where it starts, for that message.
    int primaryNow(Value& out, size_t at);
    // Compiles what `top` reads into out.
    int build(Expression& out, int (Evaluator::*top)(int*));
    int number(int* node);
    int stringLiteral(int* node);
    int call(const HostFunction& f, size_t nameAt, int* node);
    int waveArgument(char kind, int* node);
    int nameValue(int* node);
    int waveRead(HostWave* w, const std::string& raw, size_t at, int* node);
    int chain(int first, std::vector<ExprNode::Step> steps, int* node);
    int add(ExprNode n);
    CommandState& c_;
    bool inAssignment_;
    Expression* expr_ = nullptr;  // the expression being compiled
    int depth_ = 0;  // nesting of parentheses, signs, comparisons and calls: bounded to protect the stack
};

inline constexpr int kMaxExpressionDepth = 400;  // about 130 parentheses

void splitObjectPath(const std::string& raw, std::string* folderPath, std::string* name);

// Resolves a written path to a folder and a name; kHostNoSuchFolder when the folder is missing.
int resolveObjectPath(const std::string& raw, HostFolder** folder, std::string* name);

// A wave's value at point i, which must be one of its points.
double hostWavePoint(const HostWave* w, int64_t i);
// Stores v at point i (rounded to single precision in a single-precision wave).
void hostSetWavePoint(HostWave* w, int64_t i, double v);
