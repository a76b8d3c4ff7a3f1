// Splits a resource script into logical lines of tokens: words, numbers and quoted texts.
// A '#' outside a text starts a comment; a '\' that ends a line (outside a text) joins the
// next line to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven::rc {

struct Token {
  enum class Kind { Word, Number, Text } kind;
  std::string text;  // the word, or the text in code page 850
  int64_t number = 0;
};

struct Line {
  int number = 0;  // of the first physical line
  std::vector<Token> tokens;
};

// Thrown (inside the compiler only) for a fault in the script, with its line number.
struct ScriptError {
  int line;
  std::string message;
};

// All logical lines of the script that hold at least one token.
std::vector<Line> Tokenize(std::string_view script);

}  // namespace talven::rc
