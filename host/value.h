// The value of a command-line expression: a number or a string (bytes as the module writes
// them, Windows-1252).
#pragma once

#include <string>
#include <utility>

struct Value {
    bool isString = false;
    double number = 0;
    std::string text;
};

inline Value numberValue(double n) {
    Value v;
    v.number = n;
    return v;
}

// Makes v the number n in place: no Value is built (the evaluator's path for every point).
inline void setNumber(Value& v, double n) {
    v.isString = false;
    v.number = n;
    v.text.clear();
}

inline Value textValue(std::string s) {
    Value v;
    v.isString = true;
    v.text = std::move(s);
    return v;
}
