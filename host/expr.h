// Internals of the interpreter shared by its source files: the command being parsed and the
// expression evaluator.
#pragma once

#include <cstdint>
#include <string>

#include "host/runtime.h"

struct CommandState {
    std::string text;     // the command alone (no ";")
    size_t pos = 0;
    size_t end = 0;
    bool inFlags = false;  // the last hostNextFlag returned a letter: values are flag values
    std::string detail;    // what was wrong, for the error message

    char peek() const { return pos < end ? text[pos] : 0; }
    char peekAt(size_t k) const { return pos + k < end ? text[pos + k] : 0; }
    void skipBlanks() {
        while (pos < end && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' ||
                             text[pos] == '\n'))
            ++pos;
    }
};

CommandState* hostCurrentCommand();

struct Value {
    bool isString = false;
    double number = 0;
    std::string text;
};

// Point context of a wave assignment: p and x name the point being computed.
struct PointContext {
    const HostWave* wave = nullptr;
    int64_t p = 0;
    double x = 0;
    bool used = false;  // the expression referred to p, x or the wave's own points
};

class Evaluator {
public:
    explicit Evaluator(CommandState& c, PointContext* point = nullptr) : c_(c), point_(point) {}
    // A full expression: || && == != < > <= >= + - * / ^, unary minus and !, parentheses,
    // literals, names, w[i], calls.
    int expression(Value& out);
    // A flag value: a literal, a name, w[i], $name, a call or a parenthesised expression, with
    // an optional leading minus. "/A=1/B=2" must not read "1/B".
    int flagValue(Value& out);
    // A path to an object as written ("root:a:'b c'", ":w", "w"), or $ and a string primary.
    int pathText(std::string& out);

private:
    int logicalOr(Value& out);
    int logicalAnd(Value& out);
    int comparison(Value& out);
    int sum(Value& out);
    int product(Value& out);
    int unary(Value& out);
    int power(Value& out);
    int primary(Value& out);
    int number(Value& out);
    int stringLiteral(Value& out);
    int call(const std::string& name, Value& out);
    int nameValue(Value& out);
    CommandState& c_;
    PointContext* point_;
};

void splitObjectPath(const std::string& raw, std::string* folderPath, std::string* name);

// Resolves a written path to a folder and a name; kHostNoSuchFolder when the folder is missing.
int resolveObjectPath(const std::string& raw, HostFolder** folder, std::string* name);

// "name = expr", "name[i] = expr", "+=" and friends. kHostUnknownCommand when the command does
// not have that form.
int runAssignment(CommandState& c);
void registerCommandBuiltins();
